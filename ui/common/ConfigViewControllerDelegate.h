#pragma once

namespace lumora {

class UIViewController;

// What a settings screen (the phone's, or the tablet's) tells its opener;
// the sender is the settings screen.
class ConfigViewControllerDelegate {
public:
    virtual ~ConfigViewControllerDelegate() = default;
    // Cancel: nothing was written; the delegate dismisses the screen.
    virtual void configViewControllerDidClose(UIViewController* controller) = 0;
    // Done: the choices are stored; the delegate applies the layout.
    virtual void configViewControllerDidCommit(UIViewController* controller) = 0;
};

}  // namespace lumora

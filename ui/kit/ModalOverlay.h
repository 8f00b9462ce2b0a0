#pragma once

#include <vector>

#include "ui/kit/UIView.h"

namespace lumora {

class UIWindow;

// What an alert (UIAlertView) and an action sheet (UIActionSheet) share: a
// modal overlay over the whole window, with buttons by index and a
// delegate told of a tap and of the dismissal. Shown, the window owns it;
// it is deleted after its dismissal (hold it by WeakView). Coming, it takes
// the window's touches only once it stands; going animated, it leaves the
// window untouchable until it has gone.
class ModalOverlay : public UIView {
public:
    bool isVisible() const { return shown_; }

    // Will-dismiss, then the overlay leaves the window, then did-dismiss;
    // nothing when it is not shown. A delegate may delete it on the way.
    virtual void dismissWithClickedButtonIndex(int index, bool animated);

protected:
    ModalOverlay();

    // Over the whole of `window`, laid out (arrange); nothing without a
    // window or when already shown.
    void showOver(UIWindow* window);
    // A tap on button `index`: clicked, then the dismissal (animated).
    void click(int index);

    // The overlay's own layout, when it is shown.
    virtual void arrange() = 0;
    // The delegate's calls.
    virtual void tellClicked(int index) = 0;
    virtual void tellWillDismiss(int index) = 0;
    virtual void tellDidDismiss(int index) = 0;

    // The topmost overlay of `window` of type T that is shown.
    template <class T>
    static T* topmostShown(UIView* window) {
        for (ModalOverlay* overlay : shownTopmostFirst(window))
            if (auto* found = dynamic_cast<T*>(overlay)) return found;
        return nullptr;
    }

private:
    static std::vector<ModalOverlay*> shownTopmostFirst(UIView* window);

    bool shown_ = false;
};

}  // namespace lumora

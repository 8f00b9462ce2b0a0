/*
 * Shows a modal overlay over a window and takes it down again, calling the subclass's delegate
 * hooks in order. Any delegate call may delete the overlay, so a weak reference is checked after
 * each one. shown_ is the state that the dismissal and shownTopmostFirst test.
 */
#include "ui/kit/ModalOverlay.h"

#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/WeakView.h"

namespace lumora {

ModalOverlay::ModalOverlay() : UIView(CGRectZero) {}

std::vector<ModalOverlay*> ModalOverlay::shownTopmostFirst(UIView* window) {
    std::vector<ModalOverlay*> shown;
    auto* w = dynamic_cast<UIWindow*>(window);
    if (!w) return shown;
    std::vector<UIView*> overlays = w->overlays();
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (auto* o = dynamic_cast<ModalOverlay*>(*it); o && o->shown_) shown.push_back(o);
    return shown;
}

void ModalOverlay::showOver(UIWindow* w) {
    if (!w || shown_) return;
    shown_ = true;
    setFrame(w->bounds());
    w->addOverlay(this);
    arrange();
    // Coming, the overlay takes the window's touches only once it stands.
    TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, w);
}

void ModalOverlay::click(int index) {
    WeakView<ModalOverlay> self(this);
    tellClicked(index);
    // Skipped when the delegate deleted the overlay in tellClicked.
    if (self) dismissWithClickedButtonIndex(index, true);
}

void ModalOverlay::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!shown_) return;
    WeakView<ModalOverlay> self(this);
    tellWillDismiss(index);
    if (!self) return;
    // Cleared before anything else, so a dismissal started from a delegate call returns early.
    shown_ = false;
    // Going, it leaves the window untouchable until it has gone.
    if (UIWindow* w = window(); w && animated)
        TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, w);
    setHidden(true);
    removeFromSuperview();
    tellDidDismiss(index);
    // Deleted later from the event loop, unless tellDidDismiss has deleted it already.
    if (self) deleteLater();
}

}  // namespace lumora

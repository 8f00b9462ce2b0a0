/*
 * Holds a touch's view and window through QPointer, so a deleted widget reads back as nullptr.
 * Locations are kept in window coordinates and converted into a view only on request.
 */
#include "ui/kit/UITouch.h"

#include "ui/kit/UIEvent.h"
#include "ui/kit/UIView.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

void UITouch::setView(UIView* view) { view_ = view; }
void UITouch::setWindow(UIWindow* window) { window_ = window; }
// This returns nullptr once the widget is deleted, or when it is not a view.
UIView* UITouch::view() const { return UIView::fromObject(view_.data()); }
UIWindow* UITouch::window() const { return dynamic_cast<UIWindow*>(UIView::fromObject(window_.data())); }

// The current point becomes the previous one, so previousLocationInView gives the last step of the
// move.
void UITouch::moveTo(CGPoint p) {
    previous_ = location_;
    location_ = p;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    // With no view, the window coordinates are returned unchanged.
    if (!view) return location_;
    return view->convertPointFromView(location_, nullptr);
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    if (!view) return previous_;
    return view->convertPointFromView(previous_, nullptr);
}

// Touches keep the event's order. A touch whose view was deleted matches only a null view.
UITouchSet UIEvent::touchesForView(const UIView* view) const {
    UITouchSet out;
    for (UITouch* t : touches_)
        if (t->view() == view) out.push_back(t);
    return out;
}

}  // namespace lumora

/*
 * Turns one touch sequence into control events for the registered targets. touchesBegan highlights
 * the control and sends touch-down. touchesMoved works out whether the touch is inside the grown
 * tracking area and sends drag events. touchesEnded sends up-inside or up-outside, and
 * touchesCancelled sends cancel. The subclass tracking hooks run before each send, and their
 * answers decide through tracking_ whether the later hooks run. Every step that calls out holds a
 * WeakView and stops once the control is gone, because a hook or an action may destroy it.
 */
#include "ui/kit/UIControl.h"

#include <algorithm>

#include "ui/kit/TouchRouter.h"

namespace lumora {

UIControl::UIControl(const CGRect& frame) : UIView(frame) {}

void UIControl::addTarget(const void* target, Action action, unsigned events) {
    // An entry with an empty action or no events is dropped, so every stored entry can fire.
    // Adding the same target twice keeps both entries, and both run.
    if (!action || events == 0) return;
    targets_.push_back(Target{target, std::move(action), events});
}

void UIControl::removeTarget(const void* target, unsigned events) {
    // Only the given bits are cleared. For example, an entry for TouchDown|TouchUpInside keeps
    // TouchUpInside after TouchDown is removed. The entry itself is erased only when its mask
    // reaches zero.
    for (auto& t : targets_)
        if (!target || t.target == target) t.events &= ~events;
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

void UIControl::sendActionsForControlEvents(unsigned events, UIEvent* event) {
    // Looping over a copy lets an action add or remove targets without breaking the loop, though a
    // target removed mid-send still runs for this send. The weak self ends the loop once an action
    // has destroyed the control.
    WeakView<UIControl> self(this);
    auto targets = targets_;
    for (auto& t : targets) {
        if (!self) return;
        if (t.events & events) t.action(this, event);
    }
}

void UIControl::setActsOnShownContent(bool on, UIView* content) {
    actsOnShownContent_ = on;
    shownContent_ = on ? content : nullptr;
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}
void UIControl::setSelected(bool selected) {
    selected_ = selected;
    update();
}
void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

UIView* UIControl::hitTest(CGPoint point, UIEvent* event) {
    // A disabled control reports no hit for itself or for any of its subviews.
    if (!enabled_) return nullptr;
    return UIView::hitTest(point, event);
}

bool UIControl::trackingInside(UITouch* touch) const {
    CGPoint p = touch->locationInView(this);
    // Negative insets grow the rectangle. Bounds (0,0,100,40) become (-70,-70,240,180), and the
    // hit-test outsets then widen that further on each side.
    CGRect r = CGRectInset(bounds(), -70, -70);
    UIEdgeInsets o = hitTestOutsets();
    r = CGRectMake(r.origin.x - o.left, r.origin.y - o.top, r.size.width + o.left + o.right,
                   r.size.height + o.top + o.bottom);
    return CGRectContainsPoint(r, p);
}

bool UIControl::beginTracking(UITouch*, UIEvent*) { return true; }
bool UIControl::continueTracking(UITouch*, UIEvent*) { return true; }
void UIControl::endTracking(UITouch*, UIEvent*) {}
void UIControl::cancelTracking(UIEvent*) {}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Only the first touch of the set is tracked.
    if (touches.empty() || !enabled_) return;
    UITouch* t = touches.front();
    WeakView<UIControl> self(this);
    touchInside_ = true;
    // Highlighting and touch-down happen even when beginTracking answers false; that answer only
    // stops continueTracking and endTracking.
    tracking_ = beginTracking(t, event);
    if (!self) return;
    setHighlighted(true);
    // A second or later tap sends TouchDown and TouchDownRepeat together in one send.
    sendActionsForControlEvents(t->tapCount > 1 ? (UIControlEventTouchDown | UIControlEventTouchDownRepeat)
                                                : UIControlEventTouchDown,
                                event);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty() || !enabled_) return;
    UITouch* t = touches.front();
    bool inside = trackingInside(t);
    bool was = touchInside_;
    touchInside_ = inside;
    WeakView<UIControl> self(this);
    if (tracking_) tracking_ = continueTracking(t, event);
    if (!self) return;
    setHighlighted(inside);
    unsigned e = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    // Enter and Exit are added only when the touch changes side. Going from inside to outside
    // sends DragOutside|DragExit.
    if (inside != was) e |= inside ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(e, event);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty()) return;
    UITouch* t = touches.front();
    bool inside = trackingInside(t);
    touchInside_ = inside;
    WeakView<UIControl> self(this);
    if (tracking_) endTracking(t, event);
    if (!self) return;
    tracking_ = false;
    setHighlighted(false);
    // The highlight is cleared before this check, so a control disabled mid-touch still loses its
    // highlight, but it sends no up event.
    if (!enabled_) return;
    if (inside && actsOnShownContent_) {
        // Only an up-inside goes through the router. An up-outside is sent directly even when the
        // control acts on shown content.
        TouchRouter::shared().actOnShownContent(this, shownContent_.data(), [&] {
            sendActionsForControlEvents(UIControlEventTouchUpInside, event);
        });
        return;
    }
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside, event);
}

// Unlike the other touch methods, this one does not check enabled_, so a cancel is always sent.
void UIControl::touchesCancelled(const UITouchSet&, UIEvent* event) {
    WeakView<UIControl> self(this);
    if (tracking_) cancelTracking(event);
    if (!self) return;
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel, event);
}

}  // namespace lumora

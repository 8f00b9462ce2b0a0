/*
 * Shows a content view controller's view inside a rounded box placed next to an anchor rectangle,
 * on a layer that covers the whole window as an overlay. presentPopoverFromRect builds the layer,
 * converts the anchor into window coordinates, sizes the box through place() and runs the
 * content's appearance transition. The layer keeps a raw back-pointer to the controller, which is
 * cleared with detach() before the controller lets the layer go, so a late touch cannot reach it.
 * A touch that starts outside the box goes to tappedOutside, which asks the delegate and then
 * dismisses.
 */
#include "ui/kit/UIPopoverController.h"

#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

// The box is held through a weak view, so contentFrame and touchesBegan check it first; with the
// box gone every touch counts as outside.
UIPopoverLayer::UIPopoverLayer(UIPopoverController* owner) : UIView(CGRectZero), owner_(owner) {
    auto* box = new UIView(CGRectZero);
    setViewName(box, "popoverBox");
    box->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    box->setBorder(2, UIColor::colorWithWhite(0.1, 1));
    box->setCornerRadius(6);
    box_ = box;
    addSubview(box);
}

CGRect UIPopoverLayer::contentFrame() const { return box_ ? box_->frame() : CGRectZero; }

void UIPopoverLayer::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // Touches the content leaves unhandled come up here too: only one that
    // starts outside the box is a tap outside.
    if (touches.empty() || !owner_) return;
    // The point is taken in the layer's coordinates, the same space as the box frame because the
    // box is a direct subview.
    if (box_ && CGRectContainsPoint(box_->frame(), touches.front()->locationInView(this))) return;
    owner_->tappedOutside();
}

// The 320 by 480 default applies only when there is no content controller.
UIPopoverController::UIPopoverController(std::shared_ptr<UIViewController> content)
    : content_(std::move(content)), size_(content_ ? content_->contentSizeForViewInPopover : CGSize{320, 480}) {}

// Detaching first means the layer, deleted later rather than now, can no longer call back into
// this controller; no delegate or appearance calls are made here.
UIPopoverController::~UIPopoverController() {
    if (layer_) {
        layer_->detach();
        if (content_ && content_->viewIfLoaded()) content_->viewIfLoaded()->removeFromSuperview();
        layer_->removeFromSuperview();
        layer_->deleteLater();
    }
}

// The animated flag is ignored; while nothing is shown place() returns at once and the size is
// used at the next present.
void UIPopoverController::setPopoverContentSize(CGSize size, bool) {
    size_ = size;
    place();
}

// arrowDirections is ignored. Nothing happens without a window or content, and a popover already
// shown is first dismissed without animation or delegate calls.
void UIPopoverController::presentPopoverFromRect(const CGRect& rect, UIView* inView, unsigned, bool animated) {
    UIWindow* w = inView ? inView->window() : nullptr;
    if (!w || !content_) return;
    if (layer_) dismissPopoverAnimated(false);
    // A null target converts into window coordinates, matching the layer, whose frame is the
    // window's bounds.
    anchor_ = inView->convertRectToView(rect, nullptr);
    auto* layer = new UIPopoverLayer(this);
    layer->setFrame(w->bounds());
    layer_ = layer;
    UIView* v = content_->view();
    layer->box()->addSubview(v);
    // The content view gets its final frame before the appearance transition begins and before the
    // layer is added to the window.
    place();
    content_->attachToWindow(w);
    content_->beginAppearanceTransition(true, animated);
    w->addOverlay(layer);
    content_->endAppearanceTransition();
    if (animated) TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, w);
}

void UIPopoverController::place() {
    if (!layer_ || !layer_->box()) return;
    CGRect b = layer_->bounds();
    // The box adds 8 points of padding on each side. Example: window 320x480, size 200x100, anchor
    // (100,400,40,20) gives a 216x116 box, x = 12; y = 424 overflows 476, so the box goes above at
    // y = 280.
    CGFloat bw = size_.width + 16, bh = size_.height + 16;
    // Below the anchor when it fits, else above, kept inside the window.
    CGFloat x = std::clamp(CGRectGetMidX(anchor_) - bw / 2, 4.0, std::max(4.0, b.size.width - bw - 4));
    CGFloat y = CGRectGetMaxY(anchor_) + 4;
    if (y + bh > b.size.height - 4) y = std::max(4.0, CGRectGetMinY(anchor_) - 4 - bh);
    layer_->box()->setFrame(CGRectMake(x, y, bw, bh));
    if (content_ && content_->viewIfLoaded()) content_->viewIfLoaded()->setFrame(CGRectMake(8, 8, size_.width, size_.height));
}

void UIPopoverController::dismissPopoverAnimated(bool animated) {
    if (!layer_) return;
    // Holds a shared reference, when one exists, so the controller outlives any call below that
    // drops its last owner.
    auto keep = weak_from_this().lock();
    WeakView<UIPopoverLayer> layer = layer_;
    // Clearing layer_ first makes isPopoverVisible false and sends a nested dismiss back out at
    // the guard.
    layer_ = nullptr;
    layer->detach();
    if (UIWindow* w = layer->window(); w && animated)
        TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, w);
    if (content_) content_->beginAppearanceTransition(false, animated);
    if (content_ && content_->viewIfLoaded()) content_->viewIfLoaded()->removeFromSuperview();
    layer->setHidden(true);
    layer->removeFromSuperview();
    // Deletion is deferred because this can run from inside the layer's own touchesBegan through
    // tappedOutside.
    layer->deleteLater();
    if (content_) {
        content_->endAppearanceTransition();
        content_->detachFromWindow();
    }
}

void UIPopoverController::tappedOutside() {
    auto keep = weak_from_this().lock();
    // The delegate can veto; did-dismiss is reported only after the popover is gone.
    if (delegate && !delegate->popoverControllerShouldDismissPopover(this)) return;
    dismissPopoverAnimated(true);
    if (delegate) delegate->popoverControllerDidDismissPopover(this);
}

}  // namespace lumora

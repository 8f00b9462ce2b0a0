/*
 * Implements dragging, paging and pinch zoom for the scroll view through two gesture recognisers
 * that call back into it. The pan recogniser turns a single finger moving past kDragThreshold into
 * dragBegan, dragMoved with a delta and a velocity, and dragEnded; the pinch recogniser reports
 * the ratio of the finger distance to its starting distance and the point between the fingers. The
 * view keeps offset_, zoom_ and the dragging, decelerating and zooming flags, and moves content
 * only through setContentOffset, which relays out and reports did-scroll. End-of-animation and
 * end-of-deceleration callbacks are deferred with UIViewAnimation::schedule(0, ...). Because any
 * delegate call may destroy the view, methods take a WeakView before calling out and stop once it
 * is empty.
 */
#include "ui/kit/UIScrollView.h"

#include <cmath>

#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIGestureRecognizer.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

namespace {
constexpr CGFloat kDragThreshold = 10;
// Faster than this (points per second) a flick turns the page even short of half.
constexpr double kFlickSpeed = 500;

// Run-loop time in seconds as a double; only differences are used, for velocities.
double seconds() { return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count(); }
}  // namespace

// One finger moving more than 10 points: a drag of the scroll view.
class ScrollPanRecognizer : public UIGestureRecognizer {
public:
    explicit ScrollPanRecognizer(UIScrollView* owner) : owner_(owner) {}
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
        UIGestureRecognizer::touchesBegan(touches, event);
        // A second finger while the drag is still Possible fails the pan, leaving the two fingers
        // to the pinch.
        if (touches_.size() > 1 && state() == UIGestureRecognizerState::Possible) {
            setState(UIGestureRecognizerState::Failed);
            return;
        }
        start_ = last_ = touches.front()->locationInWindow();
        lastTime_ = seconds();
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override {
        if (touches.empty() || touches_.size() != 1) return;
        CGPoint p = touches.front()->locationInWindow();
        double now = seconds();
        if (state() == UIGestureRecognizerState::Possible) {
            // Example: from (0,0), a move to (6,8) is exactly 10 points and waits; (6,9) is about
            // 10.8 and starts the drag.
            if (std::hypot(p.x - start_.x, p.y - start_.y) <= kDragThreshold) return;
            setState(UIGestureRecognizerState::Began);
            if (owner_) owner_->dragBegan();
        } else if (state() != UIGestureRecognizerState::Began && state() != UIGestureRecognizerState::Changed) {
            return;
        }
        double dt = now - lastTime_;
        // Points per second since the last reported move; zero when two events share a timestamp.
        double vx = dt > 0 ? (p.x - last_.x) / dt : 0, vy = dt > 0 ? (p.y - last_.y) / dt : 0;
        CGPoint delta{p.x - last_.x, p.y - last_.y};
        // On the move that starts the drag, the delta counts from the first touch point, so the
        // content catches up with the whole distance, threshold included.
        if (state() == UIGestureRecognizerState::Began) delta = CGPoint{p.x - start_.x, p.y - start_.y};
        last_ = p;
        lastTime_ = now;
        setState(UIGestureRecognizerState::Changed);
        if (owner_) owner_->dragMoved(delta, vx, vy);
    }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        UIGestureRecognizer::touchesEnded(touches, event);
        // The drag ends only once the last finger lifts.
        if (!touches_.empty()) return;
        if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
            setState(UIGestureRecognizerState::Ended);
            if (owner_) owner_->dragEnded();
        }
    }
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override {
        // Read before the base call so dragEnded follows the state the drag had when it was
        // cancelled.
        bool active = state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed;
        UIGestureRecognizer::touchesCancelled(touches, event);
        if (active && owner_) owner_->dragEnded();
    }
    UIScrollView* owner_;

private:
    CGPoint start_, last_;
    double lastTime_ = 0;
};

// Two fingers on a zoomable scroll view: the distance between them scales.
class ScrollPinchRecognizer : public UIGestureRecognizer {
public:
    explicit ScrollPinchRecognizer(UIScrollView* owner) : owner_(owner) {}
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
        UIGestureRecognizer::touchesBegan(touches, event);
        // Begins only on exactly two fingers, with a non-empty zoom range and a delegate that
        // names a view to zoom.
        if (touches_.size() == 2 && state() == UIGestureRecognizerState::Possible &&
            owner_->maximumZoomScale() > owner_->minimumZoomScale() && owner_->delegate &&
            owner_->delegate->viewForZoomingInScrollView(owner_)) {
            startDistance_ = distance();
            setState(UIGestureRecognizerState::Began);
            owner_->pinchBegan(centre());
        }
    }
    void touchesMoved(const UITouchSet&, UIEvent*) override {
        if (state() != UIGestureRecognizerState::Began && state() != UIGestureRecognizerState::Changed) return;
        // A zero starting distance, with both fingers on one point, would make the ratio a
        // division by zero.
        if (touches_.size() < 2 || startDistance_ <= 0) return;
        setState(UIGestureRecognizerState::Changed);
        owner_->pinchChanged(distance() / startDistance_, centre());
    }
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override {
        bool active = state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed;
        UIGestureRecognizer::touchesEnded(touches, event);
        // The pinch ends as soon as fewer than two fingers remain.
        if (active && touches_.size() < 2) {
            setState(UIGestureRecognizerState::Ended);
            owner_->pinchEnded();
        }
    }
    UIScrollView* owner_;

private:
    double distance() const {
        CGPoint a = touches_[0]->locationInWindow(), b = touches_[1]->locationInWindow();
        return std::hypot(a.x - b.x, a.y - b.y);
    }
    // Half way between the fingers, in the scroll view's own coordinates.
    CGPoint centre() const {
        CGPoint a = touches_[0]->locationInWindow(), b = touches_[1]->locationInWindow();
        return owner_->convertPointFromView(CGPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}, nullptr);
    }
    double startDistance_ = 0;
};

UIScrollView::UIScrollView(const CGRect& frame) : UIView(frame) {
    // Needed so the pinch recogniser can see a second finger.
    setMultipleTouchEnabled(true);
    pan_ = std::make_shared<ScrollPanRecognizer>(this);
    pinch_ = std::make_shared<ScrollPinchRecognizer>(this);
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

// The recognisers are held by shared pointer and may outlive the view, so their back-pointers are
// cleared here.
UIScrollView::~UIScrollView() {
    pan_->owner_ = nullptr;
    pinch_->owner_ = nullptr;
}

void UIScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    // Only the pan recogniser is switched off; pinch zoom still works.
    pan_->setEnabled(on);
}

void UIScrollView::setContentSize(CGSize size) { contentSize_ = size; }

// The offset is neither clamped nor animated; it changes at once, and animated only adds a later
// scrollViewDidEndScrollingAnimation.
void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    bool moved = !(offset == offset_);
    offset_ = offset;
    relayoutChildrenGeometry();
    update();
    WeakView<UIScrollView> self(this);
    // Did-scroll is sent only when the offset actually changed.
    if (moved && delegate) delegate->scrollViewDidScroll(this);
    if (animated && self) {
        UIViewAnimation::schedule(0, [self] {
            if (self && self->delegate) self->delegate->scrollViewDidEndScrollingAnimation(self);
        });
    }
}

// The largest offset is content size minus view size, never below zero. Example: content 1000 wide
// in a 320 wide view allows x from 0 to 680; narrower content pins x to 0. contentInset plays no
// part.
CGPoint UIScrollView::clamped(CGPoint p) const {
    CGFloat maxX = std::max(0.0, contentSize_.width - bounds().size.width);
    CGFloat maxY = std::max(0.0, contentSize_.height - bounds().size.height);
    return CGPoint{std::clamp(p.x, 0.0, maxX), std::clamp(p.y, 0.0, maxY)};
}

void UIScrollView::scrollRectToVisible(const CGRect& r, bool animated) {
    CGPoint o = offset_;
    CGSize s = bounds().size;
    // Scrolls the least that shows the rectangle; the left and top edges win when it is bigger
    // than the view. Example: view 320 wide at x 0, rect at 400 with width 100 gives x = 180.
    if (r.origin.x < o.x) o.x = r.origin.x;
    else if (CGRectGetMaxX(r) > o.x + s.width) o.x = CGRectGetMaxX(r) - s.width;
    if (r.origin.y < o.y) o.y = r.origin.y;
    else if (CGRectGetMaxY(r) > o.y + s.height) o.y = CGRectGetMaxY(r) - s.height;
    o = clamped(o);
    if (!(o == offset_)) setContentOffset(o, animated);
}

void UIScrollView::dragBegan() {
    dragging_ = true;
    // Kept so paging can limit the move to one page from where the drag began.
    dragStartOffset_ = offset_;
    if (delegate) delegate->scrollViewWillBeginDragging(this);
}

void UIScrollView::dragMoved(CGPoint delta, double vx, double vy) {
    velocityX_ = vx;
    velocityY_ = vy;
    // The delta is subtracted: a finger moving right lowers the offset and shows content further
    // left.
    CGPoint o{offset_.x - delta.x, offset_.y - delta.y};
    bool canX = contentSize_.width > bounds().size.width || alwaysBounceHorizontal;
    bool canY = contentSize_.height > bounds().size.height || alwaysBounceVertical;
    if (!canX) o.x = offset_.x;
    if (!canY) o.y = offset_.y;
    // With bounces the offset may pass the ends while dragging; dragEnded brings it back into
    // range.
    if (!bounces) o = clamped(o);
    setContentOffset(o, false);
}

void UIScrollView::dragEnded() {
    if (!dragging_) return;
    dragging_ = false;
    // Without paging the target is just the offset pulled back into range, which is what ends a
    // bounce.
    CGPoint target = clamped(offset_);
    if (paging_) {
        CGSize page = bounds().size;
        // Example with 320 point pages, starting at 0: ending at 100 rounds to page 0; ending at
        // 200 rounds to page 1, offset 320; at 100 with velocity -600 the flick turns to page 1.
        // The page never moves more than one from the start and stays within 0 and maxOffset.
        auto pick = [&](double offset, double start, double velocity, double pageSize, double maxOffset) {
            // A zero page size leaves the offset as it is instead of dividing by zero.
            if (pageSize <= 0) return offset;
            double startPage = std::round(start / pageSize);
            double p = std::round(offset / pageSize);
            if (std::fabs(velocity) > kFlickSpeed) p = velocity < 0 ? startPage + 1 : startPage - 1;
            p = std::clamp(p, startPage - 1, startPage + 1);
            return std::clamp(p * pageSize, 0.0, maxOffset);
        };
        CGFloat maxX = std::max(0.0, contentSize_.width - page.width);
        CGFloat maxY = std::max(0.0, contentSize_.height - page.height);
        target.x = pick(offset_.x, dragStartOffset_.x, velocityX_, page.width, maxX);
        target.y = pick(offset_.y, dragStartOffset_.y, velocityY_, page.height, maxY);
    }
    // Deceleration is reported only when the view still has to move.
    bool decelerate = !(target == offset_);
    WeakView<UIScrollView> self(this);
    if (delegate) delegate->scrollViewDidEndDragging(this, decelerate);
    if (!self || !decelerate) return;
    decelerating_ = true;
    if (delegate) delegate->scrollViewWillBeginDecelerating(this);
    if (!self) return;
    // The move is immediate; decelerating_ stays true until the scheduled callback clears it.
    setContentOffset(target, false);
    UIViewAnimation::schedule(0, [self] {
        if (!self) return;
        self->decelerating_ = false;
        if (self->delegate) self->delegate->scrollViewDidEndDecelerating(self);
    });
}

void UIScrollView::applyZoom(CGFloat scale) {
    UIView* zv = delegate ? delegate->viewForZoomingInScrollView(this) : nullptr;
    // zoom_ is stored even when there is no view to zoom.
    zoom_ = scale;
    if (!zv) return;
    zv->setTransformScale(scale);
    CGRect f = zv->frame();
    // Scaling changes the frame but not the bounds; the frame is moved to the origin and its size
    // becomes the content size, so a 400x300 view at scale 2 gives 800x600 of content.
    zv->setFrame(CGRect{{0, 0}, f.size});
    setContentSize(f.size);
    if (delegate) delegate->scrollViewDidZoom(this);
}

void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
    // Using the larger of the two as the upper bound keeps std::clamp valid when the maximum is
    // set below the minimum.
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    applyZoom(scale);
    // Smaller content can leave the old offset past the new range, so it is clamped again.
    setContentOffset(clamped(offset_), false);
    if (animated && delegate) {
        WeakView<UIScrollView> self(this);
        UIViewAnimation::schedule(0, [self, scale] {
            if (self && self->delegate)
                self->delegate->scrollViewDidEndZooming(self, self->delegate->viewForZoomingInScrollView(self), scale);
        });
    }
}

void UIScrollView::pinchBegan(CGPoint centre) {
    zooming_ = true;
    pinchStartZoom_ = zoom_;
    // The content point under the fingers, in the zooming view's own units.
    const CGFloat z = zoom_ > 0 ? zoom_ : 1;
    // Example: offset (100,0), centre (50,50), zoom 2 gives anchor (75,25).
    pinchAnchor_ = CGPoint{(offset_.x + centre.x) / z, (offset_.y + centre.y) / z};
    if (delegate) delegate->scrollViewWillBeginZooming(this, delegate->viewForZoomingInScrollView(this));
}

void UIScrollView::pinchChanged(CGFloat factor, CGPoint centre) {
    // The factor is relative to the zoom at the start of the pinch, not to the previous move.
    CGFloat s = std::clamp(pinchStartZoom_ * factor, minZoom_, std::max(minZoom_, maxZoom_));
    WeakView<UIScrollView> self(this);
    applyZoom(s);
    if (!self) return;
    // The point that was under the fingers stays under them (as far as the
    // content reaches).
    setContentOffset(clamped(CGPoint{pinchAnchor_.x * s - centre.x, pinchAnchor_.y * s - centre.y}), false);
}

// No snapping to a scale happens here; the offset is only clamped to the final content size.
void UIScrollView::pinchEnded() {
    zooming_ = false;
    setContentOffset(clamped(offset_), false);
    if (delegate) delegate->scrollViewDidEndZooming(this, delegate->viewForZoomingInScrollView(this), zoom_);
}

}  // namespace lumora

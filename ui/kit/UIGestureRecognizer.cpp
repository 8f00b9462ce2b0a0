/*
 * Base for gesture recognisers. The router feeds touches in, the base records which touches are
 * down and where the last one ended, and subclasses decide when to call setState. setState runs
 * the targets for Began, Changed, Ended and Cancelled, then tells the router. reset clears the
 * touches and returns the recogniser to Possible for the next sequence.
 */
#include "ui/kit/UIGestureRecognizer.h"

#include <algorithm>

#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIView.h"

namespace lumora {

void UIGestureRecognizer::addTarget(const void* target, Action action) {
    targets_.push_back(Target{target, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.target == target; }),
                   targets_.end());
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    // With no touches down, this falls back to where the last touch ended. Otherwise it takes the
    // mean in window coordinates: touches at (10,20) and (30,40) give (20,30). A null view gets
    // window coordinates.
    CGPoint w = lastLocationInWindow_;
    if (!touches_.empty()) {
        w = CGPoint{};
        for (UITouch* t : touches_) {
            w.x += t->locationInWindow().x;
            w.y += t->locationInWindow().y;
        }
        w.x /= touches_.size();
        w.y /= touches_.size();
    }
    if (!view) return w;
    return view->convertPointFromView(w, nullptr);
}

// A touch that is already held is not added twice, so the centroid counts it once.
void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) {
    for (UITouch* t : touches)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}

void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) {}

void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // When several touches end together, the last one in the set sets the fallback location.
    for (UITouch* t : touches) {
        lastLocationInWindow_ = t->locationInWindow();
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (state_ == UIGestureRecognizerState::Possible) {
        // A cancelled touch is no gesture: the touches only go (a tap's own
        // end would count the cancelled touch as a tap).
        UIGestureRecognizer::touchesEnded(touches, event);
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // Outside Possible, the virtual touchesEnded runs so that subclasses see the touches go. Only
    // Began or Changed then become Cancelled; Ended or Failed stay as they are.
    touchesEnded(touches, event);
    if (state_ == UIGestureRecognizerState::Began || state_ == UIGestureRecognizerState::Changed)
        setState(UIGestureRecognizerState::Cancelled);
}

void UIGestureRecognizer::setActsOnShownContent(bool on, UIView* content) {
    actsOnShownContent_ = on;
    shownContent_ = on ? content : nullptr;
}

void UIGestureRecognizer::reset() {
    touches_.clear();
    state_ = UIGestureRecognizerState::Possible;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    state_ = state;
    // The strong reference keeps the recogniser alive while a target drops it. It also means the
    // recogniser must be owned by a shared_ptr. The router is told of every state, including
    // Failed and Possible, even though those run no targets.
    auto keep = shared_from_this();
    if (state == UIGestureRecognizerState::Began || state == UIGestureRecognizerState::Changed ||
        state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled) {
        // A copy, so an action may add or remove targets during the loop.
        auto targets = targets_;
        auto run = [&] {
            for (auto& t : targets)
                if (t.action) t.action(*this);
        };
        // Only Ended goes through actOnShownContent; Began, Changed and Cancelled run their
        // targets directly.
        if (state == UIGestureRecognizerState::Ended && actsOnShownContent_)
            TouchRouter::shared().actOnShownContent(view_, shownContent_.data(), run);
        else
            run();
    }
    // Then the views lose the touches it took.
    TouchRouter::recognizerChangedState(this);
}

}  // namespace lumora

/*
 * Pops a short message up over a view, dismisses it after a fixed time and removes it, holding the
 * parent's touches off meanwhile. presentToastView records the parent's interaction state,
 * disables it, schedules the dismiss timer and animates a pop-in. dismiss fades the toast out,
 * then restores the parent only if no other live toast remains on it. Timer and animation blocks
 * hold only a WeakView, so a toast freed early is left alone. albumOutcome builds the completion
 * for an album copy, ending in either a toast or the save-failure alert.
 */
#include "ui/kit/WeakView.h"
#include "ui/common/QvToastView.h"

#include <chrono>

#include "platform/runloop/RunLoop.h"
#include "platform/text/Localization.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/kit/CGContext.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/UIViewController.h"

namespace lumora {

std::function<void(const Error&)> QvToastView::albumOutcome(UIViewController& screen, SavedLook showSaved) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    // The button that saves takes no second press until the save is done.
    auto inFlight = std::make_shared<std::shared_ptr<void>>(TouchRouter::shared().actionInFlight());
    return [weak, showSaved, inFlight](const Error& error) {
        inFlight->reset();
        // A failure always raises the alert, even when the screen has gone.
        if (!error.empty()) {
            SaveFailureAlert::show(SaveFailureAlert::Change::Album, error);
            return;
        }
        auto screen = weak.lock();
        // A screen that is gone, or whose view was never loaded, gets no toast.
        UIView* view = screen ? screen->viewIfLoaded() : nullptr;
        if (!view) return;
        if (showSaved) {
            showSaved(view);
            return;
        }
        auto* toast = new QvToastView(Localization::string("Saved"));
        toast->presentToastView(view);
    };
}

QvToastView::QvToastView(const std::string& message) : UIView(CGRectMake(0, 0, 200, 60)) {
    setViewName(this, "toastView");
    // The background is stretched with 4-point caps; drawBackground draws it over the bounds
    // instead of tiling it.
    if (auto bkg = UIImage::imageNamed("toastbkg.png"))
        setBackgroundColor(UIColor::colorWithPatternImage(bkg->resizableImageWithCapInsets(UIEdgeInsetsMake(4, 4, 4, 4))));
    auto* label = new UILabel(CGRectMake(0, 0, 200, 60));
    setViewName(label, "textLabel");
    label->setTextAlignment(UITextAlignment::Center);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::fontWithName("Verdana-Bold", 14));
    label->setLineBreakMode(UILineBreakMode::TailTruncation);
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(message);
    textLabel_ = label;
    addSubview(label);
}

QvToastView::QvToastView(const CGRect&) : QvToastView(std::string()) {}

QvToastView::~QvToastView() {
    // A destroyed toast leaves no pending timer behind.
    if (timer_) timer_->invalidate();
}

void QvToastView::drawBackground(CGContext& context) {
    // The pattern picture is a nine-patch: stretch it over the toast
    // instead of tiling it.
    const UIColor bg = backgroundColor();
    if (bg.isPattern() && bg.patternImage()) {
        context.drawImage(bounds(), *bg.patternImage());
        return;
    }
    UIView::drawBackground(context);
}

CGPoint QvToastView::toastCenter(UIView* parent) const {
    // The middle of the parent in its own coordinates (where the toast
    // lives), whatever the parent's place in its superview.
    const CGRect b = parent->bounds();
    return CGPointMake(b.size.width / 2, b.size.height / 2);
}

void QvToastView::presentToastView(UIView* parent) {
    // presented_ makes a second call a no-op, so the parent state is recorded only once.
    if (!parent || presented_) return;
    presented_ = true;
    // The first toast on the parent remembers what the parent allowed; a
    // later one inherits it from a toast still there.
    parentWasInteractive_ = parent->isUserInteractionEnabled();
    for (UIView* v : parent->subviews())
        if (auto* other = dynamic_cast<QvToastView*>(v); other && other != this) {
            // An earlier toast has already disabled the parent, so reading the parent now would
            // give false. The earlier toast's saved state is inherited instead.
            parentWasInteractive_ = other->parentWasInteractive_;
            break;
        }
    parent->setUserInteractionEnabled(false);

    WeakView<QvToastView> self(this);
    // 2.0 s is converted to 2,000,000,000 ns for the timer.
    timer_ = RunLoopTimer::scheduled(RunLoop::main(),
                                     std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(kShowSeconds)),
                                     false, [self](RunLoopTimer&) {
                                         if (self) self->dismiss();
                                     });
    // Pop-in: from a tenth of the size, over 0.3 s, ending at full size.
    setTransformScale(0.1);
    setCenter(toastCenter(parent));
    parent->addSubview(this);
    UIViewAnimation::animateWithDuration(kPopSeconds, [self] {
        if (self) self->setTransformScale(1.0);
    });
}

void QvToastView::dismiss() {
    // Repeated calls, or a call before presentation, do nothing. The timer and a manual dismiss
    // may both arrive.
    if (!presented_ || dismissing_) return;
    dismissing_ = true;
    if (timer_) timer_->invalidate();
    WeakView<QvToastView> self(this);
    UIViewAnimation::animateWithDuration(
        kFadeSeconds,
        [self] {
            if (self) self->setAlpha(0);
        },
        [self](bool) {
            if (!self) return;
            UIView* parent = self->superview();
            if (parent) {
                bool othersShowing = false;
                for (UIView* v : parent->subviews())
                    if (auto* other = dynamic_cast<QvToastView*>(v); other && other != self && !other->dismissing_)
                        othersShowing = true;
                if (!othersShowing) parent->setUserInteractionEnabled(self->parentWasInteractive_);
            }
            self->removeFromSuperviewAndRelease();
        });
}

}  // namespace lumora

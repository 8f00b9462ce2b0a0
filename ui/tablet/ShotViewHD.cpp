/*
 * Draws one media-grid item from its file record: a thumbnail, a name line, a caption, a play mark
 * for recordings and an animated delete mark when editable. Touch tracking detects long presses by
 * hand. touchesBegan starts a timer. Moves past a threshold, a release or a cancel stop it through
 * cancelLongPress. If the timer fires, imageLongPress marks the touch so the matching single tap
 * is ignored. Each gesture, and a tap on the delete mark, is forwarded to the delegate, which may
 * be null. The delete mark's recognizer is held weakly so that setDeleteMarkActsOn can reconfigure
 * it later.
 */
#include "ui/tablet/ShotViewHD.h"

#include <chrono>
#include <cstdio>

#include "ui/common/ShownName.h"
#include "ui/kit/CGContext.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITapGestureRecognizer.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

namespace {

// Duration in seconds of the delete mark's slide into place.
constexpr double kDeleteMarkSlide = 0.3;

// Shared styling for the two text lines under the thumbnail: centred text on a clear background
// that shrinks to fit the width.
UILabel* captionLabel(const CGRect& frame, const std::string& text, const UIColor& colour, CGFloat fontSize) {
    auto* l = new UILabel(frame);
    l->setText(text);
    l->setTextColor(colour);
    l->setBackgroundColor(UIColor::clearColor());
    l->setFont(UIFont::systemFontOfSize(fontSize));
    l->setTextAlignment(UITextAlignment::Center);
    l->setAdjustsFontSizeToFitWidth(true);
    return l;
}

}  // namespace

ShotViewHD::ShotViewHD(const CGRect& frame, int type, bool editable, int viewID)
    : UIView(frame), viewID_(viewID), imageType_(type), editable_(editable) {}

ShotViewHD::~ShotViewHD() { cancelLongPress(); }

void ShotViewHD::drawImage() {
    // Clearing earlier content and recognizers first keeps a repeated call from stacking duplicate
    // views and taps.
    for (UIView* sub : subviews()) sub->removeFromSuperviewAndRelease();
    // The recognizer list is copied before the loop because removing entries changes the list
    // being walked.
    for (auto r : std::vector(gestureRecognizers())) removeGestureRecognizer(r.get());
    const CGFloat W = bounds().size.width, H = bounds().size.height;

    // The thumbnail keeps a 10-point margin and leaves 35 points below it for the two text lines.
    // For example, with H = 200 the thumbnail spans y 10 to 165, so Ht = 155.
    auto* thumbnail = new UIImageView(CGRectMake(10, 10, W - 20, H - 45));
    thumbnail->setTag(kThumbnailTag);
    setViewName(thumbnail, "thumbnail");
    thumbnail->setContentMode(UIViewContentMode::ScaleAspectFit);
    // A recording is no picture: its thumbnail stays empty.
    thumbnail->setImage(UIImage::imageWithContentsOfFile(mediaItem_.fullPath()));
    addSubview(thumbnail);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->numberOfTapsRequired = 1;
    tap->numberOfTouchesRequired = 1;
    tap->addTarget(this, [this](UIGestureRecognizer& r) { imageSingleTap(static_cast<UITapGestureRecognizer*>(&r)); });
    addGestureRecognizer(tap);

    const CGFloat Ht = thumbnail->frame().size.height;
    auto* name = captionLabel(CGRectMake(10, Ht + 13, W - 20, 15), mediaItem_.name, UIColor::whiteColor(), 12);
    setViewName(name, "nameLabel");
    addSubview(name);
    char caption[512];
    // The size is shown in whole kilobytes, truncated. For example, 2,500,000 bytes gives 2441k.
    // The channel is padded to two digits, so channel 3 shows as 03.
    std::snprintf(caption, sizeof caption, "device:%s   channel:%02d   size:%dk", ShownName::of(mediaItem_.deviceName).c_str(),
                  mediaItem_.channel, static_cast<int>(mediaItem_.size / 1024));
    auto* info = captionLabel(CGRectMake(10, Ht + 28, W - 20, 10), caption,
                              UIColor::colorWithRed(140 / 255.0, 184 / 255.0, 242 / 255.0, 1), 10);  // reads on the dark grid
    setViewName(info, "captionLabel");
    addSubview(info);

    if (imageType_ == kRecordingType) {
        const CGFloat A = (W - 20) / 2, B = (H - 35) / 2;
        auto* play = new UIImageView(UIImage::imageNamed("replay.png"));
        setViewName(play, "playMark");
        // The mark is half the width and half the height of the thumbnail area, offset by a
        // quarter of that area plus the margin, so it sits near the thumbnail's centre.
        play->setFrame(CGRectMake(A / 2 + 10, B / 2 + 10, A, B));
        play->setContentMode(UIViewContentMode::ScaleAspectFit);
        play->setAlpha(1);
        addSubview(play);
    }

    if (editable_) {
        auto* mark = new UIImageView(UIImage::imageNamed("delete.png"));
        setViewName(mark, "deleteMark");
        // The mark starts 35 points left of its final spot at W - 45, then slides right over
        // kDeleteMarkSlide seconds.
        mark->setFrame(CGRectMake(W - 80, 10, 35, 35));
        mark->setContentMode(UIViewContentMode::ScaleAspectFit);
        mark->setUserInteractionEnabled(true);
        auto markTap = std::make_shared<UITapGestureRecognizer>();
        markTap->addTarget(this, [this](UIGestureRecognizer& r) { deleteIconClicked(static_cast<UITapGestureRecognizer*>(&r)); });
        mark->addGestureRecognizer(markTap);
        markTap->setActsOnShownContent(true);
        // Only a weak reference is kept: the mark owns its recognizer, and setDeleteMarkActsOn
        // does nothing once the recognizer is gone.
        deleteMarkTap_ = markTap;
        addSubview(mark);
        // The animation block holds the mark weakly, so it does nothing if the mark was released
        // before the block runs.
        WeakView<UIImageView> weak(mark);
        UIViewAnimation::animateWithDuration(kDeleteMarkSlide, [weak, W] {
            if (weak) weak->setFrame(CGRectMake(W - 45, 10, 35, 35));
        });
    }
}

void ShotViewHD::imageSingleTap(UITapGestureRecognizer* recognizer) {
    // The release that ends a long press is no tap.
    if (longPressed_) return;
    if (delegate_) delegate_->shotViewSingleTapped(this, recognizer);
}

void ShotViewHD::imageLongPress(RunLoopTimer* timer) {
    // The timer has fired, so there is nothing left for cancelLongPress to invalidate.
    // longPressed_ makes imageSingleTap ignore the release that ends this touch.
    isTimerValid_ = false;
    longPressed_ = true;
    if (delegate_) delegate_->shotViewLongPress(this, timer);
}

void ShotViewHD::deleteIconClicked(UITapGestureRecognizer*) {
    if (delegate_) delegate_->shotViewDeleteAtLayout(this, layoutTag_);
}

void ShotViewHD::setDeleteMarkActsOn(UIView* grid) {
    if (auto tap = deleteMarkTap_.lock()) tap->setActsOnShownContent(true, grid);
}

void ShotViewHD::cancelLongPress() {
    // The timer is invalidated only while it is still pending. The pointer is then dropped once
    // the timer reports invalid, whether it was just stopped or had already fired.
    if (isTimerValid_ && waitingImageLongPressTimer_ && waitingImageLongPressTimer_->isValid())
        waitingImageLongPressTimer_->invalidate();
    if (waitingImageLongPressTimer_ && !waitingImageLongPressTimer_->isValid()) waitingImageLongPressTimer_.reset();
    isTimerValid_ = false;
}

void ShotViewHD::drawRect(const CGRect&) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // A 2-point mid-grey frame drawn around the whole bounds separates items on the grid.
    ctx->setStrokeColor(UIColor::colorWithRed(0.45, 0.45, 0.45, 1));
    ctx->setLineWidth(2);
    ctx->strokeRect(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
}

void ShotViewHD::touchesBegan(const UITouchSet&, UIEvent*) {
    // An earlier timer is stopped first, so only the newest touch can become a long press.
    if (waitingImageLongPressTimer_) waitingImageLongPressTimer_->invalidate();
    WeakView<ShotViewHD> self(this);
    // The delay is converted from seconds to nanoseconds, so 0.5 s becomes 500,000,000 ns. The
    // timer captures a weak view, so it does nothing if the item is gone when it fires.
    waitingImageLongPressTimer_ = RunLoopTimer::scheduled(
        RunLoop::main(), std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kLongPressDelay)),
        false, [self](RunLoopTimer& t) {
            if (self) self->imageLongPress(&t);
        });
    isTimerValid_ = true;
    // Both resets make each new touch start as a fresh candidate for a tap or a long press.
    longPressed_ = false;
    pixMoved_ = 0;
}

void ShotViewHD::touchesMoved(const UITouchSet&, UIEvent*) {
    // This counts move events, not pixels. The fourth move of a touch ends the long-press wait.
    ++pixMoved_;
    if (pixMoved_ >= kMovesBeforeCancel) cancelLongPress();
}

void ShotViewHD::touchesEnded(const UITouchSet&, UIEvent*) { cancelLongPress(); }

void ShotViewHD::touchesCancelled(const UITouchSet&, UIEvent*) { cancelLongPress(); }

}  // namespace lumora

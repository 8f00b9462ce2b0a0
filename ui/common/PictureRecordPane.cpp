/*
 * Shows a recording played from a device in a pane: a black view with the picture, a caption at
 * the top and a status strip across the middle. Playback runs on a serial queue, so start and stop
 * never block the main thread. Frames come back as planar YUV and are turned into RGBA here before
 * being shown. Failure and caption text may arrive on any thread, so both hop to the main queue
 * through a weak pointer and do nothing if the pane has gone.
 */
#include "ui/common/PictureRecordPane.h"

#include <algorithm>

#include "platform/graphics/RGBAImage.h"
#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"

namespace lumora {

namespace {

uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Planar YUV 4:2:0 (BT.601 studio range) to RGBA.
RGBAImage toRGBA(const std::vector<uint8_t>& yuv, int width, int height) {
    RGBAImage image;
    // A zero or negative size, or a buffer shorter than one Y plane plus two quarter-size chroma
    // planes, gives an empty image, which renderShow skips.
    if (width <= 0 || height <= 0) return image;
    const size_t ySize = static_cast<size_t>(width) * height;
    const size_t cSize = static_cast<size_t>(width / 2) * (height / 2);
    if (yuv.size() < ySize + 2 * cSize) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(ySize * 4);
    const uint8_t* Y = yuv.data();
    const uint8_t* U = Y + ySize;
    const uint8_t* V = U + cSize;
    const int cw = width / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Clamping handles odd sizes: for width 5, cw is 2, so x = 4 reads chroma column 1.
            // For height 1, cy becomes -1 and the neutral 128 chroma below is used.
            const int cx = std::min(x / 2, cw - 1), cy = std::min(y / 2, height / 2 - 1);
            // Integer BT.601 studio range in 8.8 fixed point. Y = 16 with U = V = 128 gives c = 0
            // and black. Y = 235 gives c = 65262, and (65262 + 128) >> 8 = 255, which is white.
            const int c = 298 * (Y[y * width + x] - 16);
            const int d = (cw > 0 && cy >= 0 ? U[cy * cw + cx] : 128) - 128;
            const int e = (cw > 0 && cy >= 0 ? V[cy * cw + cx] : 128) - 128;
            uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
            p[0] = clampByte((c + 409 * e + 128) >> 8);
            p[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            p[2] = clampByte((c + 516 * d + 128) >> 8);
            p[3] = 255;
        }
    }
    return image;
}

}  // namespace

std::shared_ptr<PictureRecordPane> PictureRecordPane::create() {
    std::shared_ptr<PictureRecordPane> pane(new PictureRecordPane());
    // The delegate is set only after a shared_ptr owns the pane, which the constructor cannot
    // provide. weak_from_this in the render callbacks also needs that ownership, so panes must
    // come from create().
    pane->session_->setDelegate(pane);
    return pane;
}

PictureRecordPane::PictureRecordPane()
    : session_(DataController::create()), queue_(DispatchQueue::createSerial("RecordPlayQueue")) {
    view_ = new UIView(CGRectMake(0, 0, 320, 240));
    view_->setBackgroundColor(UIColor::blackColor());
    setViewName(view_, "recordPane");
    picture_ = new UIImageView(view_->bounds());
    picture_->setContentMode(UIViewContentMode::ScaleAspectFit);
    setViewName(picture_, "recordPicture");
    view_->addSubview(picture_);
    caption_ = new UILabel(CGRectMake(4, 2, 312, 18));
    caption_->setTextColor(UIColor::whiteColor());
    caption_->setFont(UIFont::systemFontOfSize(12));
    setViewName(caption_, "recordCaption");
    view_->addSubview(caption_);
    status_ = new UILabel(CGRectMake(0, 100, 320, 40));
    status_->setTextColor(UIColor::whiteColor());
    status_->setTextAlignment(UITextAlignment::Center);
    status_->setBackgroundColor(UIColor::colorWithWhite(0, 0.6));
    status_->setAdjustsFontSizeToFitWidth(true);
    status_->setHidden(true);
    setViewName(status_, "recordStatus");
    view_->addSubview(status_);
}

PictureRecordPane::~PictureRecordPane() {
    auto session = session_;
    // The delegate is cleared first, so no callback reaches a pane being destroyed. The copied
    // session_ keeps the session alive inside the queued stop after the pane is gone.
    session->setDelegate(nullptr);
    // The last stop runs off the main thread too; the queue keeps the
    // session until then.
    queue_->async([session] { session->stopLive(); });
    // The view is deleted only if it was never added to a superview; once added, it belongs to
    // that superview.
    if (view_ && !view_->superview()) delete view_.data();
}

UIView* PictureRecordPane::view() {
    return view_.data();
}

void PictureRecordPane::updateChannelViewFrame(const CGRect& frame) {
    if (!view_) return;
    view_->setFrame(frame);
    layout();
}

void PictureRecordPane::layout() {
    if (!view_) return;
    CGRect b = view_->bounds();
    if (picture_) picture_->setFrame(b);
    if (caption_) caption_->setFrame(CGRectMake(4, 2, b.size.width - 8, 18));
    // The 40-point status strip stays vertically centred. For 320 x 240 bounds it lands at y =
    // 100, matching the constructor's frame.
    if (status_) status_->setFrame(CGRectMake(0, b.size.height / 2 - 20, b.size.width, 40));
}

void PictureRecordPane::startPlayRecordFile(const std::shared_ptr<Device>& device, const std::string& fileName,
                                            const _OWSP_DateTime& startTime) {
    if (!device) return;
    // Old failure text is cleared and the picture count reset before the new playback starts.
    statusText_.clear();
    if (status_) status_->setHidden(true);
    pictures_ = 0;
    auto session = session_;
    // Time and name are set on the calling thread before the start is queued, so the queued
    // startLive sees them. Channel 0 is always passed.
    session->setTimeAndName(startTime, fileName);
    queue_->async([session, device] { session->startLive(device, 0); });
}

void PictureRecordPane::stopLive() {
    auto session = session_;
    queue_->async([session] { session->stopLive(); });
}

std::string PictureRecordPane::statusText() const {
    return statusText_;
}

void PictureRecordPane::renderShow(const std::vector<uint8_t>& yuv, int width, int height) {
    // Arrives on the main queue.
    RGBAImage image = toRGBA(yuv, width, height);
    // Frames that fail conversion are neither shown nor counted.
    if (image.empty()) return;
    if (picture_) picture_->setPicture(image);
    ++pictures_;
}

void PictureRecordPane::renderFailed(const std::string& text) {
    std::weak_ptr<PictureRecordPane> weak = weak_from_this();
    DispatchQueue::main()->async([weak, text] {
        // The pane may have been destroyed before the main queue runs this block; then it does
        // nothing.
        auto self = weak.lock();
        if (!self) return;
        self->statusText_ = text;
        if (self->status_) {
            self->status_->setText(text);
            self->status_->setHidden(false);
        }
    });
}

void PictureRecordPane::renderShowText(const std::string& text) {
    std::weak_ptr<PictureRecordPane> weak = weak_from_this();
    DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        if (self && self->caption_) self->caption_->setText(text);
    });
}

}  // namespace lumora

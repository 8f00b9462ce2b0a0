/*
 * Adapts one phone ChannelViewController to the RecordPane interface. Each call is forwarded to
 * the pane it owns. picturesShown counts the GL view's presented frames since the latest start by
 * subtracting a baseline taken just before that start.
 */
#include "ui/phone/ChannelRecordPane.h"

#include "ui/common/GLVideoView.h"
#include "ui/kit/UILabel.h"
#include "ui/phone/ChannelViewController.h"

namespace lumora {

ChannelRecordPane::ChannelRecordPane() : pane_(ChannelViewController::create()) {}

ChannelRecordPane::~ChannelRecordPane() {
    // If the pane is still running a session when this object goes away, that session is stopped
    // here.
    if (pane_ && pane_->isBusy()) pane_->stopLive();
}

UIView* ChannelRecordPane::view() { return pane_->view(); }

void ChannelRecordPane::updateChannelViewFrame(const CGRect& frame) { pane_->updateChannelViewFrame(frame); }

void ChannelRecordPane::startPlayRecordFile(const std::shared_ptr<Device>& device, const std::string& fileName,
                                            const _OWSP_DateTime& startTime, int channel) {
    // Loads the pane's view first, so that glView() exists and the baseline can be read from it.
    pane_->view();
    // Without a GL view the baseline is 0, and picturesShown then reports 0 as well.
    presentedAtStart_ = pane_->glView() ? pane_->glView()->presentedCount() : 0;
    pane_->startPlayRecordFile(device, fileName, startTime, channel);
}

void ChannelRecordPane::stopLive() {
    if (pane_->isBusy()) pane_->stopLive();
}

std::string ChannelRecordPane::statusText() const {
    // While a session runs there is no status text. Once it has stopped, the caption the pane left
    // (its end or failure text) is the status.
    if (pane_->isBusy() || !pane_->titleLabel()) return {};
    return pane_->titleLabel()->text();
}

long ChannelRecordPane::picturesShown() const {
    if (!pane_->glView()) return 0;
    return static_cast<long>(pane_->glView()->presentedCount() - presentedAtStart_);
}

}  // namespace lumora

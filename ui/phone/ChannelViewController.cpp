/*
 * Builds and drives one phone video pane. loadView creates the view tree: a ChannelView root, a
 * zoomable scroll view holding the GL picture, a recording label, a caption, status indicators and
 * a spinner. updateChannelViewFrame and setHasSmallView lay these out again later.
 * startPlayRecordFile stores the playback parameters, begins the view and starts the
 * DataController session on a global queue. Every stop goes through stopWith, which clears the
 * picture and caption and tells the weak delegate; a plain stop also schedules a delayed clear
 * that generation_ cancels if a new start comes in. Session callbacks are relayed to the delegate.
 */
#include "ui/phone/ChannelViewController.h"

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "platform/runloop/Seconds.h"
#include "platform/text/Localization.h"

namespace lumora {

std::shared_ptr<ChannelViewController> ChannelViewController::create() {
    return createPane<ChannelViewController>();
}

ChannelViewController::ChannelViewController(Private) : PaneController(TalkCheck::EndsWithAnswer) {}

// ---------------------------------------------------------------- views

void ChannelViewController::loadView() {
    // This is only a starting size. updateChannelViewFrame later sets the real frame and re-lays
    // all the children.
    auto* root = new ChannelView(CGRect{{0, 0}, {320, 260}});
    channelView_ = root;
    setView(root);
    const CGRect b = root->bounds();

    // The picture is inset by one point on each side here, and by two points in
    // updateChannelViewFrame.
    auto* gl = new GLVideoView(insetRect(b, 1));
    glView_ = gl;

    UILabel* rec = makeRecLabel(CGRect{{b.size.width - 40, 0}, {40, 20}});

    auto* title = new UILabel(CGRect{{3, b.size.height - 20}, {b.size.width - 3, 20}});
    title->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin);
    title->setTextColor(UIColor::yellowColor());
    title->setTextBackingColor(UIColor::colorWithWhite(0, 0.75));  // readable over the picture
    title->setBackgroundColor(UIColor::clearColor());
    title->setFont(UIFont::systemFontOfSize(12));
    setViewName(title, "titleLabel");
    titleLabel_ = title;

    // The GL view lives inside the scroll view, so zooming scales the picture. Its frame is reset
    // to the scroll view's own bounds at origin 0,0 because it is now in the scroll view's
    // coordinates.
    auto* scroll = new QvScrollView(insetRect(b, 1));
    // The pane itself is both the scroll view's delegate and its touch delegate, which is how zoom
    // and taps reach it.
    scroll->delegate = this;
    scroll->setTouchDelegate(this);
    scroll->setMaximumZoomScale(10);
    scroll->addSubview(gl);
    gl->setFrame(CGRect{{0, 0}, scroll->bounds().size});
    setViewName(scroll, "scrollView");
    scrollView_ = scroll;

    // Views added later are drawn on top, so the recording label and the caption sit over the
    // picture.
    root->addSubview(scroll);
    root->addSubview(rec);
    root->addSubview(title);
    addStatusIndicators(root);
    addSpinner(root);
    setCaptionFontSize(12);
    // The caption is centred in the root. For the initial 320 by 260 root, the centre point is
    // (160, 130).
    layoutCaption(title->frame(), CGPoint{b.size.width / 2, b.size.height / 2});
}

void ChannelViewController::updateChannelViewFrame(const CGRect& r) {
    UIView* root = view();
    root->setFrame(r);
    const CGRect b = root->bounds();
    if (auto* s = scrollView_.data()) {
        // A small pane cannot zoom, because its maximum scale is 1; a full pane can zoom up to 10
        // times.
        s->setMaximumZoomScale(hasSmallView_ ? 1.0 : 10.0);
        s->setMinimumZoomScale(1.0);
        s->setScrollEnabled(false);
        // Every resize returns the picture to scale 1 with a zero offset, so the new frame never
        // starts out zoomed or scrolled.
        s->setZoomScale(1.0, true);
        s->setContentOffset(CGPoint{0, 0});
        s->setFrame(insetRect(b, 2));
    }
    // The picture fills the scroll view it sits in.
    if (glView_) glView_->updateFrame(CGRect{{0, 0}, {r.size.width - 4, r.size.height - 4}});
    // Pins the recording mark to the top-right corner. For a frame 320 wide it is placed at x 280,
    // 40 by 20.
    if (recLabel_) recLabel_->setFrame(CGRect{{r.size.width - 40, 0}, {40, 20}});
    // The caption is a 20-point strip along the bottom edge starting at x 3, with its centre at
    // the middle of the frame.
    layoutCaption(CGRect{{3, r.size.height - 20}, {b.size.width - 3, 20}}, CGPoint{r.size.width / 2, r.size.height / 2});
}

void ChannelViewController::setHasSmallView(bool small) {
    hasSmallView_ = small;
    // Loads the view so the recording label exists before its font is set.
    view();
    // Small panes use 10-point text for the recording mark and the caption; full panes use 12.
    const CGFloat size = small ? 10 : 12;
    if (recLabel_) recLabel_->setFont(UIFont::systemFontOfSize(size));
    setCaptionFontSize(size);
}

// ---------------------------------------------------------------- start and stop

void ChannelViewController::prepareStart(const std::shared_ptr<Device>&, int) {
    stopRenderingFrame_ = false;
    // A start while a view is live first stops it as an OtherStart, which leaves the connecting
    // text in the caption.
    if (isLive()) stopwithotherStart();
}

void ChannelViewController::showConnecting(const std::shared_ptr<Device>&, int) {
    if (titleLabel_) {
        titleLabel_->setHidden(false);
        setTitle(Localization::string("MSG_Con"));
    }
}

void ChannelViewController::startPlayRecordFile(const std::shared_ptr<Device>& device, const std::string& fileName,
                                                const _OWSP_DateTime& startTime, int channel) {
    if (!device) return;
    // Asking again for the same device with an empty file name does nothing.
    if (device->deviceId == deviceId_.load() && fileName.empty()) return;
    view();
    strPlayFileName_ = fileName;
    channelConnectMode_ = channelmode::kPlayback;
    channel_ = 1;
    startTime_ = startTime;
    // While a view is live, the new parameters are only stored and nothing is started here.
    if (isLive()) return;
    stopRenderingFrame_ = false;
    beginView(device->deviceId, 1);
    captionChannel_ = channel;
    // A new generation makes any delayed clear still pending from an earlier stop find a mismatch
    // and do nothing.
    ++generation_;
    dataController_->setChannelConnectMode(channelmode::kPlayback);
    dataController_->setTimeAndName(startTime_, strPlayFileName_, channel);
    // The lambda holds its own copy of the session pointer, so the session stays alive for the
    // asynchronous startLive call, which runs off the main queue.
    std::shared_ptr<DataController> session = dataController_;
    DispatchQueue::global()->async([session, device] { session->startLive(device, 1); });
}

void ChannelViewController::stopLive() { stopWith(StopKind::Live); }
void ChannelViewController::stopwitherr() { stopWith(StopKind::Error); }
void ChannelViewController::stopwithotherStart() { stopWith(StopKind::OtherStart); }

void ChannelViewController::stopWith(StopKind kind) {
    view();
    // These values are read before endView runs, and they are what an error stop hands to
    // keepFailed.
    const int device = deviceId_.load(), channel = channel_.load();
    endView();
    // An error stop keeps its channel for a tap; the other stops forget it.
    if (kind == StopKind::Error) keepFailed(device, channel);
    if (glView_) glView_->renderClear();
    // After OtherStart a new connection follows, so the caption shows the connecting text; the
    // other two stops clear it.
    setTitle(kind == StopKind::OtherStart ? Localization::string("MSG_Con") : std::string());
    // The delegate hears about every kind of stop, always with true.
    if (auto d = delegate_.lock()) d->channelViewControllerDidStop(this, true);
    if (kind == StopKind::Live) {
        // A weak pointer keeps the timer from holding the pane alive, and the captured generation
        // ties the clear to this particular stop.
        std::weak_ptr<ChannelViewController> weak = weakAs<ChannelViewController>();
        const uint64_t generation = generation_;
        DispatchQueue::main()->after(secondsDuration(kSecondClearDelay), [weak, generation] {
            auto self = weak.lock();
            // Only while nothing started meanwhile: a start that has already
            // failed again keeps its failure text.
            if (self && self->generation_ == generation && self->state() == PaneActivityIdle) self->renderClear();
        });
    }
}

void ChannelViewController::renderClear() {
    if (glView_) glView_->renderClear();
    setTitle({});
}

// ---------------------------------------------------------------- session callbacks

bool ChannelViewController::takesPicture() {
    // The session hands pictures over on the main queue.
    takeFirstPicture();
    // takeFirstPicture still runs, but while rendering is switched off the picture is refused by
    // returning false.
    if (stopRenderingFrame_.load()) return false;
    if (titleLabel_ && titleLabel_->isHidden()) titleLabel_->setHidden(false);
    if (spinner_ && spinner_->isAnimating()) spinner_->stopAnimating();
    // The device caption is written only into an empty caption, so text already showing is kept.
    // The device is marked online even when its name is empty and no caption is set.
    if (titleLabel_ && titleLabel_->text().empty()) {
        if (auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId_.load())) {
            if (!device->name.value().empty()) setTitle(deviceCaption());
            device->setOnLine(true);
        }
    }
    return true;
}

void ChannelViewController::endWithFailure() {
    if (spinner_) spinner_->stopAnimating();
    // The delegate learns of the failure before the error stop, so it still sees this view's
    // device and channel.
    if (auto d = delegate_.lock()) d->channelViewControllerSessionFailedForDevice(this, deviceId_.load(), channel_.load());
    stopwitherr();
}

void ChannelViewController::tellReloadButton(bool reloadchannel) {
    if (auto d = delegate_.lock()) d->channelViewControllerShouldReloadButton(this, reloadchannel);
}

void ChannelViewController::tellTalkFailed(bool failed) {
    if (auto d = delegate_.lock()) d->channelViewControllerDidFailedTalk(this, failed);
}

void ChannelViewController::tellTalkGranted() { tellTalkFailed(false); }

// ---------------------------------------------------------------- recording

void ChannelViewController::showRecording(bool on) {
    // The recording mark is visible only while recording is on.
    if (recLabel_) recLabel_->setHidden(!on);
}

void ChannelViewController::recordingChanged() {
    if (auto d = delegate_.lock()) d->channelViewControllerRecordingChanged(this);
}

}  // namespace lumora

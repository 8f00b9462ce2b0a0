/*
 * Runs one pane's live view of a device channel. A start marks the pane connecting, waits
 * kStartDelay, and then starts the session off the main thread. The session's callbacks move to
 * the main queue, where they draw pictures, set the caption and move the pane between connecting,
 * playing, reconnecting, failed and idle. A generation counter is bumped by every scheduled start
 * and every endView, so delayed main-queue and media-queue work can tell that its view is gone and
 * do nothing. Recording and snapshot naming run on a serial media queue and zoom on a serial
 * render queue, while talk requests are watched by two main run-loop timers.
 */
#include "ui/common/PaneController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "app/core/QvUtility.h"
#include "base/link/DataController.h"
#include "base/link/ViewRestarts.h"
#include "base/utilities/QvGLView.h"
#include "platform/runloop/Seconds.h"
#include "platform/text/Localization.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

// The DataController gets its delegate only later, in attachSession, because shared_from_this
// cannot be used while the constructor runs.
PaneController::PaneController(TalkCheck talkCheck)
    : dataController_(DataController::create()),
      mediaQueue_(DispatchQueue::createSerial("com.lumora.panemedia")),
      renderQueue_(DispatchQueue::createSerial("RenderQueue")),
      talkCheck_(talkCheck) {}

// Both talk timers are stopped before the pane goes. The session pointer is also copied into
// queued blocks (startLiveDelay, startRecord), so it can outlive the pane; clearing its delegate
// keeps it from calling back into a destroyed object.
PaneController::~PaneController() {
    invalidateTalkTimers();
    if (dataController_) dataController_->setDelegate(nullptr);
}

// Needs the pane to be owned by a shared_ptr already, since shared_from_this fails otherwise;
// createPane calls this right after make_shared.
void PaneController::attachSession() {
    std::shared_ptr<PaneController> self = std::static_pointer_cast<PaneController>(shared_from_this());
    dataController_->setDelegate(std::static_pointer_cast<renderDelegate>(self));
}

// Every delayed block captures this weak pointer. A queued block therefore never keeps a closed
// pane alive, and it does nothing once lock() gives null.
std::weak_ptr<PaneController> PaneController::weakSelf() {
    return std::static_pointer_cast<PaneController>(shared_from_this());
}

// ---------------------------------------------------------------- state

void PaneController::probeOnline(int deviceId) {
    // Whether the device itself still answers is asked now (devices reached
    // by address; the relays speak for the others): every view of its
    // online state learns it at once rather than at the next poll.
    if (auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId)) d->goforgetisOnline();
}

// Idle and Failed both count as not live, so every isLive() guard in this file treats a failed
// pane like an idle one.
bool PaneController::isLive() const {
    const PaneState s = paneState_.load();
    return s == PaneState::Connecting || s == PaneState::Playing || s == PaneState::Reconnecting;
}

// Recording is reported only while live; a recording flag left set on an idle or failed pane still
// reads as idle.
PaneActivity PaneController::state() const {
    if (!isLive()) return PaneActivityIdle;
    return recording_.load() ? PaneActivityRecording : PaneActivityLive;
}

// A deviceId of -1 keeps no failed view, so the pane goes plain idle. The kept ids are read back
// only while the state is Failed.
void PaneController::keepFailed(int deviceId, int channel) {
    failedDeviceId_ = deviceId;
    failedChannel_ = channel;
    paneState_ = deviceId == -1 ? PaneState::Idle : PaneState::Failed;
}

// ---------------------------------------------------------------- views

CGRect PaneController::insetRect(const CGRect& r, CGFloat d) {
    // Shrinks the rectangle by d on every side, so {0,0,100,50} inset by 4 gives {4,4,92,42}.
    return CGRect{{r.origin.x + d, r.origin.y + d}, {r.size.width - 2 * d, r.size.height - 2 * d}};
}

// Created hidden. The flexible left margin keeps the label against the right edge when the pane
// widens.
UILabel* PaneController::makeRecLabel(const CGRect& frame) {
    auto* rec = new UILabel(frame);
    rec->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    rec->setText("[REC]");
    // White on a deep red box: unmistakable and readable over any picture.
    rec->setTextColor(UIColor::whiteColor());
    rec->setTextBackingColor(UIColor::colorWithRed(0.7, 0, 0, 1));
    rec->setTextAlignment(UITextAlignment::Right);
    rec->setBackgroundColor(UIColor::clearColor());
    rec->setFont(UIFont::systemFontOfSize(12));
    rec->setHidden(true);
    setViewName(rec, "recLabel");
    recLabel_ = rec;
    return rec;
}

void PaneController::addStatusIndicators(UIView* root) {
    auto voiceImg = UIImage::imageNamed("voicestatus.png");
    auto talkImg = UIImage::imageNamed("talkstatus.png");
    // A missing image falls back to 20 by 20 so the button still gets a frame; the talk button
    // sits 2 points right of the voice button.
    const CGSize vs = voiceImg ? voiceImg->size() : CGSize{20, 20};
    const CGSize ts = talkImg ? talkImg->size() : CGSize{20, 20};
    auto* voice = new UIButton(CGRect{{0, 0}, vs});
    voice->setImage(voiceImg);
    // These are marks, not controls: touches on them go on to the pane.
    voice->setUserInteractionEnabled(false);
    setViewName(voice, "btnVoiceStatus");
    btnVoiceStatus_ = voice;
    auto* talk = new UIButton(CGRect{{vs.width + 2, 0}, ts});
    talk->setImage(talkImg);
    talk->setUserInteractionEnabled(false);
    setViewName(talk, "btnTalkStatus");
    btnTalkStatus_ = talk;
    // Kept out of sight until shown: parent them to the root, hidden.
    root->addSubview(voice);
    root->addSubview(talk);
    voice->setHidden(true);
    talk->setHidden(true);
}

void PaneController::addSpinner(UIView* root) {
    const CGRect b = root->bounds();
    auto* spin = new UIActivityIndicatorView(UIActivityIndicatorViewStyle::White);
    // With hidesWhenStopped, startAnimating and stopAnimating alone show and hide it, which is all
    // the rest of this file does.
    spin->setHidesWhenStopped(true);
    // This is only a first position; layoutCaption later moves the spinner to spinnerCentre_.
    spin->setCenter(CGPoint{b.size.width / 2, b.size.height / 2});
    setViewName(spin, "spinner");
    spinner_ = spin;
    root->addSubview(spin);
}

void PaneController::setSelected(bool selected) {
    // Asking for view() loads the pane's views, so a selection made before the pane is shown still
    // reaches channelView_.
    view();
    if (channelView_) channelView_->setSelected(selected);
}

bool PaneController::isSelected() const { return channelView_ && channelView_->selected(); }

// A null button is ignored. A shown mark is raised above its siblings so that views added later do
// not cover it.
void PaneController::showIndicator(UIButton* button, bool shown) {
    if (!button) return;
    button->setHidden(!shown);
    if (shown && button->superview()) button->superview()->bringSubviewToFront(button);
}

bool PaneController::isTalkIndicatorShown() const { return btnTalkStatus_ && !btnTalkStatus_->isHidden(); }
bool PaneController::isVoiceIndicatorShown() const { return btnVoiceStatus_ && !btnVoiceStatus_->isHidden(); }

void PaneController::setTitle(const std::string& text) {
    if (!titleLabel_) return;
    titleLabel_->setText(text);
    // Every caption change runs fitCaption again, because a longer text may need to wrap.
    fitCaption();
}

void PaneController::layoutCaption(const CGRect& line, const CGPoint& spinnerCentre) {
    captionLine_ = line;
    spinnerCentre_ = spinnerCentre;
    // Until this first runs, captionPlaced_ is false and fitCaption leaves the label where the
    // family put it.
    captionPlaced_ = true;
    fitCaption();
}

void PaneController::setCaptionFontSize(CGFloat size) {
    captionFontSize_ = size;
    if (titleLabel_) titleLabel_->setFont(UIFont::systemFontOfSize(size));
    fitCaption();
}

void PaneController::fitCaption() {
    UILabel* label = titleLabel_.data();
    // Does nothing before the views exist or before layoutCaption has given a line.
    if (!label || !captionPlaced_) return;
    // The pane's top row holds its marks (listening, talk, recording).
    constexpr CGFloat kTopRow = 22;
    const CGRect line = captionLine_;
    const CGFloat bottom = line.origin.y + line.size.height;
    const std::string text = label->text();
    const UIFont font = UIFont::systemFontOfSize(captionFontSize_);
    CGRect frame = line;
    label->setFont(font);
    label->setNumberOfLines(1);
    label->setLineBreakMode(UILineBreakMode::MiddleTruncation);
    // Only a text wider than its line starts the search. A text that fits stays on one line at the
    // full size, framed exactly as `line`.
    if (!text.empty() && font.sizeOfText(text).width > line.size.width) {
        bool fitted = false;
        // Tries each size from captionFontSize_ down by 1 to kMinCaptionFontSize with word wrap,
        // and the first that fits wins. For example, 12 down to 8 tries 12, 11, 10, 9 and 8.
        for (CGFloat size = captionFontSize_; size >= kMinCaptionFontSize && !fitted; size -= 1) {
            label->setFont(UIFont::systemFontOfSize(size));
            label->setNumberOfLines(0);
            label->setLineBreakMode(UILineBreakMode::WordWrap);
            const CGSize need = label->sizeThatFits(CGSize{line.size.width, 0});
            // The frame is never lower than the line and gets 4 points of padding. For a line at y
            // 100 with height 20, bottom is 120 and the room is 120 − 22 = 98. A wrapped height of
            // 40 gives h 44, which fits, so the frame is y 76 with height 44: it grows upward with
            // its bottom kept at 120.
            const CGFloat h = std::max(line.size.height, need.height + 4);
            if (need.width <= line.size.width && h <= bottom - kTopRow) {
                frame = CGRect{{line.origin.x, bottom - h}, {line.size.width, h}};
                fitted = true;
            }
        }
        // No size fitted, so the caption goes back to one line at the full size, cut in the
        // middle.
        if (!fitted) {
            label->setFont(font);
            label->setNumberOfLines(1);
            label->setLineBreakMode(UILineBreakMode::MiddleTruncation);
        }
    }
    label->setFrame(frame);
    if (UIActivityIndicatorView* spin = spinner_.data()) {
        CGPoint c = spinnerCentre_;
        const CGFloat half = spin->bounds().size.height / 2;
        // The spinner moves only when the caption grew above its line and the spinner's bottom
        // would come within 2 points of the caption's top. It is then lifted to end 2 points above
        // the caption, but its centre stays at least half its height from the top. For a caption
        // top of 76 and a spinner height of 20, the centre goes to 64.
        if (frame.origin.y < line.origin.y && c.y + half > frame.origin.y - 2)
            c.y = std::max(half, frame.origin.y - 2 - half);
        spin->setCenter(c);
    }
}

// Gives the device's shown name plus a one-based, two-digit channel: 0 gives " ch01" and 11 gives
// " ch12". A captionChannel_ of -1 gives the name alone, and an unknown device gives an empty
// string.
std::string PaneController::deviceCaption() const {
    auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId_.load());
    if (!device) return {};
    const int shown = captionChannel_.load();
    if (shown < 0) return ShownName::of(*device);
    char buf[16];
    std::snprintf(buf, sizeof buf, " ch%02d", shown + 1);
    return ShownName::of(*device) + buf;
}

// ---------------------------------------------------------------- start and stop

void PaneController::startLive(const std::shared_ptr<Device>& device, int channel) {
    if (!device) return;
    // A negative channel becomes a huge unsigned value and is refused, as is anything above 32;
    // channels 0 through 32 pass.
    if (static_cast<unsigned>(channel) > 32) return;
    // The same device and channel as now restart nothing. endView sets deviceId_ to -1, so after a
    // stop the same channel can start again.
    if (deviceId_.load() == device->deviceId && channel_.load() == channel) return;
    view();
    // A running view on another channel ends here; the pane starts afresh,
    // live again once the new view connects.
    prepareStart(device, channel);
    // The order matters. The family stops the old view before the ids are overwritten, and
    // showConnecting then sees the new ids and the Connecting state.
    beginView(device->deviceId, channel);
    showConnecting(device, channel);
    scheduleStart(device);
}

void PaneController::beginView(int deviceId, int channel) {
    deviceId_ = deviceId;
    channel_ = channel;
    captionChannel_ = channel;
    // A new view never starts out recording; the spinner runs until the first picture or an end.
    recording_ = false;
    paneState_ = PaneState::Connecting;
    if (spinner_) spinner_->startAnimating();
}

void PaneController::scheduleStart(const std::shared_ptr<Device>& device) {
    // Each start takes a new generation. A later start or an endView bumps it, so this start's
    // delayed block finds a mismatch and does nothing.
    const uint64_t generation = ++generation_;
    std::weak_ptr<PaneController> weak = weakSelf();
    // The block holds the device strongly for the delay but the pane only weakly.
    DispatchQueue::main()->after(secondsDuration(kStartDelay), [weak, device, generation] {
        if (auto self = weak.lock()) self->startLiveDelay(device, generation);
    });
}

void PaneController::startLiveDelay(const std::shared_ptr<Device>& device, uint64_t generation) {
    // A stop or another start within the delay: this start is void.
    if (generation != generation_ || !isLive()) return;
    std::shared_ptr<DataController> session = dataController_;
    const int channel = channel_.load();
    // The session's start blocks while it connects: never on the main thread.
    DispatchQueue::global()->async([session, starter = sessionStarter_, device, channel] {
        // A set sessionStarter_ replaces the session's own start completely.
        if (starter) starter(device, channel);
        else session->startLive(device, channel);
    });
}

void PaneController::endView() {
    // The session stops first. The generation bump then voids queued starts, failure texts,
    // snapshots and recording starts of this view.
    dataController_->stopLive();
    ++generation_;
    stopRenderingFrame_ = true;
    // channel_ is left as it was, but with deviceId_ at -1 startLive's same-view check cannot
    // match.
    paneState_ = PaneState::Idle;
    recording_ = false;
    deviceId_ = -1;
    isStartAudio_ = false;
    isStartTalk_ = false;
    didStartTalk_ = false;
    shouldShan_ = false;
    invalidateTalkTimers();
    if (spinner_) spinner_->stopAnimating();
    if (recLabel_) recLabel_->setHidden(true);
    showIndicator(btnTalkStatus_, false);
    showIndicator(btnVoiceStatus_, false);
}

// ---------------------------------------------------------------- session callbacks

bool PaneController::takeFirstPicture() {
    const PaneState s = paneState_.load();
    // Only the first picture after Connecting or Reconnecting does this work; pictures while
    // Playing return false at once.
    if (s != PaneState::Connecting && s != PaneState::Reconnecting) return false;
    paneState_ = PaneState::Playing;
    if (spinner_) spinner_->stopAnimating();
    if (auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId_.load())) {
        // The device caption replaces the connecting or reconnecting text, and the device is
        // marked online.
        setTitle(deviceCaption());
        device->setOnLine(true);
    }
    tellReloadButton(false);
    return true;
}

bool PaneController::isStalePicture() const {
    // Said to reconnect: pictures still decoded from the lost link's frames
    // would put the caption back over a device that is gone. The video of
    // a new link ends the text.
    return paneState_.load() == PaneState::Reconnecting && dataController_->isReconnectingTold();
}

void PaneController::renderShow(const std::vector<uint8_t>& yuv, int width, int height) {
    // A stale picture, one the family declines, or a missing GL view is dropped. The full-screen
    // preference chooses the full-screen drawing path.
    if (isStalePicture() || !takesPicture() || !glView_) return;
    if (QvApplicationPreference::sharedInstance().isFullScreen()) glView_->renderOnFullScreen(yuv, width, height);
    else glView_->render(yuv, width, height);
}

// The session's shared picture, drawn without a copy.
void PaneController::renderShowShared(const std::shared_ptr<const YuvPicture>& yuv) {
    if (isStalePicture() || !takesPicture() || !glView_) return;
    if (QvApplicationPreference::sharedInstance().isFullScreen()) glView_->renderOnFullScreen(yuv);
    else glView_->render(yuv);
}

void PaneController::renderShowText(const std::string& text) {
    std::weak_ptr<PaneController> weak = weakSelf();
    // Not guarded by the generation, so a text that arrives after a stop is still shown while the
    // pane exists.
    DispatchQueue::main()->async([weak, text] {
        if (auto self = weak.lock()) self->setTitle(text);
    });
}

void PaneController::renderFailed(const std::string& text) {
    // Checked first on the calling thread, so a view that is already idle costs no hop to the main
    // queue.
    if (!isLive()) return;
    std::weak_ptr<PaneController> weak = weakSelf();
    DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        // Checked again here: a stop may have come first.
        if (!self || !self->isLive()) return;
        probeOnline(self->deviceId_.load());
        self->endWithFailure();
        // Read after endWithFailure, so any bump made by the family's ending is already counted.
        // Only a start or stop within kFailureTextDelay keeps the failure text off the caption.
        const uint64_t generation = self->generation_;
        DispatchQueue::main()->after(secondsDuration(kFailureTextDelay), [weak, text, generation] {
            auto pane = weak.lock();
            if (pane && pane->generation_ == generation) pane->setTitle(text);
        });
    });
}

void PaneController::renderReconnecting(const std::string& text) {
    std::weak_ptr<PaneController> weak = weakSelf();
    DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        if (!self || !self->isLive()) return;
        // The view stays up; the next picture puts the caption back.
        self->paneState_ = PaneState::Reconnecting;
        probeOnline(self->deviceId_.load());
        // Clears the drawn picture so the lost link's last frame does not stay on screen under the
        // text.
        if (self->glView_) self->glView_->renderClear();
        // A channel without video is no wait: its link stands and nothing is
        // being tried, so no spinner turns under that text.
        const bool waiting = text != Localization::string(ViewRestarts::kNoVideoKey);
        if (self->spinner_) {
            if (waiting) self->spinner_->startAnimating();
            else self->spinner_->stopAnimating();
        }
        if (self->titleLabel_) self->titleLabel_->setHidden(false);
        self->setTitle(text);
    });
}

bool PaneController::retryNow() {
    if (paneState_.load() == PaneState::Reconnecting) {
        // Between its quick restarts the session tries by itself already:
        // the pane keeps saying that it reconnects.
        if (dataController_->retryNow()) setTitle(Localization::string("MSG_Con"));
        return true;
    }
    if (paneState_.load() != PaneState::Failed) return false;
    // The state is Failed here, so the kept ids are those of the view that failed.
    auto device = QvDeviceManager::sharedInstance().deviceWithId(failedDeviceId_);
    if (!device) return false;
    const int channel = failedChannel_;
    startLive(device, channel);
    // The family hears of the restart after startLive has returned.
    restartedAfterFailure();
    return true;
}

void PaneController::reloadButton(bool reloadchannel) {
    std::weak_ptr<PaneController> weak = weakSelf();
    DispatchQueue::main()->async([weak, reloadchannel] {
        // The session's callback thread never touches the delegate; the call is made on the main
        // queue.
        if (auto self = weak.lock()) self->tellReloadButton(reloadchannel);
    });
}

// ---------------------------------------------------------------- pan/tilt/zoom, snapshots

void PaneController::ptzControl(int code) {
    if (!isLive()) return;
    // Moves are ignored while not live or while the spinner turns (connecting, or reconnecting
    // with a wait).
    if (spinner_ && spinner_->isAnimating()) return;
    const char* key = nullptr;
    switch (code) {
    // Code 0 puts the device caption back, and codes 5 to 14 show a localized name for the move.
    // Any other code leaves the caption alone but, like every code, is still sent to the session.
    case 0: setTitle(deviceCaption()); break;
    case 5: key = "IDS_ZOOMIN"; break;
    case 6: key = "IDS_ZOOMOUT"; break;
    case 7: key = "IDS_FOCUSOUT"; break;
    case 8: key = "IDS_FOCUSIN"; break;
    case 9: key = "IDS_UP"; break;
    case 10: key = "IDS_DOWN"; break;
    case 11: key = "IDS_LEFT"; break;
    case 12: key = "IDS_RIGHT"; break;
    case 13: key = "IDS_OPTICALOUT"; break;
    case 14: key = "IDS_OPTICALIN"; break;
    default: break;
    }
    if (key) setTitle(Localization::string(key));
    dataController_->ptzControl(code);
}

void PaneController::snapshot() {
    if (!isLive()) return;
    auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId_.load());
    if (!device) return;
    const std::string name = device->name.value();
    // The photo folder is named by the one-based channel.
    const auto channel = static_cast<uint32_t>(channel_.load() + 1);
    const uint64_t generation = generation_;
    std::weak_ptr<PaneController> weak = weakSelf();
    // The store refuses a device name that is not a plain folder name ("/",
    // ".."): then no snapshot is taken rather than one outside its folders.
    // Names are stamped to the second: two snapshots within one second (a
    // double tap) each get a name of their own, the second "_2" and so on,
    // whether or not the first is written yet (the last name given is kept
    // on the media queue for that).
    auto lastName = lastSnapshotPath_;
    // The name is chosen on the media queue, so folder creation and the exists check never block
    // the main thread.
    mediaQueue_->async([weak, name, channel, generation, lastName] {
        Error why;
        auto folder = FileManager::sharedInstance().getPhotoPath(name, channel, true, &why);
        std::string path;
        if (folder) {
            const std::string stamp = *folder + QvUtility::stringWithCurrentTime();
            path = stamp + ".png";
            std::error_code ec;
            // For a stamp S where S.png is taken or was the last name given, the loop tries
            // S_2.png, then S_3.png, and so on. The error_code form of exists reports an error as
            // false instead of throwing.
            for (int n = 2; path == *lastName || std::filesystem::exists(path, ec); ++n)
                path = stamp + "_" + std::to_string(n) + ".png";
            *lastName = path;
        }
        DispatchQueue::main()->async([weak, path, why, generation] {
            auto self = weak.lock();
            if (!self) return;
            // An empty path means the store refused the folder, and the alert carries its reason.
            if (path.empty()) {
                SaveFailureAlert::show(SaveFailureAlert::Change::Snapshot, why);
                return;
            }
            // A view that ended meanwhile has no picture to give.
            if (self->generation_ != generation || !self->isLive() || !self->glView_) return;
            // Each snapshot installs a fresh handler, so a failed write is reported through an
            // alert.
            self->glView_->setSnapshotHandler([](const std::string&, bool written, const Error& failure) {
                if (!written) SaveFailureAlert::show(SaveFailureAlert::Change::Snapshot, failure);
            });
            self->glView_->takeSnapshot(path);
        });
    });
    // The curl plays on every tap of a live pane with a known device, before the snapshot is known
    // to succeed.
    UIViewAnimation::transitionWithView(view(), 0.5, UIViewAnimationOptionTransitionCurlUp, [] {}, nullptr);
}

// ---------------------------------------------------------------- recording

void PaneController::startRecord() {
    // Only a live, not yet recording pane can start, and only one start may be under way at a
    // time.
    if (state() != PaneActivityLive || recordStarting_) return;
    recordStarting_ = true;
    const uint64_t generation = generation_;
    std::shared_ptr<DataController> session = dataController_;
    // The default hooks call the session's own record calls; set hooks replace them.
    auto start = recordHooks_.start ? recordHooks_.start : [session](Error* why) { return session->startRecord(why); };
    auto stop = recordHooks_.stop ? recordHooks_.stop : [session](Error* why) { return session->stopRecord(why); };
    std::weak_ptr<PaneController> weak = weakSelf();
    mediaQueue_->async([weak, start, stop, generation] {
        Error why;
        const bool started = start(&why);
        DispatchQueue::main()->async([weak, stop, generation, started, why] {
            auto self = weak.lock();
            if (!self) return;
            self->recordStarting_ = false;
            // The file may have opened for a view that has since ended. That file is closed on the
            // media queue, which is serial, so the close comes after the start. The family is
            // still told so that its button refreshes.
            if (self->generation_ != generation || !self->isLive()) {
                // The view ended (or moved on) meanwhile: what it started
                // ends too, without a mark ever shown.
                if (started) self->mediaQueue_->async([stop] { stop(nullptr); });
                self->recordingChanged();
                return;
            }
            if (!started) {
                SaveFailureAlert::show(SaveFailureAlert::Change::Recording, why);
                self->recordingChanged();
                return;
            }
            // The recording state and mark follow only a file that really opened.
            self->recording_ = true;
            self->showRecording(true);
            self->recordingChanged();
        });
    });
}

void PaneController::stopRecord() {
    // Nothing happens unless state() says recording. The mark goes at once, before the file's end
    // is written.
    if (state() != PaneActivityRecording) return;
    recording_ = false;
    showRecording(false);
    recordingChanged();
    std::shared_ptr<DataController> session = dataController_;
    auto stop = recordHooks_.stop ? recordHooks_.stop : [session](Error* why) { return session->stopRecord(why); };
    mediaQueue_->async([stop] {
        Error why;
        // Neither a completed file nor a failure with no reason brings an alert.
        if (stop(&why) || why.empty()) return;
        DispatchQueue::main()->async([why] { SaveFailureAlert::show(SaveFailureAlert::Change::RecordingEnd, why); });
    });
}

void PaneController::renderRecordStopped(const std::string& text) {
    std::weak_ptr<PaneController> weak = weakSelf();
    DispatchQueue::main()->async([weak, text] {
        auto self = weak.lock();
        if (!self) return;
        // The mark and the family's refresh happen only for a pane still marked recording. The
        // alert is shown either way.
        if (self->recording_) {
            self->recording_ = false;
            self->showRecording(false);
            self->recordingChanged();
        }
        // The text says what became of the file (kept, or not saved): the
        // title only that the recording stopped, so the two never disagree.
        QvUtility::showAlert(Localization::string("RECORD_STOPPED_TITLE"), text);
    });
}

// ---------------------------------------------------------------- listening and talk

bool PaneController::startAudio() {
    // The voice mark shows only when the session accepted the start.
    if (!dataController_->startAudio()) return false;
    showIndicator(btnVoiceStatus_, true);
    isStartAudio_ = true;
    return true;
}

void PaneController::stopAudio() {
    showIndicator(btnVoiceStatus_, false);
    isStartAudio_ = false;
    dataController_->stopAudio();
}

void PaneController::invalidateTalkTimers() {
    stopBlink();
    // Clears both the blink timer and the 3.2 s check.
    if (talkCheckTimer_) talkCheckTimer_->invalidate();
    talkCheckTimer_.reset();
}

void PaneController::stopBlink() {
    if (shanTimer_) shanTimer_->invalidate();
    shanTimer_.reset();
}

void PaneController::endTalkWait() {
    // EndsWithAnswer ends the check as well. RunsToItsEnd keeps the check, which later finds
    // didStartTalk_ set and reports nothing.
    if (talkCheck_ == TalkCheck::EndsWithAnswer) invalidateTalkTimers();
    else stopBlink();
}

void PaneController::startTalk() {
    if (!isLive()) return;
    dataController_->startTalk();
    isShan_ = true;
    // didStartTalk_ stays false until a granted answer, which is what closeshan checks at
    // kTalkCheckDelay.
    didStartTalk_ = false;
    shouldShan_ = true;
    // A new request owns the blink and the 3.2 s check; older ones end here.
    invalidateTalkTimers();
    std::weak_ptr<PaneController> weak = weakSelf();
    // Repeats every kTalkBlinkInterval. Ticks at 0.8, 1.6 and 2.4 s show, hide and show the talk
    // mark before the one-shot check at 3.2 s.
    shanTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kTalkBlinkInterval), true, [weak](RunLoopTimer&) {
        if (auto self = weak.lock()) self->shanyishan();
    });
    talkCheckTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kTalkCheckDelay), false, [weak](RunLoopTimer&) {
        if (auto self = weak.lock()) self->closeshan();
    });
}

void PaneController::shanyishan() {
    if (!shouldShan_) return;
    // The first tick shows the mark because startTalk set isShan_ to true.
    showIndicator(btnTalkStatus_, isShan_);
    isShan_ = !isShan_;
}

void PaneController::closeshan() {
    talkCheckTimer_.reset();
    shouldShan_ = false;
    stopBlink();
    // No grant by the end of the check: the mark goes and the family hears of a failure.
    if (!didStartTalk_) {
        showIndicator(btnTalkStatus_, false);
        tellTalkFailed(true);
    }
}

void PaneController::renderTalkGetRsp(bool granted) {
    std::weak_ptr<PaneController> weak = weakSelf();
    DispatchQueue::main()->async([weak, granted] {
        auto self = weak.lock();
        if (!self) return;
        // An answer with no request waiting (stopped meanwhile) changes nothing.
        if (!self->shouldShan_ && !self->talkCheckTimer_) return;
        self->endTalkWait();
        self->shouldShan_ = false;
        if (granted) {
            self->didStartTalk_ = true;
            self->isStartTalk_ = true;
            self->showIndicator(self->btnTalkStatus_, true);
            self->tellTalkGranted();
            return;
        }
        self->didStartTalk_ = false;
        self->isStartTalk_ = false;
        self->showIndicator(self->btnTalkStatus_, false);
        self->tellTalkFailed(true);
        // canalert_ allows only one refusal alert at a time. It is cleared when button 0, the
        // alert's only button, is tapped.
        if (!self->canalert_) {
            self->canalert_ = true;
            auto* alert = new UIAlertView("", Localization::string("NOTSUPPORTTALK"), self.get(),
                                          Localization::string("OK_BUTTON"), {});
            alert->show();
        }
    });
}

void PaneController::alertViewClickedButtonAtIndex(UIAlertView*, int buttonIndex) {
    if (buttonIndex == 0) canalert_ = false;
}

void PaneController::stopTalk() {
    isStartTalk_ = false;
    // Ending the wait like an answer means a late answer finds nothing waiting under
    // EndsWithAnswer.
    didStartTalk_ = false;
    shouldShan_ = false;
    endTalkWait();
    showIndicator(btnTalkStatus_, false);
    dataController_->stopTalk();
}

// ---------------------------------------------------------------- touches and zoom

void PaneController::delegatetouchesBegin(const UITouchSet& touches, UIEvent* event) {
    // Only a single-finger touch can become a tap; its start is taken in window coordinates.
    touchDown_ = touches.size() == 1;
    if (touchDown_) touchStart_ = touches.front()->locationInView(nullptr);
    if (touchDelegate_) touchDelegate_->touchesBegan(touches, event);
}

void PaneController::delegatetouchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (touchDelegate_) touchDelegate_->touchesMoved(touches, event);
}

void PaneController::delegatetouchesEnded(const UITouchSet& touches, UIEvent* event) {
    // A tap (not a drag) on a pane that lost its device tries again at once.
    bool tapped = false;
    if (touchDown_ && touches.size() == 1) {
        const CGPoint end = touches.front()->locationInView(nullptr);
        // A tap moves less than 10 points on each axis between touch down and touch up.
        tapped = std::abs(end.x - touchStart_.x) < 10 && std::abs(end.y - touchStart_.y) < 10;
    }
    touchDown_ = false;
    if (touchDelegate_) touchDelegate_->touchesEnded(touches, event);
    // The touch delegate sees the end before any retry starts.
    if (tapped) retryNow();
}

void PaneController::delegatetouchesCancelled(const UITouchSet& touches, UIEvent* event) {
    // A cancelled touch is never a tap.
    touchDown_ = false;
    if (touchDelegate_) touchDelegate_->touchesCancelled(touches, event);
}

// The scroll view scales the GL view.
UIView* PaneController::viewForZoomingInScrollView(UIScrollView*) { return glView_.data(); }

void PaneController::scrollViewDidEndZooming(UIScrollView* scrollView, UIView*, CGFloat scale) {
    if (!glView_) return;
    std::shared_ptr<QvGLView> gl = glView_->glView();
    auto hand = [gl, scale] { gl->setZoomScale(static_cast<float>(scale)); };
    // The scale is applied inline when already on the render queue and queued otherwise, so it
    // takes effect in order with work on that queue.
    if (renderQueue_->isCurrent()) hand();
    else renderQueue_->async(hand);
    // The scroll view scrolls only while zoomed in past 1.
    if (scrollView) scrollView->setScrollEnabled(scale > 1);
}

}  // namespace lumora

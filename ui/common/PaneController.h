#pragma once

#include "ui/kit/WeakView.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/link/renderDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "ui/common/ChannelView.h"
#include "ui/common/GLVideoView.h"
#include "ui/common/QvScrollView.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIViewController.h"

namespace lumora {

class DataController;
class Device;

// Where a pane's live view stands.
enum class PaneState {
    Idle,          // nothing shown
    Failed,        // nothing shown; the view that failed last is kept for a tap
    Connecting,    // started, waiting for its first picture
    Playing,       // pictures arrive
    Reconnecting,  // lost its device; the session keeps trying and says so
};

// What a pane's view is doing, as the tool bars show it.
enum PaneActivity : int {
    PaneActivityIdle = 0,       // no live view (the state is Idle or Failed)
    PaneActivityLive = 1,       // connecting, playing or reconnecting
    PaneActivityRecording = 2,  // live, and recording
};

// What a phone video pane and a tablet video tile share: the live video of
// one device channel with a caption, a recording mark, a busy spinner and
// listening and talk indicators. The pane owns one DataController for its
// whole life and is that session's renderDelegate; pictures are drawn in its
// own GLVideoView.
//
// This class runs the session: the delayed start, the render callbacks,
// failure and reconnecting, tap-to-retry, pan/tilt captions, listening and
// talk, snapshots and the touches and zoom of the scroll view. Each family
// builds its own views and layout, and answers the hooks below (how it tells
// its delegate, how a failure ends the view).
//
// Threads: every operation runs on the main thread. The session's callbacks
// arrive on its queues; the pane moves their work to the main queue. The
// state, `stopRenderingFrame` and `isFirstgetFrame` are written on the main
// thread only and are atomic for the reads made elsewhere.
class PaneController : public UIViewController,
                       public renderDelegate,
                       public touchProtocol,
                       public UIScrollViewDelegate,
                       public UIAlertViewDelegate {
public:
    static constexpr double kStartDelay = 0.1;
    static constexpr double kFailureTextDelay = 0.2;
    static constexpr double kTalkBlinkInterval = 0.8;
    static constexpr double kTalkCheckDelay = 3.2;
    static constexpr CGFloat kMinCaptionFontSize = 8;

    ~PaneController() override;

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return o == UIInterfaceOrientation::Portrait;
    }

    // ---- queries
    PaneState paneState() const { return paneState_.load(); }
    int deviceId() const { return deviceId_.load(); }
    int channel() const { return channel_.load(); }
    PaneActivity state() const;
    bool isBusy() const { return isLive(); }
    bool isFirstgetFrame() const { return paneState_.load() == PaneState::Playing; }
    bool stopRenderingFrame() const { return stopRenderingFrame_.load(); }
    bool isStartAudio() const { return isStartAudio_; }
    bool isStartTalk() const { return isStartTalk_; }
    bool canalert() const { return canalert_; }
    bool isTalkBlinking() const { return shouldShan_; }
    bool isTalkIndicatorShown() const;
    bool isVoiceIndicatorShown() const;
    // The view lost its device and keeps trying (its text is shown).
    bool isReconnecting() const { return paneState_.load() == PaneState::Reconnecting; }
    // The channel of the view that failed last, while the pane stays idle.
    int failedDeviceId() const { return paneState_.load() == PaneState::Failed ? failedDeviceId_ : -1; }
    int failedChannel() const { return paneState_.load() == PaneState::Failed ? failedChannel_ : -1; }

    // ---- steering a running view
    void startLive(const std::shared_ptr<Device>& device, int channel);
    void setSelected(bool selected);
    bool isSelected() const;
    void ptzControl(int code);
    // Takes a PNG snapshot of the next picture into the device's photo
    // folder (made on the pane's media queue, never on the main thread); a
    // snapshot that cannot be stored says why in an alert.
    void snapshot();
    // Starts recording a live view (state live, no start under way). The
    // file is opened on the pane's media queue; the pane shows its recording
    // mark and state() says recording only once the file is being written.
    // A recording that cannot start says why in an alert. Either way the
    // family hears recordingChanged() when it is known.
    void startRecord();
    // Ends the recording: the mark goes at once; the file's end is written
    // on the media queue, and a file that could not be completed is said in
    // an alert.
    void stopRecord();
    bool isRecordStarting() const { return recordStarting_; }
    bool startAudio();
    void stopAudio();
    void startTalk();
    void stopTalk();
    // A tap on the pane: a view that waits to reconnect tries at once, a
    // view that failed starts its channel again. False when neither.
    bool retryNow();

    // ---- renderDelegate
    // A picture (on the main queue): drawn when the family takes it.
    void renderShow(const std::vector<uint8_t>& yuv, int width, int height) override;
    void renderShowShared(const std::shared_ptr<const YuvPicture>& yuv) override;
    void renderShowText(const std::string& text) override;
    void renderFailed(const std::string& text) override;
    void renderReconnecting(const std::string& text) override;
    void renderTalkGetRsp(bool granted) override;
    // The recording ended by itself: the mark goes and an alert says why.
    void renderRecordStopped(const std::string& text) override;
    void reloadButton(bool reloadchannel) override;

    // ---- touchProtocol (from the scroll view): on to the touch delegate
    void delegatetouchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void delegatetouchesBegin(const UITouchSet& touches, UIEvent* event) override;
    void delegatetouchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void delegatetouchesEnded(const UITouchSet& touches, UIEvent* event) override;

    // ---- zoom
    UIView* viewForZoomingInScrollView(UIScrollView*) override;
    void scrollViewDidEndZooming(UIScrollView* scrollView, UIView* view, CGFloat scale) override;

    // ---- the talk alert
    void alertViewClickedButtonAtIndex(UIAlertView*, int buttonIndex) override;

    // ---- links
    UIResponder* touchDelegate() const { return touchDelegate_; }
    void setTouchDelegate(UIResponder* d) { touchDelegate_ = d; }
    const std::shared_ptr<DataController>& dataController() const { return dataController_; }
    // What runs the session's start (on the global queue, 0.1 s after the
    // request). Tests put a scripted session here; null: the DataController.
    using SessionStarter = std::function<void(const std::shared_ptr<Device>&, int channel)>;
    void setSessionStarter(SessionStarter starter) { sessionStarter_ = std::move(starter); }
    // What starts and ends a recording (on the pane's media queue): true
    // when it records / when its file is complete, else why. Tests with a
    // scripted session put their own here; null: the DataController's.
    struct RecordHooks {
        std::function<bool(Error* why)> start;
        std::function<bool(Error* why)> stop;
    };
    void setRecordHooks(RecordHooks hooks) { recordHooks_ = std::move(hooks); }

    // ---- views (after the view loaded)
    QvScrollView* scrollView() const { return scrollView_.data(); }
    GLVideoView* glView() const { return glView_.data(); }
    UILabel* titleLabel() const { return titleLabel_.data(); }
    UILabel* recLabel() const { return recLabel_.data(); }
    UIActivityIndicatorView* spinner() const { return spinner_.data(); }
    UIButton* btnVoiceStatus() const { return btnVoiceStatus_.data(); }
    UIButton* btnTalkStatus() const { return btnTalkStatus_.data(); }
    const DispatchQueuePtr& renderQueue() const { return renderQueue_; }

protected:
    // How a family's talk check runs: the phone pane ends its 3.2 s check
    // with the device's answer and with a stop of talk; the tablet tile lets
    // it run to its end (a talk that was not granted by then is reported).
    enum class TalkCheck { EndsWithAnswer, RunsToItsEnd };
    explicit PaneController(TalkCheck talkCheck);

    // A new pane of the family T with its session (the session's render
    // delegate is the pane).
    template <class T>
    static std::shared_ptr<T> createPane() {
        auto pane = std::make_shared<T>(typename T::Private{});
        pane->attachSession();
        return pane;
    }

    // ---- hooks: what each family answers
    // The family's part of a start, before the view is marked connecting:
    // a running view is stopped here (as a restart on another channel).
    virtual void prepareStart(const std::shared_ptr<Device>& device, int channel) = 0;
    // The caption while connecting (after the view is marked connecting).
    virtual void showConnecting(const std::shared_ptr<Device>& device, int channel) = 0;
    // A failure text arrived for a live view: the family ends the view and
    // tells its delegate (the text itself is shown later by this class).
    virtual void endWithFailure() = 0;
    // The delegate's button reload (reloadchannel: the session's flag).
    virtual void tellReloadButton(bool reloadchannel) = 0;
    // Talk was refused or not granted within the check (failed true).
    virtual void tellTalkFailed(bool failed) = 0;
    // Talk was granted.
    virtual void tellTalkGranted() {}
    // A tap started a failed channel again.
    virtual void restartedAfterFailure() {}
    // Shows or hides the family's recording marks.
    virtual void showRecording(bool on) = 0;
    // The recording started, could not start, or ended: the family's
    // delegate refreshes its record button from state().
    virtual void recordingChanged() {}

    // ---- for the families
    bool isLive() const;
    void setPaneState(PaneState s) { paneState_ = s; }
    // Marks a live view as recording (or not): state() recording or live.
    void setRecording(bool on) { recording_ = on; }
    // Connecting on the device and channel: the ids, the state, the spinner.
    void beginView(int deviceId, int channel);
    // The device's channel is shown again after a start delay (the
    // session's start then runs on the global queue).
    void scheduleStart(const std::shared_ptr<Device>& device);
    // Ends the session's view and puts the pane to idle: the flags, the
    // talk timers, the spinner, the recording mark and the indicators. The
    // family adds its caption, its delegate call and its own marks.
    void endView();
    // Keeps the view that failed for a tap (idle otherwise).
    void keepFailed(int deviceId, int channel);
    // The first picture of a view (or after reconnecting): the caption, the
    // device online, the spinner stopped and the delegate told. True when
    // this was that first picture.
    bool takeFirstPicture();
    // A picture came: whether it is drawn (the family puts its caption up
    // first).
    virtual bool takesPicture() = 0;
    void setTitle(const std::string& text);
    std::string deviceCaption() const;
    // The caption (titleLabel) stands on the bottom of `line`, its one-line
    // frame, and the spinner is centred on `spinnerCentre`; the family's
    // layout calls this for every size. A caption too wide for its line
    // wraps upwards (under the pane's top row of marks), taking a smaller
    // font down to kMinCaptionFontSize when it still does not fit, and the
    // spinner moves up out of its way: a failure text reads whole in a
    // small pane too. Only what fits nowhere stays one line, cut in the middle.
    void layoutCaption(const CGRect& line, const CGPoint& spinnerCentre);
    // The caption's font size on one line (the family's; smaller panes, smaller text).
    void setCaptionFontSize(CGFloat size);
    void showIndicator(UIButton* button, bool shown);
    void invalidateTalkTimers();
    std::weak_ptr<PaneController> weakSelf();
    // This pane as its family's class, for delayed work that must not keep it.
    template <class T>
    std::weak_ptr<T> weakAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    // The views every pane has, for the family's loadView.
    static CGRect insetRect(const CGRect& r, CGFloat d);
    UILabel* makeRecLabel(const CGRect& frame);
    void addStatusIndicators(UIView* root);
    void addSpinner(UIView* root);

    std::shared_ptr<DataController> dataController_;
    SessionStarter sessionStarter_;
    // Where the pane's disk work runs: recording starts and ends, the
    // snapshot folder.
    DispatchQueuePtr mediaQueue_;
    // The last snapshot name given, read and written on mediaQueue_ only.
    std::shared_ptr<std::string> lastSnapshotPath_ = std::make_shared<std::string>();
    bool recordStarting_ = false;  // main thread
    RecordHooks recordHooks_;
    UIResponder* touchDelegate_ = nullptr;  // not owned (the grid)
    DispatchQueuePtr renderQueue_;

    std::atomic<int> deviceId_{-1};
    std::atomic<int> channel_{-1};
    // The channel the caption names: the view's, or a played recording's
    // own (-1: none).
    std::atomic<int> captionChannel_{-1};
    std::atomic<bool> stopRenderingFrame_{false};
    // Advanced by every start and stop: delayed work of an older view ends quietly.
    uint64_t generation_ = 0;
    bool isStartAudio_ = false;
    bool isStartTalk_ = false;
    bool didStartTalk_ = false;
    bool shouldShan_ = false;
    bool isShan_ = false;
    bool canalert_ = false;
    std::shared_ptr<RunLoopTimer> shanTimer_;
    std::shared_ptr<RunLoopTimer> talkCheckTimer_;

    WeakView<ChannelView> channelView_;
    WeakView<QvScrollView> scrollView_;
    WeakView<GLVideoView> glView_;
    WeakView<UILabel> titleLabel_, recLabel_;
    WeakView<UIActivityIndicatorView> spinner_;
    WeakView<UIButton> btnVoiceStatus_, btnTalkStatus_;

private:
    // The view lost its device or failed: the device's online probe runs now.
    static void probeOnline(int deviceId);
    // A picture of the lost link while the pane says the view reconnects.
    bool isStalePicture() const;
    // Places the caption and the spinner for the caption's text (layoutCaption).
    void fitCaption();
    void attachSession();
    void startLiveDelay(const std::shared_ptr<Device>& device, uint64_t generation);
    void shanyishan();
    void closeshan();
    void stopBlink();
    // An answer to a talk request, or a stop of talk: the blink ends, and
    // the check too where the family's check ends with the answer.
    void endTalkWait();

    const TalkCheck talkCheck_;
    std::atomic<PaneState> paneState_{PaneState::Idle};
    std::atomic<bool> recording_{false};
    int failedDeviceId_ = -1, failedChannel_ = -1;  // main thread
    CGRect captionLine_{};
    CGPoint spinnerCentre_{0, 0};
    CGFloat captionFontSize_ = 12;
    bool captionPlaced_ = false;
    CGPoint touchStart_{0, 0};
    bool touchDown_ = false;
};

}  // namespace lumora

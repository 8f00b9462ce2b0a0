/*
 * Runs the phone live screen. The interface file supplies the device strip, the channel strip and
 * the tool bar, and initDisplayViews puts a ChannelMgmtController's grid of panes behind them. On
 * first load the screen pre-connects devices and then polls their state; search and pre-connection
 * results can arrive on any thread and reach the main queue through a weak pointer to the screen.
 * A device tap selects a device and rebuilds the channel strip, and a channel tap starts or stops
 * that channel in a pane. Tool-bar taps go to paneActions_ or open modal screens, which pause pane
 * drawing until their close callback resumes it.
 */
#include "ui/phone/LiveViewController.h"

#include "ui/kit/UINavigationController.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/core/ConnectionRecord.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "platform/Config.h"
#include "platform/runloop/Seconds.h"
#include "ui/kit/InterfaceFile.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIScreen.h"
#include "ui/common/QvNavigationController.h"
#include "ui/kit/UINavigationBar.h"
#include "ui/common/ZBarReaderViewController.h"
#include "ui/phone/ChannelMgmtController.h"
#include "ui/phone/ChannelViewController.h"
#include "ui/phone/LiveViewInterface.h"

namespace lumora {

namespace {

constexpr CGFloat kToolBarHeight = LiveToolBar::kHeight;
constexpr CGFloat kContainerHeight = LiveViewInterface::kContainerHeight;
// A held pan/tilt/zoom button renews its move this often (seconds): well
// within the second after which the session stops a move that is not renewed.
constexpr double kPtzRenewInterval = 0.5;

}  // namespace

// Registers the interface builder under kInterfaceName only once; later calls find it already
// registered.
void LiveViewController::registerInterface() {
    if (!InterfaceFile::exists(kInterfaceName)) InterfaceFile::registerFile(kInterfaceName, LiveViewInterface::build);
}

// stopQueue_ is serial, so successive pan/tilt/zoom stops run in the order they were asked for.
LiveViewController::LiveViewController()
    : stopQueue_(DispatchQueue::createSerial("stopqueue")) {}

// Removes the notification observers and ends a held pan/tilt/zoom timer, so that no renewals stay
// scheduled.
LiveViewController::~LiveViewController() {
    for (auto id : observers_) NotificationCenter::defaultCenter().removeObserver(id);
    if (ptzHoldTimer_) ptzHoldTimer_->invalidate();
}

// The screen must be owned by a shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<LiveViewController> LiveViewController::self() {
    return std::static_pointer_cast<LiveViewController>(shared_from_this());
}

// Loads the interface and binds its outlets, then looks up the three custom views by name; a
// missing view stays null and its uses are skipped.
void LiveViewController::loadView() {
    registerInterface();
    UIView* root = InterfaceFile::load(kInterfaceName, this);
    setView(root);
    LiveViewInterface::bindOutlets(*this, root);
    deviceStrip_ = root->viewWithName<DeviceStripView>("devicesScrollView");
    channelStrip_ = root->viewWithName<ChannelStripView>("channelScrollView");
    toolBar_ = root->viewWithName<LiveToolBar>("toolBarView");
    if (deviceStrip_) deviceStrip_->onTap = [this](UIButton* b) { deviceButtonTapped(b); };
    if (channelStrip_) channelStrip_->onTap = [this](UIButton* b) { channelButtonTapped(b); };
    if (toolBar_) toolBar_->attachPanels(ptzScrollView, moreView);
}

// Runs on each load. The flags reset every time, so isInit_ makes the next viewWillAppear build
// the grid and startShan_ lets viewDidAppear start the blink. Pre-connection, the online observer
// and the first poll happen only on the first load.
void LiveViewController::viewDidLoad() {
    canRotate_ = true;
    UIApplication::sharedApplication().setStatusBarHidden(true, true);
    isInit_ = true;
    startShan_ = false;
    if (loadedOnce_) return;
    loadedOnce_ = true;
    poll_.preconnectAndOpenRelays();
    std::weak_ptr<LiveViewController> weak = self();
    // A device's button shows its online state as soon as it changes.
    poll_.observeOnlineState([weak](int32_t deviceId) {
        if (auto s = weak.lock(); s && s->deviceStrip_) s->deviceStrip_->showOnlineState(deviceId);
    });
    // The first search runs after kFirstPollDelay; the weak pointer keeps a closed screen from
    // searching.
    DispatchQueue::main()->after(secondsDuration(kFirstPollDelay), [weak] {
        if (auto s = weak.lock()) s->beginsearch();
    });
}

void LiveViewController::viewWillAppear(bool) {
    // The grid is built once per load, on the first appearance after it.
    if (isInit_) {
        initDisplayViews();
        isInit_ = false;
    }
    // Pushed by the start page: the back arrow, at the strips' left end,
    // leads there again.
    const bool pushed = navigationController() != nullptr;
    if (backButton) backButton->setHidden(!pushed);
    if (leftButtonView) {
        CGRect f = leftButtonView->frame();
        // When the screen is not pushed, the arrow's container shrinks to width 0, so the strips
        // start at the left edge.
        f.size.width = pushed && backButton ? backButton->frame().size.width : 0;
        leftButtonView->setFrame(f);
    }
    layoutSubviewsForOrientationChange();
}

// Keeps the device awake while the screen shows, and starts the start-up blink.
void LiveViewController::viewDidAppear(bool) {
    UIApplication::sharedApplication().setIdleTimerDisabled(true);
    startaaa();
}

// ---------------------------------------------------------------- polling

void LiveViewController::beginsearch() { beginTimmer(); }

void LiveViewController::beginTimmer() {
    // A search now and every 60 s; the poll lives as long as the screen.
    poll_.beginsearch(std::static_pointer_cast<AllSearchDelegate>(self()), kPollInterval);
}

void LiveViewController::searchAllDeviceState() {
    poll_.searchAllDeviceState(std::static_pointer_cast<AllSearchDelegate>(self()));
}

// A search can end on any thread; the buttons are rebuilt on the main queue.
void LiveViewController::AllSearchdidEnd() {
    std::weak_ptr<LiveViewController> weak = self();
    DispatchQueue::main()->async([weak] {
        if (auto s = weak.lock()) s->reloadDeviceButtons();
    });
}

// Stores the pre-connection result as the device's online flag, then stops its button's blink on
// the main thread, directly when already there.
void LiveViewController::didpreCondvid(int32_t deviceId, bool ret) {
    if (auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId)) d->setOnLine(ret);
    if (RunLoop::isMainThread()) {
        closeshanwithid(deviceId);
        return;
    }
    std::weak_ptr<LiveViewController> weak = self();
    DispatchQueue::main()->async([weak, deviceId] {
        if (auto s = weak.lock()) s->closeshanwithid(deviceId);
    });
}

// ---------------------------------------------------------------- first display

void LiveViewController::initDisplayViews() {
    // The grid takes the full width and the height left after the channel container and the tool
    // bar, using the interface's constants when an outlet is missing. Example: a 480-high view
    // with a 60-high container and a 44-high tool bar gives a 376-high grid.
    UIView* v = view();
    const CGRect b = v->bounds();
    const CGFloat C = scrollContainerView ? scrollContainerView->frame().size.height : kContainerHeight;
    const CGFloat T = toolBarView ? toolBarView->frame().size.height : kToolBarHeight;
    cmcController_ = std::make_shared<ChannelMgmtController>();
    const CGRect gridFrame{{0, 0}, {b.size.width, b.size.height - C - T}};
    UIView* grid = cmcController_->view();
    grid->setFrame(gridFrame);
    // Index 0 puts the grid behind every interface view.
    v->insertSubviewAtIndex(grid, 0);
    addChildViewController(cmcController_);
    cmcController_->setIsLandscapeLayout(false);
    // The portrait frame is saved; layoutSubviewsForOrientationChange returns to it from
    // landscape.
    cmcViewFrame_ = gridFrame;
    paneActions_.attach(cmcController_, toolBar_);

    auto bkg = UIImage::imageNamed("toolbar_bkg.png");
    if (toolPanel) {
        // The panel starts at the screen's height, just below the visible area.
        toolPanel->setFrame(CGRect{{44, UIScreen::mainScreen().bounds().size.height}, {275, 79}});
        toolPanel->setBackgroundColor(UIColor::colorWithPatternImage(bkg));
    }
    if (toolBar_) toolBar_->showBackgrounds();
    reloadDeviceButtons();

    std::weak_ptr<LiveViewController> weak = self();
    auto& nc = NotificationCenter::defaultCenter();
    // Selection notifications carry the pane's device id as an int; any other payload is passed on
    // as -1.
    observers_.push_back(nc.addObserver(ChannelViewSelectionChangeNotification, nullptr, [weak](const Notification& n) {
        auto s = weak.lock();
        const int* id = std::any_cast<int>(&n.userInfo);
        if (s) s->aChannelViewSelected(id ? *id : -1);
    }));
    observers_.push_back(nc.addObserver(ChannelSessionAutoCloseNotification, nullptr, [weak](const Notification& n) {
        auto s = weak.lock();
        const auto* c = std::any_cast<ChannelSessionAutoClose>(&n.userInfo);
        if (s && c) s->aChannelSessionAutoClosed(c->DeviceId, c->Channel);
    }));

    startAutoPlay();
}

// Restarts the saved channels when the autoPlay preference is on. History entry i goes to pane i,
// skipping entries without a positive device id or a non-negative channel, and indexes without a
// pane. Example: six entries and four panes use entries 0 to 3 only. The device of the last pane
// started is then selected, so the strip shows its channels.
void LiveViewController::startAutoPlay() {
    auto& prefs = QvApplicationPreference::sharedInstance();
    if (!prefs.autoPlay() || !cmcController_) return;
    std::shared_ptr<Device> last;
    bool any = false;
    const auto history = prefs.connectionHistory();
    // The shown panes' slots only: the others are kept for a tablet's
    // larger layouts, and a hidden pane never plays here.
    const size_t panes = std::min<size_t>(history.size(), cmcController_->channelViewNumber());
    for (size_t i = 0; i < panes; ++i) {
        const ConnectionRecord& r = history[i];
        if (r.deviceId <= 0 || r.channel < 0) continue;
        auto pane = cmcController_->sharedChannelViewControllerAtIndex(static_cast<int>(i));
        if (!pane) continue;
        any = true;
        last = QvDeviceManager::sharedInstance().deviceWithId(r.deviceId);
        pane->setDelegate(std::static_pointer_cast<ChannelViewControllerDelegate>(self()));
        pane->startLive(last, r.channel);
    }
    if (any && last)
        if (ZButton* b = deviceButtonWithTag(last->deviceId)) deviceButtonTapped(b);
}

// ---------------------------------------------------------------- start-up blink

void LiveViewController::startaaa() {
    if (startShan_) return;
    startShan_ = true;
    std::weak_ptr<LiveViewController> weak = self();
    DispatchQueue::main()->async([weak] {
        auto s = weak.lock();
        if (!s || !s->deviceStrip_) return;
        const double after = QvDeviceManager::sharedInstance().countOfDevices() > 10 ? 30.0 : 20.0;
        s->deviceStrip_->startBlinking(kBlinkInterval, after, [weak] {
            if (auto t = weak.lock()) t->closeshan();
        });
    });
}

// Ends the blink and rebuilds the buttons so that each one shows its device's current state.
void LiveViewController::closeshan() {
    if (deviceStrip_) deviceStrip_->stopBlinking();
    reloadDeviceButtons();
}

// ---------------------------------------------------------------- strips

void LiveViewController::reloadDeviceButtons() {
    // Each device's pre-connection result comes back through didpreCondvid.
    if (deviceStrip_) deviceStrip_->reload(std::static_pointer_cast<preConDelegate>(self()));
}

// A channel's button is marked when a working pane already shows that channel of this device.
void LiveViewController::reloadChannelButtons(int deviceId, int channelNumber) {
    if (!channelStrip_) return;
    channelStrip_->reload(deviceId, channelNumber, [this, deviceId](int channel) {
        return cmcController_ && cmcController_->findWorkingChannelViewControllerForDevice(deviceId, channel);
    });
}

// Deselects first so only the tapped button ends selected, even without the strip. The channel
// strip is rebuilt on a later main-queue turn, and only if the device is still selected then, so
// after two quick taps only the second device's channels show. A channel count of 0 gives one
// button.
void LiveViewController::deviceButtonTapped(UIButton* button) {
    if (!button) return;
    if (deviceStrip_) deviceStrip_->select(nullptr);
    closeMoreView();
    auto device = QvDeviceManager::sharedInstance().deviceWithId(button->tag());
    if (deviceStrip_) deviceStrip_->select(button);
    else button->setSelected(true);
    if (!device) return;
    std::weak_ptr<LiveViewController> weak = self();
    const int id = device->deviceId, n = device->channelNum.load() == 0 ? 1 : device->channelNum.load();
    DispatchQueue::main()->async([weak, id, n] {
        auto s = weak.lock();
        // The strip always shows the device selected when it is rebuilt.
        if (s && s->selectedDeviceId() == id) s->reloadChannelButtons(id, n);
    });
}

// A marked button stops its channel: the pane stops, the channel is dropped from the saved live
// views and the tool-bar marks clear. An unmarked button starts the channel in the pane the grid
// offers, after stopping whatever that pane showed. If that pane showed another channel of the
// same device, that channel's button is unmarked. Without a free pane, the button stays marked.
void LiveViewController::channelButtonTapped(UIButton* button) {
    if (!button || !cmcController_) return;
    const int selectedId = selectedDeviceId();
    const int ch = ChannelStripView::channelOf(*button);
    if (button->isSelected()) {
        button->setSelected(false);
        // The user stopped the channel: it is not resumed either.
        QvApplicationPreference::sharedInstance().liveViews().forget(selectedId, ch);
        ChannelViewController* pane = cmcController_->findWorkingChannelViewControllerForDevice(selectedId, ch);
        if (!pane) return;
        pane->stopLive();
        if (toolBar_) toolBar_->clearMarks();
        return;
    }
    button->setSelected(true);
    ChannelViewController* pane = cmcController_->findAvailableChannelViewController();
    if (!pane) return;
    const int index = cmcController_->indexOfChannelViewController(pane);
    auto shared = cmcController_->sharedChannelViewControllerAtIndex(index);
    pane->setDelegate(std::static_pointer_cast<ChannelViewControllerDelegate>(self()));
    if (pane->deviceId() == selectedId)
        if (UIButton* old = channelStrip_ ? channelStrip_->buttonForChannel(pane->channel()) : nullptr;
            old && old != button)
            old->setSelected(false);
    if (pane->isBusy()) pane->stopwithotherStart();
    auto device = QvDeviceManager::sharedInstance().deviceWithId(selectedId);
    pane->startLive(device, ch);
    // The pane index, device and channel are saved so that autoplay can restart them later.
    if (device && index >= 0)
        QvApplicationPreference::sharedInstance().liveViews().started(static_cast<size_t>(index), device->deviceId, ch);
}

// ---------------------------------------------------------------- calls from the application delegate

void LiveViewController::playDevice(const std::shared_ptr<Device>& device, int32_t channel) {
    // Restarts pane 0 with the given device and channel, then selects the device so that its
    // channels show.
    if (!device || !cmcController_) return;
    ChannelViewController* pane0 = cmcController_->channelViewControllerAtIndex(0);
    if (pane0) {
        pane0->stopLive();
        pane0->startLive(device, channel);
    }
    if (ZButton* b = deviceButtonWithTag(device->deviceId)) deviceButtonTapped(b);
}

// Stops every pane and unmarks every channel button.
void LiveViewController::stopAll() {
    if (cmcController_) cmcController_->stopAllLive();
    if (channelStrip_) channelStrip_->deselectAll();
}

// ---------------------------------------------------------------- pane callbacks

void LiveViewController::channelViewControllerDidReceiveChannelNumber(ChannelViewController* pane, int n) {
    // When the pane's device is the selected one, the strip is rebuilt with the channel count the
    // pane reported.
    if (pane && selectedDeviceButton() && pane->deviceId() == selectedDeviceId())
        reloadChannelButtons(pane->deviceId(), n);
}

void LiveViewController::channelViewControllerSessionFailedForDevice(ChannelViewController*, int deviceId,
                                                                     int channel) {
    // A failed session unmarks its channel's button while that device's channels are shown.
    if (selectedDeviceButton() && selectedDeviceId() == deviceId)
        if (UIButton* b = channelStrip_ ? channelStrip_->buttonForChannel(channel) : nullptr) b->setSelected(false);
}

void LiveViewController::channelViewControllerDidStop(ChannelViewController*, bool stopped) {
    // Only a real stop clears the tool-bar marks, on the main queue.
    if (!stopped) return;
    std::weak_ptr<LiveViewController> weak = self();
    DispatchQueue::main()->async([weak] {
        auto s = weak.lock();
        if (s && s->toolBar_) s->toolBar_->clearMarks();
    });
}

// The talk mark follows the result, and a failed talk also lets paneActions_ undo the listening
// that came with it; the screen and the pane are held weakly until the main queue runs this.
void LiveViewController::channelViewControllerDidFailedTalk(ChannelViewController* pane, bool failed) {
    std::weak_ptr<LiveViewController> weak = self();
    std::weak_ptr<UIViewController> weakPane;
    if (pane) weakPane = pane->weak_from_this();
    DispatchQueue::main()->async([weak, weakPane, failed] {
        auto s = weak.lock();
        if (!s) return;
        if (s->toolBar_) s->toolBar_->markTalking(!failed);
        // Listening that came with the refused talk goes with it.
        if (auto p = weakPane.lock(); p && failed)
            s->paneActions_.talkFailed(dynamic_cast<ChannelViewController*>(p.get()));
    });
}

void LiveViewController::channelViewControllerRecordingChanged(ChannelViewController* pane) {
    // The record button follows the selected pane's recording as it is.
    if (!toolBar_ || !cmcController_ || pane != cmcController_->selectedChannelViewController()) return;
    toolBar_->markRecording(pane->state() == PaneActivityRecording);
}

// Rebuilds the device buttons on the main queue. With reloadchannel and a device selected, that
// device is tapped again, which rebuilds its channel strip from the device's count. Otherwise the
// shown device's strip is rebuilt with its current number of buttons.
void LiveViewController::channelViewControllerShouldReloadButton(ChannelViewController*, bool reloadchannel) {
    std::weak_ptr<LiveViewController> weak = self();
    DispatchQueue::main()->async([weak, reloadchannel] {
        auto s = weak.lock();
        if (!s) return;
        s->reloadDeviceButtons();
        if (reloadchannel && s->selectedDeviceButton()) s->deviceButtonTapped(s->selectedDeviceButton());
        // A pane that plays again (restarted by a tap on it) marks its channel.
        else if (s->channelStrip_ && s->channelStrip_->deviceId() != -1)
            s->reloadChannelButtons(s->channelStrip_->deviceId(), static_cast<int>(s->channelButtons().size()));
    });
}

// ---------------------------------------------------------------- grid notifications

void LiveViewController::aChannelSessionAutoClosed(int deviceId, int channel) {
    if (selectedDeviceButton() && selectedDeviceId() == deviceId)
        if (UIButton* b = channelStrip_ ? channelStrip_->buttonForChannel(channel) : nullptr) b->setSelected(false);
}

// The tool-bar marks take the selected pane's recording, listening and talk state. When a device
// is selected and the pane shows a different one, that device is selected instead; its channel
// strip is rebuilt on a later main-queue turn, so the pane's channel is marked 0.1 s later.
// Otherwise the channel is marked at once. Idle panes mark no channel.
void LiveViewController::aChannelViewSelected(int id) {
    closeMoreView();
    ChannelViewController* pane = cmcController_ ? cmcController_->selectedChannelViewController() : nullptr;
    if (!pane) return;
    const int c = pane->channel();
    if (toolBar_) {
        toolBar_->markRecording(pane->state() == PaneActivityRecording);
        toolBar_->markListening(pane->isStartAudio());
        toolBar_->markTalking(pane->isStartTalk());
    }
    if (selectedDeviceButton() && id >= 0 && id != selectedDeviceId()) {
        if (ZButton* b = deviceButtonWithTag(id)) {
            deviceButtonTapped(b);
            scrollDeviceStripToSelected();
        }
        if (pane->state() != PaneActivityIdle) {
            std::weak_ptr<LiveViewController> weak = self();
            DispatchQueue::main()->after(secondsDuration(0.1), [weak, c] {
                if (auto s = weak.lock()) s->selectChannelBtn(c);
            });
        }
        return;
    }
    scrollDeviceStripToSelected();
    if (pane->state() != PaneActivityIdle) selectChannelBtn(c);
}

// ---------------------------------------------------------------- orientation

bool LiveViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    // Portrait and both landscapes are allowed, and nothing while canRotate_ is false.
    if (!canRotate_) return false;
    return o == UIInterfaceOrientation::Portrait || o == UIInterfaceOrientation::LandscapeLeft ||
           o == UIInterfaceOrientation::LandscapeRight;
}

void LiveViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    layoutSubviewsForOrientationChange();
}

// Upside-down portrait keeps the current layout. In landscape the grid fills the view; in portrait
// it returns to cmcViewFrame_.
void LiveViewController::layoutSubviewsForOrientationChange() {
    const UIInterfaceOrientation o = interfaceOrientation();
    const bool landscape = o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
    if (o == UIInterfaceOrientation::PortraitUpsideDown) return;
    LiveViewInterface::arrange(*this, landscape);
    if (!cmcController_) return;
    cmcController_->view()->setFrame(landscape ? view()->bounds() : cmcViewFrame_);
    cmcController_->setIsLandscapeLayout(landscape);
}

void LiveViewController::plugLayout() { LiveViewInterface::plugLayout(*this); }

// ---------------------------------------------------------------- tool bar

void LiveViewController::liveToolBarDidTap(Tool tool, UIButton* sender) {
    switch (tool) {
    case Tool::Ptz: showPtzPanel(sender); break;
    case Tool::Listen: audioController(); break;
    case Tool::Talk: talkController(); break;
    case Tool::Record: takeRecord(); break;
    case Tool::Snapshot: snapshot(); break;
    case Tool::More: showMoreView(); break;
    case Tool::Layout: toggleLayout(); break;
    case Tool::Settings: showSettingsView(); break;
    case Tool::About: showHelp(); break;
    case Tool::Files: showFileMgmtView(); break;
    case Tool::Remote: remoteRecordController(); break;
    // The device list: there the stored devices are viewed, edited and
    // deleted, and its add button brings up the ways of adding one (addOneDevice).
    case Tool::Devices: showDeviceList(); break;
    }
}

// Codes 5 to 14 become held moves; any other code does nothing.
void LiveViewController::liveToolBarPtzPressed(int code) {
    using L = LiveViewController;
    static const std::pair<int, void (L::*)()> moves[] = {
        {5, &L::zoomIn},         {6, &L::zoomOut},      {7, &L::focusIncrease}, {8, &L::focusDecrease},
        {9, &L::ptzMoveUp},      {10, &L::ptzMoveDown}, {11, &L::ptzMoveLeft},  {12, &L::ptzMoveRight},
        {13, &L::irisIncrease},  {14, &L::irisDecrease}};
    for (const auto& [c, action] : moves)
        if (c == code) return holdPtz(action);
}

// Runs the move now and again every kPtzRenewInterval until stopAction, and a new press replaces
// the old timer. Example: a 1.2 s hold calls the move at 0, 0.5 and 1.0 s.
void LiveViewController::holdPtz(void (LiveViewController::*action)()) {
    if (ptzHoldTimer_) ptzHoldTimer_->invalidate();
    (this->*action)();
    std::weak_ptr<LiveViewController> weak = self();
    ptzHoldTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kPtzRenewInterval), true,
                                            [weak, action](RunLoopTimer&) {
                                                if (auto s = weak.lock()) ((*s).*action)();
                                            });
}

// Ends the renewals, then sends code 0, which stops the move, after a 50 ms pause (scaled by
// Config) taken on stopQueue_ so that the main thread does not wait.
void LiveViewController::stopAction() {
    if (ptzHoldTimer_) {
        ptzHoldTimer_->invalidate();
        ptzHoldTimer_.reset();
    }
    std::weak_ptr<LiveViewController> weak = self();
    // The stop follows the move by 50 ms on "stopqueue" and goes to the pane selected then.
    stopQueue_->async([weak] {
        std::this_thread::sleep_for(Config::shared().scaled(std::chrono::milliseconds(50)));
        DispatchQueue::main()->async([weak] {
            auto s = weak.lock();
            if (s) s->ptz(0);
        });
    });
}

bool LiveViewController::isMoreViewOpen() const { return toolBar_ && toolBar_->isMorePanelOpen(); }

void LiveViewController::closeMoreView() {
    if (toolBar_) toolBar_->closePanels();
}

void LiveViewController::showPtzPanel(UIButton* sender) {
    if (toolBar_) toolBar_->togglePtzStrip(sender);
}

void LiveViewController::showMoreView() {
    if (toolBar_) toolBar_->toggleMorePanel();
}

void LiveViewController::toggleSwitchViewDisplay(UIButton* sender) {
    LiveViewInterface::slideContainer(*this, sender);
}

void LiveViewController::toggleLayout() {
    if (!cmcController_) return;
    // One pane becomes 4, and any other count becomes 1; the current layout flag is then passed
    // again for the new count.
    cmcController_->setChannelViewNumber(cmcController_->channelViewNumber() == 1 ? 4 : 1);
    cmcController_->setIsLandscapeLayout(cmcController_->isLandscapeLayout());
}

void LiveViewController::backAction() {
    // Stops every live channel before returning to the start page, whose navigation bar is shown
    // again.
    stopAll();
    UINavigationController* nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(false);
    nav->popViewControllerAnimated(true);
}

// ---------------------------------------------------------------- screens opened from here

LiveViewController::FileMgmtFactory& LiveViewController::fileMgmtFactory() {
    // One replaceable factory serves every screen. The default makes a file browser whose delegate
    // is the opener, so closing it resumes the panes.
    static FileMgmtFactory factory = [](LiveViewController& opener) -> std::shared_ptr<UIViewController> {
        auto browser = std::make_shared<FileMgmtController>();
        browser->setDelegate(&opener);
        return browser;
    };
    return factory;
}

void LiveViewController::pauseChannelViews() {
    // Panes stop drawing while a modal screen covers them, and the orientation is saved to check
    // later whether it changed meanwhile.
    orientationBeforeOpenModelView_ = interfaceOrientation();
    if (cmcController_) cmcController_->enableChannelViewRendering(false);
}

void LiveViewController::resumeChannelViews() {
    // The layout is redone only if the orientation changed while the modal screen was up.
    if (interfaceOrientation() != orientationBeforeOpenModelView_) layoutSubviewsForOrientationChange();
    if (cmcController_) cmcController_->enableChannelViewRendering(true);
    if (presentedViewController()) dismissViewControllerAnimated(true);
}

namespace {
std::shared_ptr<UINavigationController> blackNavigation(std::shared_ptr<UINavigationController> nav) {
    // Gives the wrapped screen a black navigation bar.
    if (UINavigationBar* bar = nav->navigationBar()) bar->setBarStyle(UIBarStyle::Black);
    return nav;
}
}  // namespace

void LiveViewController::showDeviceList() {
    pauseChannelViews();
    // Mode 0 opens the device list; remoteRecordController opens the same list in mode 1.
    auto list = std::make_shared<DeviceMgmtController>(0);
    list->delegate = this;
    presentViewController(list, true);
}

void LiveViewController::remoteRecordController() {
    auto list = std::make_shared<DeviceMgmtController>(1);
    list->delegate = this;
    presentViewController(list, true);
}

// Shows the device editor in operation 0 inside a navigation controller, filled in with the uid
// when one is given.
void LiveViewController::openEditor(const std::string* uid) {
    pauseChannelViews();
    auto editor = std::make_shared<DeviceDetailViewController>();
    editor->delegate = this;
    if (uid) editor->setDeviceUID(*uid);
    editor->setOperation(0);
    presentViewController(blackNavigation(std::make_shared<QvNavigationController>(editor)), true);
}

bool LiveViewController::addDeviceFromTyping() {
    openEditor(nullptr);
    return true;
}

bool LiveViewController::addDeviceFromUID(const std::string& uid, const std::string&) {
    openEditor(&uid);
    return true;
}

void LiveViewController::showFileMgmtView() {
    auto& factory = fileMgmtFactory();
    // With no factory, or a factory that returns nothing, the panes are not paused.
    if (!factory) return;
    auto browser = factory(*this);
    if (!browser) return;
    pauseChannelViews();
    auto nav = blackNavigation(std::make_shared<QvNavigationController>(browser));
    presentViewController(nav, true);
}

void LiveViewController::showSettingsView() {
    pauseChannelViews();
    auto config = std::make_shared<ConfigViewController>();
    config->delegate = this;
    presentViewController(blackNavigation(std::make_shared<UINavigationController>(config)), true);
}

void LiveViewController::showHelp() {
    pauseChannelViews();
    auto help = std::make_shared<HelpAndAboutViewController>();
    help->delegate = this;
    presentViewController(blackNavigation(std::make_shared<UINavigationController>(help)), true);
}

bool LiveViewController::addDeviceWithLANScanning() {
    // The search screen is made once and reused, and isAdding is reset before each showing.
    if (!dsvc_) {
        dsvc_ = std::make_shared<DeviceSearchingViewController>();
        dsvc_->delegate = std::static_pointer_cast<DeviceSearchingViewControllerDelegate>(self());
    }
    dsvc_->isAdding = false;
    presentViewController(dsvc_, true);
    return true;
}

bool LiveViewController::presentZBarReaderWindow(const std::shared_ptr<ZBarReaderViewController>& reader) {
    if (!reader) return false;
    presentViewController(reader, true);
    return true;
}

bool LiveViewController::addDeviceWithInfoFromZBarCode() {
    // Rebuilds the buttons so that the devices just added appear.
    reloadDeviceButtons();
    return true;
}

void LiveViewController::addMultiDevicesFromMulticaseSearching() { reloadDeviceButtons(); }

void LiveViewController::addDeviceItemFromLanSearch(const std::string& uid) {
    // The search screen is still up: the editor takes its place.
    if (presentedViewController()) dismissViewControllerAnimated(false);
    addDeviceFromUID(uid, "");
}

void LiveViewController::addOneDevice() {
    // A new chooser each time, added as a subview over this screen rather than presented.
    davc_ = std::make_shared<UIDeviceAddViewController>();
    davc_->delegate = std::static_pointer_cast<UIDeviceAddViewControllerDelegate>(self());
    if (UIView* v = view()) v->addSubview(davc_->view());
    davc_->showView();
}

void LiveViewController::fileMgmtControllerDidClose(FileMgmtController*) { resumeChannelViews(); }
void LiveViewController::configViewControllerDidClose(UIViewController*) { resumeChannelViews(); }
void LiveViewController::helpControllerDidClose(HelpAndAboutViewController*) { resumeChannelViews(); }
void LiveViewController::deviceDetailViewControllerDidCancel(DeviceDetailViewController*) { resumeChannelViews(); }

void LiveViewController::deviceMgmtControllerAddDevice(DeviceMgmtController*) {
    // What the list changed before its add button shows at once, as on closing.
    reloadStripsAfterDeviceList();
    // The list paused the panes; the chooser that takes its place does not
    // cover them, so they draw again (a cancelled chooser leaves them live).
    if (cmcController_) cmcController_->enableChannelViewRendering(true);
    dismissViewControllerAnimated(false);
    addOneDevice();
}

void LiveViewController::deviceMgmtControllerDidClose(DeviceMgmtController*) {
    reloadStripsAfterDeviceList();
    resumeChannelViews();
}

void LiveViewController::reloadStripsAfterDeviceList() {
    // Rebuilds the device buttons. If the selected device's channel count changed (say from 4 to
    // 8), its channel strip is rebuilt; with no device selected, the channel strip is cleared.
    reloadDeviceButtons();
    auto device = selectedDeviceButton() ? QvDeviceManager::sharedInstance().deviceWithId(selectedDeviceId()) : nullptr;
    if (selectedDeviceButton() && device) {
        if (device->channelNum.load() != static_cast<int>(channelButtons().size()))
            reloadChannelButtons(device->deviceId, device->channelNum.load());
    } else if (!selectedDeviceButton()) {
        reloadChannelButtons(-1, 0);
    }
}

void LiveViewController::deviceDetailViewControllerDidAddDevice(DeviceDetailViewController*,
                                                                const std::shared_ptr<Device>& device) {
    // The new device's button blinks until its pre-connection reports, and a search updates every
    // device's state.
    if (!device) return;
    reloadDeviceButtons();
    if (deviceStrip_) deviceStrip_->blinkDevice(*device);
    device->startPreConnection();
    searchAllDeviceState();
    resumeChannelViews();
}

void LiveViewController::deviceDetailViewControllerDidEditDevice(DeviceDetailViewController*,
                                                                 const std::shared_ptr<Device>& device) {
    // The edited device's button blinks again until its new pre-connection reports.
    if (!device) return;
    reloadDeviceButtons();
    if (deviceStrip_) deviceStrip_->blinkDevice(*device);
    device->startPreConnection();
    searchAllDeviceState();
}

// Applies committed settings: layout style 1 means 4 panes, 0 means 1, and any other value keeps
// the count. When the count changes, the portrait grid frame is recomputed as in initDisplayViews,
// with 0 for a missing outlet. Then layout, drawing and dismissal follow as in resumeChannelViews,
// without its orientation check.
void LiveViewController::configViewControllerDidCommit(UIViewController*) {
    UIView* v = view();
    if (v && cmcController_) {
        const CGFloat W = v->bounds().size.width, H = v->bounds().size.height;
        const CGFloat C = scrollContainerView ? scrollContainerView->frame().size.height : 0;
        const CGFloat T = toolBarView ? toolBarView->frame().size.height : 0;
        const int style = QvApplicationPreference::sharedInstance().layoutStyle();
        const unsigned want = style == 1 ? 4u : style == 0 ? 1u : 0u;
        if (want && cmcController_->channelViewNumber() != want) {
            cmcViewFrame_ = CGRect{{0, 0}, {W, H - C - T}};
            if (UIView* grid = cmcController_->view()) grid->setFrame(cmcViewFrame_);
            cmcController_->setChannelViewNumber(want);
        }
    }
    layoutSubviewsForOrientationChange();
    if (cmcController_) cmcController_->enableChannelViewRendering(true);
    if (presentedViewController()) dismissViewControllerAnimated(true);
}

}  // namespace lumora

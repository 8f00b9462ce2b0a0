/*
 * Runs the tablet live-view screen: a grid of channel tiles, a right-hand side panel with the
 * device list, and a control strip whose buttons act on the selected tile. loadView builds the
 * root from a registered interface builder and binds named subviews to outlets; viewDidLoad sets
 * up the add-mode picker popover and the layout-mode callback; viewWillAppear places the grid and
 * the device panel and starts auto play. Panel and tile callbacks start, stop and look up tiles
 * and keep the stored live-view history in step: a start is recorded by tile index, and a stop the
 * user asks for is forgotten and saved at once. Deferred work holds the controller and tiles only
 * weakly.
 */
#include "ui/tablet/LiveViewControllerHD.h"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/runloop/Seconds.h"
#include "app/core/ConnectModes.h"
#include "app/core/ConnectionRecord.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "platform/text/Localization.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/common/UIDeviceAddViewController.h"
#include "ui/kit/InterfaceFile.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIToolbar.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/common/ZBarReaderViewController.h"

namespace lumora {

namespace {

constexpr CGFloat kPanelButtonWidth = 24;
// A held pan/tilt/zoom button renews its move this often (seconds): well
// within the second after which the session stops a move that is not renewed.
constexpr double kPtzRenewInterval = 0.5;
constexpr CGFloat kPanelButtonHeight = 80;

// The interface file: the side panel with its buttons, the two control pages and the page indicator.
UIView* buildLiveViewHD(void* owner) {
    // owner is the object loadView passes to InterfaceFile::load, which is this controller.
    auto* lvc = static_cast<LiveViewControllerHD*>(owner);
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Laid out for the main screen: the panel is P wide at the right edge and the open button sits
    // just left of it, vertically centred, at y = (1024 - 80) / 2 = 472 on a 1024-high screen.
    const CGFloat W = screen.size.width, H = screen.size.height, P = LiveViewControllerHD::kPanelWidth;
    auto* root = new UIView(CGRect{{0, 0}, {W, H}});
    root->setBackgroundColor(UIColor::blackColor());
    setViewName(root, "LiveViewControllerHD");

    auto* open = ControlStripHD::makeButton(
        root, "openPanelButton", "leftarrow", "<",
        CGRect{{W - P - kPanelButtonWidth, (H - kPanelButtonHeight) / 2}, {kPanelButtonWidth, kPanelButtonHeight}},
        [lvc] { lvc->openPanel(); });
    // Starts hidden, while the panel it would open is already in place.
    open->setHidden(true);
    // Made for the portrait bounds; the panel and its button keep to the
    // right edge whatever the window's width.
    open->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin |
                              UIViewAutoresizingFlexibleBottomMargin);

    auto* panel = new UIView(CGRect{{W - P, 0}, {P, H}});
    panel->setBackgroundColor(UIColor::colorWithRed(0.16, 0.17, 0.2, 1));
    setViewName(panel, "rightPanel");
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleHeight);
    root->addSubview(panel);
    // The close button spans the panel's top 20 points, which viewWillAppear keeps clear by
    // placing the device list at y = 23.
    ControlStripHD::makeButton(panel, "closePanelButton", "rightarrow", ">", CGRect{{0, 0}, {P, 20}},
                               [lvc] { lvc->closePanel(); });
    ControlStripHD::makePages(panel, lvc);
    return root;
}

}  // namespace

void LiveViewControllerHD::registerInterface() {
    // The builder is registered only once; later calls find the name and leave it as it is.
    if (!InterfaceFile::exists(kInterfaceName)) InterfaceFile::registerFile(kInterfaceName, buildLiveViewHD);
}

LiveViewControllerHD::LiveViewControllerHD()
    : chanMgmtController_(std::make_shared<ChannelMgmtControllerHD>()),
      dvcMgmtController_(std::make_shared<DeviceMgmtControllerHD>()),
      panelSlide_(*this), stopQueue_(DispatchQueue::createSerial("stopqueue")) {
    // Only the device panel's delegate is set here; the grid's waits for viewWillAppear, where
    // self() can be used, since shared_from_this needs an owning shared_ptr that does not exist
    // yet during construction.
    dvcMgmtController_->setDelegate(this);
    scrollView_ = new ControlStripHD();
    scrollView_->delegate = this;
    numOfDvcToStop_ = 0;
    chanMgmtController_->createAllChannelViewControllers();
}

LiveViewControllerHD::~LiveViewControllerHD() {
    // The side panel's hide timer goes with panelSlide_.
    if (ptzHoldTimer_) ptzHoldTimer_->invalidate();
    // Both child controllers are shared and may outlive this one, so their delegates are cleared.
    if (chanMgmtController_) chanMgmtController_->setDelegate(nullptr);
    if (dvcMgmtController_) dvcMgmtController_->setDelegate(nullptr);
    if (scrollView_) {
        scrollView_->delegate = nullptr;
        // The strip is deleted here only while it has no superview.
        if (!scrollView_->superview()) delete scrollView_.data();
    }
    if (picker_) {
        picker_->delegate = nullptr;
        picker_->dataSource = nullptr;
    }
    if (popover_) popover_->delegate = nullptr;
}

std::shared_ptr<LiveViewControllerHD> LiveViewControllerHD::self() {
    // Throws std::bad_weak_ptr unless a shared_ptr already owns this controller.
    return std::static_pointer_cast<LiveViewControllerHD>(shared_from_this());
}

bool LiveViewControllerHD::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    return UIInterfaceOrientationIsLandscape(o);
}

void LiveViewControllerHD::loadView() {
    registerInterface();
    UIView* root = InterfaceFile::load(kInterfaceName, this);
    setView(root);
    rightPanel = root->viewWithName<UIView>("rightPanel");
    firstCtrlPage = root->viewWithName<UIView>("firstCtrlPage");
    secondCtrlPage = root->viewWithName<UIView>("secondCtrlPage");
    openPanelButton = root->viewWithName<UIButton>("openPanelButton");
    closePanelButton = root->viewWithName<UIButton>("closePanelButton");
    pageControl = root->viewWithName<UIPageControl>("pageControl");
    // Pairs each button outlet with its view name; every use of these buttons below checks the
    // outlet before touching it.
    struct {
        WeakView<UIButton>* outlet;
        const char* name;
    } outlets[] = {{&upBtn, "upBtn"},          {&downBtn, "downBtn"},         {&leftBtn, "leftBtn"},
                   {&rightBtn, "rightBtn"},    {&iupBtn, "iupBtn"},           {&idownBtn, "idownBtn"},
                   {&tupBtn, "tupBtn"},        {&tdownBtn, "tdownBtn"},       {&zoomupBtn, "zoomupBtn"},
                   {&zoomdownBtn, "zoomdownBtn"}, {&voiceBtn, "voiceBtn"},    {&talkBtn, "talkBtn"},
                   {&stopAllBtn, "stopAllBtn"}, {&recordBtn, "recordBtn"},    {&snapshotBtn, "snapshotBtn"},
                   {&oneViewModeBtn, "oneViewModeBtn"}, {&fourViewModeBtn, "fourViewModeBtn"},
                   {&sixViewModeBtn, "sixViewModeBtn"}, {&nineViewModeBtn, "nineViewModeBtn"},
                   {&sixtnViewModeBtn, "sixtnViewModeBtn"}, {&playBtn, "playBtn"}};
    for (auto& o : outlets) *o.outlet = root->viewWithName<UIButton>(o.name);
    // The control strip is hooked to the loaded root.
    if (scrollView_) scrollView_->attach(root);
}

void LiveViewControllerHD::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true, true);
    // The online states come from the device panel's poll, running since
    // the home screen loaded (startStatePoll); this screen only asks it for
    // a search now.
    searchAllDeviceState();

    // The add-mode picker popover.
    auto content = std::make_shared<UIViewController>();
    // The content is 300 by 244: a 44-point toolbar on top and the 200-point picker below it at y
    // = 44.
    content->setView(new UIView(CGRect{{0, 0}, {300, 244}}));
    auto* picker = new UIPickerView(CGRect{{0, 44}, {300, 200}});
    picker->showsSelectionIndicator = true;
    // The device panel supplies the picker's rows and hears its selection.
    picker->delegate = dvcMgmtController_.get();
    picker->dataSource = dvcMgmtController_.get();
    setViewName(picker, "addModePicker");
    content->view()->addSubview(picker);
    picker_ = picker;
    // Placed right above the picker: y = 44 - 44 = 0.
    auto* bar = new UIToolbar(CGRect{{0, picker->frame().origin.y - 44}, {300, 44}});
    bar->setBarStyle(UIBarStyle::BlackTranslucent);
    // Weak, because the popover this controller keeps holds the bar items and their closures; a
    // strong capture would keep the controller alive through its own members.
    std::weak_ptr<LiveViewControllerHD> weak = self();
    bar->setItems({UIBarButtonItem::withTitle(Localization::string("CANCEL_BUTTON"), UIBarButtonItemStyle::Bordered,
                                              [weak](UIBarButtonItem&) { if (auto s = weak.lock()) s->pickerHide(); }),
                   UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr),
                   UIBarButtonItem::withTitle(Localization::string("OK_BUTTON"), UIBarButtonItemStyle::Done,
                                              [weak](UIBarButtonItem&) { if (auto s = weak.lock()) s->confirmPickView(); })});
    content->view()->addSubview(bar);
    popover_ = std::make_shared<UIPopoverController>(content);
    // The whole content: the bar and the picker under it.
    popover_->setPopoverContentSize(content->view()->bounds().size);
    // The panel hears the dismissal; confirmPickView relies on this to hand the choice over.
    popover_->delegate = dvcMgmtController_.get();

    std::weak_ptr<LiveViewControllerHD> shown = self();
    // The strip shows whichever layout the grid switches to; the call below shows the one in use
    // now.
    chanMgmtController_->onLayoutMode = [shown](int mode) {
        if (auto s = shown.lock()) s->showLayoutInUse(mode);
    };
    showLayoutInUse(chanMgmtController_->layoutMode());
    // A tap on the strip's dots turns the strip to the page they then show.
    if (pageControl)
        pageControl->addTarget(this, [shown](UIControl*, UIEvent*) {
            if (auto s = shown.lock()) s->showControlPage();
        }, UIControlEventValueChanged);

    // Read again by startAutoPlay on every appearance.
    attmpAutoConnect_ = QvApplicationPreference::sharedInstance().autoPlay();
}

void LiveViewControllerHD::viewWillAppear(bool) {
    UIView* v = view();
    const CGFloat W = v->bounds().size.width, H = v->bounds().size.height;
    const CGFloat P = rightPanel ? rightPanel->frame().size.width : kPanelWidth;
    UIView* grid = chanMgmtController_->view();
    // An open panel narrows the grid to W - P; a closed one gives it the full width.
    const bool panelOpen = isPanelOpen();
    // The grid takes the saved layout before its new frame: laying out again
    // for the frame keeps the grid's layout, which is then the saved one (a
    // grid still at its first layout would otherwise store that one and cut
    // the live-view history down to it).
    chanMgmtController_->setLayoutMode(QvApplicationPreference::sharedInstance().layoutStyle());
    chanMgmtController_->setViewFrame(CGRect{{0, 0}, {panelOpen ? W - P : W, H}});
    chanMgmtController_->openRenderSwitch();
    // The grid joins the view hierarchy and gets its delegate only once; below the open button it
    // stays under that button, otherwise it goes behind everything at index 0.
    if (!grid->superview()) {
        if (openPanelButton) v->insertSubviewBelowSubview(grid, openPanelButton);
        else v->insertSubviewAtIndex(grid, 0);
        addChildViewController(chanMgmtController_);
        chanMgmtController_->setDelegate(std::static_pointer_cast<ChannelMgmtControllerDelegate>(self()));
    }

    UIView* panelView = dvcMgmtController_->view();
    // The device list sits inside the side panel: 6 points in from each side, 23 from the top, P -
    // 12 wide and 514 high.
    panelView->setFrame(CGRect{{6, 23}, {P - 12, 514}});
    dvcMgmtController_->drawElement();
    if (rightPanel && !panelView->superview()) {
        if (closePanelButton) rightPanel->insertSubviewBelowSubview(panelView, closePanelButton);
        else rightPanel->addSubview(panelView);
        addChildViewController(dvcMgmtController_);
    }
    dvcMgmtController_->setSuperController(this);

    if (scrollView_) scrollView_->layoutIn(rightPanel);
    // Runs on every appearance, after the grid has its layout and frame.
    startAutoPlay();
}

void LiveViewControllerHD::viewDidAppear(bool) {
    // Runs on every appearance, not only the first.
    searchAllDeviceState();
    // The panel's start-up blink, from its first showing on.
    dvcMgmtController_->startaaa();
}

void LiveViewControllerHD::viewDidDisappear(bool) {
    // Leaving the screen stops every tile and clears the talk, listen and record buttons.
    chanMgmtController_->stopAllLive();
    unselectTalkListenRecord();
    dvcMgmtController_->reloadDeviceTable(true);
}

void LiveViewControllerHD::showControlPage() {
    if (scrollView_ && pageControl) scrollView_->showDotsPage();
}

void LiveViewControllerHD::scrollViewDidScroll(UIScrollView* s) {
    if (s == scrollView_ && pageControl) scrollView_->didScroll();
}

// ---------------------------------------------------------------- calls from outside

void LiveViewControllerHD::startStatePoll() {
    // Loading the panel starts its pre-connections, its start-up blink and
    // its poll, whether or not this screen is shown yet.
    dvcMgmtController_->view();
}

void LiveViewControllerHD::searchAllDeviceState() {
    // The one poll of the family: the panel's search probes the devices
    // reached by address and asks the relays for the others, as the
    // phone's does.
    startStatePoll();
    // startStatePoll runs first, so the panel is loaded before it is asked to search.
    dvcMgmtController_->searchAllDeviceState();
}

void LiveViewControllerHD::startAutoPlay() {
    auto& prefs = QvApplicationPreference::sharedInstance();
    attmpAutoConnect_ = prefs.autoPlay();
    // With auto play off the tiles are left idle.
    if (!attmpAutoConnect_) return;
    // The saved layout is set first, so the positions walked in resumeShownTiles are that
    // layout's.
    chanMgmtController_->setLayoutMode(prefs.layoutStyle());
    resumeShownTiles();
    dvcMgmtController_->reloadDeviceTable(false);
}

void LiveViewControllerHD::resumeShownTiles() {
    // A record's slot is its tile's index, wherever the tile stands; only
    // the tiles at the layout's positions play, so a layout of four never
    // decodes sixteen views. The others keep their records for a wider
    // layout.
    auto& grid = *chanMgmtController_;
    const LiveViewHistory& history = QvApplicationPreference::sharedInstance().liveViews();
    auto me = std::static_pointer_cast<ChannelViewControllerHDDelegate>(self());
    // Only positions of the current layout are walked; a tile's history slot is its index, found
    // through indexOfChannelViewControllerHD.
    const int shown = static_cast<int>(grid.curShowingViewIds().size());
    for (int p = 0; p < shown; ++p) {
        ChannelViewControllerHD* tile = grid.tileAtPosition(p);
        const int index = grid.indexOfChannelViewControllerHD(tile);
        // A busy tile keeps what it is playing; a missing tile or index is skipped.
        if (!tile || index < 0 || tile->isBusy()) continue;
        const ConnectionRecord r = history.at(static_cast<size_t>(index));
        if (r.isEmpty()) continue;
        // A resumed tile reports to this screen as one started from the panel does.
        tile->setDelegate(me);
        tile->startLive(QvDeviceManager::sharedInstance().deviceWithId(r.deviceId), r.channel);
    }
}

void LiveViewControllerHD::stopAll() {
    chanMgmtController_->stopAllLive();
    dvcMgmtController_->reloadDeviceTable(false);
    // Unlike stopAllCtrl, this does not forget the stopped views, so auto play can bring them
    // back.
    if (recordBtn) recordBtn->setSelected(false);
}

void LiveViewControllerHD::startshan() {
    dvcMgmtController_->setStartShan(false);
    dvcMgmtController_->searchAllDeviceState();
    dvcMgmtController_->startaaa();
}

void LiveViewControllerHD::playDv(const std::shared_ptr<Device>& device, int channel) {
    // Always the tile at index 0: whatever it played is stopped, and the new view is not written
    // to the history.
    ChannelViewControllerHD* tile = chanMgmtController_->ChannelViewControllerHDAtIndex(0);
    if (tile) {
        tile->stopLive();
        tile->startLive(device, channel);
    }
    dvcMgmtController_->reloadDeviceTable(false);
}

// ---------------------------------------------------------------- the device panel's calls

void LiveViewControllerHD::ChannelViewControllerHDClickChannel(void*, int channel, int deviceId, bool selected) {
    auto& grid = *chanMgmtController_;
    if (!selected) {
        // A stop acts only on the tile bound to that device and channel,
        // never on a free tile the search would otherwise hand out.
        ChannelViewControllerHD* bound = nullptr;
        // The first tile showing that device and channel is the one stopped.
        for (int i = 0; i < grid.numberOfChannelViewControllerHDs(); ++i) {
            ChannelViewControllerHD* t = grid.ChannelViewControllerHDAtIndex(i);
            if (t && t->deviceId() == deviceId && t->channel() == channel) {
                bound = t;
                break;
            }
        }
        if (bound) {
            // The delegate is set before the stop so its callbacks reach this screen.
            bound->setDelegate(std::static_pointer_cast<ChannelViewControllerHDDelegate>(self()));
            bound->stopLive();
        }
        // Forgotten even when no tile showed it, so it is not resumed later.
        forgetStopped({{deviceId, channel}});
        unselectTalkListenRecord();
        dvcMgmtController_->reloadDeviceTable(false);
        return;
    }
    // The grid picks the tile; with none free only the panel is refreshed.
    ChannelViewControllerHD* tile = grid.findAvailableChannelViewControllerHD(deviceId, channel);
    if (!tile) {
        dvcMgmtController_->reloadDeviceTable(false);
        return;
    }
    tile->setDelegate(std::static_pointer_cast<ChannelViewControllerHDDelegate>(self()));
    // A busy tile is stopped before it starts the new view.
    if (tile->isBusy()) tile->stopLive();
    std::shared_ptr<Device> device = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
    tile->startLive(device, channel);

    // A tile past the layout's history plays without being remembered.
    auto& prefs = QvApplicationPreference::sharedInstance();
    const int k = grid.indexOfChannelViewControllerHD(tile);
    // Saved only when started() reports a change at slot k; with no device, no index or no change,
    // only the panel is refreshed.
    if (!device || k < 0 || !prefs.liveViews().started(static_cast<size_t>(k), device->deviceId, channel)) {
        dvcMgmtController_->reloadDeviceTable(false);
        return;
    }
    Error error;
    const bool saved = prefs.saveApplicationPreference(&error);
    // A failed save is noted quietly rather than interrupting the user.
    SaveFailureAlert::noteQuietSave(saved, SaveFailureAlert::Change::LiveView, error);
    dvcMgmtController_->reloadDeviceTable(false);
}

bool LiveViewControllerHD::queryDeviceChannelBusyStatus(void*, int deviceId, int channel) {
    // Busy means some tile is working on that device and channel now.
    return chanMgmtController_->findWorkingChannelViewControllerHDForDevice(deviceId, channel) != nullptr;
}

void LiveViewControllerHD::showPopover(UIView* inView, const CGRect& rect, int startIndex) {
    if (!popover_ || !inView) return;
    popover_->presentPopoverFromRect(rect, inView, UIPopoverArrowDirectionRight, true);
    if (picker_) {
        picker_->reloadAllComponents();
        // The rows are reloaded and the start row chosen after presenting, and the picker and
        // popover delegates are set to the panel again each time.
        picker_->selectRow(startIndex, 0, true);
        picker_->delegate = dvcMgmtController_.get();
        picker_->dataSource = dvcMgmtController_.get();
    }
    popover_->delegate = dvcMgmtController_.get();
}

void LiveViewControllerHD::pickerHide() {
    if (popover_) popover_->dismissPopoverAnimated(true);
}

void LiveViewControllerHD::confirmPickView() {
    if (!popover_) return;
    popover_->dismissPopoverAnimated(false);
    // Cancel only dismisses; OK also calls the delegate's did-dismiss directly, so only OK hands
    // the picked mode to the panel.
    if (popover_->delegate) popover_->delegate->popoverControllerDidDismissPopover(popover_.get());
}

// ---------------------------------------------------------------- adding a device

void LiveViewControllerHD::popUpCameraForScanningTDCode(void*) {
    auto reader = UIDeviceAddViewController::makeReader(std::static_pointer_cast<ZBarReaderDelegate>(self()));
    // Held weakly: once presented, the presenting chain keeps the reader.
    reader_ = reader;
    presentViewController(reader, true);
}

void LiveViewControllerHD::imagePickerController(ZBarReader&, const ZBarReaderInfo& info) {
    const std::optional<std::string> scanned = UIDeviceAddViewController::firstScannedText(info);
    if (!scanned) return;  // nothing read: keep scanning
    // A strong reference keeps this controller alive through the dismissal and the hand-off below.
    auto keep = self();
    // Dismisses only when the reader is what is presented, so some other presented screen stays.
    if (auto reader = reader_.lock(); reader && presentedViewController() == reader.get())
        dismissViewControllerAnimated(false);
    // The scanned text is judged as the phone's chooser judges it; a device's
    // text goes to the panel as the UID of a new device.
    std::weak_ptr<DeviceMgmtControllerHD> panel = dvcMgmtController_;
    // The panel is held weakly; a UID arriving after it is gone is dropped.
    UIDeviceAddViewController::handScannedText(*scanned, this, [panel](const std::string& uid) {
        if (auto p = panel.lock()) p->addDeviceItemFromTwoDimensionalCode(uid);
    });
}

void LiveViewControllerHD::imagePickerControllerDidCancel(ZBarReader&) {
    auto keep = self();
    if (auto reader = reader_.lock(); reader && presentedViewController() == reader.get())
        dismissViewControllerAnimated(false);
}

void LiveViewControllerHD::popUpDeviceSearchingView(void*) {
    // Made once and reused for later searches.
    if (!dsvc_) {
        dsvc_ = std::make_shared<DeviceSearchingViewController>();
        dsvc_->delegate = std::static_pointer_cast<DeviceSearchingViewControllerDelegate>(self());
    }
    // Not adding: the screen starts a new search once shown.
    dsvc_->isAdding = false;
    presentViewController(dsvc_, true);
}

void LiveViewControllerHD::addDeviceItemFromLanSearch(const std::string& uid) {
    // A UID found on the LAN is added the same way as a scanned one.
    dvcMgmtController_->addDeviceItemFromTwoDimensionalCode(uid);
}

void LiveViewControllerHD::addMultiDevicesFromMulticaseSearching() { dvcMgmtController_->reloadDeviceTable(true); }

void LiveViewControllerHD::alertViewClickedButtonAtIndex(UIAlertView* alert, int buttonIndex) {
    // The QR alerts have this screen as delegate too; their "Ok" is not an
    // answer to the reminder.
    if (!alert || alert != adReminder_.data() || buttonIndex != 1) return;
    QvApplicationPreference::sharedInstance().setShowAdReminder(false);
}

void LiveViewControllerHD::dismissAdReminder() {
    if (adReminder_) adReminder_->dismissWithClickedButtonIndex(0, true);
}

void LiveViewControllerHD::showAdBannerView(const std::shared_ptr<RunLoopTimer>& timer) {
    // The timer is invalidated so it fires once; the ad shows again by clearing the hide flag.
    if (timer) timer->invalidate();
    QvApplicationPreference::sharedInstance().setHideAd(false);
}

// ---------------------------------------------------------------- the tiles' callbacks

void LiveViewControllerHD::ChannelViewControllerHDDidReceiveChannelNumber(ChannelViewControllerHD* tile, int count) {
    if (tile) dvcMgmtController_->reloadDeviceChannels(tile->deviceId(), count);
}

void LiveViewControllerHD::ChannelViewControllerHDSessionFailedForDevice(ChannelViewControllerHD*, int, int) {
    dvcMgmtController_->reloadDeviceTable(false);
}

void LiveViewControllerHD::ChannelViewControllerHDSessionClosedForDeviceNormal(ChannelViewControllerHD*, int, int) {
    // Counts down from the number stopAllCtrl stopped: with three stopped, the panel reloads on
    // the third close; with the count already at 0 or below, every close reloads it.
    if (--numOfDvcToStop_ <= 0) dvcMgmtController_->reloadDeviceTable(false);
}

void LiveViewControllerHD::ChannelViewControllerHDDeleteDeviceWithId(int deviceId) {
    chanMgmtController_->stopLiveForDevice(deviceId);
}

void LiveViewControllerHD::channelViewControllerHDDidFailedTalk(ChannelViewControllerHD* tile, bool failed) {
    // Only a refused talk is handled, on the main queue, through weak references to this screen
    // and the tile.
    if (!failed) return;
    std::weak_ptr<LiveViewControllerHD> weak = self();
    std::weak_ptr<UIViewController> weakTile;
    if (tile) weakTile = tile->weak_from_this();
    DispatchQueue::main()->async([weak, weakTile] {
        auto s = weak.lock();
        if (!s) return;
        if (s->talkBtn) s->talkBtn->setSelected(false);
        // Listening that came with the refused talk goes with it.
        auto t = weakTile.lock();
        // Listening is stopped only when the refused talk started it; listening turned on by the
        // button stays.
        if (!t || s->listeningFromTalk_.lock() != t) return;
        s->listeningFromTalk_.reset();
        auto* refused = dynamic_cast<ChannelViewControllerHD*>(t.get());
        if (!refused || !refused->isStartAudio()) return;
        refused->stopAudio();
        // The voice button is cleared only when the refused tile is the selected one.
        if (s->voiceBtn && refused == s->selectedTile()) s->voiceBtn->setSelected(false);
    });
}

// A stop on any tile clears all three buttons, selected tile or not.
void LiveViewControllerHD::channelViewControllerHDStop(ChannelViewControllerHD*) { unselectTalkListenRecord(); }

void LiveViewControllerHD::channelViewControllerHDDidStopRecord(ChannelViewControllerHD*, bool) {
    std::weak_ptr<LiveViewControllerHD> weak = self();
    DispatchQueue::main()->async([weak] {
        // The button is cleared on the main queue, and only while this screen still exists.
        if (auto s = weak.lock(); s && s->recordBtn) s->recordBtn->setSelected(false);
    });
}

void LiveViewControllerHD::channelViewControllerHDRecordingChanged(ChannelViewControllerHD* tile) {
    // The record button follows the selected tile's recording as it is.
    if (recordBtn && tile && tile == selectedTile()) recordBtn->setSelected(tile->state() == PaneActivityRecording);
}

void LiveViewControllerHD::channelViewControllerHDShouldReloadButton(ChannelViewControllerHD*) {
    std::weak_ptr<LiveViewControllerHD> weak = self();
    DispatchQueue::main()->async([weak] {
        // The reload runs on the main queue.
        if (auto s = weak.lock()) s->dvcMgmtController_->reloadDeviceTable(false);
    });
}

// ---------------------------------------------------------------- the grid's callbacks

void LiveViewControllerHD::channelMgmtControllerTouchesBegin(ChannelMgmtControllerHD*, const UITouchSet&) {
    if (recordBtn) recordBtn->setSelected(false);
    // A touch on the grid clears the record button and brings the open button back.
    panelSlide_.showOpenButton();
}

void LiveViewControllerHD::channelMgmtControllerTouchesEnd(ChannelMgmtControllerHD* grid, ChannelViewControllerHD* tile,
                                                           const UITouchSet&) {
    if (!tile || !grid) return;
    // The panel's sections follow the device list: look the tile's device up.
    // A tile of no device says nothing about the panel: it stays as it is.
    const auto devices = QvDeviceManager::sharedInstance().devices();
    for (size_t s = 0; s < devices.size(); ++s)
        if (devices[s] && devices[s]->deviceId == tile->deviceId()) {
            dvcMgmtController_->closeAllSesionHeadView();
            dvcMgmtController_->openSesionHeadView(static_cast<int>(s), tile->channel());
            break;
        }
    // The buttons take the touched tile's talk, listen and record states.
    if (recordBtn) recordBtn->setSelected(tile->state() == PaneActivityRecording);
    if (voiceBtn) voiceBtn->setSelected(tile->isStartAudio());
    if (talkBtn) talkBtn->setSelected(tile->isStartTalk());
    grid->setLayoutMode(grid->layoutMode());
}

// ---------------------------------------------------------------- side panel

bool LiveViewControllerHD::isPanelOpen() const { return panelSlide_.isPanelOpen(); }

void LiveViewControllerHD::closePanel() { panelSlide_.closePanel(); }

void LiveViewControllerHD::openPanel() { panelSlide_.openPanel(); }

void LiveViewControllerHD::slideOpenBtnToHidden() { panelSlide_.slideOpenBtnToHidden(); }

// ---------------------------------------------------------------- controls

ChannelViewControllerHD* LiveViewControllerHD::selectedTile() const {
    // May be null; every caller checks.
    return chanMgmtController_->ChannelViewControllerHDAtIndex(chanMgmtController_->selectedChannelViewIndex());
}

void LiveViewControllerHD::unselectTalkListenRecord() {
    for (UIButton* b : {talkBtn.data(), voiceBtn.data(), recordBtn.data()})
        if (b) b->setSelected(false);
}

void LiveViewControllerHD::ptz(int code) {
    // Code 0 is the stop sent by stopCtrl and stopPtz.
    if (ChannelViewControllerHD* t = selectedTile()) t->ptzControl(code);
}

void LiveViewControllerHD::holdPtzControl(void (ControlStripHDDelegate::*action)()) {
    // A timer already running is cancelled, so only one held move renews at a time.
    if (ptzHoldTimer_) ptzHoldTimer_->invalidate();
    (static_cast<ControlStripHDDelegate*>(this)->*action)();
    std::weak_ptr<LiveViewControllerHD> weak = self();
    // The move runs at once and then every kPtzRenewInterval seconds until stopCtrl invalidates
    // the timer.
    ptzHoldTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kPtzRenewInterval), true,
                                            [weak, action](RunLoopTimer&) {
                                                if (auto s = weak.lock()) (static_cast<ControlStripHDDelegate*>(s.get())->*action)();
                                            });
}

void LiveViewControllerHD::stopCtrl() {
    if (ptzHoldTimer_) {
        ptzHoldTimer_->invalidate();
        ptzHoldTimer_.reset();
    }
    // Sent after the timer is gone, so no renewal follows the stop.
    ptz(0);
}

void LiveViewControllerHD::stopPtz(const std::shared_ptr<ChannelViewControllerHD>& tile) {
    if (!tile) return;
    std::weak_ptr<ChannelViewControllerHD> weak = tile;
    // The serial queue runs the stops one after another, each after a 1 ms pause; a tile released
    // by then is skipped.
    stopQueue_->async([weak] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The tile's view work belongs on the main thread.
        DispatchQueue::main()->async([weak] {
            if (auto t = weak.lock()) t->ptzControl(0);
        });
    });
}

void LiveViewControllerHD::playCtrl() {
    ChannelViewControllerHD* t = selectedTile();
    if (!t) return;
    // A busy tile is stopped and its view forgotten; an idle one restarts its own device and
    // channel.
    if (t->isBusy()) {
        const ConnectionRecord shown{t->deviceId(), t->channel()};
        t->stopLive();
        forgetStopped({shown});
        return;
    }
    t->setDelegate(std::static_pointer_cast<ChannelViewControllerHDDelegate>(self()));
    t->startLive(QvDeviceManager::sharedInstance().deviceWithId(t->deviceId()), t->channel());
}

void LiveViewControllerHD::voiceCtrl() {
    ChannelViewControllerHD* t = selectedTile();
    if (!t || !t->isBusy()) return;
    bool on = false;
    // Listening toggles; starting it first stops any other listening tile, so only one tile
    // listens.
    if (t->isStartAudio()) {
        t->stopAudio();
    } else {
        if (ChannelViewControllerHD* other = chanMgmtController_->findAudioPlayingViewControllerHD()) {
            other->stopAudio();
            isClickAudio_ = false;
            if (voiceBtn) voiceBtn->setSelected(false);
        }
        // If listening fails to start, the flag and buttons stay as they are.
        if (!t->startAudio()) return;
        on = true;
    }
    // isClickAudio_ marks listening the button turned on, which talkCtrl leaves running when the
    // talk ends.
    isClickAudio_ = on;
    // Listening is now the button's, whatever a talk did before.
    listeningFromTalk_.reset();
    if (voiceBtn) voiceBtn->setSelected(on);
}

void LiveViewControllerHD::talkCtrl() {
    ChannelViewControllerHD* t = selectedTile();
    if (!t || !t->isBusy()) return;
    if (t->isStartTalk()) {
        t->stopTalk();
        if (talkBtn) talkBtn->setSelected(false);
        // Ending a talk also ends listening unless the voice button started it.
        if (t->isStartAudio() && !isClickAudio_) {
            t->stopAudio();
            if (voiceBtn) voiceBtn->setSelected(false);
        }
        return;
    }
    // Only one tile talks: another talker's talk and listening are stopped.
    ChannelViewControllerHD* other = chanMgmtController_->findTalkingViewControllerHD();
    if (other) {
        other->stopTalk();
        if (talkBtn) talkBtn->setSelected(false);
    }
    t->startTalk();
    // The talk button is selected only if the tile is still busy after the start.
    if (t->isBusy() && talkBtn) talkBtn->setSelected(true);
    if (other) {
        other->stopAudio();
        if (voiceBtn) voiceBtn->setSelected(false);
    }
    const bool wasListening = t->isStartAudio();
    if (t->startAudio()) {
        // Recorded only when this talk started the listening, so a refused talk undoes just that.
        if (!wasListening) listeningFromTalk_ = t->weak_from_this();
        if (voiceBtn) voiceBtn->setSelected(true);
    }
}

void LiveViewControllerHD::recordCtrl() {
    ChannelViewControllerHD* t = selectedTile();
    if (!t) return;
    // Recording toggles; only a live tile starts it, any other state is ignored.
    if (t->state() == PaneActivityRecording) {
        t->stopRecord();
        if (recordBtn) recordBtn->setSelected(false);
    } else if (t->state() == PaneActivityLive) {
        // The button is selected once the tile records (its delegate hears).
        t->startRecord();
    }
}

void LiveViewControllerHD::snapshotCtrl() {
    if (ChannelViewControllerHD* t = selectedTile()) t->snapshot();
}

void LiveViewControllerHD::stopAllCtrl() {
    std::vector<ConnectionRecord> shown;
    // Busy tiles are collected before stopAllLive, while they still show their device and channel.
    for (int i = 0; i < chanMgmtController_->numberOfChannelViewControllerHDs(); ++i)
        if (ChannelViewControllerHD* t = chanMgmtController_->ChannelViewControllerHDAtIndex(i); t && t->isBusy())
            shown.push_back(ConnectionRecord{t->deviceId(), t->channel()});
    // stopAllLive's count starts the countdown in
    // ChannelViewControllerHDSessionClosedForDeviceNormal.
    numOfDvcToStop_ = chanMgmtController_->stopAllLive();
    forgetStopped(shown);
    dvcMgmtController_->reloadDeviceTable(false);
}

void LiveViewControllerHD::forgetStopped(const std::vector<ConnectionRecord>& stopped) {
    // What the user stopped is not resumed, after a restart either: stored
    // at once, as a start is.
    auto& prefs = QvApplicationPreference::sharedInstance();
    bool changed = false;
    // forget comes first in the ||, so it runs for every record even once changed is true.
    for (const ConnectionRecord& r : stopped) changed = prefs.liveViews().forget(r.deviceId, r.channel) || changed;
    // Nothing is saved when no record changed.
    if (!changed) return;
    Error error;
    const bool saved = prefs.saveApplicationPreference(&error);
    SaveFailureAlert::noteQuietSave(saved, SaveFailureAlert::Change::LiveView, error);
}

void LiveViewControllerHD::showLayoutInUse(int mode) {
    if (scrollView_) scrollView_->showLayoutInUse(mode);
}

void LiveViewControllerHD::layoutTo(int mode) {
    // The strip shows the mode even when it is already in use; only a real change animates.
    showLayoutInUse(mode);
    if (chanMgmtController_->layoutMode() == mode) return;
    std::weak_ptr<LiveViewControllerHD> weak = self();
    UIViewAnimation::animateWithDuration(
        kLayoutAnimation,
        [weak, mode] {
            // The grid takes the new mode inside the animation; the completion reopens rendering
            // and, with auto play on, resumes the newly shown tiles.
            if (auto s = weak.lock()) s->chanMgmtController_->setLayoutMode(mode);
        },
        [weak](bool) {
            auto s = weak.lock();
            if (!s) return;
            s->chanMgmtController_->openRenderSwitch();
            // With auto play on, a wider layout brings back the views its
            // newly shown tiles remember.
            if (QvApplicationPreference::sharedInstance().autoPlay()) {
                s->resumeShownTiles();
                s->dvcMgmtController_->reloadDeviceTable(false);
            }
        });
}

}  // namespace lumora

/*
 * Runs the tablet device panel, a controller that acts as data source and delegate of its three
 * tables: the device list with channel rows under blinking section headers, the editable form and
 * the read-only view of one device. A status value picks which table is in the panel, what the
 * toolbar holds and how each table answers; the bar buttons move it between listing, list editing,
 * adding, viewing and editing. deviceSectionHeadInfo_ holds one open flag per device section, so
 * every add, delete and rebuild of the device list must keep it in step. Form fields live in
 * deviceAttributes_ until commitEditDvc checks them, stores the device and saves the list, undoing
 * its change when the save fails. Timers and deferred work reach the controller only through weak
 * pointers.
 */
#include "ui/tablet/DeviceMgmtControllerHD.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "platform/runloop/Seconds.h"
#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "app/core/QvUtility.h"
#include "base/utilities/QRCodeText.h"
#include "platform/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Localization.h"
#include "ui/common/DeviceForm.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/tablet/DeviceEditorCellsHD.h"
#include "ui/tablet/DeviceListCellsHD.h"
#include "ui/tablet/DevicePanelBarHD.h"
#include "ui/tablet/SectionHeaderViewHD.h"

namespace lumora {

namespace {

// Topic values index this array (topicKey, and dvcSettingTopics_ built from it in the
// constructor), so its order must stay the enum's.
constexpr const char* kTopicKeys[] = {"Name", "UID", "Address", "Port", "User", "Password", "Alarm", "ChannelNum"};
// The picker's row is the index into this array, and popoverControllerDidDismissPopover reads that
// row back as addDeviceType_: row 0 is the scan, 1 the manual form, 2 the local search.
constexpr const char* kAddChoiceKeys[] = {"TWOD_ADD", "MANNUAL_ADD", "LocalSearch_ADD"};

// The cast to unsigned char keeps std::isspace defined for bytes above 127 in UTF-8 text.
bool hasBlank(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

const char* DeviceMgmtControllerHD::topicKey(Topic t) { return kTopicKeys[t]; }

// The editor cells get a reference to this controller, and the controller owns them for its whole
// life.
DeviceMgmtControllerHD::DeviceMgmtControllerHD() : cells_(std::make_unique<DeviceEditorCellsHD>(*this)) {
    // Builds one named bar button whose tap calls the given member function on this controller, so
    // each button line below only names its action.
    auto barButton = [this](const char* name, const char* image, const char* titleKey, CGSize size,
                            void (DeviceMgmtControllerHD::*action)()) {
        return WeakView<UIButton>(
            DevicePanelBarHD::makeButton(name, image, titleKey, size, [this, action] { (this->*action)(); }));
    };
    using P = DeviceMgmtControllerHD;
    homeBtn_ = barButton("homeBtn", "home", nullptr, CGSize{41, 41}, &P::homeItemClicked);
    editListBtn_ = barButton("editListBtn", "edit", nullptr, CGSize{41, 41}, &P::editListItemClicked);
    addDeviceBtn_ = barButton("addDeviceBtn", "dvcadd", nullptr, CGSize{41, 41}, &P::addDeviceItemClicked);
    doneListEditBtn_ = barButton("doneListEditBtn", "none", "Save", CGSize{60, 32}, &P::doneListEditItemClicked);
    cancelListEditBtn_ =
        barButton("cancelListEditBtn", "none", "Cancel_Button", CGSize{60, 32}, &P::cancelListEditItemClicked);
    editDeviceBtn_ = barButton("editDeviceBtn", "none", "Edit_Button", CGSize{60, 32}, &P::editDeviceItemClicked);
    doneDeviceEditBtn_ = barButton("doneDeviceEditBtn", "none", "Save", CGSize{60, 32}, &P::doneDeviceEditItemClicked);
    cancelDeviceEditBtn_ =
        barButton("cancelDeviceEditBtn", "none", "Cancel_Button", CGSize{60, 32}, &P::cancelDeviceEditItemClicked);
    returnToDeviceListBtn_ =
        barButton("returnToDeviceListBtn", "none", "Cancel_Button", CGSize{60, 32}, &P::returnToDeviceListClicked);
    segmentedControl_ = DevicePanelBarHD::makeModeSegment([this] { segmentChanged(); });

    // Each table answers to this controller as both data source and delegate; the methods below
    // tell them apart by comparing the table pointer.
    auto table = [this](const char* name, UITableViewStyle style) {
        auto* t = new UITableView(CGRectZero, style);
        t->dataSource = this;
        t->setDelegate(this);
        setViewName(t, name);
        return WeakView<UITableView>(t);
    };
    deviceTable_ = table("deviceTable", UITableViewStyle::Plain);
    deviceEditableView_ = table("deviceEditableView", UITableViewStyle::Grouped);
    deviceUneditableView_ = table("deviceUneditableView", UITableViewStyle::Grouped);

    // Attributes are keyed by these localized topic strings, so attribute() and setAttribute must
    // look them up the same way.
    for (const char* key : kTopicKeys) dvcSettingTopics_.push_back(Localization::string(key));
    for (const char* key : kAddChoiceKeys) addDeviceFormat_.push_back(Localization::string(key));
    // Only reserves room; viewDidLoad adds the actual entries, one per device.
    deviceSectionHeadInfo_.reserve(QvDeviceManager::sharedInstance().countOfDevices());
}

DeviceMgmtControllerHD::~DeviceMgmtControllerHD() {
    // Stopping both timers first keeps their callbacks from running once the controller is gone.
    for (auto* t : {&shanTimer_, &closeShanTimer_})
        if (*t) (*t)->invalidate();
    // The table still in the live screen's tree outlives the panel.
    for (UITableView* t : {deviceTable_.data(), deviceEditableView_.data(), deviceUneditableView_.data()})
        if (t) {
            // Clearing both links keeps a table that stays on screen from calling back into this
            // freed controller.
            t->dataSource = nullptr;
            t->setDelegate(nullptr);
        }
    // Views out of the panel's tree (bar buttons off the toolbar, hidden
    // tables) are the panel's own.
    for (UIView* v : {static_cast<UIView*>(homeBtn_.data()), static_cast<UIView*>(editListBtn_.data()),
                      static_cast<UIView*>(addDeviceBtn_.data()), static_cast<UIView*>(doneListEditBtn_.data()),
                      static_cast<UIView*>(cancelListEditBtn_.data()), static_cast<UIView*>(editDeviceBtn_.data()),
                      static_cast<UIView*>(doneDeviceEditBtn_.data()), static_cast<UIView*>(cancelDeviceEditBtn_.data()),
                      static_cast<UIView*>(returnToDeviceListBtn_.data()), static_cast<UIView*>(segmentedControl_.data()),
                      static_cast<UIView*>(deviceTable_.data()), static_cast<UIView*>(deviceEditableView_.data()),
                      static_cast<UIView*>(deviceUneditableView_.data())})
        if (v && !v->superview()) delete v;
}

// Needs the controller to be held by a shared_ptr already; the weak pointers taken from it keep
// timers and queued blocks from keeping the panel alive.
std::shared_ptr<DeviceMgmtControllerHD> DeviceMgmtControllerHD::self() {
    return std::static_pointer_cast<DeviceMgmtControllerHD>(shared_from_this());
}

void DeviceMgmtControllerHD::loadView() {
    auto* v = new UIView(CGRect{{0, 0}, {244, 514}});
    v->setBackgroundColor(UIColor::clearColor());
    setViewName(v, "devicePanel");
    // The toolbar stays a subview for the panel's whole life; drawElement only resizes it and
    // changes its items.
    auto* bar = new UIToolbar(CGRect{{0, 0}, {244, kToolbarHeight}});
    bar->setBarStyle(UIBarStyle::BlackTranslucent);
    bar->setBackgroundColor(UIColor::clearColor());
    setViewName(bar, "panelToolBar");
    v->addSubview(bar);
    toolBar_ = bar;
    setView(v);
}

// Lays the panel out from its current bounds, so it can run again after any resize.
void DeviceMgmtControllerHD::drawElement() {
    UIView* v = view();
    const CGFloat W = v->bounds().size.width, H = v->bounds().size.height;
    if (toolBar_) {
        toolBar_->setFrame(CGRect{{0, 0}, {W, kToolbarHeight}});
        if (curStatus_ == kList) showListToolbar(false);
    }
    for (UITableView* t : {deviceTable_.data(), deviceEditableView_.data(), deviceUneditableView_.data()}) {
        if (!t) continue;
        // Every table fills the panel below the toolbar, with a 5-point gap at the bottom.
        t->setFrame(CGRect{{0, kToolbarHeight}, {W, H - kToolbarHeight - 5}});
        t->setBackgroundColor(UIColor::clearColor());
        t->separatorColor = UIColor::clearColor();
    }
    // The states up to kListEditing belong to the list, so only those put the device table back
    // into the panel and reload it.
    if (deviceTable_ && !deviceTable_->superview() && curStatus_ <= kListEditing) v->addSubview(deviceTable_);
    if (deviceTable_ && curStatus_ <= kListEditing) deviceTable_->reloadData();
}

void DeviceMgmtControllerHD::viewDidLoad() {
    // loaded_ makes a second call do nothing, so the poll, observer and blink are set up once.
    if (loaded_) return;
    loaded_ = true;
    // Adds one closed header entry per device on top of what is already there.
    deviceSectionHeadInfo_.resize(deviceSectionHeadInfo_.size() + QvDeviceManager::sharedInstance().countOfDevices());
    poll_.preconnectAndOpenRelays();
    std::weak_ptr<DeviceMgmtControllerHD> weak = self();
    // A device's header shows its online state as soon as it changes (while
    // the headers blink, only a device a view shows does).
    poll_.observeOnlineState([weak](int32_t) {
        if (auto s = weak.lock()) s->reloadDeviceTable(false);
    });
    // The first full poll waits kFirstPollDelay; beginsearch then lets poll_ repeat it every
    // kPollInterval.
    RunLoop::main().performAfterDelay(secondsDuration(kFirstPollDelay), [weak] {
        if (auto s = weak.lock()) s->beginsearch();
    });
    startShan_ = false;
    startaaa();
}

void DeviceMgmtControllerHD::viewDidAppear(bool) { searchAllDeviceState(); }

// ---------------------------------------------------------------- polling and blink

void DeviceMgmtControllerHD::beginsearch() {
    // The poll reports to this controller through AllSearchdidEnd.
    poll_.beginsearch(std::static_pointer_cast<AllSearchDelegate>(self()), kPollInterval);
}

void DeviceMgmtControllerHD::searchAllDeviceState() {
    poll_.searchAllDeviceState(std::static_pointer_cast<AllSearchDelegate>(self()));
}

// The poll may finish off the main thread, so the table reload is queued onto the main queue.
void DeviceMgmtControllerHD::AllSearchdidEnd() {
    std::weak_ptr<DeviceMgmtControllerHD> weak = self();
    DispatchQueue::main()->async([weak] {
        if (auto s = weak.lock()) s->reloadDeviceTable(false);
    });
}

void DeviceMgmtControllerHD::startaaa() {
    // Loaded behind the home screen for its poll, the panel blinks from
    // when the live screen first shows it, where it is seen.
    if (startShan_ || !view()->window()) return;
    startShan_ = true;
    // The blink runs once per controller; after that a start only refreshes the headers.
    if (blinkedOnce_) {
        reloadDeviceTable(false);
        return;
    }
    closeShan_ = false;
    std::weak_ptr<DeviceMgmtControllerHD> weak = self();
    DispatchQueue::main()->async([weak] {
        auto s = weak.lock();
        if (!s) return;
        // Stopping any timers left from before keeps two blink cycles from running at once.
        for (auto* t : {&s->shanTimer_, &s->closeShanTimer_})
            if (*t) (*t)->invalidate();
        // The repeating timer flips the titles every kBlinkInterval; the one-shot timer ends the
        // blink after kBlinkPeriod.
        s->shanTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kBlinkInterval), true, [weak](RunLoopTimer&) {
            if (auto t = weak.lock()) t->shanyishan();
        });
        s->closeShanTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kBlinkPeriod), false, [weak](RunLoopTimer&) {
            if (auto t = weak.lock()) t->closeshan();
        });
    });
}

void DeviceMgmtControllerHD::shanyishan() {
    const auto devices = QvDeviceManager::sharedInstance().devices();
    const int sections = deviceTable_ ? numberOfSectionsInTableView(deviceTable_) : 0;
    // Only devices that have a section in the device table have their blink flag flipped.
    for (int i = 0; i < sections && i < static_cast<int>(devices.size()); ++i)
        if (const auto& d = devices[static_cast<size_t>(i)]) d->isShan = !d->isShan.load();
    // Only the list shows the titles: the editing states keep their rows
    // (a delete being confirmed) while the blink goes on.
    reloadDeviceTable(false);
}

void DeviceMgmtControllerHD::closeshan() {
    // Once closeShan_ is set, every header shows the real online state instead of the blink flag.
    if (shanTimer_) shanTimer_->invalidate();
    shanTimer_.reset();
    closeShanTimer_.reset();
    closeShan_ = true;
    blinkedOnce_ = true;
    reloadDeviceTable(false);
}

// ---------------------------------------------------------------- the list

void DeviceMgmtControllerHD::reloadDeviceTable(bool rebuild) {
    // The list's headers only exist in kList, so the other states leave the table alone.
    if (curStatus_ != kList) return;
    // A rebuild closes every section and sizes the flags to the current device count.
    if (rebuild) deviceSectionHeadInfo_.assign(QvDeviceManager::sharedInstance().countOfDevices(), {});
    if (deviceTable_) deviceTable_->reloadData();
}

void DeviceMgmtControllerHD::reloadDeviceChannels(int deviceId, int count) {
    for (const auto& d : QvDeviceManager::sharedInstance().devices())
        if (d && d->deviceId == deviceId) {
            // A count that is already known is kept; the reported count only fills in a count of
            // 0.
            if (d->channelNum.load() == 0) d->channelNum = count;
            break;
        }
    reloadDeviceTable(false);
}

bool DeviceMgmtControllerHD::isSectionOpen(int section) const {
    // Out-of-range sections count as closed, so callers need no bounds check of their own.
    return section >= 0 && section < sectionCount() && deviceSectionHeadInfo_[static_cast<size_t>(section)].opened;
}

void DeviceMgmtControllerHD::openSesionHeadView(int section, int row) {
    // Opening an open or unknown section does nothing, and then there is no reload or scroll
    // either.
    if (section < 0 || section > sectionCount() - 1 || isSectionOpen(section)) return;
    deviceSectionHeadInfo_[static_cast<size_t>(section)].opened = true;
    if (!deviceTable_) return;
    deviceTable_->reloadData();
    // The device's header comes to the top, and the row under it into sight:
    // the header leaves the top only when the row lies further down than the
    // table is high.
    const CGRect sectionRect = deviceTable_->rectForSection(section);
    const CGRect r = deviceTable_->rectForRowAtIndexPath(NSIndexPath{section, row});
    const CGFloat visible = deviceTable_->bounds().size.height;
    CGFloat y = sectionRect.origin.y;
    // Example: header at y 200, row bottom 900, table 400 high: 900 > 600, so y becomes 500, which
    // puts the row's bottom at the table's bottom; the clamp then keeps y within 0 and
    // contentHeight − 400.
    if (CGRectGetMaxY(r) > y + visible) y = CGRectGetMaxY(r) - visible;
    const CGFloat end = std::max<CGFloat>(0, deviceTable_->contentSize().height - visible);
    deviceTable_->setContentOffset(CGPoint{0, std::clamp<CGFloat>(y, 0, end)}, true);
}

void DeviceMgmtControllerHD::closeSesionHeadView(int section) {
    if (!isSectionOpen(section)) return;
    deviceSectionHeadInfo_[static_cast<size_t>(section)].opened = false;
    if (deviceTable_) deviceTable_->reloadData();
}

void DeviceMgmtControllerHD::closeAllSesionHeadView() {
    // Uses the table's own section count, so it only closes sections the table shows.
    const int n = deviceTable_ ? deviceTable_->numberOfSections() : 0;
    for (int s = 0; s < n; ++s) closeSesionHeadView(s);
}

void DeviceMgmtControllerHD::homeItemClicked() {
    if (delegate_) delegate_->returnToHomePage(this);
}

UITableViewCell* DeviceMgmtControllerHD::listCell(int section, int row) {
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(section));
    // A row counts as playing when the delegate reports that channel of the device busy; with no
    // device or no delegate it is not playing.
    const bool playing = d && delegate_ && delegate_->queryDeviceChannelBusyStatus(this, d->deviceId, row);
    // Rows span the panel's width; the height falls back to 44 while the table is missing.
    const CGSize size{view()->bounds().size.width, deviceTable_ ? deviceTable_->rowHeight : 44};
    return DeviceListCellsHD::channelRow(d.get(), section, row, size, playing,
                                         [this](UIButton* b) { dvcChnlClicked(b); });
}

// In list editing each row is one device, so the row is the device index.
UITableViewCell* DeviceMgmtControllerHD::listEditingCell(int row) {
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(row));
    return DeviceListCellsHD::editingRow(d.get(), row);
}

void DeviceMgmtControllerHD::dvcChnlClicked(UIButton* sender) {
    if (curStatus_ != kList || !sender) return;
    // The icon is found from the row's button; a button without one is ignored.
    UIButton* icon = DeviceListCellsHD::signalOf(sender);
    if (!icon) return;
    icon->setSelected(!icon->isSelected());
    // The tag is section * 100 + row, so tag 203 is channel 3 of device 2; the icon's new selected
    // state tells the delegate whether to show the channel or stop it.
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(sender->tag() / 100));
    if (d && delegate_)
        delegate_->ChannelViewControllerHDClickChannel(this, sender->tag() % 100, d->deviceId, icon->isSelected());
}

// ---------------------------------------------------------------- tables

int DeviceMgmtControllerHD::numberOfSectionsInTableView(UITableView* table) {
    if (table == deviceTable_) {
        // List editing shows every device as a row of one section; otherwise each device is a
        // section.
        if (curStatus_ == kListEditing) return 1;
        return static_cast<int>(QvDeviceManager::sharedInstance().countOfDevices());
    }
    // Section 0 holds the attributes and section 1 the channel count choice.
    if (table == deviceEditableView_) return 2;
    return 1;
}

std::vector<DeviceMgmtControllerHD::Topic> DeviceMgmtControllerHD::editableTopics() const {
    // Mode 1 reaches a device by address and port; mode 0 by UID.
    std::vector<Topic> topics = mode_ == 1 ? std::vector<Topic>{kName, kAddress, kPort, kUser, kPassword}
                                           : std::vector<Topic>{kName, kUID, kUser, kPassword};
    // Editing a stored UID device also offers its alarm push switch.
    if (curStatus_ == kEditUid && mode_ == 0) topics.push_back(kAlarm);
    return topics;
}

std::vector<DeviceMgmtControllerHD::Topic> DeviceMgmtControllerHD::viewTopics() const {
    if (curStatus_ == kViewIp) return {kName, kAddress, kPort, kUser, kPassword, kChannelNum};
    return {kName, kUID, kUser, kPassword, kChannelNum};
}

int DeviceMgmtControllerHD::numberOfRowsInSection(UITableView* table, int section) {
    QvDeviceManager& devices = QvDeviceManager::sharedInstance();
    if (table == deviceTable_) {
        if (curStatus_ == kListEditing) return static_cast<int>(devices.countOfDevices());
        // A closed section, or one past the device list, has no rows.
        if (section >= static_cast<int>(devices.countOfDevices()) || !isSectionOpen(section)) return 0;
        auto d = devices.objectInDevicesAtIndex(static_cast<uint32_t>(section));
        const int n = d ? d->channelNum.load() : 0;
        // An unknown or zero channel count still shows one row for the device.
        return n <= 0 ? 1 : n;
    }
    if (table == deviceEditableView_) return section == 0 ? static_cast<int>(editableTopics().size()) : 1;
    return static_cast<int>(viewTopics().size());
}

std::string DeviceMgmtControllerHD::titleForHeaderInSection(UITableView* table, int section) {
    if (table == deviceEditableView_ && section == 1) return topic(kChannelNum);
    return {};
}

CGFloat DeviceMgmtControllerHD::heightForHeaderInSection(UITableView* table, int section) {
    if (table == deviceTable_) return curStatus_ == kList ? SectionHeaderViewHD::kHeight : 0;
    if (table == deviceEditableView_) {
        // The editable table shows 35-point headers for every section in address editing, but only
        // for the channel section when adding or editing a UID device.
        if (curStatus_ == kEditIp || (section == 1 && (curStatus_ == kAdd || curStatus_ == kEditUid))) return 35;
        return 0;
    }
    return -1;
}

UIView* DeviceMgmtControllerHD::viewForHeaderInSection(UITableView* table, int section) {
    if (table == deviceEditableView_) {
        const std::string title = titleForHeaderInSection(table, section);
        return title.empty() ? nullptr : DeviceEditorCellsHD::heading(table, title);
    }
    if (table != deviceTable_ || curStatus_ != kList) return nullptr;
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(section));
    if (!d) return nullptr;
    // While the titles blink, a device a view shows has its state shown.
    const bool shown = closeShan_ || DeviceStatePoll::showsStateWhileBlinking(*d);
    return DeviceListCellsHD::sectionHeader(*d, section, table->bounds().size.width, isSectionOpen(section),
                                            shown ? d->isOnLine.load() : d->isShan.load(), this);
}

UITableViewCell* DeviceMgmtControllerHD::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    if (table == deviceTable_)
        return curStatus_ == kListEditing ? listEditingCell(path.row) : listCell(path.section, path.row);
    if (table == deviceEditableView_) {
        // The channel choice is the only row of section 1.
        if (path.section == 1) return cells_->channelChoiceCell(table);
        const auto topics = editableTopics();
        if (path.row < 0 || path.row >= static_cast<int>(topics.size())) return nullptr;
        const Topic t = topics[static_cast<size_t>(path.row)];
        // The alarm topic is only listed when editing a UID device, and it gets a switch instead
        // of a text field.
        return t == kAlarm ? cells_->alarmSwitchCell(table) : cells_->attributeCell(table, path.row, t);
    }
    const auto topics = viewTopics();
    if (path.row < 0 || path.row >= static_cast<int>(topics.size())) return nullptr;
    return cells_->viewCell(topics[static_cast<size_t>(path.row)]);
}

void DeviceMgmtControllerHD::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    if (table != deviceTable_ || curStatus_ != kList) return;
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(path.section));
    // Tapping a row selects that channel; unlike the button, this path always asks for it to be
    // shown.
    if (d && delegate_) delegate_->ChannelViewControllerHDClickChannel(this, path.row, d->deviceId, true);
}

std::string DeviceMgmtControllerHD::attribute(Topic t) const {
    // An unset topic reads as an empty string.
    auto it = deviceAttributes_.find(dvcSettingTopics_[t]);
    return it == deviceAttributes_.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------- states

void DeviceMgmtControllerHD::showTable(UITableView* table) {
    UIView* v = view();
    // Only one table is in the panel at a time; the others are removed from it.
    for (UITableView* t : {deviceTable_.data(), deviceEditableView_.data(), deviceUneditableView_.data()})
        if (t && t != table && t->superview()) t->removeFromSuperview();
    if (table && table->superview() != v) v->addSubview(table);
}

void DeviceMgmtControllerHD::setBarItems(const std::vector<UIView*>& views, bool animated) {
    DevicePanelBarHD::setItems(toolBar_, views, animated);
}

void DeviceMgmtControllerHD::showListToolbar(bool animated) {
    // Builds the list's bar: add device, home, and edit list.
    setBarItems({addDeviceBtn_, homeBtn_, editListBtn_}, animated);
}

void DeviceMgmtControllerHD::showViewToolbar() {
    setBarItems({returnToDeviceListBtn_, segmentedControl_, editDeviceBtn_});
    // The view keeps its segment in the bar, hidden.
    if (segmentedControl_) segmentedControl_->setHidden(true);
}

void DeviceMgmtControllerHD::showEditToolbar() { setBarItems({cancelDeviceEditBtn_, doneDeviceEditBtn_}); }

void DeviceMgmtControllerHD::reloadEditorTables() {
    if (deviceEditableView_) deviceEditableView_->reloadData();
    if (deviceUneditableView_) deviceUneditableView_->reloadData();
}

void DeviceMgmtControllerHD::editListItemClicked() {
    // The status is set before the reload so the table asks again and gets one section of device
    // rows.
    curStatus_ = kListEditing;
    if (deviceTable_) deviceTable_->reloadData();
    setBarItems({cancelListEditBtn_}, true);
    if (deviceTable_) deviceTable_->setEditing(true, true);
}

void DeviceMgmtControllerHD::doneListEditItemClicked() {
    curStatus_ = kList;
    if (deviceTable_) {
        deviceTable_->setEditing(false, true);
        deviceTable_->reloadData();
    }
    showListToolbar(true);
}

void DeviceMgmtControllerHD::cancelListEditItemClicked() { doneListEditItemClicked(); }

bool DeviceMgmtControllerHD::canEditRowAtIndexPath(UITableView* table, const NSIndexPath&) {
    return table == deviceTable_ && curStatus_ == kListEditing;
}

void DeviceMgmtControllerHD::commitEditingStyle(UITableView* table, UITableViewCellEditingStyle style,
                                                const NSIndexPath& path) {
    // Only a delete in list editing on the device table goes on to the question.
    if (table != deviceTable_ || curStatus_ != kListEditing || style != UITableViewCellEditingStyle::Delete) return;
    // What stands in the way is said before the question, not after it.
    if (auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(path.row))) {
        // A device with open connections or an armed alarm cannot be deleted, and the alert says
        // so before any question is asked.
        if (d->numberOfConnections() > 0) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
        if (d->alarmOnGuard.load()) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_Alarm"));
    }
    auto* alert = new UIAlertView("", Localization::string("MKSU_Delete"), this, Localization::string("DELETE_BUTTON"),
                                  {Localization::string("CANCEL_BUTTON")});
    // The row rides on the alert's tag to alertViewClickedButtonAtIndex.
    alert->setTag(path.row);
    setViewName(alert, "deleteConfirmation");
    alert->show();
}

void DeviceMgmtControllerHD::alertViewClickedButtonAtIndex(UIAlertView* alert, int buttonIndex) {
    // Index 0 is the delete button, so cancel or a missing alert does nothing.
    if (!alert || buttonIndex != 0) return;
    deleteDeviceAt(alert->tag());
}

void DeviceMgmtControllerHD::deleteDeviceAt(int index) {
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();
    auto d = manager.objectInDevicesAtIndex(static_cast<uint32_t>(index));
    if (!d) return;
    // Checked again because the device may have been connected or armed while the question was
    // open.
    if (d->numberOfConnections() > 0) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
    if (d->alarmOnGuard.load()) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_Alarm"));
    // The device is removed before saving, so the list that is saved no longer holds it.
    manager.removeObjectFromDevicesAtIndex(static_cast<uint32_t>(index));
    Error error;
    if (!manager.saveDeviceList(&error)) {
        // Still stored, so still listed (and still pre-connected).
        manager.restoreDevice(d, static_cast<uint32_t>(index));
        return SaveFailureAlert::show(SaveFailureAlert::Change::Deletion, error);
    }
    // Pre-connection stops only after the list without the device has been saved.
    d->stopPreConnection();
    // The tiles it showed last are not resumed (after a restart either),
    // and the store names the devices after it by their new places: it is
    // saved whether or not a tile of this device was in it.
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    prefs.liveViews().forget(d->deviceId);
    Error failure;
    const bool saved = prefs.saveApplicationPreference(&failure);
    SaveFailureAlert::noteQuietSave(saved, SaveFailureAlert::Change::LiveView, failure);
    // Removing the same index keeps the open flags in line with the device sections after it.
    if (index >= 0 && index < sectionCount()) deviceSectionHeadInfo_.erase(deviceSectionHeadInfo_.begin() + index);
    // The list stays in editing mode.
    if (deviceTable_) deviceTable_->reloadData();
}

void DeviceMgmtControllerHD::addDeviceItemClicked() {
    // -1 marks the add popover as open; addDeviceType_ starts on the first choice, so closing with
    // no change picks the scan.
    editPopoverIdx_ = -1;
    addDeviceType_ = 0;
    CGRect anchor = addDeviceBtn_ ? addDeviceBtn_->frame() : CGRect{};
    anchor.origin.y += 5;
    if (delegate_) delegate_->showPopover(this, toolBar_, anchor, 0);
}

std::string DeviceMgmtControllerHD::titleForRow(UIPickerView*, int row, int) {
    return row >= 0 && row < static_cast<int>(addDeviceFormat_.size()) ? addDeviceFormat_[static_cast<size_t>(row)]
                                                                         : std::string();
}

void DeviceMgmtControllerHD::didSelectRow(UIPickerView*, int row, int) { addDeviceType_ = row; }

bool DeviceMgmtControllerHD::popoverControllerShouldDismissPopover(UIPopoverController*) {
    // Dismissing by touch outside turns -1 into -2, which the dismissal handler reads as nothing
    // chosen.
    if (editPopoverIdx_ == -1) editPopoverIdx_ = -2;
    return true;
}

void DeviceMgmtControllerHD::popoverControllerDidDismissPopover(UIPopoverController*) {
    if (editPopoverIdx_ == -2) return;  // nothing was chosen
    // Any other index comes from a popover over the editor, so its table is only reloaded.
    if (editPopoverIdx_ != -1) {
        if (deviceEditableView_) deviceEditableView_->reloadData();
        return;
    }
    switch (addDeviceType_) {
    case 0:
        mode_ = 0;
        if (delegate_) delegate_->popUpCameraForScanningTDCode(this);
        break;
    case 1: addDeviceItemManually(); break;
    case 2:
        mode_ = 0;
        if (delegate_) delegate_->popUpDeviceSearchingView(this);
        break;
    default: break;
    }
}

// Starts the add form in UID mode with blank fields, alarm off and channel index "1". withSegment
// lets the user switch to the address form, and resetSegment puts the segment back on UID.
void DeviceMgmtControllerHD::openAddState(const std::string& uid, bool withSegment, bool resetSegment) {
    curStatus_ = kAdd;
    mode_ = 0;
    if (segmentedControl_) {
        if (resetSegment) segmentedControl_->setSelectedSegmentIndex(0);
        segmentedControl_->setUserInteractionEnabled(true);
    }
    deviceAttributes_.clear();
    // The attributes are cleared first so nothing from the last device shows in the new form.
    for (Topic t : {kName, kAddress, kPort, kUser, kPassword}) setAttribute(t, "");
    setAttribute(kUID, uid);
    setAttribute(kAlarm, "0");
    // This is an index into the channel choices, turned into a count by
    // DeviceForm::channelNumForIndex on commit.
    setAttribute(kChannelNum, "1");
    if (withSegment) setBarItems({cancelDeviceEditBtn_, segmentedControl_, doneDeviceEditBtn_}, true);
    else setBarItems({cancelDeviceEditBtn_, doneDeviceEditBtn_}, true);
    // Ends any list editing before the list table is taken out of the panel.
    if (deviceTable_) deviceTable_->setEditing(false);
    showTable(deviceEditableView_);
    if (deviceEditableView_) deviceEditableView_->reloadData();
}

void DeviceMgmtControllerHD::addDeviceItemManually() { openAddState("", true, true); }

void DeviceMgmtControllerHD::addDeviceItemFromTwoDimensionalCode(const std::string& text) {
    // Only a device's text is a UID: a web address or a Wi-Fi login (also
    // as the live screen rebuilds it, with blanks) never lands in the UID field.
    if (QRCodeText::classify(text).kind != QRCodeText::Kind::Uid || hasBlank(text)) {
        Log::info("devicepanel", "scanned text is not a device UID; no device added");
        return;
    }
    openAddState(text, false, true);
}

void DeviceMgmtControllerHD::addDeviceItemFromLanSearch(const std::string& uid) {
    if (uid.empty()) return;
    // A UID found by local search keeps whatever segment was selected.
    openAddState(uid, false, false);
}

void DeviceMgmtControllerHD::sectionHeaderViewSectionClicked(SectionHeaderViewHD*, int section) {
    // A header tap opens the read-only view; setDeviceIndex then moves the status to kViewIp
    // through segmentChanged for a device reached by address.
    curStatus_ = kViewUid;
    setDeviceIndex(section);
    if (segmentedControl_) segmentedControl_->setUserInteractionEnabled(true);
    showViewToolbar();
    showTable(deviceUneditableView_);
    if (deviceUneditableView_) {
        deviceUneditableView_->setEditing(false);
        deviceUneditableView_->reloadData();
    }
}

void DeviceMgmtControllerHD::returnToDeviceListClicked() {
    curStatus_ = kList;
    showListToolbar(true);
    showTable(deviceTable_);
    if (deviceTable_) deviceTable_->reloadData();
}

void DeviceMgmtControllerHD::setDeviceIndex(int index) {
    // Loads the stored device into the form's attributes; with no device at that index the old
    // values stay.
    curSeletedDeviceIdx_ = index;
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(index));
    if (!d) return;
    setAttribute(kName, d->name.value());
    setAttribute(kUID, d->udid.value());
    setAttribute(kAddress, d->address.value());
    setAttribute(kPort, std::to_string(d->mediaPort.load()));
    setAttribute(kUser, d->userName.value());
    setAttribute(kPassword, d->password.value());
    setAttribute(kAlarm, d->alarmOnGuard.load() ? "1" : "0");
    // The channel count is stored as its index in the channel choices.
    setAttribute(kChannelNum, std::to_string(DeviceForm::indexForChannelNum(d->channelNum.load())));
    // Any type but 1 is reached by UID (the stored lists also hold 2).
    mode_ = d->deviceConType.load() == devicecon::kByAddress ? 1 : 0;
    if (segmentedControl_) segmentedControl_->setSelectedSegmentIndex(mode_);
    segmentChanged();
    if (segmentedControl_) segmentedControl_->setHidden(true);
}

void DeviceMgmtControllerHD::segmentChanged() {
    // Any segment other than 0 means mode 1, reached by address.
    mode_ = segmentedControl_ && segmentedControl_->selectedSegmentIndex() != 0 ? 1 : 0;
    if (deviceEditableView_) deviceEditableView_->reloadData();
    // Only view states follow the segment: kViewUid plus the index gives kViewUid or kViewIp, and
    // the edit and add states stay as they are.
    if (curStatus_ >= kViewUid && curStatus_ <= 8 && segmentedControl_)
        curStatus_ = static_cast<uint8_t>(segmentedControl_->selectedSegmentIndex() + kViewUid);
    if (deviceUneditableView_) deviceUneditableView_->reloadData();
}

void DeviceMgmtControllerHD::editDeviceItemClicked() {
    if (curStatus_ != kViewUid && curStatus_ != kViewIp) return;
    // Each view state sits 3 above its edit state, so kViewUid becomes kEditUid and kViewIp
    // becomes kEditIp; the segment then shows 0 or 1 for them.
    curStatus_ = static_cast<uint8_t>(curStatus_ - 3);
    if (segmentedControl_) {
        segmentedControl_->setSelectedSegmentIndex(curStatus_ - kEditUid);
        segmentedControl_->setUserInteractionEnabled(true);
    }
    showEditToolbar();
    showTable(deviceEditableView_);
    if (deviceEditableView_) deviceEditableView_->reloadData();
}

void DeviceMgmtControllerHD::doneDeviceEditItemClicked() {
    // Ends text editing before the form is read.
    if (UITextField* editing = UITextField::editingField()) editing->resignFirstResponder();
    // A refused commit leaves the editor open with what was typed.
    if (!commitEditDevice()) return;
    if (curStatus_ == kAdd) {
        curStatus_ = kList;
        // After adding, the editor is taken out and the panel goes back to the list.
        if (deviceEditableView_) deviceEditableView_->removeFromSuperview();
        returnToDeviceListClicked();
        return;
    }
    // Goes from the edit state back to its view state, 3 higher.
    curStatus_ = static_cast<uint8_t>(curStatus_ + 3);
    if (segmentedControl_) {
        segmentedControl_->setSelectedSegmentIndex(curStatus_ - kViewUid);
        segmentedControl_->setUserInteractionEnabled(true);
    }
    showViewToolbar();
    showTable(deviceUneditableView_);
    if (deviceUneditableView_) deviceUneditableView_->reloadData();
    // The delegate is asked to show its LAN search controller after every finished edit or cancel,
    // but not after an add.
    if (delegate_) delegate_->showLanSearchController();
}

void DeviceMgmtControllerHD::cancelDeviceEditItemClicked() {
    if (UITextField* editing = UITextField::editingField()) editing->resignFirstResponder();
    if (curStatus_ == kAdd) {
        curStatus_ = kList;
        showListToolbar(true);
        showTable(deviceTable_);
        if (deviceTable_) deviceTable_->reloadData();
    } else if (curStatus_ == kEditUid || curStatus_ == kEditIp) {
        // Cancelling an edit goes back to the view state and reloads the stored values, throwing
        // away what was typed.
        const uint8_t viewing = static_cast<uint8_t>(curStatus_ + 3);
        curStatus_ = viewing;
        setDeviceIndex(curSeletedDeviceIdx_);
        if (segmentedControl_) segmentedControl_->setUserInteractionEnabled(true);
        showViewToolbar();
        showTable(deviceUneditableView_);
        if (deviceUneditableView_) deviceUneditableView_->reloadData();
    } else {
        // Any other state has nothing to cancel, so it returns before the delegate call below.
        return;
    }
    if (delegate_) delegate_->showLanSearchController();
}

bool DeviceMgmtControllerHD::commitEditDevice() {
    // A commit in any other state fails without touching the device list.
    if (curStatus_ == kAdd || curStatus_ == kEditUid || curStatus_ == kEditIp) return commitEditDvc();
    return false;
}

bool DeviceMgmtControllerHD::commitEditDvc() {
    DeviceForm form;
    form.mode = mode_;
    form.name = attribute(kName);
    form.uid = attribute(kUID);
    form.address = attribute(kAddress);
    form.port = attribute(kPort);
    form.user = attribute(kUser);
    form.password = attribute(kPassword);
    // When editing, the form's validation also gets the UID the device is stored with.
    if (curStatus_ != kAdd)
        if (auto stored = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(
                static_cast<uint32_t>(curSeletedDeviceIdx_)))
            form.storedUid = stored->udid.get();
    if (const std::string refusal = form.validationError(); !refusal.empty()) {
        QvUtility::showAlert("", Localization::string(refusal));
        return false;
    }
    // The stored attribute is a choice index; a non-number reads as 0 through atoi.
    form.channelNum = DeviceForm::channelNumForIndex(std::atoi(attribute(kChannelNum).c_str()));
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();

    if (curStatus_ == kAdd) {
        auto d = form.makeDevice();
        // An address device has its online state checked on its own; a UID device starts offline
        // until a poll reports it.
        if (mode_ == 1) d->goforgetisOnline();
        else d->setOnLine(false);
        // addDevice refusing the device is reported as a duplicate, with the message chosen for
        // the device's kind.
        if (!manager.addDevice(d)) {
            QvUtility::showAlert(Localization::string("Device_ADD_ERROR"),
                                 Localization::string(DeviceForm::duplicateMessageKey(*d)));
            return false;
        }
        Error error;
        if (!manager.saveDeviceList(&error)) {
            // Not listed unless stored; the editor stays open with what was typed.
            manager.removeDevice(d);
            SaveFailureAlert::show(SaveFailureAlert::Change::Device, error);
            return false;
        }
        // The new device gets a closed header flag at the end, matching its new section.
        deviceSectionHeadInfo_.push_back({});
        curSeletedDeviceIdx_ = static_cast<int>(manager.indexOfDevice(d));
        QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
        // The added-device count goes up by one for each device stored.
        prefs.setDevicecount(prefs.devicecount() + 1);
        // The count is no choice of the user's: it is saved again on the way out.
        if (!prefs.saveApplicationPreference()) Log::warn("devicepanel", "the count of added devices is not saved");
        d->startPreConnection();
        searchAllDeviceState();
        return true;
    }

    auto d = manager.objectInDevicesAtIndex(static_cast<uint32_t>(curSeletedDeviceIdx_));
    if (!d) return false;
    // A device with open connections cannot be changed.
    if (d->numberOfConnections() > 0) {
        QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
        return false;
    }
    const std::string oldName = d->name.value();
    // Keeps the old values so a failed save can restore them.
    const DeviceForm::Kept before = DeviceForm::keep(*d);
    if (!form.applyTo(d, manager)) {
        QvUtility::showAlert(Localization::string("Device_EDIT_ERROR"),
                             Localization::string(DeviceForm::duplicateMessageKey(*d)));
        return false;
    }
    Error error;
    if (!manager.saveDeviceList(&error)) {
        // The device stays as stored (its folders too); the editor keeps what was typed.
        DeviceForm::putBack(*d, before);
        SaveFailureAlert::show(SaveFailureAlert::Change::Device, error);
        return false;
    }
    // Pre-connects again with the saved settings.
    d->startPreConnection();
    // The media store refuses folder names that would leave its folders.
    if (!FileManager::sharedInstance().renameFolder(d->name.value(), oldName))
        Log::warn("devicepanel", "the media folders of the renamed device were not moved");
    searchAllDeviceState();
    return true;
}

// ---------------------------------------------------------------- the alarm switch

void DeviceMgmtControllerHD::switchAction(UISwitch* sender) { cells_->switchAction(sender); }

// The alarm registration and its state are kept by the editor cells, and this controller only
// forwards to them.
bool DeviceMgmtControllerHD::registerToServer() { return cells_->registerToServer(); }

bool DeviceMgmtControllerHD::isRegistering() const { return cells_->isRegistering(); }

}  // namespace lumora

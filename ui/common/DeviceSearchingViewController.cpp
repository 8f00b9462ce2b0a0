/*
 * Runs the LAN search screen. loadView builds a phone-sized toolbar, status label, table and foot
 * toolbar, and viewDidAppear starts a search unless a pick is under way. Each search raises
 * search_ and gets its own Listener and its own timer, both tagged with that number, so answers
 * and time-outs that arrive later for an earlier search are dropped on the main queue. foundOnMain
 * lists each UID once and updates the count. The wait ends in endWaiting (time-out, stop button or
 * a row pick), which stops and releases the search. A second press of the button, or a pick,
 * reports to the delegate and dismisses the screen.
 */
#include "ui/common/DeviceSearchingViewController.h"

#include <cstdio>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DeviceSearch.h"
#include "platform/InterfaceIdiom.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Localization.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIToolbar.h"

namespace lumora {

namespace {

// The phone layout: the search status in the top toolbar, the devices found
// under it, the selection toolbar at the foot.
constexpr CGRect kSearchingFrame{{0, 0}, {320, 480}};
constexpr CGRect kToolbarFrame{{0, 0}, {320, 44}};
constexpr CGRect kIndicatorFrame{{290, 12}, {20, 20}};
constexpr CGRect kStatusFrame{{100, 13}, {181, 21}};
constexpr CGRect kTableFrame{{0, 44}, {320, 392}};
constexpr CGRect kSelectToolbarFrame{{0, 436}, {320, 44}};
const UIColor kSearchBackground = UIColor::colorWithRed(52 / 255.0, 73 / 255.0, 92 / 255.0, 1);
// A device already in the list.
const UIColor kListedDeviceColour = UIColor::colorWithRed(1, 1, 0, 1);

// Appends the count in parentheses: format("Found", 3) gives "Found (3)".
std::string format(const std::string& fmtText, int a) { return fmtText + " (" + std::to_string(a) + ")"; }

// The selected-of-total form: 2 and 5 give "... (2 / 5)".
std::string format(const std::string& fmtText, int a, int b) {
    return fmtText + " (" + std::to_string(a) + " / " + std::to_string(b) + ")";
}

}  // namespace

// Forwards the answers of one search to the screen, tagged with that
// search's number; holds the screen weakly (the search may outlive it).
class DeviceSearchingViewController::Listener : public lanSearchDelegate {
public:
    Listener(std::weak_ptr<DeviceSearchingViewController> screen, uint64_t search)
        : screen_(std::move(screen)), search_(search) {}
    // This may run off the main queue. The block copies the weak screen and the search number and
    // never touches the Listener, which a newer search may already have replaced by the time the
    // block runs.
    void newDeviceDidFoundInLan(const std::shared_ptr<Device>& device, uint16_t) override {
        if (!device) return;
        auto screen = screen_;
        uint64_t search = search_;
        DispatchQueue::main()->async([screen, device, search] {
            // lock fails once the screen is gone, and foundOnMain drops the answer when its search
            // is no longer the current one.
            if (auto s = screen.lock()) s->foundOnMain(device, search);
        });
    }

private:
    std::weak_ptr<DeviceSearchingViewController> screen_;
    uint64_t search_;
};

DeviceSearchingViewController::DeviceSearchingViewController() = default;

// Cancels a pending time-out and stops a running search. Any later answer only reaches the weak
// screen held by the Listener, so it is dropped.
DeviceSearchingViewController::~DeviceSearchingViewController() {
    if (timeout_) timeout_->invalidate();
    if (deviceSearch_) deviceSearch_->stop();
}

void DeviceSearchingViewController::loadView() {
    // Every frame is the fixed phone layout. The subviews are owned by the view tree, and the
    // WeakView members only point at them.
    auto* root = new UIView(kSearchingFrame);
    root->setBackgroundColor(kSearchBackground);
    setViewName(root, "deviceSearchingView");

    auto* toolbar = new UIToolbar(kToolbarFrame);
    toolbar->setBarStyle(UIBarStyle::Black);
    setViewName(toolbar, "toolbar");
    root->addSubview(toolbar);
    toolbar_ = toolbar;

    auto* indicator = new UIActivityIndicatorView(UIActivityIndicatorViewStyle::White);
    indicator->setFrame(kIndicatorFrame);
    setViewName(indicator, "indicator");
    toolbar->addSubview(indicator);
    indicator_ = indicator;

    auto* status = new UILabel(kStatusFrame);
    status->setTextColor(UIColor::whiteColor());
    status->setFont(UIFont::systemFontOfSize(13));
    status->setBackgroundColor(UIColor::clearColor());
    setViewName(status, "status");
    toolbar->addSubview(status);
    status_ = status;

    auto* table = new UITableView(kTableFrame);
    setViewName(table, "tableView");
    root->addSubview(table);
    tableView_ = table;

    auto* bottom = new UIToolbar(kSelectToolbarFrame);
    bottom->setBarStyle(UIBarStyle::Black);
    setViewName(bottom, "selectToolbar");
    root->addSubview(bottom);

    // Each action holds only a weak reference and resolves it on every press, so a press after the
    // screen is gone does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<DeviceSearchingViewController>(weak.lock()); };
    bitem_ = UIBarButtonItem::withTitle(Localization::string("CANCEL_BUTTON"), UIBarButtonItemStyle::Bordered,
                                        [self](UIBarButtonItem&) {
                                            if (auto s = self()) s->stopSearching();
                                        });
    selectAllBtn_ = UIBarButtonItem::withTitle(Localization::string("SelectAll"), UIBarButtonItemStyle::Bordered,
                                               [self](UIBarButtonItem&) {
                                                   if (auto s = self()) s->selectAll();
                                               });
    selectRevBtn_ = UIBarButtonItem::withTitle(Localization::string("SelectRev"), UIBarButtonItemStyle::Bordered,
                                               [self](UIBarButtonItem&) {
                                                   if (auto s = self()) s->selectRev();
                                               });
    refreshToolbar();
    setView(root);
}

void DeviceSearchingViewController::refreshToolbar() {
    // The top toolbar holds only bitem_, whose title switches between stop and cancel as the
    // search starts and ends.
    if (toolbar_) toolbar_->setItems({bitem_});
    // Selecting is offered only when there is something to select.
    if (UIView* v = viewIfLoaded())
        if (auto* bottom = dynamic_cast<UIToolbar*>(v->viewWithName("selectToolbar"))) {
            // In a toolbar, the flexible space pushes the following buttons to the right edge.
            auto space = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
            if (devicesDiscovered_.empty())
                bottom->setItems({space});
            else
                bottom->setItems({space, selectAllBtn_, selectRevBtn_});
        }
}

void DeviceSearchingViewController::viewDidLoad() {
    const unsigned mask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    if (tableView_) {
        tableView_->setAutoresizingMask(mask);
        tableView_->setBackgroundColor(kSearchBackground);
        tableView_->dataSource = this;
        tableView_->setDelegate(this);
    }
    // The bars keep their height: the top one widens with the screen, the
    // foot one widens and stays at the foot (on a tablet the screen is far
    // larger than the phone layout it is drawn for).
    if (toolbar_) toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    if (UIView* v = viewIfLoaded())
        if (UIView* bottom = v->viewWithName("selectToolbar"))
            bottom->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
}

void DeviceSearchingViewController::viewWillAppear(bool) {
    UIApplication::sharedApplication().setStatusBarHidden(true);
}

void DeviceSearchingViewController::viewDidAppear(bool) {
    // isAdding is set when a row is picked, so coming back to this screen after a pick does not
    // start a new search. stopSearching clears it.
    if (!isAdding) addDeviceWithLANScanning();
}

bool DeviceSearchingViewController::isSearching() const {
    // The indicator runs from the start of a search until endWaiting, so it serves as the
    // searching state.
    return indicator_ && indicator_->isAnimating();
}

void DeviceSearchingViewController::setStatusCount(const std::string& key, int count) {
    // Nothing counted yet: no "(0)", only that the search goes on.
    if (status_) status_->setText(count == 0 ? Localization::string(key) + "\u2026" : format(Localization::string(key), count));
}

void DeviceSearchingViewController::addDeviceWithLANScanning() {
    // Forces loadView, so the WeakView members are set even when a search starts before the screen
    // appears.
    view();
    devicesDiscovered_.clear();
    if (tableView_) tableView_->reloadData();
    if (selectAllBtn_) selectAllBtn_->enabled = false;
    if (selectRevBtn_) selectRevBtn_->enabled = false;
    // On the phone the bar and label go back to the fixed layout frames. On a tablet, the frames
    // set by autoresizing are left as they are.
    if (!InterfaceIdiom::isPad()) {
        if (toolbar_) toolbar_->setFrame(kToolbarFrame);
        if (status_) status_->setFrame(kStatusFrame);
    }
    numSelected_ = 0;
    setStatusCount("SearChing", 0);
    if (bitem_) bitem_->title = Localization::string("stopSearch");
    refreshToolbar();
    if (indicator_) indicator_->startAnimating();

    // A new search: its own answers and its own time-out.
    ++search_;
    // An existing search object is reused. endWaiting clears it, so a search started after a
    // finished wait gets a new one.
    if (!deviceSearch_) deviceSearch_ = DeviceSearch::create();
    // Replacing listener_ drops the previous Listener. Answers it has already queued carry the old
    // number and fail the check in foundOnMain.
    listener_ = std::make_shared<Listener>(std::static_pointer_cast<DeviceSearchingViewController>(shared_from_this()),
                                           search_);
    deviceSearch_->setLanSearchDelegate(listener_);
    deviceSearch_->startLanSearch();

    // Cancels the earlier time-out so it cannot end this search. The number check in the callback
    // covers a timer that has already fired and is queued.
    if (timeout_) timeout_->invalidate();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    uint64_t search = search_;
    timeout_ = RunLoopTimer::scheduled(
        RunLoop::main(), std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kSearchSeconds)),
        false, [weak, search](RunLoopTimer&) {
            auto s = std::dynamic_pointer_cast<DeviceSearchingViewController>(weak.lock());
            // A timer that outlives the screen does nothing, and a time-out of an earlier search
            // fails the number check.
            if (s && s->search_ == search) s->lanDiscoverDidTimeout();
        });
}

void DeviceSearchingViewController::newDeviceDidFoundInLan(const std::shared_ptr<Device>& device, uint16_t type) {
    // Direct calls (the search normally talks to the per-search listener).
    Listener(std::static_pointer_cast<DeviceSearchingViewController>(shared_from_this()), search_)
        .newDeviceDidFoundInLan(device, type);
}

void DeviceSearchingViewController::foundOnMain(const std::shared_ptr<Device>& device, uint64_t search) {
    if (!device || search != search_) return;
    const auto uid = device->udid.get();
    bool known = false;
    // Duplicates are matched on the optional UID. Two devices without a UID compare equal, so only
    // the first of them is listed.
    for (const auto& d : devicesDiscovered_)
        if (d && d->udid.get() == uid) known = true;
    if (!known) devicesDiscovered_.push_back(device);
    // The count shows listed devices, so a device that answers again does not raise it.
    setStatusCount("SearChing", static_cast<int>(devicesDiscovered_.size()));
    if (tableView_) tableView_->reloadData();
    refreshToolbar();
}

void DeviceSearchingViewController::endWaiting(bool byButton) {
    if (timeout_) timeout_->invalidate();
    // Cleared so that a later addDeviceWithLANScanning finds no old timer to cancel.
    timeout_.reset();
    const int n = static_cast<int>(devicesDiscovered_.size());
    if (status_)
        status_->setText(n == 0 ? Localization::string("NoDevice")
                                : format(Localization::string("PLS_CHOOSEDEVICE"), numSelected_, n));
    if (bitem_) bitem_->title = Localization::string("CANCEL_BUTTON");
    if (indicator_) indicator_->stopAnimating();
    // The search stops listening too, not only this screen.
    if (deviceSearch_) deviceSearch_->stop();
    // Released, so the next search creates a new DeviceSearch.
    deviceSearch_.reset();
    // The selection buttons are enabled only when the user ended the wait and something was found;
    // a time-out leaves them disabled.
    if (byButton && n > 0) {
        if (selectAllBtn_) selectAllBtn_->enabled = true;
        if (selectRevBtn_) selectRevBtn_->enabled = true;
    }
    refreshToolbar();
}

void DeviceSearchingViewController::lanDiscoverDidTimeout() {
    endWaiting(false);
}

void DeviceSearchingViewController::stopSearching() {
    // The first press during a search only ends the wait, and the next press closes the screen.
    if (isSearching()) {
        endWaiting(true);
        return;
    }
    // Holds the screen alive, because the delegate call or the dismissal may drop its last other
    // reference while this method still runs.
    auto keep = shared_from_this();
    if (!devicesDiscovered_.empty())
        if (auto d = delegate.lock()) d->addMultiDevicesFromMulticaseSearching();
    isAdding = false;
    if (presentingViewController()) dismissViewControllerAnimated(true);
}

void DeviceSearchingViewController::selectRev() {
    const int n = static_cast<int>(devicesDiscovered_.size());
    // At either end (none or all selected), bitem_ gets a new title before the count flips.
    if (numSelected_ == n || numSelected_ == 0) {
        if (bitem_) bitem_->title = Localization::string("完成");
        refreshToolbar();
    }
    // The selected count becomes its complement: 2 of 5 becomes 3, and 0 of 5 becomes 5.
    numSelected_ = n - numSelected_;
    if (tableView_) tableView_->reloadData();
    if (status_) status_->setText(format(Localization::string("选择添加的设备"), numSelected_, n));
}

UITableViewCell* DeviceSearchingViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    auto* cell = new UITableViewCell(UITableViewCellStyle::Value2, "DeviceCell");
    cell->setBackgroundColor(UIColor::clearColor());
    // A row outside the list gets an empty cell.
    if (path.row < 0 || path.row >= static_cast<int>(devicesDiscovered_.size())) return cell;
    const auto& d = devicesDiscovered_[static_cast<size_t>(path.row)];
    if (!d) return cell;
    // The width is taken from the table, so the label and signal follow a table widened on a
    // tablet. Without a table it falls back to 320.
    const CGFloat w = table ? table->bounds().size.width : 320;
    const CGFloat h = 44;
    // y = (44 - 40) / 2 = 2, which centres the 40-point label in the 44-point row.
    auto* label = new UILabel(CGRectMake(30, (h - 40) / 2, w - 30, 40));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(14));
    const auto uid = d->udid.get();
    label->setText(Localization::string("UID") + " " + uid.value_or(""));
    // A UID that the device list already holds is drawn in kListedDeviceColour.
    const bool listed = QvDeviceManager::sharedInstance().deviceWithUID(uid) != nullptr;
    label->setTextColor(listed ? kListedDeviceColour : UIColor::whiteColor());
    setViewName(label, "deviceRowLabel" + std::to_string(path.row));
    cell->contentView()->addSubview(label);
    // x = w - 50 and y = (44 - 22) / 2 = 11.
    auto* signal = new UIButton(CGRectMake(w - 50, (h - 22) / 2, 22, 22));
    signal->setBackgroundImage(UIImage::imageNamed("signal.png"), UIControlStateNormal);
    signal->setBackgroundImage(UIImage::imageNamed("signal_fired.png"), UIControlStateSelected);
    signal->setUserInteractionEnabled(false);
    // The fired image shows only when the device's channel count equals the mark, -2.
    signal->setSelected(d->channelNum.load() == kChannelNumSelectedMark);
    cell->contentView()->addSubview(signal);
    setViewName(cell, "deviceRow" + std::to_string(path.row));
    return cell;
}

void DeviceSearchingViewController::didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // Holds the screen alive through the dismissal and the delegate call.
    auto keep = shared_from_this();
    // A pick during a search ends the wait as if by the button, which also enables selecting.
    if (isSearching()) endWaiting(true);
    if (path.row < 0 || path.row >= static_cast<int>(devicesDiscovered_.size())) return;
    auto d = devicesDiscovered_[static_cast<size_t>(path.row)];
    isAdding = true;
    // The dismissal is animated only on a tablet.
    if (presentingViewController()) dismissViewControllerAnimated(InterfaceIdiom::isPad());
    // A device without a UID is passed to the delegate as the empty text.
    if (auto del = delegate.lock()) del->addDeviceItemFromLanSearch(d ? d->udid.get().value_or("") : "");
}

}  // namespace lumora

/*
 * Builds and drives a table of the shared device manager's stored devices, in one of two modes
 * fixed at construction. loadView makes the bar, the table and both bar buttons; viewDidLoad then
 * applies the tablet look, removes the add button in mode 1, and makes the controller the table's
 * data source and delegate. Row count and cells read the device manager on every call, so each
 * reload shows its current contents. A row tap opens either a search form from the replaceable
 * factory (mode 1) or a device editor, whose callbacks dismiss it and reload the table.
 */
#include "ui/phone/DeviceMgmtController.h"

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/InterfaceIdiom.h"
#include "platform/text/Localization.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationBar.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/phone/QueryRemoteRecordSetting.h"

namespace lumora {

// A function-local static returned by reference, so a caller can replace the factory for every
// later mode-1 tap; left empty, such taps open nothing (see the check in
// accessoryButtonTappedForRowWithIndexPath).
DeviceMgmtController::RecordSearchFactory& DeviceMgmtController::recordSearchFactory() {
    static RecordSearchFactory factory = [](int32_t deviceId) -> std::shared_ptr<UIViewController> {
        auto form = std::make_shared<QueryRemoteRecordSetting>();
        form->setDevice(deviceId);
        return form;
    };
    return factory;
}

// Only the value 1 is tested anywhere, so any other value behaves as the device list.
DeviceMgmtController::DeviceMgmtController(int mgmtType) : mgmtType_(mgmtType) {}

namespace {

// The tablet's look: the settings' dark background, a centred column of
// rows with white names.
constexpr CGFloat kPadColumnWidth = 720;
constexpr CGFloat kPadRowHeight = 64;
UIColor padRowColour() { return UIColor::colorWithRed(0.22, 0.23, 0.27, 1); }

}  // namespace

CGFloat DeviceMgmtController::heightForRowAtIndexPath(UITableView*, const NSIndexPath&) {
    return InterfaceIdiom::isPad() ? kPadRowHeight : 50;
}

void DeviceMgmtController::loadView() {
    // Laid out for a 320 by 480 root: the bar takes the top 44 points and the table the remaining
    // 436, and the autoresizing masks stretch both when the root is resized.
    auto* root = new UIView(CGRectMake(0, 0, 320, 480));
    setViewName(root, "deviceMgmtView");
    auto* bar = new UINavigationBar(CGRectMake(0, 0, 320, 44));
    bar->setBarStyle(UIBarStyle::Black);
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    setViewName(bar, "navBar");
    root->addSubview(bar);
    // Both views are kept as WeakView members, which is why later code tests them before use.
    navBar_ = bar;
    auto* table = new UITableView(CGRectMake(0, 44, 320, 436));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setViewName(table, "devicesTable");
    root->addSubview(table);
    devicesTable_ = table;

    // Each tap re-locks a weak reference, so the buttons do not keep the controller alive and a
    // tap after it is gone does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<DeviceMgmtController>(weak.lock()); };
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withTitle(Localization::string("CLose_BTN"), UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) {
            if (auto s = self()) s->closeButtonTapped();
        }));
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add, [self](UIBarButtonItem&) {
            if (auto s = self()) s->addButtonTapped();
        }));
    setView(root);
}

void DeviceMgmtController::viewDidLoad() {
    // On a tablet the table becomes a centred 720-point column starting 20 points below the bar;
    // for a 1024-wide root its left edge is (1024 - 720) / 2 = 152, and flexible side margins keep
    // it centred when the width changes.
    if (InterfaceIdiom::isPad() && devicesTable_) {
        UIView* root = view();
        root->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("ltoolbarbg.png")));
        const CGFloat w = root->bounds().size.width;
        devicesTable_->setFrame(CGRectMake((w - kPadColumnWidth) / 2, 44 + 20, kPadColumnWidth,
                                           root->bounds().size.height - 44 - 20));
        devicesTable_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                           UIViewAutoresizingFlexibleHeight);
        devicesTable_->setBackgroundColor(UIColor::clearColor());
        devicesTable_->separatorColor = UIColor::colorWithWhite(0.35, 1);
    }
    // loadView has already installed the add button; mode 1 takes it away here.
    if (mgmtType_ == 1) navigationItem().setRightBarButtonItem(nullptr);
    navigationItem().setTitle(Localization::string("Device"));
    // The controller's item, with the title just set, is shown on its own bar rather than through
    // a navigation controller.
    if (navBar_) navBar_->showItems(&navigationItem(), nullptr);
    if (devicesTable_) {
        // The table gets its data source and delegate only here, and reloadData then asks for the
        // rows.
        devicesTable_->dataSource = this;
        devicesTable_->setDelegate(this);
        devicesTable_->reloadData();
    }
}

void DeviceMgmtController::viewWillAppear(bool) {
    UIApplication::sharedApplication().setStatusBarHidden(true);
}

void DeviceMgmtController::addButtonTapped() {
    if (delegate) delegate->deviceMgmtControllerAddDevice(this);
}

void DeviceMgmtController::closeButtonTapped() {
    if (delegate) delegate->deviceMgmtControllerDidClose(this);
}

int DeviceMgmtController::numberOfRowsInSection(UITableView*, int) {
    // The section is ignored: every device sits in one section.
    return static_cast<int>(QvDeviceManager::sharedInstance().countOfDevices());
}

UITableViewCell* DeviceMgmtController::cellForRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // Each call builds a new cell instead of reusing one from the table.
    auto* cell = new UITableViewCell(UITableViewCellStyle::Subtitle, "DeviceCell");
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(path.row));
    // If the manager has no device at this row, a blank cell is returned.
    if (!d) return cell;
    cell->setAccessoryType(UITableViewCellAccessoryType::DetailDisclosureButton);
    cell->textLabel()->setText(ShownName::of(*d));
    if (auto* detail = cell->detailTextLabel()) {
        // A device reached through the relay may have no address of its own:
        // its identifier says which it is.
        const std::string address = d->address.value();
        detail->setText(d->deviceConType.load() != devicecon::kByUid && !address.empty()
                            ? address + ":" + std::to_string(d->mediaPort.load())
                            : d->udid.value());
        detail->setFont(UIFont::fontWithName("Verdana", 10));
    }
    if (auto* image = cell->imageView()) image->setImage(UIImage::imageNamed("dvr.png"));
    // The tablet look overrides the fonts set above, replacing the Verdana 10 detail font with a
    // 15-point system font.
    if (InterfaceIdiom::isPad()) {
        cell->setBackgroundColor(padRowColour());
        cell->textLabel()->setTextColor(UIColor::whiteColor());
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(20));
        if (auto* detail = cell->detailTextLabel()) {
            detail->setTextColor(UIColor::colorWithWhite(0.8, 1));
            detail->setFont(UIFont::systemFontOfSize(15));
        }
    }
    // Indented one level: the picture sits left of the texts.
    setViewName(cell, "deviceRow" + std::to_string(path.row));
    return cell;
}

void DeviceMgmtController::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    // The row's name is where a user taps first: it does what the row's
    // arrow does, and the row is not left marked behind what opens.
    if (table) table->deselectRowAtIndexPath(path, true);
    // A tap on a row thus follows the same path as its detail button.
    accessoryButtonTappedForRowWithIndexPath(table, path);
}

void DeviceMgmtController::accessoryButtonTappedForRowWithIndexPath(UITableView*, const NSIndexPath& path) {
    // The device is looked up again at tap time; if the row no longer has one, nothing opens.
    auto d = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(static_cast<uint32_t>(path.row));
    if (!d) return;
    if (mgmtType_ == 1) {
        auto& factory = recordSearchFactory();
        if (!factory) return;
        auto form = factory(d->deviceId);
        if (!form) return;
        // The search form gets its own black-barred navigation controller and is presented;
        // returning here keeps the editor from opening as well.
        auto nav = std::make_shared<UINavigationController>(form);
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
        presentViewController(nav, true);
        return;
    }
    // editor_ keeps the editor opened last, and its callbacks come back to this controller's
    // delegate methods.
    editor_ = std::make_shared<DeviceDetailViewController>();
    editor_->delegate = this;
    editor_->setOperation(DeviceDetailViewController::kView);
    auto nav = std::make_shared<UINavigationController>(editor_);
    presentViewController(nav, true);
    editor_->setDeviceId(d->deviceId);
}

void DeviceMgmtController::closeEditor() {
    // Dismisses only while something is presented, so an extra callback after the editor has
    // closed does nothing.
    if (presentedViewController()) dismissViewControllerAnimated(true);
}

void DeviceMgmtController::deviceDetailViewControllerDidCancel(DeviceDetailViewController*) {
    closeEditor();
}

void DeviceMgmtController::deviceDetailViewControllerDidAddDevice(DeviceDetailViewController*,
                                                                  const std::shared_ptr<Device>& device) {
    // A newly added device starts its pre-connection before the editor closes, and the reload then
    // shows its row.
    if (device) device->startPreConnection();
    closeEditor();
    if (devicesTable_) devicesTable_->reloadData();
}

void DeviceMgmtController::deviceDetailViewControllerDidEditDevice(DeviceDetailViewController*,
                                                                   const std::shared_ptr<Device>&) {
    closeEditor();
    if (devicesTable_) devicesTable_->reloadData();
}

// The reload drops the deleted device's row.
void DeviceMgmtController::deviceDetailViewControllerDidDeleteDevice(DeviceDetailViewController*, int32_t) {
    closeEditor();
    if (devicesTable_) devicesTable_->reloadData();
}

}  // namespace lumora

/*
 * A form to add, view or edit one stored device. The typed text lives in attributes_, keyed by the
 * row constants, and each field writes into it on every edit; setDeviceId fills it from the stored
 * device. mode_ switches the rows between UID and address. operation_ (add, edit, view) decides
 * which bar buttons appear, whether the delete button shows and whether fields are editable. Done
 * validates through DeviceForm, then edits or adds and saves the device list, undoing the change
 * in memory if the save fails. Delete confirms through an alert before removing and saving the
 * same way. The alarm switch runs switchAction, then registerToServer, and finishRegistration
 * receives the answer through a weak pointer.
 */
#include "ui/phone/DeviceDetailViewController.h"


#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "app/core/QvUtility.h"
#include "platform/Log.h"
#include "platform/text/Localization.h"
#include "ui/common/MBProgressHUD.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationBar.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/phone/TextInputTableCell.h"

namespace lumora {

namespace {

// The form: the device's fields over the delete button.
constexpr CGRect kRootFrame{{0, 0}, {320, 436}};
constexpr CGRect kTableFrame{{0, 0}, {320, 376}};
// The table is 376 tall and the button starts 8 points below it, at y 384. The button ends at 428,
// leaving 8 points of the 436-point root below it.
constexpr CGRect kDeleteButtonFrame{{20, 384}, {280, 44}};
// The title bar's choice between a UID and an address.
constexpr CGRect kModeSegmentFrame{{0, 0}, {160, 30}};
// The channel count row: its caption over the segments.
constexpr CGFloat kChannelRowWidth = 240;

// Each of these names is both a key of attributes_ and the view name of its text field.
constexpr const char* kName = "Name:";
constexpr const char* kAddress = "Address:";
constexpr const char* kPort = "Port:";
constexpr const char* kUser = "User:";
constexpr const char* kPassword = "Password:";
constexpr const char* kUDID = "UDID:";
// Keyboards of the rows that choose one.
constexpr int kKeyboardDefault = 0;
constexpr int kKeyboardURL = 3;
constexpr int kKeyboardNumberPad = 4;

}  // namespace

DeviceDetailViewController::DeviceDetailViewController() {
    // Every key starts empty, so the form for a new device begins blank.
    for (const char* key : {kName, kAddress, kPort, kUser, kPassword, kUDID}) attributes_[key] = "";
    // Six choices; index 5 is "auto". The control is made in the constructor so that setDeviceId
    // can set its index before the view loads.
    auto* segment = new UISegmentedControl({"1", "4", "8", "16", "32", "auto"});
    setViewName(segment, "channelNumberSegment");
    channelNumberSegment_ = segment;
}

DeviceDetailViewController::~DeviceDetailViewController() {
    // Each control is deleted only if it never gained a superview; once placed in a cell or the
    // title bar, it is not deleted here.
    if (channelNumberSegment_ && !channelNumberSegment_->superview()) delete channelNumberSegment_.data();
    if (seg_ && !seg_->superview()) delete seg_.data();
}

void DeviceDetailViewController::loadView() {
    auto* root = new UIView(kRootFrame);
    setViewName(root, "deviceDetailView");
    auto* table = new UITableView(kTableFrame, UITableViewStyle::Grouped);
    setViewName(table, "infotableview");
    root->addSubview(table);
    infotableview_ = table;
    auto* del = new UIButton(kDeleteButtonFrame);
    del->setTitle(Localization::string("DELETE_DEVICE"));
    setViewName(del, "deleteButton");
    del->addTarget(this, [this](UIControl*, UIEvent*) { deleteButtonTapped(); }, UIControlEventTouchUpInside);
    root->addSubview(del);
    deleteButton_ = del;
    setView(root);
}

void DeviceDetailViewController::viewDidLoad() {
    view()->setBackgroundColor(UIColor::groupTableViewBackgroundColor());
    if (infotableview_) {
        infotableview_->dataSource = this;
        infotableview_->setDelegate(this);
    }
    if (deleteButton_) {
        if (auto red = UIImage::imageNamed("redbutton.png"))
            deleteButton_->setBackgroundImage(red->stretchableImageWithLeftCapWidth(10, 0), UIControlStateNormal);
        if (auto gray = UIImage::imageNamed("grayButton.png"))
            deleteButton_->setBackgroundImage(gray->stretchableImageWithLeftCapWidth(10, 0), UIControlStateHighlighted);
        // Of the three operations, only edit shows the delete button.
        deleteButton_->setHidden(operation_ != kEdit);
    }
    // A form with no device (id below zero) starts with the channel count on index 1, which is
    // "4".
    if (deviceId_ < 0 && channelNumberSegment_) channelNumberSegment_->setSelectedSegmentIndex(1);
    if (auto* nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem&) {
            if (auto s = std::dynamic_pointer_cast<DeviceDetailViewController>(weak.lock())) s->cancelButtonTapped();
        }));
    auto* seg = new UISegmentedControl({Localization::string("UIDTYPE"), Localization::string("IPTYPE")});
    seg->setFrame(kModeSegmentFrame);
    // The mode choice shows the mode_ in effect when the view loads.
    seg->setSelectedSegmentIndex(mode_ == 1 ? 1 : 0);
    setViewName(seg, "seg");
    seg->addTarget(this, [this](UIControl*, UIEvent*) { modeTypeDidChange(); }, UIControlEventValueChanged);
    seg_ = seg;
    // Only the add form puts the mode choice in the title bar, and it starts the form in UID mode.
    if (operation_ == kAdd) {
        navigationItem().setTitleView(seg);
        mode_ = 0;
    }
    // Applies the operation again now that the navigation item exists, which sets the title and
    // the bar buttons.
    setOperation(operation_);
}

void DeviceDetailViewController::viewWillAppear(bool) {
    UIApplication::sharedApplication().setStatusBarHidden(true);
}

void DeviceDetailViewController::reload() {
    if (infotableview_) {
        infotableview_->reloadData();
        // Extends the scrollable height by 40 points beyond what the rows need.
        infotableview_->setContentSize(CGSizeMake(infotableview_->bounds().size.width,
                                                  infotableview_->contentSize().height + 40));
    }
}

void DeviceDetailViewController::setOperation(int operation) {
    operation_ = operation;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Each call returns a strong pointer to the controller, or null once it is gone. Every
    // bar-button closure checks this first.
    auto self = [weak] { return std::dynamic_pointer_cast<DeviceDetailViewController>(weak.lock()); };
    auto done = [self] {
        return UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [self](UIBarButtonItem&) {
            if (auto s = self()) s->doneButtonTapped();
        });
    };
    switch (operation) {
    case kAdd:
        navigationItem().setTitle(Localization::string("ADD_DEVICE"));
        navigationItem().setRightBarButtonItem(done());
        if (deleteButton_) deleteButton_->setHidden(true);
        reload();
        break;
    case kEdit:
        navigationItem().setRightBarButtonItem(done());
        if (deleteButton_) deleteButton_->setHidden(false);
        reload();
        break;
    // The view operation neither reloads the table nor changes the title.
    case kView:
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Edit, [self](UIBarButtonItem&) {
                if (auto s = self()) s->editButtonTapped();
            }));
        if (deleteButton_) deleteButton_->setHidden(true);
        break;
    // Any unknown operation falls back to view, with no title and no right button.
    default:
        navigationItem().setTitle("");
        navigationItem().setRightBarButtonItem(nullptr);
        if (deleteButton_) deleteButton_->setHidden(true);
        operation_ = kView;
        break;
    }
}

void DeviceDetailViewController::setDeviceId(int32_t deviceId) {
    deviceId_ = deviceId;
    auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
    // For an id with no device, such as the -1 that cancel passes, only deviceId_ changes and the
    // form keeps its text.
    if (!d) return;
    attributes_[kName] = d->name.value();
    attributes_[kAddress] = d->address.value();
    attributes_[kPort] = std::to_string(d->mediaPort.load());
    attributes_[kUser] = d->userName.value();
    attributes_[kPassword] = d->password.value();
    attributes_[kUDID] = d->udid.value();
    isAlarm_ = d->alarmOnGuard.load();
    if (channelNumberSegment_) channelNumberSegment_->setSelectedSegmentIndex(segmentForChannelNum(d->channelNum.load()));
    navigationItem().setTitle(ShownName::of(*d));
    // A device reached by address sets mode 1, which shows the address rows; every other
    // connection type sets mode 0, which shows the UID rows.
    mode_ = d->deviceConType.load() == devicecon::kByAddress ? 1 : 0;
    if (seg_) {
        seg_->setSelectedSegmentIndex(mode_);
        // For a stored device the mode choice is hidden, so its mode cannot be changed from this
        // form.
        seg_->setHidden(true);
    }
    reload();
}

void DeviceDetailViewController::setDeviceUID(const std::string& uid) {
    attributes_[kUDID] = uid;
    reload();
}

void DeviceDetailViewController::modeTypeDidChange() {
    // Index 1 selects address mode. Any other index, or a missing control, selects UID mode.
    mode_ = seg_ && seg_->selectedSegmentIndex() == 1 ? 1 : 0;
    reload();
}

CGFloat DeviceDetailViewController::heightForRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // The last row, the channel count, is 80 points tall so the caption fits above the segments;
    // every other row is 50.
    return path.row == numberOfRowsInSection(nullptr, 0) - 1 ? 80 : 50;
}

void DeviceDetailViewController::addTextRow(UITableViewCell* cell, const std::string& labelKey, const std::string& entry,
                                            bool secure, int keyboard, const std::string& shown) {
    auto* row = dynamic_cast<TextInputTableCell*>(cell);
    // A cell that is not a TextInputTableCell, or that lacks a label or field, is left blank.
    if (!row || !row->label() || !row->field()) return;
    row->label()->setText(Localization::string(labelKey));
    UITextField* field = row->field();
    field->setTextAlignment(UITextAlignment::Center);
    field->delegate = this;
    // Fields are editable only while adding or editing.
    field->setEnabled(operation_ == kAdd || operation_ == kEdit);
    field->setText(shown);
    field->setSecureTextEntry(secure);
    field->keyboardType = keyboard;
    setViewName(field, entry);
    // Every change copies the field's text into attributes_ under its key, so attributes_ always
    // holds what was typed, and that is what Done reads.
    field->addTarget(this, [this, entry, field](UIControl*, UIEvent*) { attributes_[entry] = field->text(); },
                     UIControlEventEditingChanged);
}

UITableViewCell* DeviceDetailViewController::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) {
    const int rows = numberOfRowsInSection(table, 0);
    // The last row is always the channel count row, whichever mode decides how many text rows come
    // before it.
    if (path.row == rows - 1) {
        auto* cell = new UITableViewCell(UITableViewCellStyle::Default, "SegCell");
        // In a 320-wide table the caption and the segments start at x 30 and are 240 wide.
        const CGFloat x = (table ? table->bounds().size.width : 320) / 2 - 130;
        auto* label = new UILabel(CGRectMake(x, 10, kChannelRowWidth, 20));
        label->setFont(UIFont::fontWithName("Verdana", 12));
        label->setTextAlignment(UITextAlignment::Center);
        label->setText(Localization::string("ChannelNum"));
        cell->contentView()->addSubview(label);
        if (channelNumberSegment_) {
            channelNumberSegment_->setFrame(CGRectMake(x, 40, kChannelRowWidth, 30));
            static_cast<UIControl*>(channelNumberSegment_.data())->setEnabled(operation_ == kAdd || operation_ == kEdit);
            // The single channel segment is moved into whichever channel cell was built most
            // recently, carrying its selection with it.
            cell->contentView()->addSubview(channelNumberSegment_);
        }
        setViewName(cell, "channelRow");
        cell->selectionStyle = UITableViewCellSelectionStyle::None;
        return cell;
    }
    auto* cell = new TextInputTableCell();
    auto stored = QvDeviceManager::sharedInstance().deviceWithId(deviceId_);
    if (path.row == 0) {
        addTextRow(cell, "Name", kName, false, kKeyboardDefault, attributes_[kName]);
    } else if (mode_ == 0) {
        switch (path.row) {
        case 1:
            addTextRow(cell, "UID", kUDID, false, kKeyboardDefault,
                       stored && stored->deviceConType.load() == devicecon::kByAddress ? std::string() : attributes_[kUDID]);
            break;
        case 2: addTextRow(cell, "User", kUser, false, kKeyboardDefault, attributes_[kUser]); break;
        case 3: addTextRow(cell, "Password", kPassword, true, kKeyboardDefault, attributes_[kPassword]); break;
        default: break;
        }
    } else {
        switch (path.row) {
        case 1:
            addTextRow(cell, "Address", kAddress, false, kKeyboardURL,
                       stored && stored->deviceConType.load() != devicecon::kByAddress ? std::string() : attributes_[kAddress]);
            break;
        case 2: addTextRow(cell, "Port", kPort, false, kKeyboardNumberPad, attributes_[kPort]); break;
        case 3: addTextRow(cell, "User", kUser, false, kKeyboardDefault, attributes_[kUser]); break;
        case 4: addTextRow(cell, "Password", kPassword, true, kKeyboardDefault, attributes_[kPassword]); break;
        default: break;
        }
    }
    setViewName(cell, "row" + std::to_string(path.row));
    // A tap on a row's label is no choice of the row: nothing turns blue.
    cell->selectionStyle = UITableViewCellSelectionStyle::None;
    return cell;
}

void DeviceDetailViewController::textFieldDidBeginEditing(UITextField* field) {
    // No keyboard slides over the form on this platform: the form moves
    // only when the field being edited is out of sight.
    if (!infotableview_ || !field) return;
    // The field's origin is converted into table coordinates and the current scroll offset is
    // added, which gives its position within the content.
    const CGPoint shown = field->convertPointToView(CGPoint{0, 0}, infotableview_);
    const CGPoint offset = infotableview_->contentOffset();
    infotableview_->scrollRectToVisible(CGRect{{shown.x + offset.x, shown.y + offset.y}, field->bounds().size}, true);
}

bool DeviceDetailViewController::textFieldShouldReturn(UITextField* field) {
    if (field) field->resignFirstResponder();
    return true;
}

void DeviceDetailViewController::cancelButtonTapped() {
    setOperation(kView);
    // deviceId_ becomes -1. The attributes change only if a device happens to have that id.
    setDeviceId(-1);
    if (delegate) delegate->deviceDetailViewControllerDidCancel(this);
}

void DeviceDetailViewController::editButtonTapped() {
    auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId_);
    // A device with open connections cannot be edited, so the form stays in view mode.
    if (d && d->numberOfConnections() > 0) {
        QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
        return;
    }
    setOperation(kEdit);
}

void DeviceDetailViewController::doneButtonTapped() {
    // Ends any edit still in progress before the form is read.
    if (UITextField* editing = UITextField::editingField()) editing->resignFirstResponder();
    DeviceForm form;
    form.mode = mode_;
    form.name = attributes_[kName];
    form.address = attributes_[kAddress];
    form.port = attributes_[kPort];
    form.user = attributes_[kUser];
    form.password = attributes_[kPassword];
    form.uid = attributes_[kUDID];
    form.alarm = isAlarm_;
    if (operation_ == kEdit)
        if (auto stored = QvDeviceManager::sharedInstance().deviceWithId(deviceId_)) form.storedUid = stored->udid.get();
    // A nonempty result is the message key of the refusal. Nothing has been changed at that point.
    if (const std::string refusal = form.validationError(); !refusal.empty())
        return QvUtility::showAlert("", Localization::string(refusal));
    // Without a channel segment, index 5 ("auto") is used.
    form.channelNum = channelNumForSegment(channelNumberSegment_ ? channelNumberSegment_->selectedSegmentIndex() : 5);
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();

    if (operation_ == kEdit) {
        auto d = manager.deviceWithId(deviceId_);
        if (!d) return;
        // Connections are checked again at Done, because one may have opened after editing began.
        if (d->numberOfConnections() > 0) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
        // The device's values before the change, put back with putBack if the save fails.
        const DeviceForm::Kept before = DeviceForm::keep(*d);
        if (!form.applyTo(d, manager)) {
            QvUtility::showAlert(Localization::string("Device_EDIT_ERROR"),
                                 Localization::string(DeviceForm::duplicateMessageKey(*d)));
            return;
        }
        Error error;
        if (!manager.saveDeviceList(&error)) {
            // The list shows what is stored; the form keeps what was typed.
            DeviceForm::putBack(*d, before);
            return SaveFailureAlert::show(SaveFailureAlert::Change::Device, error);
        }
        if (delegate) delegate->deviceDetailViewControllerDidEditDevice(this, d);
        return;
    }
    if (operation_ == kAdd) {
        auto d = form.makeDevice();
        // If addDevice refuses, the alert names the duplicate through the message key built from
        // the new device.
        if (!manager.addDevice(d)) {
            QvUtility::showAlert(Localization::string("Device_ADD_ERROR"),
                                 Localization::string(DeviceForm::duplicateMessageKey(*d)));
            return;
        }
        Error error;
        if (!manager.saveDeviceList(&error)) {
            // Not listed unless stored; the form keeps what was typed.
            manager.removeDevice(d);
            return SaveFailureAlert::show(SaveFailureAlert::Change::Device, error);
        }
        QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
        // The added-device counter goes up only after the device itself is stored.
        prefs.setDevicecount(prefs.devicecount() + 1);
        // The count is no choice of the user's: it is saved again on the way out.
        if (!prefs.saveApplicationPreference()) Log::warn("deviceeditor", "the count of added devices is not saved");
        if (delegate) delegate->deviceDetailViewControllerDidAddDevice(this, d);
    }
}

void DeviceDetailViewController::deleteButtonTapped() {
    // What stands in the way is said before the question, not after it.
    if (auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId_)) {
        if (d->numberOfConnections() > 0) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
        if (d->alarmOnGuard.load()) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_Alarm"));
    }
    auto* alert = new UIAlertView("", Localization::string("MKSU_Delete"), this, Localization::string("DELETE_BUTTON"),
                                  {Localization::string("CANCEL_BUTTON")});
    // The tag lets the dismissal handler act only on this confirmation.
    alert->setTag(kDeleteAlertTag);
    setViewName(alert, "deleteConfirmation");
    alert->show();
}

void DeviceDetailViewController::alertViewDidDismissWithButtonIndex(UIAlertView* alert, int buttonIndex) {
    // Index 0 is the delete button, passed first as the alert's main button. Any other index, or
    // an alert with another tag, does nothing.
    if (!alert || alert->tag() != kDeleteAlertTag || buttonIndex != 0) return;
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();
    auto d = manager.deviceWithId(deviceId_);
    if (!d) return;
    // Both checks run again, because connections or the alarm may have changed while the question
    // was showing.
    if (d->numberOfConnections() > 0) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_FIRST"));
    if (d->alarmOnGuard.load()) return QvUtility::showAlert("", Localization::string("CLOSE_DEVICE_Alarm"));
    const int32_t id = deviceId_;
    // The device's position, so that restoreDevice can put it back where it was.
    const uint32_t at = manager.indexOfDevice(d);
    manager.removeDevice(d);
    Error error;
    if (!manager.saveDeviceList(&error)) {
        // Still stored, so still listed (and still pre-connected).
        manager.restoreDevice(d, at);
        return SaveFailureAlert::show(SaveFailureAlert::Change::Deletion, error);
    }
    // The pre-connection is stopped only once the removal is stored.
    d->stopPreConnection();
    // The live views it showed last are not resumed (after a restart
    // either), and the store names the devices after it by their new
    // places: it is saved whether or not a view of this device was in it.
    // A failed save is said: the device is gone from the list, and the
    // stored live views go on naming their devices by identity.
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    prefs.liveViews().forget(id);
    Error failure;
    const bool saved = prefs.saveApplicationPreference(&failure);
    // The delegate is told of the deletion even when saving the preferences fails; the alert for
    // that failure comes afterwards.
    if (delegate) delegate->deviceDetailViewControllerDidDeleteDevice(this, id);
    if (!saved) SaveFailureAlert::show(SaveFailureAlert::Change::LiveView, failure);
}

// ---- alarm registration

void DeviceDetailViewController::switchAction(bool on) {
    // The current flag is kept so an unsent or unanswered request can restore it.
    alarmBefore_ = isAlarm_;
    isAlarm_ = on;
    // The request either registers (on) or unregisters (off), and finishRegistration reads this
    // same flag.
    mBRegisterToServer_ = on;
    MBProgressHUD::showHUDAddedTo(view(), true, Localization::string(on ? "AlarmRegisting" : "Alarmclosing"));
    registerToServer();
}

bool DeviceDetailViewController::registerToServer() {
    const std::string uid = attributes_[kUDID];
    const std::string name = attributes_[kName];
    if (uid.empty() || name.empty()) {
        // Nothing is sent: the overlay goes, the flag stays as it was.
        MBProgressHUD::hideHUDForView(viewIfLoaded(), true);
        isAlarm_ = alarmBefore_;
        // With both fields empty, the alert names the missing UID.
        if (mode_ == 0) {
            auto* alert = new UIAlertView(Localization::string("MSG_TITLE"),
                                          Localization::string(uid.empty() ? "UID_NULL" : "NAME_NULL"), nullptr,
                                          Localization::string("OK_BUTTON"), {});
            alert->show();
            return false;
        }
        // Devices reached only by address are not offered the registration.
        Log::info("alarm", "no alarm registration for a device reached by address");
        return false;
    }
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The callback holds only a weak pointer, so an answer that arrives after the form is gone
    // does nothing.
    registration_.start(uid, name, mBRegisterToServer_, [weak](std::optional<int> code) {
        if (auto s = std::dynamic_pointer_cast<DeviceDetailViewController>(weak.lock())) s->finishRegistration(code);
    });
    return true;
}

void DeviceDetailViewController::finishRegistration(std::optional<int> code) {
    MBProgressHUD::hideHUDForView(viewIfLoaded(), true);
    // The device is looked up by the typed UID. A device not yet stored is not found, and then
    // only the form's flag changes.
    auto d = QvDeviceManager::sharedInstance().deviceWithUID(attributes_[kUDID]);
    if (!code) {
        // The service's state is unknown: the flag stays what it was.
        isAlarm_ = alarmBefore_;
        QvUtility::showAlert("", Localization::string("Err_communication"));
        return;
    }
    // The prior state is the stored device's flag if there is one, otherwise the flag from before
    // the switch.
    const bool before = d ? d->alarmOnGuard.load() : alarmBefore_;
    const auto result = DeviceAlarmRegistration::outcome(*code, mBRegisterToServer_, before);
    isAlarm_ = result.flag;
    if (d) d->alarmOnGuard = result.flag;
    Error error;
    // The device list is saved whether or not a stored device was updated.
    const bool saved = QvDeviceManager::sharedInstance().saveDeviceList(&error);
    // Reloads the table so the rows reflect the new flag.
    reload();
    if (!result.messageKey.empty()) {
        auto* alert = new UIAlertView("", Localization::string(result.messageKey), nullptr,
                                      Localization::string("OK_BUTTON"), {});
        alert->show();
    }
    // Said after the service's answer, so it is the alert on top.
    if (!saved) SaveFailureAlert::show(SaveFailureAlert::Change::Alarm, error);
}

}  // namespace lumora

/*
 * Tests exercise the phone device screens through the DeviceScreensFixture driver. These are the
 * add/view/edit form (DeviceDetailViewController), the device list (DeviceMgmtController purpose
 * 0) and the recordings list (purpose 1). Helpers open the form the way the live view opens it, or
 * from a list row's detail button. They type into fields found by their label text and press Done,
 * returning the alert's "title / message". Results are checked in QvDeviceManager, in the stored
 * preferences and device list, and in the texts the lists show. Several tests block the store file
 * to check how failed saves are reported and recovered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/FileManager.h"
#include "app/core/QvApplicationPreference.h"
#include "ui/common/ButtonLook.h"
#include "ui/common/DeviceScreensFixture.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITextField.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/phone/DeviceMgmtController.h"
#include "ui/phone/QueryRemoteRecordSetting.h"

using namespace lumora;
using namespace lumora::test;

namespace {

// Counts the list's delegate calls, so a test can check that a bar button reached the delegate
// exactly once.
class ListOpener : public DeviceMgmtControllerDelegate {
public:
    void deviceMgmtControllerDidClose(DeviceMgmtController*) override { ++closes; }
    void deviceMgmtControllerAddDevice(DeviceMgmtController*) override { ++adds; }
    int closes = 0, adds = 0;
};

class DeviceDetailViewControllerTest : public DeviceScreensFixture {
protected:
    // The add form, opened as the live view opens it.
    DeviceDetailViewController& openAdd() {
        openOpener();
        // An empty string opens the add form. The wait lets the editor finish presenting before
        // the fixture's reference to it is returned.
        opener->openEditor("");
        driver.advance(0.5);
        return *opener->editor;
    }
    void type(const std::string& field, const std::string& text) {
        auto* f = driver.find<UITextField>(field);
        ASSERT_NE(f, nullptr) << field;
        // The field is tapped first so it takes the typed text. Typing adds to what is already
        // there: " North" typed after "Gate" gives "Gate North".
        ASSERT_TRUE(driver.tapView(f)) << driver.lastError();
        ASSERT_TRUE(driver.typeText(text));
    }
    // Done; answers the alert's "title / message" and closes it.
    std::string done() {
        // The text is read before the alert is dismissed. A form with no alert returns "", and an
        // alert with an empty title gives " / " followed by the message.
        EXPECT_TRUE(driver.tap("navRight")) << driver.lastError();
        driver.advance(0.5);
        std::string text = alertText();
        if (alert()) driver.tapAlertButton(0);
        driver.advance(0.5);
        return text;
    }
    // The device list with the editor opened on row `row`.
    DeviceDetailViewController& openStored(int row) {
        // Each call builds a new device list (purpose 0), replacing the screen held in `list`.
        list = std::make_shared<DeviceMgmtController>(0);
        list->delegate = &listOpener;
        driver.setRoot(list);
        driver.settle();
        // The row's detail button, as the user taps it.
        driver.tapAt(CGPointMake(295, 44 + 50 * row + 25));
        driver.advance(0.5);
        EXPECT_NE(list->editor(), nullptr);
        return *list->editor();
    }
    std::shared_ptr<DeviceMgmtController> list;
    ListOpener listOpener;
};

TEST_F(DeviceDetailViewControllerTest, EveryValidationTextOfTheAddForm) {
    // A stored device gives the duplicate UID and duplicate name cases something to collide with.
    storeUidDevice("Taken", "UID-TAKEN");
    struct Case {
        const char* what;
        int mode;
        const char* name;
        const char* address;
        const char* port;
        const char* uid;
        // The expected text is "title / message". An empty string means the device was added and
        // no alert appeared.
        std::string expected;  // "title / message"; "" = added
    };
    const std::vector<Case> cases = {
        {"empty name", 0, "", "", "", "UID-1", " / " + L("NAME_NULL")},
        {"empty UID", 0, "Cam", "", "", "", " / " + L("UID_NULL")},
        {"UID of 33 characters", 0, "Cam", "", "", "LUMO-000002-YARDB-0123456789ABCDE", " / " + L("UID_ERROR")},
        {"empty address", 1, "Cam", "", "80", "", " / " + L("ADDR_NULL")},
        {"port 0", 1, "Cam", "10.0.0.1", "0", "", " / " + L("ERROR_PORT")},
        {"port 65536", 1, "Cam", "10.0.0.1", "65536", "", " / " + L("ERROR_PORT")},
        {"port letters", 1, "Cam", "10.0.0.1", "abc", "", " / " + L("ERROR_PORT")},
        {"address out of range", 1, "Cam", "999.1.1.1", "80", "", " / " + L("ADDR_ERROR")},
        {"address of three numbers", 1, "Cam", "10.0.0", "80", "", " / " + L("ADDR_ERROR")},
        {"host name", 1, "Named", "cam.example", "80", "", ""},
        {"duplicate UID", 0, "Other", "", "", "UID-TAKEN", L("Device_ADD_ERROR") + " / " + L("DEVICE_EDIT_NAMEERR")},
        {"duplicate name", 1, "Taken", "10.0.0.9", "80", "", L("Device_ADD_ERROR") + " / " + L("DEVICE_Name_Duplicate")},
        {"port 1", 1, "Low", "10.0.0.1", "1", "", ""},
        {"port 65535", 1, "High", "10.0.0.2", "65535", "", ""},
        {"blank name", 0, "   ", "", "", "UID-2", ""},
        {"UID of 32 characters", 0, "Long", "", "", "LUMO-000002-YARDB-0123456789ABCD", ""},
        {"UID with blanks and signs", 0, "Signs", "", "", "x y <z>", ""},
        {"UID of blanks", 0, "Blanks", "", "", "   ", ""},
    };
    // Every case opens a fresh add form, so text left in a refused form never carries into the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& editor = openAdd();
        if (c.mode == 1) {
            // Segment 1 switches the form to address mode before anything is typed, which brings
            // up the Address and Port fields.
            ASSERT_TRUE(driver.pickSegment("seg", 1)) << driver.lastError();
        }
        type("Name:", c.name);
        if (c.mode == 1) {
            type("Address:", c.address);
            type("Port:", c.port);
        } else {
            type("UDID:", c.uid);
        }
        const uint32_t before = QvDeviceManager::sharedInstance().countOfDevices();
        EXPECT_EQ(done(), c.expected);
        // The device count grows by exactly one on success and stays the same when the form
        // refuses.
        EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), before + (c.expected.empty() ? 1 : 0));
        if (c.expected.empty()) {
            EXPECT_EQ(opener->presentedViewController(), nullptr);
        } else {
            // After a refusal, the form still holds the name as typed.
            EXPECT_EQ(editor.deviceAttributes().at("Name:"), c.name) << "the form is kept";
        }
        if (std::string(c.what) == "empty address") shot("device_editor_alert.png");
    }
    // The "High" case confirms the top port, 65535, is stored as given. An address device stores
    // no UID and starts with 4 channels.
    auto high = QvDeviceManager::sharedInstance().deviceWithName("High");
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->mediaPort.load(), 65535u);
    EXPECT_EQ(high->deviceConType.load(), 1);
    EXPECT_EQ(high->udid.value(), "");
    EXPECT_EQ(high->channelNum.load(), 4) << "a new device starts with 4 channels";
    // Seven cases add a device: host name, port 1, port 65535, blank name, 32-character UID, UID
    // with signs and UID of blanks. That matches 7.
    EXPECT_EQ(QvApplicationPreference::sharedInstance().devicecount(), 7);
}

TEST_F(DeviceDetailViewControllerTest, PasswordsOfBlanksAreStoredEmptyAndTheModeKeepsEachEntry) {
    auto& editor = openAdd();
    type("Name:", "Cam");
    type("UDID:", "UID-9");
    // Switching to address mode and back must keep each mode's entry: the UID typed before and the
    // address typed after.
    ASSERT_TRUE(driver.pickSegment("seg", 1));
    type("Address:", "10.1.1.1");
    ASSERT_TRUE(driver.pickSegment("seg", 0));
    EXPECT_EQ(driver.find<UITextField>("UDID:")->text(), "UID-9");
    EXPECT_EQ(editor.deviceAttributes().at("Address:"), "10.1.1.1");
    type("Password:", "   ");
    // No keyboard covers the form here: a field in sight leaves it where it is.
    EXPECT_EQ(editor.infotableview()->contentOffset().y, 0);
    // A tap on a row's label marks no row.
    int tapped = 0;
    // Taps each row's label and measures how much of the cell is drawn in the selection blue. Rows
    // off screen, or within 10 points of the window's bottom, are skipped.
    for (int row = 0; row < editor.infotableview()->numberOfRowsInSection(0); ++row) {
        auto* cell = editor.infotableview()->cellForRowAtIndexPath(NSIndexPath{0, row});
        if (!cell || !KitQt::widget(cell)->isVisible()) continue;  // out of sight
        const CGPoint label = cell->pointInWindow(CGPoint{24, cell->bounds().size.height / 2});
        if (label.y > driver.window()->bounds().size.height - 10) continue;
        driver.tapAt(label);
        ++tapped;
        const double blue = test::shareOf(test::lookOf(driver, cell), [](QRgb p) {
            return qRed(p) < 60 && qGreen(p) > 110 && qGreen(p) < 170 && qBlue(p) > 210;
        });
        EXPECT_LT(blue, 0.05) << "row " << row << " drawn as selected";
    }
    // At least three rows must have been in reach, so the check cannot pass by tapping nothing.
    EXPECT_GE(tapped, 3);
    // Segment 5 is the auto choice, stored as channelNum 0.
    ASSERT_TRUE(driver.pickSegment("channelNumberSegment", 5));
    EXPECT_EQ(done(), "");
    auto d = QvDeviceManager::sharedInstance().deviceWithUID(std::string("UID-9"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->password.value(), "");
    EXPECT_EQ(d->channelNum.load(), 0) << "auto";
    // The form ended in mode 0, so the device is stored as a UID device, connection type 0.
    EXPECT_EQ(d->deviceConType.load(), 0);
}

TEST_F(DeviceDetailViewControllerTest, ViewEditAndDeleteFromTheDeviceList) {
    auto a = storeAddressDevice("Gate", "10.0.0.5", 8000);
    // Two channels have no segment of their own, so the form shows them as auto (segment 5).
    // Saving then stores 0.
    a->channelNum = 2;
    auto b = storeUidDevice("Yard", "UID-YARD");
    auto& editor = openStored(0);
    EXPECT_EQ(editor.operation(), DeviceDetailViewController::kView);
    EXPECT_EQ(editor.mode(), 1);
    EXPECT_EQ(editor.channelNumberSegment()->selectedSegmentIndex(), 5) << "2 channels shows as auto";
    EXPECT_FALSE(driver.find<UITextField>("Name:")->isEnabled()) << "viewing";
    EXPECT_EQ(driver.find<UITextField>("Port:")->text(), "8000");
    shot("device_editor_view.png");

    // In view mode, navRight is Edit. Once editing, the same button is Done.
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();  // Edit
    EXPECT_EQ(editor.operation(), DeviceDetailViewController::kEdit);
    EXPECT_FALSE(editor.deleteButton()->isHidden());
    type("Name:", " North");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(a->name.value(), "Gate North");
    EXPECT_EQ(a->channelNum.load(), 0) << "saved with auto";
    EXPECT_EQ(a->udid.value(), "") << "an address device has no UID";
    EXPECT_EQ(list->devicesTable()->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Gate North");
    // An address device's row shows "address:port".
    EXPECT_EQ(list->devicesTable()->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(), "10.0.0.5:8000");
    EXPECT_EQ(list->devicesTable()->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(), "UID-YARD");
    shot("device_list.png");

    // An edit that collides with another device changes nothing.
    auto& again = openStored(1);
    // Opening row 1 replaces the earlier editor. `again` is held but not used.
    ASSERT_TRUE(driver.tap("navRight"));
    auto* name = driver.find<UITextField>("Name:");
    ASSERT_TRUE(driver.tapView(name));
    // The field is cleared before typing, so the name becomes exactly the one already taken by row
    // 0.
    name->setText("");
    (void)again;
    driver.typeText("Gate North");
    // the change handler wrote what the user typed
    EXPECT_EQ(done(), L("Device_EDIT_ERROR") + " / " + L("DEVICE_EDIT_NAMEERR"));
    EXPECT_EQ(b->name.value(), "Yard");
    EXPECT_EQ(b->udid.value(), "UID-YARD");

    // Delete: the second button does nothing, the first removes.
    ASSERT_TRUE(driver.tap("deleteButton")) << driver.lastError();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), L("MKSU_Delete"));
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), L("DELETE_BUTTON")) << "the confirming button says what it does";
    // Button 1 dismisses the confirmation without deleting, and both devices stay.
    ASSERT_TRUE(driver.tapAlertButton(1));
    driver.advance(0.5);
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 2u);
    // The panes showed Yard's channels last: the deletion empties their
    // records of the live-view history, in memory and in the store (what a
    // restart resumes); Gate's stays.
    auto& prefs = QvApplicationPreference::sharedInstance();
    prefs.setLayoutStyle(1);
    // Slots 0 and 3 name Yard and slot 1 names Gate. Deleting Yard should empty slots 0 and 3 and
    // leave {Gate, 0} in slot 1.
    prefs.liveViews().set(0, ConnectionRecord{b->deviceId, 1});
    prefs.liveViews().set(1, ConnectionRecord{a->deviceId, 0});
    prefs.liveViews().set(3, ConnectionRecord{b->deviceId, 0});
    ASSERT_TRUE(prefs.saveApplicationPreference());
    ASSERT_TRUE(driver.tap("deleteButton"));
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 1u);
    const std::vector<ConnectionRecord> left = {{}, {a->deviceId, 0}, {}, {}};
    EXPECT_EQ(prefs.connectionHistory(), left);
    // A separately loaded preferences object shows that the emptied slots also reached the store.
    QvApplicationPreference stored;
    ASSERT_TRUE(stored.loadApplicationPreference());
    EXPECT_EQ(stored.connectionHistory(), left);
    EXPECT_EQ(list->devicesTable()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(list->presentedViewController(), nullptr);
}

// A stored UID the user leaves as it is never stops an edit, even one no
// new device could be given; a changed UID follows the add form's rule.
TEST_F(DeviceDetailViewControllerTest, AStoredUidLeftAsItIsIsSavedWithTheEdit) {
    // The UID is 40 characters, longer than the 32 the add form accepts.
    const std::string stored(40, 'U');
    auto d = storeUidDevice("Yard", stored);
    openStored(0);
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();  // Edit
    type("Name:", " North");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(d->name.value(), "Yard North");
    EXPECT_EQ(d->udid.value(), stored);
    openStored(0);
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    // Typing appends, making the UID 41 characters. A changed UID is checked like a new one and
    // refused.
    type("UDID:", "X");
    EXPECT_EQ(done(), " / " + L("UID_ERROR"));
    EXPECT_EQ(d->udid.value(), stored);
}

TEST_F(DeviceDetailViewControllerTest, ADeviceWithOpenLiveViewsIsNeitherEditedNorDeleted) {
    auto d = storeUidDevice("Busy", "UID-BUSY");
    // A nonzero connectNum marks the device as having open live views.
    d->connectNum = 1;
    auto& editor = openStored(0);
    ASSERT_TRUE(driver.tap("navRight"));  // Edit
    EXPECT_EQ(alertText(), " / " + L("CLOSE_DEVICE_FIRST"));
    driver.tapAlertButton(0);
    EXPECT_EQ(editor.operation(), DeviceDetailViewController::kView);

    // Live views opened while the form is in edit.
    d->connectNum = 0;
    ASSERT_TRUE(driver.tap("navRight"));
    // The count is raised after Edit was entered, so the refusal happens at Done.
    d->connectNum = 2;
    type("Name:", "X");
    EXPECT_EQ(done(), " / " + L("CLOSE_DEVICE_FIRST"));
    EXPECT_EQ(d->name.value(), "Busy");
    // Refused before the question is asked: the one alert says why.
    ASSERT_TRUE(driver.tap("deleteButton"));
    driver.advance(0.5);
    EXPECT_EQ(alertText(), " / " + L("CLOSE_DEVICE_FIRST"));
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 1u);
    // Live views opened while the question is up: refused at the answer.
    d->connectNum = 0;
    ASSERT_TRUE(driver.tap("deleteButton"));
    EXPECT_EQ(alert()->message(), L("MKSU_Delete"));
    // Live views open while the confirmation is up, so the confirming answer itself is refused.
    d->connectNum = 1;
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_EQ(alertText(), " / " + L("CLOSE_DEVICE_FIRST"));
    driver.tapAlertButton(0);
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 1u);

    // With the alarm registered it is not deleted either.
    d->connectNum = 0;
    // An alarm on guard blocks deletion with its own message, even with no live views.
    d->alarmOnGuard = true;
    ASSERT_TRUE(driver.tap("deleteButton"));
    driver.advance(0.5);
    EXPECT_EQ(alertText(), " / " + L("CLOSE_DEVICE_Alarm"));
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 1u);
}

TEST_F(DeviceDetailViewControllerTest, NamesWithPathPartsNeverTouchFoldersOutsideTheMediaFolders) {
    namespace fs = std::filesystem;
    auto& editor = openAdd();
    (void)editor;
    // The name holds parent-folder steps. After the add and delete below, no "escape" folder may
    // appear above the data root.
    type("Name:", "../../escape");
    type("UDID:", "UID-PATH");
    EXPECT_EQ(done(), "");
    auto d = QvDeviceManager::sharedInstance().deviceWithUID(std::string("UID-PATH"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name.value(), "../../escape") << "the name itself is kept as typed";
    // Delete it again from the list.
    auto& stored = openStored(0);
    (void)stored;
    ASSERT_TRUE(driver.tap("navRight"));
    ASSERT_TRUE(driver.tap("deleteButton"));
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 0u);
    const fs::path root(dir.path());
    // Both one and two levels above the data folder are checked, matching the two "../" steps in
    // the name.
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "escape"));
}

TEST_F(DeviceDetailViewControllerTest, TheListWithoutDevicesStillAddsAndTheSearchPurposeHasNoAddButton) {
    list = std::make_shared<DeviceMgmtController>(0);
    list->delegate = &listOpener;
    driver.setRoot(list);
    driver.settle();
    EXPECT_EQ(list->devicesTable()->numberOfRowsInSection(0), 0);
    // On an empty list, navRight still reaches the delegate's add call, and navLeft its close
    // call.
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    EXPECT_EQ(listOpener.adds, 1);
    ASSERT_TRUE(driver.tap("navLeft")) << driver.lastError();
    EXPECT_EQ(listOpener.closes, 1);

    storeUidDevice("Yard", "UID-YARD");
    int opened = -1;
    const auto keep = DeviceMgmtController::recordSearchFactory();
    // The factory is replaced through the reference it returns, so the tapped device's id is
    // captured and no real search form is built.
    DeviceMgmtController::recordSearchFactory() = [&](int32_t id) {
        opened = id;
        return std::make_shared<UIViewController>();
    };
    auto search = std::make_shared<DeviceMgmtController>(1);
    driver.setRoot(search);
    driver.settle();
    // Purpose 1, the recordings list, has no add button.
    EXPECT_EQ(driver.find("navRight"), nullptr);
    search->accessoryButtonTappedForRowWithIndexPath(search->devicesTable(), {0, 0});
    driver.advance(0.5);
    EXPECT_EQ(opened, QvDeviceManager::sharedInstance().objectInDevicesAtIndex(0)->deviceId);
    // Only one device is stored, so row 5 does not exist. The call must open nothing and not fail.
    search->accessoryButtonTappedForRowWithIndexPath(search->devicesTable(), {0, 5});  // no such row
    DeviceMgmtController::recordSearchFactory() = nullptr;
    DeviceMgmtController::recordSearchFactory() = keep;
}

// Out of the box a row's detail button in the recordings list opens the
// search form for that row's device, in a navigation controller.
TEST_F(DeviceDetailViewControllerTest, TheRecordingsListOpensTheSearchFormOfTheTappedDevice) {
    storeUidDevice("Yard", "UID-YARD");
    auto gate = storeAddressDevice("Gate", "10.0.0.5", 8000);
    gate->channelNum = 4;
    auto search = std::make_shared<DeviceMgmtController>(1);
    driver.setRoot(search);
    driver.settle();
    // With Yard at row 0 and Gate at row 1, y = 44 + 50 + 25 = 119 is the middle of Gate's row.
    driver.tapAt(CGPointMake(295, 44 + 50 * 1 + 25));  // Gate's detail button
    driver.advance(0.5);
    auto* nav = dynamic_cast<UINavigationController*>(search->presentedViewController());
    ASSERT_NE(nav, nullptr);
    auto* form = dynamic_cast<QueryRemoteRecordSetting*>(nav->topViewController());
    ASSERT_NE(form, nullptr);
    // 15 is 2^4 - 1: one bit for each of Gate's four channels.
    EXPECT_EQ(form->m_nChannels, 15u) << "every channel of the 4-channel device";
    auto* table = driver.find<UITableView>("searchTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 0})->detailTextLabel()->text(), L("All"));
    shot("recordings_search_form.png");
}

// A tap on a row's name (not its detail button), as a window gives it, does
// what the button does: the device list opens the device's details, the
// recordings' list the search form of that device; the row is not left
// marked. A tap below the rows opens nothing.
TEST_F(DeviceDetailViewControllerTest, ATapOnARowsNameActsAsItsDetailButton) {
    storeUidDevice("Yard", "UID-YARD");
    auto gate = storeAddressDevice("Gate", "10.0.0.5", 8000);
    gate->channelNum = 4;
    for (int purpose : {0, 1}) {
        SCOPED_TRACE(purpose == 0 ? "device list" : "recordings' list");
        auto screen = std::make_shared<DeviceMgmtController>(purpose);
        screen->delegate = &listOpener;
        driver.setRoot(screen);
        driver.settle();
        UITableView* table = screen->devicesTable();
        ASSERT_NE(table, nullptr);
        // Below the two rows: nothing.
        driver.platformTapAt(CGPointMake(120, 44 + 50 * 3 + 25));
        driver.advance(0.5);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
        // Gate's name, the second row.
        UILabel* name = table->cellForRowAtIndexPath({0, 1})->textLabel();
        ASSERT_EQ(name->text(), "Gate");
        // The tap goes in the platform's own way, 10 points into the name label, not on the detail
        // button.
        driver.platformTapAt(name->pointInWindow(CGPointMake(10, name->bounds().size.height / 2)));
        driver.advance(0.5);
        EXPECT_FALSE(table->indexPathForSelectedRow().has_value()) << "not left marked";
        UIViewController* shown = screen->presentedViewController();
        ASSERT_NE(shown, nullptr);
        auto* nav = dynamic_cast<UINavigationController*>(shown);
        ASSERT_NE(nav, nullptr);
        if (purpose == 0) {
            ASSERT_NE(screen->editor(), nullptr);
            EXPECT_EQ(nav->topViewController(), screen->editor().get());
            EXPECT_EQ(screen->editor()->operation(), DeviceDetailViewController::kView);
            EXPECT_EQ(driver.find<UITextField>("Port:")->text(), "8000") << "Gate's details";
        } else {
            auto* form = dynamic_cast<QueryRemoteRecordSetting*>(nav->topViewController());
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->m_nChannels, 15u) << "Gate's four channels";
        }
        shot(purpose == 0 ? "device_list_row_tap.png" : "recordings_list_row_tap.png");
        // Dismissing the screen leaves nothing presented, so the next purpose starts clean.
        screen->dismissViewControllerAnimated(false);
        driver.advance(0.5);
    }
}

// A device reached through the relay has no address of its own: its row
// names its identifier, never ":0".
TEST_F(DeviceDetailViewControllerTest, ARelayedDeviceRowShowsItsIdentifierWhereItHasNoAddress) {
    auto relayed = storeUidDevice("Yard", "UID-YARD");
    // Connection type 2 with port 0 is a relayed device. Its detail text must be its UID, not
    // ":0".
    relayed->deviceConType = 2;
    relayed->mediaPort = 0;
    auto byAddress = storeAddressDevice("Gate", "10.0.0.5", 8000);
    for (int purpose : {0, 1}) {
        auto screen = std::make_shared<DeviceMgmtController>(purpose);
        driver.setRoot(screen);
        driver.settle();
        EXPECT_EQ(screen->devicesTable()->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(), "UID-YARD")
            << purpose;
        EXPECT_EQ(screen->devicesTable()->cellForRowAtIndexPath({0, 1})->detailTextLabel()->text(), "10.0.0.5:8000")
            << purpose;
    }
}

// A device list that cannot be written (a folder in its file's place): each
// change says so and why, the list shows only what is stored, and what the
// user typed stays in the editor to try again.
TEST_F(DeviceDetailViewControllerTest, ASaveThatFailsIsSaidAndNothingTypedIsLost) {
    QvDeviceManager& manager = QvDeviceManager::sharedInstance();
    auto gate = storeAddressDevice("Gate", "10.0.0.5", 8000);
    const std::string store = manager.storePath();
    ASSERT_FALSE(store.empty());
    blockStore(store);
    // Checks that the alert names the key and the store path, saves an optional screenshot, then
    // dismisses the alert.
    auto notSaved = [&](const std::string& key, const std::string& picture = "") {
        driver.advance(0.5);
        EXPECT_TRUE(saysNotSaved(alert(), key, store));
        if (!picture.empty()) shot(picture);
        if (alert()) driver.tapAlertButton(0);
        driver.advance(0.5);
    };

    // Adding.
    auto& editor = openAdd();
    type("Name:", "Porch");
    type("UDID:", "UID-PORCH");
    type("User:", "admin");
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    // The failed add leaves the editor open in add mode. All three typed fields stay, and no
    // device is listed or counted.
    notSaved("SAVE_FAILED_DEVICE", "device_editor_not_saved.png");
    EXPECT_FALSE(opener->called("added Porch"));
    EXPECT_NE(opener->presentedViewController(), nullptr) << "the editor stays open";
    EXPECT_EQ(editor.operation(), DeviceDetailViewController::kAdd);
    for (auto [field, typed] : {std::pair<const char*, const char*>{"Name:", "Porch"}, {"UDID:", "UID-PORCH"},
                                {"User:", "admin"}})
        EXPECT_EQ(driver.find<UITextField>(field)->text(), typed) << field;
    EXPECT_EQ(manager.deviceWithName("Porch"), nullptr) << "not listed unless stored";
    EXPECT_EQ(QvApplicationPreference::sharedInstance().devicecount(), 0);
    // The same Done adds it once the list can be written.
    unblockStore(store);
    // Unblocking lets the same form's Done add Porch. The store is blocked again for the edit and
    // delete steps.
    EXPECT_EQ(done(), "");
    EXPECT_TRUE(opener->called("added Porch"));
    ASSERT_NE(manager.deviceWithName("Porch"), nullptr);
    blockStore(store);

    // Editing.
    auto& stored = openStored(0);
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();  // Edit
    type("Name:", " North");
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();  // Done
    notSaved("SAVE_FAILED_DEVICE");
    EXPECT_EQ(stored.operation(), DeviceDetailViewController::kEdit);
    EXPECT_NE(list->presentedViewController(), nullptr);
    // The field keeps the typed "Gate North", while the stored device and its list row still say
    // "Gate".
    EXPECT_EQ(driver.find<UITextField>("Name:")->text(), "Gate North");
    EXPECT_EQ(gate->name.value(), "Gate") << "the device stays as stored";
    EXPECT_EQ(list->devicesTable()->cellForRowAtIndexPath({0, 0})->textLabel()->text(), "Gate");

    // Deleting.
    ASSERT_TRUE(driver.tap("deleteButton")) << driver.lastError();
    ASSERT_TRUE(driver.tapAlertButton(0));
    notSaved("SAVE_FAILED_DELETE");
    // A failed delete keeps Gate at index 0, and the list still shows both rows.
    EXPECT_EQ(manager.indexOfDevice(gate), 0u) << "still listed, in its place";
    EXPECT_EQ(manager.countOfDevices(), 2u);
    EXPECT_EQ(list->devicesTable()->numberOfRowsInSection(0), 2);

    // What a restart finds is what the screens showed.
    unblockStore(store);
    // A new manager reads the unblocked file. It finds exactly the two devices the screens showed,
    // in the same order.
    QvDeviceManager restarted(FileManager::sharedInstance());
    restarted.readDeviceList();
    ASSERT_EQ(restarted.countOfDevices(), 2u);
    EXPECT_EQ(restarted.objectInDevicesAtIndex(0)->name.value(), "Gate");
    EXPECT_EQ(restarted.objectInDevicesAtIndex(1)->name.value(), "Porch");
}

}  // namespace

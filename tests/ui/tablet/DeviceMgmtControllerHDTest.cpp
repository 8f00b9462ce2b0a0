/*
 * Tests the tablet's device panel and its section header. The header is first tested alone in a
 * bare tablet window, then the whole panel inside the live screen of the tablet live fixture,
 * using the fixture's gate device plus Yard, looked up by name. Each panel test launches the
 * screen and installs the kit alert presenter, so every alert the panel raises is an alert view in
 * the window; takeAlert reads its title and message and closes it with button 0. Forms are driven
 * as a user would: fields are found by name, tapped and typed into, and done taps Done and returns
 * the alert that followed.
 */
#include "support/TestArtifacts.h"
#include "ui/tablet/DeviceMgmtControllerHD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/PushKeyCipher.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "platform/AlertPresenter.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Localization.h"
#include "support/LoopbackHttpServer.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UISwitch.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITextField.h"
#include "ui/kit/UIWindow.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

// Localized text for a key, so expectations follow the current language instead of fixed words.
std::string L(const std::string& key) { return Localization::string(key); }

// ---------------------------------------------------------------- the section header alone

struct HeaderEvents : SectionHeaderViewDelegate {
    std::vector<std::string> events;
    void sectionHeaderViewSectionClosed(SectionHeaderViewHD*, int s) override { events.push_back("closed " + std::to_string(s)); }
    void sectionHeaderViewSectionOpened(SectionHeaderViewHD*, int s) override { events.push_back("opened " + std::to_string(s)); }
    void sectionHeaderViewSectionClicked(SectionHeaderViewHD*, int s) override { events.push_back("clicked " + std::to_string(s)); }
};

class SectionHeaderViewHDTest : public ::testing::Test {
protected:
    // Each call makes a new root controller, so a header from an earlier call is no longer in the
    // window. The header is 240x35, belongs to section 3, is named header for taps, and is built
    // open or closed.
    SectionHeaderViewHD* place(bool opened, SectionHeaderViewDelegate* d, const std::string& title = "[Gate] 127.0.0.1") {
        auto host = std::make_shared<UIViewController>();
        driver.setRoot(host);
        auto* h = new SectionHeaderViewHD(CGRect{{0, 0}, {240, 35}}, title, 3, opened, d);
        setViewName(h, "header");
        host->view()->addSubview(h);
        driver.settle();
        return h;
    }
    KitTestDriver driver{KitTestDriver::Options{.profile = ScreenProfile::Tablet}};
};

// Built open, the first tap on the bar closes the header and reports closed 3; the second tap
// reopens it. The right-hand button reports only the click and leaves the arrow selected. Online
// turns the title green, and offline turns it white.
TEST_F(SectionHeaderViewHDTest, TheBarTogglesTheArrowAndTheRightButtonOnlyReportsTheClick) {
    HeaderEvents events;
    SectionHeaderViewHD* h = place(true, &events);
    EXPECT_TRUE(h->disclosureButton()->isSelected()) << "built open: the open arrow";
    EXPECT_EQ(h->disclosureButton()->currentImage(), UIImage::imageNamed("sarrow2.png"));
    ASSERT_TRUE(driver.tap("header"));
    EXPECT_FALSE(h->disclosureButton()->isSelected());
    ASSERT_TRUE(driver.tap("header"));
    ASSERT_TRUE(driver.tap("sectionView")) << driver.lastError();
    EXPECT_EQ(events.events, (std::vector<std::string>{"closed 3", "opened 3", "clicked 3"}));
    EXPECT_TRUE(h->disclosureButton()->isSelected()) << "the right-hand button leaves the arrow";
    h->setIsOnLine(true);
    EXPECT_EQ(h->titleLabel()->textColor(), UIColor::greenColor());
    h->setIsOnLine(false);
    EXPECT_EQ(h->titleLabel()->textColor(), UIColor::whiteColor());
}

// First a delegate with no overrides, then no delegate at all. Taps still flip the arrow, from
// closed to open and back, with nothing reported.
TEST_F(SectionHeaderViewHDTest, ADelegateThatListensToNothingGetsNothing) {
    SectionHeaderViewDelegate nothing;
    SectionHeaderViewHD* h = place(false, &nothing);
    ASSERT_TRUE(driver.tap("header"));
    ASSERT_TRUE(driver.tap("sectionView"));
    EXPECT_TRUE(h->disclosureButton()->isSelected());
    h->delegate = nullptr;
    ASSERT_TRUE(driver.tap("header"));
    EXPECT_FALSE(h->disclosureButton()->isSelected());
}

// A title shows whole wherever it fits at some size from 17 pt down to the
// smallest; only one too long even then ends in an ellipsis. What the window
// shows is read back through the drawn texts (cut, covered or clipped).
TEST_F(SectionHeaderViewHDTest, ATitleShrinksToShowWholeAndOnlyOneTooLongIsCut) {
    struct Case {
        std::string title;
        bool whole;     // shown whole
        bool fullSize;  // at 17 pt
    } cases[] = {
        {"[Gate] 127.0.0.2", true, true},
        {"[Yard] LUMO-000002-YARDB", true, false},
        {"[Warehouse loading dock north side] LUMO-000002-YARDB", false, false},
    };
    // Each title gets its own header. The text check looks only at drawn texts equal to the title,
    // so a whole title yields no problem and the cut one exactly one, naming the cut. The size
    // never drops below kMinimumTitleSize.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SectionHeaderViewHD* h = place(false, nullptr, c.title);
        UILabel* title = h->titleLabel();
        EXPECT_EQ(title->displayedText() == c.title, c.whole) << title->displayedText();
        EXPECT_EQ(title->displayedFontSize() == 17, c.fullSize) << title->displayedFontSize();
        EXPECT_GE(title->displayedFontSize(), SectionHeaderViewHD::kMinimumTitleSize);
        KitTestDriver::TextCheck check;
        check.checked = [&](const std::string& text) { return text == c.title; };
        const auto problems = driver.textProblems(check);
        if (c.whole) {
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems.front().find("cut"), std::string::npos) << problems.front();
        }
    }
}

// ---------------------------------------------------------------- the panel in the live screen

// Records what the panel asks of the live screen besides the channel calls.
struct PickerCalls : DeviceMgmtControllerHDDelegate {
    std::vector<std::string> calls;
    void popUpCameraForScanningTDCode(void*) override { calls.push_back("scan"); }
    void popUpDeviceSearchingView(void*) override { calls.push_back("search"); }
};

class DeviceMgmtControllerHDTest : public test::TabletLiveFixture {
protected:
    // Clears the push token provider and stops the loopback server before the fixture's own
    // teardown, since the alarm test sets both.
    void TearDown() override {
        DeviceAlarmRegistration::pushTokenProvider() = nullptr;
        server.reset();
        TabletLiveFixture::TearDown();
    }
    // Launches the live screen, routes alerts to alert views in the window and looks up Yard by
    // name. The assertion stops any test that finds no Yard.
    void launchPanel() {
        launch();
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
        yard = QvDeviceManager::sharedInstance().deviceWithName("Yard");
        ASSERT_TRUE(yard);
    }
    // A device's section is its index in the shared manager, so sections shift whenever a device
    // is added or removed.
    int sectionOf(const std::shared_ptr<Device>& d) {
        return static_cast<int>(QvDeviceManager::sharedInstance().indexOfDevice(d));
    }
    UIAlertView* alert() const { return UIAlertView::topmost(driver->window()); }
    // "title / message" of the topmost alert ("" without one), which it closes.
    std::string takeAlert() {
        UIAlertView* a = alert();
        if (!a) return {};
        std::string text = a->title() + " / " + a->message();
        driver->tapAlertButton(0);
        driver->settle();
        return text;
    }
    void type(const std::string& field, const std::string& text) {
        auto* f = driver->find<UITextField>(field);
        ASSERT_NE(f, nullptr) << field;
        ASSERT_TRUE(driver->tapView(f)) << driver->lastError();
        ASSERT_TRUE(driver->typeText(text));
        driver->settle();
    }
    void clear(const std::string& field) {
        auto* f = driver->find<UITextField>(field);
        ASSERT_NE(f, nullptr) << field;
        ASSERT_TRUE(driver->tapView(f)) << driver->lastError();
        ASSERT_TRUE(driver->clearText());
    }
    // The add form by typing: the add button, the picker's typing row, OK.
    void openTypedAdd() {
        ASSERT_TRUE(tap("addDeviceBtn")) << driver->lastError();
        ASSERT_TRUE(screen->popover()->isPopoverVisible());
        ASSERT_TRUE(driver->pickPickerRow("addModePicker", 0, 1)) << driver->lastError();
        screen->confirmPickView();
        driver->settle();
        ASSERT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kAdd);
        ASSERT_TRUE(driver->isTappable(driver->find("segmentedControl"))) << "typing offers the UID/IP choice";
    }
    // Done; the alert it raised ("" for none), closed.
    std::string done() {
        EXPECT_TRUE(tap("doneDeviceEditBtn")) << driver->lastError();
        return takeAlert();
    }
    // Opens the details through the right-hand button of the device's section header. It then
    // checks that the panel took that section as its selected device.
    void openView(const std::shared_ptr<Device>& d) {
        const int s = sectionOf(d);
        auto* header = driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(s));
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(driver->tapView(header->rightButton())) << driver->lastError();
        driver->settle();
        ASSERT_EQ(panel().curSeletedDeviceIdx(), s);
    }
    // Returns "(none)" when no such label exists, so a missing value shows up in the failure
    // message instead of dereferencing null.
    std::string shown(const std::string& topicKey) {
        auto* l = driver->find<UILabel>("value" + topicKey);
        return l ? l->text() : "(none)";
    }
    // Substring search over every visible text. It is used to prove that no part of a password
    // appears anywhere.
    bool anyVisibleText(const std::string& text) {
        for (const auto& t : driver->visibleTexts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }

    void shot(const std::string& name) { driver->saveScreenshot(test::screenshotPath(name)); }

    std::shared_ptr<Device> yard;
    std::unique_ptr<test::LoopbackHttpServer> server;
};

TEST_F(DeviceMgmtControllerHDTest, SectionsOpenAndCloseAndTitleTheDevices) {
    launchPanel();
    auto* table = panel().deviceTable();
    // Two devices give two sections. Gate has no UID and is titled by its address; Yard is titled
    // by its UID. The text check reports any title beginning with [ that is cut or hidden.
    ASSERT_EQ(table->numberOfSections(), 2);
    auto* gateHeader = driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(sectionOf(gate)));
    ASSERT_NE(gateHeader, nullptr);
    EXPECT_EQ(gateHeader->titleLabel()->text(), "[Gate] " + gate->address.value()) << "no UID: the address";
    UILabel* yardTitle = driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(sectionOf(yard)))->titleLabel();
    EXPECT_EQ(yardTitle->text(), "[Yard] " + yard->udid.value());
    // The name and the identifier show whole in the panel.
    EXPECT_EQ(yardTitle->displayedText(), yardTitle->text());
    KitTestDriver::TextCheck titles;
    titles.checked = [](const std::string& text) { return !text.empty() && text[0] == '['; };
    for (const std::string& problem : driver->textProblems(titles)) ADD_FAILURE() << problem;
    const int s = sectionOf(gate);
    // A closed section has no rows. Opened, it has one row per channel, here 4.
    EXPECT_EQ(table->numberOfRowsInSection(s), 0);
    openSection(s);
    EXPECT_EQ(table->numberOfRowsInSection(s), 4);
    shot("tablet_device_list.png");
    EXPECT_TRUE(driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(s))->disclosureButton()->isSelected());
    ASSERT_TRUE(tap("sectionHeader" + std::to_string(s)));
    EXPECT_FALSE(panel().isSectionOpen(s));
    EXPECT_EQ(table->numberOfRowsInSection(s), 0);
    // An automatic channel count shows one row; a reported count replaces it.
    gate->channelNum = 0;
    // With the channel count at 0, the opened section shows one row until reloadDeviceChannels
    // reports 4, which also stores 4 in the device.
    openSection(s);
    EXPECT_EQ(table->numberOfRowsInSection(s), 1);
    panel().reloadDeviceChannels(gate->deviceId, 4);
    EXPECT_EQ(gate->channelNum.load(), 4);
    EXPECT_EQ(table->numberOfRowsInSection(s), 4);
    // Out of range and already open: nothing.
    panel().openSesionHeadView(7, 0);
    panel().openSesionHeadView(-1, 0);
    panel().reloadDeviceTable(true);
    EXPECT_FALSE(panel().isSectionOpen(s)) << "a rebuild closes every section";
}

TEST_F(DeviceMgmtControllerHDTest, TitlesBlinkForTwentySecondsThenFollowTheOnlineState) {
    launchPanel();
    auto title = [&](const std::shared_ptr<Device>& d) {
        return driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(sectionOf(d)))->titleLabel()->textColor();
    };
    // Titles blink at first. Sampled 0.75 s and 1.45 s after launch, one 0.7 s step apart, their
    // colour differs. After 20 more seconds blinking has stopped.
    ASSERT_TRUE(panel().isBlinking());
    driver->advance(0.75);
    const UIColor first = title(gate);
    driver->advance(0.7);
    EXPECT_NE(title(gate), first) << "every 0.7 s the title changes colour";
    driver->advance(20);
    EXPECT_FALSE(panel().isBlinking());
    EXPECT_TRUE(panel().closeShan());
    // Online state comes from the emulated device, and the table is reloaded so the title colour
    // reflects it.
    ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }));
    driver->advance(0.1);
    panel().reloadDeviceTable(false);
    EXPECT_EQ(title(gate), UIColor::greenColor()) << "the device answers: online";
    // The device goes down: the next poll finds it offline.
    world.emulator(0).stop();
    // 61 s lets the next status poll run, and the wait then allows up to 15 s for the offline
    // state to appear.
    driver->advance(61);
    ASSERT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); }, 15));
    panel().reloadDeviceTable(false);
    EXPECT_EQ(title(gate), UIColor::whiteColor());
    // And up again.
    std::string error;
    ASSERT_TRUE(world.emulator(0).start(error)) << error;
    // The online check after the restart runs only when the emulator came back on the port Gate
    // stores; on any other port Gate could not reach it.
    if (world.emulator(0).tcpPort() == gate->mediaPort.load()) {
        driver->advance(61);
        ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }, 15));
        panel().reloadDeviceTable(false);
        EXPECT_EQ(title(gate), UIColor::greenColor());
    }
}

TEST_F(DeviceMgmtControllerHDTest, ChannelRowsStartAndStopTiles) {
    launchPanel();
    const int s = sectionOf(gate);
    // Toggling Gate's channel 2 starts tile 0 on that channel and selects only that row's signal.
    // Toggling it again stops the tile and clears the signal.
    toggle(s, 2);
    EXPECT_TRUE(tile(0)->isBusy());
    EXPECT_EQ(tile(0)->channel(), 2);
    EXPECT_TRUE(signal(s, 2)->isSelected());
    EXPECT_FALSE(signal(s, 1)->isSelected());
    toggle(s, 2);
    EXPECT_FALSE(tile(0)->isBusy());
    EXPECT_FALSE(signal(s, 2)->isSelected());
    // Outside the list state the rows do nothing.
    toggle(s, 1);
    ASSERT_TRUE(tile(0)->isBusy());
    screen->stopAll();
    driver->settle();
    openView(gate);
    // The list, out of the panel while the view is up, keeps its rows.
    auto* row = dynamic_cast<UIButton*>(panel().deviceTable()->viewWithName("panelChannel" + std::to_string(s) + "_1"));
    ASSERT_NE(row, nullptr);
    panel().dvcChnlClicked(row);
    driver->advance(0.15);
    EXPECT_FALSE(tile(0)->isBusy());
    EXPECT_FALSE(row->viewWithTag(100)->isHidden());
    EXPECT_FALSE(static_cast<UIButton*>(row->viewWithTag(100))->isSelected());
}

TEST_F(DeviceMgmtControllerHDTest, AddingByTypingValidatesEveryField) {
    launchPanel();
    openTypedAdd();
    // The checks run in order: no name first, then no UID. A single blank already passes the name
    // check.
    EXPECT_EQ(done(), " / " + L("NAME_NULL"));
    type("fieldName", " ");  // one blank is a name
    EXPECT_EQ(done(), " / " + L("UID_NULL"));
    // What the relay look-up cannot carry is refused in its field's words,
    // as addresses are: more than 32 bytes.
    for (const char* uid : {"LUMO-000002-YARDB-0123456789ABCDE", "LUMO 000002 YARDB 0123456789 ABCD"}) {
        clear("fieldUID");
        type("fieldUID", uid);
        EXPECT_EQ(done(), " / " + L("UID_ERROR")) << uid;
    }
    clear("fieldUID");
    // Segment 1 is IP mode: mode() reads 1 and the UID row leaves the form. The next checks are
    // therefore the address (first empty, then out of range) and then the port.
    ASSERT_TRUE(driver->pickSegment("segmentedControl", 1));
    driver->settle();
    EXPECT_EQ(panel().mode(), 1);
    EXPECT_EQ(driver->find("fieldUID"), nullptr) << "IP mode shows no UID row";
    EXPECT_EQ(done(), " / " + L("ADDR_NULL"));
    type("fieldAddress", "999.1.1.1");
    EXPECT_EQ(done(), " / " + L("ADDR_ERROR"));
    clear("fieldAddress");
    type("fieldAddress", "127.0.0.9");
    // 0, 65536 and abc are all refused, so a port must be a number from 1 to 65535; the add test
    // below accepts 1 and 65535.
    for (const char* port : {"0", "65536", "abc"}) {
        clear("fieldPort");
        type("fieldPort", port);
        EXPECT_EQ(done(), " / " + L("ERROR_PORT")) << port;
    }
    // A duplicate of Gate's address and port is refused and the form stays.
    clear("fieldPort");
    type("fieldPort", std::to_string(gate->mediaPort.load()));
    clear("fieldAddress");
    type("fieldAddress", gate->address.value());
    // With the same address and port as Gate, this alert has a title. The form stays in kAdd and
    // keeps the typed address.
    EXPECT_EQ(done(), L("Device_ADD_ERROR") + " / " + L("DEVICE_Name_Duplicate"));
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kAdd);
    EXPECT_EQ(panel().attribute(DeviceMgmtControllerHD::kAddress), gate->address.value());
    // Cancel: back to the list, nothing added.
    ASSERT_TRUE(tap("cancelDeviceEditBtn"));
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
    // Cancel after the refusals leaves the manager at its 2 devices.
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 2u);
}

TEST_F(DeviceMgmtControllerHDTest, AnAddedDeviceGetsItsSectionFourChannelsAndNoStrayUid) {
    launchPanel();
    auto& devices = QvDeviceManager::sharedInstance();
    struct Case {
        int mode;
        const char* name;
        const char* port;
        std::string password;
        std::string storedPassword;
        int choice;  // channel choice picked, -1 for the preset
        int channels;
    } cases[] = {{0, "Porch", "", "   ", "", -1, 4},
                 {1, "Shed", "1", "se cret", "se cret", 2, 8},
                 {1, "Barn", "65535", "x", "x", 5, 0}};
    // Porch is in UID mode with a password of blanks, stored as empty, and the preset 4 channels.
    // Shed is in IP mode on port 1 with channel choice 2, stored as 8. Barn is on port 65535 with
    // choice 5, stored as 0. The UID typed before switching to IP is not kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTypedAdd();
        type("fieldName", c.name);
        type("fieldUID", std::string("UID-") + c.name);  // typed, then the mode may change
        if (c.mode == 1) {
            ASSERT_TRUE(driver->pickSegment("segmentedControl", 1));
            type("fieldAddress", "127.0.0.1");
            type("fieldPort", c.port);
        }
        type("fieldPassword", c.password);
        if (c.choice >= 0) {
            ASSERT_TRUE(driver->pickSegment("channelNumSegmentCtrl", c.choice)) << driver->lastError();
        }
        EXPECT_EQ(done(), "");
        EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
        auto d = devices.deviceWithName(c.name);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->channelNum.load(), c.channels) << "preset: 4 channels; Auto: 0";
        EXPECT_EQ(d->password.value(), c.storedPassword);
        EXPECT_EQ(d->deviceConType.load(), c.mode);
        EXPECT_EQ(d->udid.value(), c.mode == 1 ? "" : std::string("UID-") + c.name) << "an IP device has no UID";
        // Each add gives one more section, matching the manager's count, with a header at the new
        // device's index.
        EXPECT_EQ(panel().sectionCount(), static_cast<int>(devices.countOfDevices()));
        EXPECT_NE(driver->find("sectionHeader" + std::to_string(sectionOf(d))), nullptr);
    }
}

TEST_F(DeviceMgmtControllerHDTest, ViewingAndEditingNeverShowOrReplaceThePassword) {
    launchPanel();
    gate->password = "s3cret-pass-longer-than-13";
    openView(gate);
    // Gate opens in kViewIp. Its 26-character password shows as 13 asterisks, and no part of it is
    // visible.
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kViewIp);
    EXPECT_EQ(shown("Name"), "Gate");
    EXPECT_EQ(shown("Address"), gate->address.value());
    EXPECT_EQ(shown("Password"), "*************");
    EXPECT_EQ(shown("ChannelNum"), L("4 channels"));
    EXPECT_FALSE(anyVisibleText("s3cret")) << "the plain password is never shown";
    shot("tablet_device_view.png");

    ASSERT_TRUE(tap("editDeviceBtn")) << driver->lastError();
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kEditIp);
    auto* pw = driver->find<UITextField>("fieldPassword");
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(pw->isSecureTextEntry());
    EXPECT_FALSE(anyVisibleText("s3cret"));
    // Touching the password field and editing another field keeps the password.
    ASSERT_TRUE(driver->tapView(pw));
    const std::string user = gate->userName.value();
    type("fieldUser", "x");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kViewIp);
    EXPECT_EQ(gate->password.value(), "s3cret-pass-longer-than-13");
    EXPECT_EQ(gate->userName.value(), user + "x");
    // A new password is what was typed.
    ASSERT_TRUE(tap("editDeviceBtn"));
    clear("fieldPassword");
    type("fieldPassword", "n3w");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(gate->password.value(), "n3w");
    EXPECT_EQ(shown("Password"), "***");
    ASSERT_TRUE(tap("returnToDeviceListBtn"));
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
}

TEST_F(DeviceMgmtControllerHDTest, EditsValidateRestoreDuplicatesAndRenameTheMediaFolders) {
    launchPanel();
    auto& files = FileManager::sharedInstance();
    ASSERT_TRUE(files.getPhotoPath("Gate", 1, true));
    namespace fs = std::filesystem;
    const fs::path photos = files.photoPath();
    // In use: no edit.
    toggle(sectionOf(gate), 0);
    // The tile starts its view after its start delay.
    ASSERT_TRUE(driver->waitUntil([&] { return gate->numberOfConnections() > 0; }));
    openView(gate);
    ASSERT_TRUE(tap("editDeviceBtn"));
    EXPECT_EQ(done(), " / " + L("CLOSE_DEVICE_FIRST"));
    ASSERT_TRUE(tap("cancelDeviceEditBtn"));
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kViewIp);
    ASSERT_TRUE(tap("returnToDeviceListBtn"));
    screen->stopAll();
    ASSERT_TRUE(driver->waitUntil([&] { return gate->numberOfConnections() == 0; }));

    // A name taken by another device: refused, the device as it was.
    openView(gate);
    ASSERT_TRUE(tap("editDeviceBtn"));
    clear("fieldName");
    type("fieldName", "Yard");
    clear("fieldPort");
    type("fieldPort", "1");
    EXPECT_EQ(done(), L("Device_EDIT_ERROR") + " / " + L("DEVICE_Name_Duplicate"));
    EXPECT_EQ(gate->name.value(), "Gate");
    EXPECT_NE(gate->mediaPort.load(), 1u);
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kEditIp) << "the form stays open";

    // A rename moves the media folder; a name that would leave the media
    // folders moves nothing.
    clear("fieldName");
    type("fieldName", "Gate North");
    clear("fieldPort");
    // The port is set back to the emulator's, so Gate still reaches its emulated device once the
    // rename is saved.
    type("fieldPort", std::to_string(world.emulator(0).tcpPort()));
    EXPECT_EQ(done(), "");
    // The rename moved the photo folder, with its channel 1 subfolder, from Gate to Gate North.
    // The later rename to .. is accepted but moves no folder.
    EXPECT_TRUE(fs::exists(photos / "Gate North" / "1"));
    EXPECT_FALSE(fs::exists(photos / "Gate"));
    ASSERT_TRUE(tap("editDeviceBtn"));
    clear("fieldName");
    type("fieldName", "..");
    EXPECT_EQ(done(), "");
    EXPECT_TRUE(fs::exists(photos / "Gate North" / "1")) << "no folder moved out of the media folders";

    // Editing a UID device into IP mode clears its UID; in UID mode the
    // address and port stay.
    ASSERT_TRUE(tap("returnToDeviceListBtn"));
    // Yard is a UID device and opens in kViewUid. Editing only its user keeps the address and port
    // it had.
    const std::string yardAddress = yard->address.value();
    const uint32_t yardPort = yard->mediaPort.load();
    openView(yard);
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kViewUid);
    ASSERT_TRUE(tap("editDeviceBtn"));
    type("fieldUser", "2");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(yard->address.value(), yardAddress);
    EXPECT_EQ(yard->mediaPort.load(), yardPort);

    // A stored UID left as it is never stops an edit, even one no new
    // device could be given; a changed one follows the add form's rule.
    ASSERT_TRUE(tap("returnToDeviceListBtn"));
    // Yard's UID with a blank and 40 Z appended passes an edit that leaves it alone. Appending X
    // makes it a changed UID, which is checked like the add form's, refused, and leaves the stored
    // value as it was.
    const std::string stored = yard->udid.value() + " " + std::string(40, 'Z');
    yard->udid = stored;
    openView(yard);
    ASSERT_TRUE(tap("editDeviceBtn"));
    type("fieldUser", "3");
    EXPECT_EQ(done(), "");
    EXPECT_EQ(yard->udid.value(), stored);
    ASSERT_TRUE(tap("editDeviceBtn"));
    type("fieldUID", "X");
    EXPECT_EQ(done(), " / " + L("UID_ERROR"));
    EXPECT_EQ(yard->udid.value(), stored);
}

TEST_F(DeviceMgmtControllerHDTest, DeletingAsksFirstAndRespectsLiveViewsAndAlarms) {
    launchPanel();
    auto& devices = QvDeviceManager::sharedInstance();
    toggle(sectionOf(gate), 0);
    ASSERT_TRUE(tap("editListBtn")) << driver->lastError();
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kListEditing);
    // Asks the panel directly to delete the device's row, as the row's Delete button would, and
    // lets the question appear.
    auto remove = [&](const std::shared_ptr<Device>& d) {
        const int row = sectionOf(d);
        auto* table = panel().deviceTable();
        panel().commitEditingStyle(table, UITableViewCellEditingStyle::Delete, NSIndexPath{0, row});
        driver->settle();
    };
    // The second button does nothing.
    remove(yard);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), L("MKSU_Delete"));
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), L("DELETE_BUTTON")) << "the confirming button says what it does";
    // Button 0 is the question's Delete; tapping button 1 leaves both devices.
    driver->tapAlertButton(1);
    driver->settle();
    EXPECT_EQ(devices.countOfDevices(), 2u);
    // In use: refused before the question is asked.
    remove(gate);
    EXPECT_EQ(takeAlert(), " / " + L("CLOSE_DEVICE_FIRST"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(devices.countOfDevices(), 2u);
    // Alarm on: refused.
    yard->alarmOnGuard = true;
    remove(yard);
    EXPECT_EQ(takeAlert(), " / " + L("CLOSE_DEVICE_Alarm"));
    EXPECT_EQ(alert(), nullptr);
    // Alarm switched on while the question is up: refused at the answer.
    yard->alarmOnGuard = false;
    remove(yard);
    EXPECT_EQ(alert()->message(), L("MKSU_Delete"));
    yard->alarmOnGuard = true;
    driver->tapAlertButton(0);
    driver->settle();
    EXPECT_EQ(takeAlert(), " / " + L("CLOSE_DEVICE_Alarm"));
    EXPECT_EQ(devices.countOfDevices(), 2u);
    yard->alarmOnGuard = false;
    // Tiles showed Yard's channels last: the deletion empties their records
    // of the live-view history, in memory and in the store (what a restart
    // resumes); Gate's stay.
    auto& prefs = QvApplicationPreference::sharedInstance();
    // history is a reference to the preferences' own list, so it shows the deletion's changes
    // without being read again.
    const std::vector<ConnectionRecord>& history = prefs.connectionHistory();
    ASSERT_GE(history.size(), 4u);
    // Tiles 1 and 2 are pointed at Yard's channels 1 and 0, and the preferences are saved, so the
    // store holds Yard's records before the deletion.
    prefs.liveViews().set(1, ConnectionRecord{yard->deviceId, 1});
    prefs.liveViews().set(2, ConnectionRecord{yard->deviceId, 0});
    // The expected list is a copy with entries 1 and 2 emptied and all others, Gate's included, as
    // they were.
    std::vector<ConnectionRecord> left = history;
    left[1] = left[2] = ConnectionRecord{};
    ASSERT_TRUE(prefs.saveApplicationPreference());
    remove(yard);
    driver->tapAlertButton(0);
    driver->settle();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(devices.countOfDevices(), 1u);
    EXPECT_EQ(history, left);
    EXPECT_NE(std::find(history.begin(), history.end(), ConnectionRecord{gate->deviceId, 0}), history.end());
    // A separate preference object reads the store, showing that the emptied records were written
    // out and not only changed in memory.
    QvApplicationPreference stored;
    ASSERT_TRUE(stored.loadApplicationPreference());
    EXPECT_EQ(stored.connectionHistory(), left);
    EXPECT_EQ(panel().sectionCount(), 1);
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kListEditing) << "the list stays in editing";
    // Cancel ends editing, and the table then has one section, for Gate.
    ASSERT_TRUE(tap("cancelListEditBtn"));
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
    EXPECT_EQ(panel().deviceTable()->numberOfSections(), 1);
}

// A device list that cannot be written (a folder in its file's place): each
// change in the panel says so and why, the list keeps showing what is
// stored, and the editor keeps what was typed.
TEST_F(DeviceMgmtControllerHDTest, ASaveThatFailsIsSaidAndTheEditorKeepsWhatWasTyped) {
    namespace fs = std::filesystem;
    launchPanel();
    auto& devices = QvDeviceManager::sharedInstance();
    auto& files = FileManager::sharedInstance();
    ASSERT_TRUE(files.getPhotoPath("Gate", 1, true));
    const std::string store = devices.storePath();
    const std::vector<std::shared_ptr<Device>> listed = devices.devices();
    // Blocks the device store. notSaved then checks that the topmost alert names the key and the
    // store path, saves a picture when one is named, and closes the alert.
    test::blockStore(store);
    auto notSaved = [&](const std::string& key, const std::string& picture) {
        driver->settle();
        EXPECT_TRUE(test::saysNotSaved(alert(), key, store));
        if (!picture.empty()) shot(picture);
        takeAlert();
    };

    // Adding by typing.
    openTypedAdd();
    type("fieldName", "Porch");
    type("fieldUID", "UID-PORCH");
    type("fieldUser", "admin");
    ASSERT_TRUE(tap("doneDeviceEditBtn")) << driver->lastError();
    notSaved("SAVE_FAILED_DEVICE", "panel_not_saved.png");
    // The failed Done leaves the form open with all three typed fields, and adds nothing to the
    // manager or the sections.
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kAdd) << "the editor stays open";
    for (auto [field, typed] : {std::pair<const char*, const char*>{"fieldName", "Porch"}, {"fieldUID", "UID-PORCH"},
                                {"fieldUser", "admin"}})
        EXPECT_EQ(driver->find<UITextField>(field)->text(), typed) << field;
    EXPECT_EQ(devices.deviceWithName("Porch"), nullptr) << "not listed unless stored";
    EXPECT_EQ(panel().sectionCount(), 2);
    ASSERT_TRUE(tap("cancelDeviceEditBtn"));
    EXPECT_EQ(panel().deviceTable()->numberOfSections(), 2);

    // Editing: the device and its media folder stay as they were.
    openView(gate);
    ASSERT_TRUE(tap("editDeviceBtn"));
    clear("fieldName");
    type("fieldName", "Gate North");
    ASSERT_TRUE(tap("doneDeviceEditBtn"));
    notSaved("SAVE_FAILED_DEVICE", "");
    // A failed edit keeps the typed name in the form while Gate's stored name and its Gate/1 photo
    // folder stay unchanged.
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kEditIp);
    EXPECT_EQ(driver->find<UITextField>("fieldName")->text(), "Gate North");
    EXPECT_EQ(gate->name.value(), "Gate");
    EXPECT_TRUE(fs::exists(fs::path(files.photoPath()) / "Gate" / "1"));
    ASSERT_TRUE(tap("cancelDeviceEditBtn"));
    ASSERT_TRUE(tap("returnToDeviceListBtn"));

    // Deleting: the device stays, in its place.
    ASSERT_TRUE(tap("editListBtn"));
    const int row = sectionOf(yard);
    // Deleting Yard and answering Delete fails to store. Yard keeps its section, and the editing
    // list still has two rows.
    panel().commitEditingStyle(panel().deviceTable(), UITableViewCellEditingStyle::Delete, NSIndexPath{0, row});
    driver->settle();
    ASSERT_TRUE(driver->tapAlertButton(0));
    notSaved("SAVE_FAILED_DELETE", "");
    EXPECT_EQ(sectionOf(yard), row);
    EXPECT_EQ(panel().sectionCount(), 2);
    EXPECT_EQ(panel().deviceTable()->numberOfRowsInSection(0), 2) << "the editing list still has its row";
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kListEditing);

    // What a restart finds is what the panel showed.
    test::unblockStore(store);
    // With the store unblocked, a second manager reads the device list from the files. It must
    // hold the same names in the same order as before the block, so none of the failed changes was
    // written.
    QvDeviceManager restarted(files);
    restarted.readDeviceList();
    ASSERT_EQ(restarted.countOfDevices(), listed.size());
    for (uint32_t i = 0; i < restarted.countOfDevices(); ++i)
        EXPECT_EQ(restarted.objectInDevicesAtIndex(i)->name.value(), listed[i]->name.value());
}

// The layout and the channels the tiles show are remembered as they change;
// when they cannot be stored the live screen says so once, not at every
// tap, and again only after a save went through in between.
TEST_F(DeviceMgmtControllerHDTest, TheLiveScreenSaysOnceThatWhatTheTilesShowIsNotRemembered) {
    launchPanel();
    const std::string store = QvApplicationPreference::sharedInstance().storePath();
    // Blocks the preference store. The first tile start after that raises SAVE_FAILED_LIVE and a
    // second start raises nothing. A start once the store works again saves quietly and re-arms
    // the alert, so the next failure is reported again.
    test::blockStore(store);
    toggle(sectionOf(gate), 0);
    driver->settle();
    EXPECT_TRUE(test::saysNotSaved(alert(), "SAVE_FAILED_LIVE", store));
    takeAlert();
    toggle(sectionOf(gate), 1);
    driver->settle();
    EXPECT_EQ(alert(), nullptr) << "said once";
    test::unblockStore(store);
    toggle(sectionOf(gate), 2);
    driver->settle();
    EXPECT_EQ(alert(), nullptr);
    test::blockStore(store);
    toggle(sectionOf(gate), 3);
    driver->settle();
    EXPECT_TRUE(test::saysNotSaved(alert(), "SAVE_FAILED_LIVE", store)) << "a new failure is said again";
    takeAlert();
    test::unblockStore(store);
}

TEST_F(DeviceMgmtControllerHDTest, PickerRowsAndScannedTexts) {
    launchPanel();
    PickerCalls calls;
    // With a delegate that records calls, row 0 of the add picker asks for a scan and row 2 for a
    // search, each pick followed by dismissing the popover. The screen is put back as delegate
    // afterwards.
    panel().setDelegate(&calls);
    panel().addDeviceItemClicked();  // no picker from this delegate: only the row counts
    panel().didSelectRow(nullptr, 0, 0);
    panel().popoverControllerDidDismissPopover(nullptr);
    panel().didSelectRow(nullptr, 2, 0);
    panel().popoverControllerDidDismissPopover(nullptr);
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"scan", "search"}));
    panel().setDelegate(screen.get());

    // Web addresses and Wi-Fi logins (as scanned or as rebuilt) are not UIDs.
    for (const char* text : {"http://x.example/a", "ssid:Home;pass:pw", "ssid: Home \n password:pw"}) {
        // None of these texts opens the add form. A plain code such as QRUID0001 does, with the
        // UID filled and the UID/IP choice taken off the form.
        panel().addDeviceItemFromTwoDimensionalCode(text);
        EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList) << text;
    }
    panel().addDeviceItemFromTwoDimensionalCode("QRUID0001");
    driver->settle();
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kAdd);
    EXPECT_EQ(driver->find<UITextField>("fieldUID")->text(), "QRUID0001");
    EXPECT_EQ(panel().segmentedControl()->superview(), nullptr) << "no UID/IP choice for a scanned UID";
    ASSERT_TRUE(tap("cancelDeviceEditBtn"));
    // An empty LAN search result leaves the panel in the list.
    panel().addDeviceItemFromLanSearch("");
    EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
}

TEST_F(DeviceMgmtControllerHDTest, TheAlarmSwitchRegistersWithThePushServiceAndKeepsTheFlagOnFailure) {
    launchPanel();
    // A fixed push token and English as the language, so the request the switch sends can be
    // compared exactly.
    DeviceAlarmRegistration::pushTokenProvider() = [] { return std::optional<std::string>("TOKEN42"); };
    UserDefaults::standardUserDefaults().setStringArray(UserDefaults::kAppleLanguages, {"en"});
    // reply and status are captured by reference in the server's handler, so changing them below
    // changes what the next request gets.
    std::string reply = "ok\r\n" + PushKeyCipher::base64_rc4_encode("result=1|");
    int status = 200;
    server = std::make_unique<test::LoopbackHttpServer>([&](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Reply r;
        r.status = status;
        r.parts = {reply};
        return r;
    });
    // Points the push registration host at the loopback server.
    Config::shared().pushAlarmUidHost = server->hostAndPort();
    openView(yard);
    ASSERT_TRUE(tap("editDeviceBtn"));
    auto flip = [&] {
        ASSERT_TRUE(tap("alarmSwitch")) << driver->lastError();
        // Each flip taps the switch, waits until registration ends and settles. Because failures
        // keep the flag on, the second, third and fourth flips all ask to unregister.
        ASSERT_TRUE(driver->waitUntil([&] { return !panel().isRegistering(); }));
        driver->settle();
    };
    flip();
    ASSERT_EQ(server->requests().size(), 1u);
    // The first request's target carries the encoded, '|'-joined fields, including Yard's UID, its
    // name and the token.
    EXPECT_EQ(server->requests()[0].target,
              "/pd.php?c=" + PushKeyCipher::base64_rc4_encode("Tolvex|" + yard->udid.value() + "|Yard|TOKEN42|1|2|1"));
    EXPECT_TRUE(yard->alarmOnGuard.load()) << "the reply finds the device by the UID sent";
    EXPECT_EQ(takeAlert(), " / " + L("AlarmRegistion_Success"));
    EXPECT_TRUE(driver->find<UISwitch>("alarmSwitch")->isOn());
    // A failed unregistration keeps the flag.
    status = 500;
    flip();
    EXPECT_TRUE(yard->alarmOnGuard.load());
    EXPECT_EQ(takeAlert(), " / " + L("Err_communication"));
    reply = "ok\r\n" + PushKeyCipher::base64_rc4_encode("result=5|");
    status = 200;
    flip();
    EXPECT_TRUE(yard->alarmOnGuard.load());
    EXPECT_EQ(takeAlert(), " / " + L("LOGOUT_Failed"));
    reply = "ok\r\n" + PushKeyCipher::base64_rc4_encode("result=1|");
    flip();
    EXPECT_FALSE(yard->alarmOnGuard.load());
    EXPECT_EQ(takeAlert(), " / " + L("LOGOUT_Success"));
}

}  // namespace

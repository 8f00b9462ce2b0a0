/*
 * Exercises the record search flow on phone and tablet windows through KitTestDriver, against a
 * DeviceEmulator bound to the same host as every stored device. The flow covers the search form,
 * the channel selection screen, the result list and the remote playback controller. A test usually
 * adds a device, opens the form with openForm, and ticks rows or writes the form's fields
 * directly. It then taps navRight to search, locks form->lastList and waits for that list's
 * session to stop before picking a file row, which pushes the player onto nav. SetUp and TearDown
 * set up and undo shared singletons (Config, Localization, NETStatusObj, AlertPresenter,
 * QvDeviceManager), so every test starts from the same global state. Tests that loop over cases
 * stop their own emulator, drop nav, remove the device and clear `added` at the end of each pass,
 * so the next pass starts on a fresh port.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/network/NETStatusObj.h"
#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/text/Localization.h"
#include "support/TempDir.h"
#include "support/TestArtifacts.h"
#include "tools/device-emulator/DeviceEmulator.h"
#include "ui/common/ChannelMask.h"
#include "ui/common/HeldPlayback.h"
#include "ui/common/ReadableTexts.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIActionSheet.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIDatePicker.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/PlayRemoteRecordController.h"
#include "ui/phone/QueryRemoteRecordSetting.h"
#include "ui/phone/RemoteRecodeFileList.h"
#include "ui/phone/UIChannelSelection.h"

using namespace lumora;

namespace {

// Both the emulator's tcpHost and each Device's address use this host, so a device added with
// emulator->tcpPort() reaches that emulator, and one added with port 1 reaches nothing that
// listens.
constexpr const char* kDeviceAddr = "127.0.0.23";


// Records every mask the selection screen reports, in order, so a test can check that Done
// reported exactly one mask and what it was.
struct MaskReport : UIChannelSelectionDelegate {
    std::vector<uint32_t> masks;
    void onChannelSelect(uint32_t mask) override { masks.push_back(mask); }
};

// A phone window with the strings table, a data folder, the shown alerts,
// and one stored device with `channels` channels.
class RecordSearchScreenTest : public ::testing::Test {
protected:
    // Config::shared() is a singleton, so every field set here stays set for the whole process
    // until TearDown clears dataRoot; the other fields are simply written again by the next SetUp.
    void SetUp() override {
        Config& cfg = Config::shared();
        // The failing-link test reads timeScale back to size its stall interval: 500 * 0.05 gives
        // 25 ms.
        cfg.timeScale = 0.05;
        // The data root is the per-test TempDir, so files the app writes there go away with `dir`.
        cfg.dataRoot = dir.path();
        cfg.resourceDir = LUMORA_RESOURCE_DIR;
        cfg.audioBackend = "null";
        // Reloaded after resourceDir is set, so that Localization::string reads the table from
        // that directory when tests compare texts with it.
        Localization::reload();
        NETStatusObj::sharedInstance().setIsHaveNet(true);
        // Alerts raised through AlertPresenter go to the kit presenter; the date-error test then
        // finds them as a UIAlertView on the driver's window.
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    }
    // Removes only the devices still held in `added`: looping tests clear that list after their
    // own cleanup, so this catches what a failed ASSERT left behind mid-pass.
    void TearDown() override {
        // The presenter is uninstalled first and the emulator is stopped only after the devices
        // are removed; dataRoot is cleared last.
        AlertPresenter::install(nullptr);
        for (auto& d : added) QvDeviceManager::sharedInstance().removeDevice(d);
        if (emulator) emulator->stop();
        Config::shared().dataRoot.clear();
    }

    // Every device is named "Porch", which is where the "Porch chNN" captions come from. Port 1 is
    // the default, on which nothing listens. A rejected add is reported through EXPECT_TRUE, but
    // the device is still returned and recorded for TearDown.
    std::shared_ptr<Device> addDevice(int channels, uint16_t port = 1) {
        auto d = std::make_shared<Device>();
        d->name = "Porch";
        d->deviceConType = 1;
        d->address = kDeviceAddr;
        d->mediaPort = port;
        d->userName = "admin";
        d->password = "admin";
        d->channelNum = channels;
        EXPECT_TRUE(QvDeviceManager::sharedInstance().addDevice(d));
        added.push_back(d);
        return d;
    }

    // The search form for `device` in its navigation controller, as the
    // device list presents it.
    std::shared_ptr<QueryRemoteRecordSetting> openForm(const std::shared_ptr<Device>& device) {
        // A new navigation controller replaces the driver's root each time, so whatever screen an
        // earlier call pushed is dropped. nav keeps the stack: the form at index 0, the list above
        // it after a search, and the player above that.
        auto form = std::make_shared<QueryRemoteRecordSetting>();
        nav = std::make_shared<UINavigationController>(form);
        drv().setRoot(nav);
        // The form is given only the device's id; it is set after the controller is on screen, and
        // the half-second advance lets the form settle before the caller reads its rows.
        form->setDevice(device->deviceId);
        drv().advance(0.5);
        return form;
    }

    // Returns sentinel strings instead of dereferencing a missing table or cell, so a missing row
    // shows up as a readable EXPECT_EQ mismatch.
    std::string detailOf(const std::string& table, int section, int row) {
        auto* t = drv().find<UITableView>(table);
        if (!t) return "<no table>";
        auto* cell = t->cellForRowAtIndexPath(NSIndexPath{section, row});
        return cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : "<no cell>";
    }
    // 1 if the cell has a subview named "check" and 0 otherwise (also for a missing table or
    // cell), so several calls can be summed to count the ticked rows.
    int ticks(const std::string& table, int section, int row) {
        auto* t = drv().find<UITableView>(table);
        auto* cell = t ? t->cellForRowAtIndexPath(NSIndexPath{section, row}) : nullptr;
        return cell && cell->viewWithName("check") ? 1 : 0;
    }

    // Declared before `driver`, so the temporary folder is created before the driver and destroyed
    // after it.
    test::TempDir dir;
    KitTestDriver& drv() { return *driver; }

    // Dereferences `emulator`, so it may only be called while an emulator is running.
    bool showPictures(RecordPane& pane, long count) { return test::showHeldPictures(drv(), *emulator, pane, count); }
    // A tablet window instead of the phone's.
    void useTablet() {
        // The old driver is destroyed before the new one is built, which drops its root; call this
        // before openForm or addDevice's screens are shown.
        driver.reset();
        KitTestDriver::Options options;
        options.profile = ScreenProfile::Tablet;
        driver = std::make_unique<KitTestDriver>(options);
    }

    // Built with default options, which the tests treat as the phone window; useTablet swaps it.
    std::unique_ptr<KitTestDriver> driver = std::make_unique<KitTestDriver>();
    std::shared_ptr<UINavigationController> nav;
    // Null in tests that need no emulator; TearDown stops it only when it is set.
    std::unique_ptr<devemu::DeviceEmulator> emulator;
    std::vector<std::shared_ptr<Device>> added;
};

// ChannelMask::all gives n low bits for 1 to 32 channels and 0 for zero, negative or more than 32.
// For example, 16 gives 0xFFFF and 32 gives all 32 bits.
TEST_F(RecordSearchScreenTest, ChannelMasksCoverEveryChannelUpTo32) {
    struct Case {
        int channels;
        uint32_t all;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{16, 0xFFFF}, Case{31, 0x7FFFFFFF}, Case{32, 0xFFFFFFFF},
                   Case{33, 0}, Case{-1, 0}})
        EXPECT_EQ(ChannelMask::all(c.channels), c.all) << c.channels;
    struct Text {
        uint32_t mask;
        const char* text;
    };
    // channelMaskToString numbers bits from 1: 5 is bits 0 and 2, giving "[1,3]"; 0 gives
    // "[NULL]". A mask with more than eight bits lists the first eight and then "...", as 1023
    // (ten bits) shows, while 255 (exactly eight) has no ellipsis; bit 31 alone prints as 32.
    for (Text t : {Text{5, "[1,3]"}, Text{0, "[NULL]"}, Text{1023, "[1,2,3,4,5,6,7,8...]"}, Text{255, "[1,2,3,4,5,6,7,8]"},
                   Text{0x80000000u, "[32]"}})
        EXPECT_EQ(QueryRemoteRecordSetting::channelMaskToString(t.mask), t.text) << t.mask;

    // The selection screen at 1, 16 and 32 channels: the full mask ticks
    // "All" and every channel, and Done hands the same mask back.
    for (int channels : {1, 16, 32}) {
        // A new reporter and screen each pass, so masks.size() counts only this pass's Done.
        auto report = std::make_shared<MaskReport>();
        auto selection = std::make_shared<UIChannelSelection>();
        selection->delegate = report;
        // The selection screen is pushed above a plain root, so navRight on it is the selection's
        // own Done button.
        auto navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        drv().setRoot(navigation);
        navigation->pushViewController(selection, false);
        selection->setTotalChannels(channels, ChannelMask::all(channels));
        drv().advance(0.5);
        EXPECT_TRUE(selection->selectedAll()) << channels;
        // One group per channel, so the loop below checks every channel's tick.
        ASSERT_EQ(static_cast<int>(selection->groups().size()), channels);
        for (auto& g : selection->groups()) EXPECT_TRUE(g->m_bSelected()) << channels << " " << g->m_nChannel();
        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        drv().advance(0.5);
        ASSERT_EQ(report->masks.size(), 1u);
        EXPECT_EQ(report->masks[0], ChannelMask::all(channels)) << channels;
    }

    // At 32 channels unticking the last one leaves the lower 31 bits, and
    // bit 31 is never mistaken for a shift by 32.
    auto report = std::make_shared<MaskReport>();
    // Fresh objects again, so the mask checked below comes from this screen alone.
    auto selection = std::make_shared<UIChannelSelection>();
    selection->delegate = report;
    auto navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    drv().setRoot(navigation);
    navigation->pushViewController(selection, false);
    selection->setTotalChannels(32, 0xFFFFFFFF);
    drv().advance(0.5);
    // With all 32 ticked, this call turns channel index 31 off, as the expected 0x7FFFFFFF shows,
    // which also clears "All".
    selection->addSelectChannel(31);
    EXPECT_FALSE(selection->selectedAll());
    ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
    drv().advance(0.5);
    ASSERT_EQ(report->masks.size(), 1u);
    EXPECT_EQ(report->masks[0], 0x7FFFFFFFu);
}

// Row 0 of section 0 is the channel row, whose detail reads "All" for a full mask. On the channel
// screen, row 0 is "All" and row n is channel n.
TEST_F(RecordSearchScreenTest, ChannelsAndKindsAreTickedOnTheirRows) {
    auto device = addDevice(4);
    auto form = openForm(device);
    EXPECT_EQ(detailOf("searchTable", 0, 0), Localization::string("All"));
    // Channel 2 of 4 unticked on the selection screen.
    ASSERT_TRUE(drv().pickRow("searchTable", 0, 0)) << drv().lastError();
    drv().advance(0.5);
    EXPECT_EQ(ticks("channelTable", 0, 0), 1);
    // Unticking channel 2 of 4 leaves bits 0, 2 and 3, that is 1 + 4 + 8 = 13, shown as "[1,3,4]";
    // unticking any channel also unticks "All".
    ASSERT_TRUE(drv().pickRow("channelTable", 0, 2)) << drv().lastError();
    EXPECT_EQ(ticks("channelTable", 0, 0), 0);
    EXPECT_EQ(ticks("channelTable", 0, 2), 0);
    drv().saveScreenshot(test::testArtifact("record-search-channels.png"));
    ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
    drv().advance(0.5);
    // The form stores the mask that Done handed back, and its detail text is produced by
    // channelMaskToString.
    EXPECT_EQ(form->m_nChannels, 13u);
    EXPECT_EQ(detailOf("searchTable", 0, 0), "[1,3,4]");

    // "All" off with "VIDEO_MOVE"; the other three stay ticked.
    ASSERT_TRUE(drv().pickRow("searchTable", 1, 1)) << drv().lastError();
    // Section 1 lists the four kinds in rows 0 to 3 and "All" in row 4.
    EXPECT_EQ(ticks("searchTable", 1, 0) + ticks("searchTable", 1, 2) + ticks("searchTable", 1, 3), 3);
    EXPECT_EQ(ticks("searchTable", 1, 1), 0);
    EXPECT_EQ(ticks("searchTable", 1, 4), 0);
    // Ticking it again does not tick "All".
    ASSERT_TRUE(drv().pickRow("searchTable", 1, 1)) << drv().lastError();
    EXPECT_EQ(ticks("searchTable", 1, 4), 0);
    // "All" off unticks everything.
    ASSERT_TRUE(drv().pickRow("searchTable", 1, 4)) << drv().lastError();
    // Picked twice: the first pick ticks "All" again, and the second unticks it together with
    // every kind.
    ASSERT_TRUE(drv().pickRow("searchTable", 1, 4)) << drv().lastError();
    for (int r = 0; r < 5; ++r) EXPECT_EQ(ticks("searchTable", 1, r), 0) << r;
    drv().saveScreenshot(test::testArtifact("record-search-form.png"));
}

// Each pass writes the two time strings straight into the form and then taps search; every pair
// must be refused before a list is pushed.
TEST_F(RecordSearchScreenTest, AStartNotBeforeTheEndIsADateError) {
    auto device = addDevice(4);
    auto form = openForm(device);
    // Equal, later, and a text that does not parse.
    for (const auto& [start, end] : std::vector<std::pair<std::string, std::string>>{
             {"2026-12-10-08-00-00", "2026-12-10-08-00-00"},
             {"2026-12-10-09-00-00", "2026-12-10-08-00-00"},
             {"2026-02-31-00-00-00", "2026-12-10-08-00-00"},
             {"today", "2026-12-10-08-00-00"}}) {
        form->m_stTime = start;
        form->m_enTime = end;
        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        // The previous pass dismissed its alert, so the alert found here is the one this pass
        // raised.
        ASSERT_TRUE(drv().waitUntil([&] { return UIAlertView::topmost(drv().window()) != nullptr; })) << start;
        EXPECT_EQ(UIAlertView::topmost(drv().window())->message(), Localization::string("DATEERROR"));
        if (start == "2026-12-10-08-00-00") drv().saveScreenshot(test::testArtifact("record-search-date-error.png"));
        ASSERT_TRUE(drv().tapAlertButton(0)) << drv().lastError();
        drv().advance(0.5);
        // Only the form stays on the stack, and lastList was never filled or is already gone, so
        // no search started.
        EXPECT_EQ(nav->viewControllers().size(), 1u) << start;
        EXPECT_TRUE(form->lastList.expired());
    }
}

// The emulator's playback is held: showPictures lets some pictures through, and releaseFrames with
// test::kWholeRecording lets the rest go to the end.
TEST_F(RecordSearchScreenTest, ASearchListsTheDevicesRecordingsAndOneIsPlayedToItsEnd) {
    devemu::EmulatorOptions o;
    o.tcpHost = kDeviceAddr;
    test::holdPlayback(o);
    // Three that match the search below (channels 1, 3, 4; kinds 0, 2, 3;
    // from 9 December 7:30 to the end of the 10th) and three that do not.
    o.recordings = {
        {"rec-0800.h264", 0, 0, {2026, 12, 10, 8, 0, 0}},
        {"rec-0900.h264", 2, 2, {2026, 12, 10, 9, 0, 0}},
        {"rec-1000.h264", 3, 3, {2026, 12, 10, 10, 0, 0}},
        {"other-channel.h264", 1, 0, {2026, 12, 10, 11, 0, 0}},
        {"motion.h264", 0, 1, {2026, 12, 10, 12, 0, 0}},
        {"too-early.h264", 0, 0, {2026, 12, 9, 6, 0, 0}},
    };
    emulator = std::make_unique<devemu::DeviceEmulator>(o);
    std::string error;
    ASSERT_TRUE(emulator->start(error)) << error;
    // The device has 4 channels, matching the emulator's recordings on channel indexes 0 to 3.
    auto device = addDevice(4, emulator->tcpPort());
    auto form = openForm(device);

    // Channels 1, 3 and 4; kinds without "VIDEO_MOVE"; start picked on the
    // date picker of the action sheet.
    ASSERT_TRUE(drv().pickRow("searchTable", 0, 0)) << drv().lastError();
    drv().advance(0.5);
    // Unticks channel 2, leaving mask 13 (channels 1, 3, 4).
    ASSERT_TRUE(drv().pickRow("channelTable", 0, 2)) << drv().lastError();
    ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
    drv().advance(0.5);
    // Unticks VIDEO_MOVE; the following pick on row 1 opens the start-time action sheet.
    ASSERT_TRUE(drv().pickRow("searchTable", 1, 1)) << drv().lastError();
    ASSERT_TRUE(drv().pickRow("searchTable", 0, 1)) << drv().lastError();
    drv().advance(0.5);
    ASSERT_NE(UIActionSheet::topmost(drv().window()), nullptr);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December; tm_isdst = -1 lets mktime
    // decide daylight time, so the picker gets that local time in any zone.
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 9;
    tm.tm_hour = 7;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    auto picked = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    ASSERT_TRUE(drv().pickDate("datePicker", picked)) << drv().lastError();
    drv().saveScreenshot(test::testArtifact("record-search-picker.png"));
    // The sheet's first toolbar item confirms the date, and the form writes it back as
    // YYYY-MM-DD-HH-MM-SS.
    ASSERT_TRUE(drv().tap("toolbarItem1")) << drv().lastError();
    drv().advance(0.5);
    EXPECT_EQ(form->m_stTime, "2026-12-09-07-30-00");
    // Set directly, bypassing the picker, to cover the whole of the following day.
    form->m_enTime = "2026-12-10-23-59-59";

    ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
    drv().advance(0.5);
    // lastList is a weak pointer to the list the search pushed; locking keeps it alive while the
    // test waits.
    auto list = form->lastList.lock();
    ASSERT_TRUE(list);
    ASSERT_TRUE(drv().waitUntil([&] { return list->files().size() == 3 && list->sessionStopped(); }, 30));
    EXPECT_EQ(list->files(), (std::vector<std::string>{"rec-0800.h264", "rec-0900.h264", "rec-1000.h264"}));
    EXPECT_EQ(list->fileCount(), 3);
    // Kinds 0, 2 and 3 give 1 + 4 + 8 = 13, the same value as the channel mask, and the emulator
    // logged one search with mask 13 that found 3 records.
    EXPECT_EQ(form->m_nSearchType, 13u);
    EXPECT_EQ(emulator->countEvents("search answered: mask=13 found=3"), 1u);
    auto* table = drv().find<UITableView>("fileTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    drv().saveScreenshot(test::testArtifact("record-search-list.png"));

    // The second recording, played once: pictures, then the end.
    ASSERT_TRUE(drv().pickRow("fileTable", 0, 1)) << drv().lastError();
    drv().advance(0.5);
    // The player is the controller on top of the stack after the pick.
    auto* player = dynamic_cast<PlayRemoteRecordController*>(nav->viewControllers().back());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->pane());
    ASSERT_TRUE(showPictures(*player->pane(), 5));
    EXPECT_EQ(emulator->countEvents("play rec-0900.h264"), 1u);
    drv().saveScreenshot(test::testArtifact("record-play.png"));
    emulator->releaseFrames(test::kWholeRecording);
    const std::string end = Localization::string("RECORDEND");
    // The pane stops at the end and shows the text a moment later.
    ASSERT_TRUE(drv().waitUntil(
        [&] {
            drv().advance(0.1);
            return player->pane()->statusText() == end;
        },
        60));
    drv().settle();
    auto texts = drv().visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), end), texts.end());
    drv().saveScreenshot(test::testArtifact("record-play-end.png"));

    // Back on the list: the same rows, no session running.
    ASSERT_TRUE(drv().tap("navBack")) << drv().lastError();
    drv().advance(0.5);
    EXPECT_EQ(nav->viewControllers().back(), list.get());
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(device->connectNum.load(), 0);
}

// A played recording is captioned with its own channel (the file's), on
// both families, whatever its playback login names: channel 1, as devices
// expect it.
TEST_F(RecordSearchScreenTest, APlayedRecordingIsCaptionedWithItsOwnChannel) {
    // The phone pass runs on the default driver; the tablet pass first replaces it with useTablet.
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        if (tablet) useTablet();
        devemu::EmulatorOptions o;
        o.tcpHost = kDeviceAddr;
        test::holdPlayback(o);
        // Zero-based channels 0 and 2, so the files should read ch01 and ch03, and ch02 must
        // appear on neither.
        o.recordings = {{"first.h264", 0, 0, {2026, 12, 10, 8, 0, 0}}, {"third.h264", 2, 0, {2026, 12, 10, 9, 0, 0}}};
        emulator = std::make_unique<devemu::DeviceEmulator>(o);
        std::string error;
        ASSERT_TRUE(emulator->start(error)) << error;
        auto device = addDevice(4, emulator->tcpPort());
        auto form = openForm(device);
        form->m_stTime = "2026-12-10-00-00-00";
        form->m_enTime = "2026-12-10-23-59-59";
        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        drv().advance(0.5);
        auto list = form->lastList.lock();
        ASSERT_TRUE(list);
        ASSERT_TRUE(drv().waitUntil([&] { return list->files().size() == 2 && list->sessionStopped(); }, 30));
        ASSERT_EQ(list->rowFiles(), (std::vector<std::string>{"first.h264", "third.h264"}));
        // Waits for the search's connection to close, so each playback below opens its own
        // connection.
        ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));

        struct Row {
            int row;
            const char* file;
            const char* caption;
        };
        // Each row is played, checked and left with navBack before the next, and the device must
        // be back at zero connections in between.
        for (const Row r : {Row{0, "first.h264", "Porch ch01"}, Row{1, "third.h264", "Porch ch03"}}) {
            SCOPED_TRACE(r.file);
            ASSERT_TRUE(drv().pickRow("fileTable", 0, r.row)) << drv().lastError();
            drv().advance(0.5);
            auto* player = dynamic_cast<PlayRemoteRecordController*>(nav->viewControllers().back());
            ASSERT_NE(player, nullptr);
            ASSERT_TRUE(player->pane());
            ASSERT_TRUE(showPictures(*player->pane(), 3));
            drv().settle();
            const auto texts = drv().visibleTexts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), r.caption), texts.end()) << testing::PrintToString(texts);
            EXPECT_EQ(std::find(texts.begin(), texts.end(), "Porch ch02"), texts.end()) << testing::PrintToString(texts);
            drv().saveScreenshot(test::testArtifact(std::string("record-caption-") + (tablet ? "tablet-" : "phone-") +
                                                    r.file + ".png"));
            ASSERT_TRUE(drv().tap("navBack")) << drv().lastError();
            drv().advance(0.5);
            ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
        }
        EXPECT_EQ(emulator->countEvents("play first.h264"), 1u);
        EXPECT_EQ(emulator->countEvents("play third.h264"), 1u);
        // Both playback logins named channel 1 (zero-based in the event).
        int playbackLogins = 0;
        // An event containing " mode=2 type=0" is taken as a playback login, and rfind at position
        // 0 checks that the text starts with the expected login prefix.
        for (const auto& e : emulator->events()) {
            if (e.text.find(" mode=2 type=0") == std::string::npos) continue;
            ++playbackLogins;
            EXPECT_EQ(e.text.rfind("login kind=extended user=admin channel=1 ", 0), 0u) << e.text;
        }
        EXPECT_EQ(playbackLogins, 2);

        // Drops the stack before stopping the emulator, then removes the device and clears `added`
        // so that TearDown does not remove it again.
        nav.reset();
        drv().settle();
        emulator->stop();
        emulator.reset();
        QvDeviceManager::sharedInstance().removeDevice(device);
        added.clear();
    }
}

// A device may leave a record's channel mask 0 (one without channels of its
// own does): the recording is then captioned with the channel the search
// asked for, on both families, never with the device's name alone. A search
// of several channels cannot say which: the name alone stays.
TEST_F(RecordSearchScreenTest, ARecordWithoutAChannelIsCaptionedWithTheChannelSearched) {
    // `searched` is the channel mask written into the form: 0x1 and 0x4 have one bit and name one
    // channel, while 0xD has three bits, so no channel can be chosen and only the name shows.
    struct Case {
        const char* what;
        int channels;
        uint32_t searched;
        const char* caption;
    };
    const Case cases[] = {
        {"a device of one channel", 1, 0x1, "Porch ch01"},
        {"the third channel of four", 4, 0x4, "Porch ch03"},
        {"three channels of four", 4, 0xD, "Porch"},
    };
    for (bool tablet : {false, true}) {
        if (tablet) useTablet();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tablet ? "tablet, " : "phone, ") + c.what);
            devemu::EmulatorOptions o;
            o.tcpHost = kDeviceAddr;
            test::holdPlayback(o);
            o.channels = c.channels;
            // Channel -1 gives the record a channel mask of 0, the case under test.
            o.recordings = {{"nochannel.h264", -1, 0, {2026, 12, 10, 8, 0, 0}}};
            emulator = std::make_unique<devemu::DeviceEmulator>(o);
            std::string error;
            ASSERT_TRUE(emulator->start(error)) << error;
            auto device = addDevice(c.channels, emulator->tcpPort());
            auto form = openForm(device);
            // Written directly, bypassing the selection screen.
            form->m_nChannels = c.searched;
            form->m_stTime = "2026-12-10-00-00-00";
            form->m_enTime = "2026-12-10-23-59-59";
            ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
            drv().advance(0.5);
            auto list = form->lastList.lock();
            ASSERT_TRUE(list);
            ASSERT_TRUE(drv().waitUntil([&] { return list->files().size() == 1 && list->sessionStopped(); }, 30));
            ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
            ASSERT_TRUE(drv().pickRow("fileTable", 0, 0)) << drv().lastError();
            drv().advance(0.5);
            auto* player = dynamic_cast<PlayRemoteRecordController*>(nav->viewControllers().back());
            ASSERT_NE(player, nullptr);
            ASSERT_TRUE(player->pane());
            ASSERT_TRUE(showPictures(*player->pane(), 3));
            drv().settle();
            const auto texts = drv().visibleTexts();
            EXPECT_NE(std::find(texts.begin(), texts.end(), c.caption), texts.end()) << testing::PrintToString(texts);
            if (c.searched == 0x1)
                drv().saveScreenshot(test::testArtifact(std::string("record-caption-no-channel-") +
                                                        (tablet ? "tablet" : "phone") + ".png"));
            ASSERT_TRUE(drv().tap("navBack")) << drv().lastError();
            drv().advance(0.5);
            // The connection count must reach zero before the emulator is stopped and the device
            // removed for the next case.
            ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
            nav.reset();
            drv().settle();
            emulator->stop();
            emulator.reset();
            QvDeviceManager::sharedInstance().removeDevice(device);
            added.clear();
        }
    }
}

TEST_F(RecordSearchScreenTest, OnATabletTheTimeIsPickedInAPopover) {
    useTablet();
    auto device = addDevice(4);
    auto form = openForm(device);
    form->m_enTime = "2026-12-10-23-59-59";
    // The form's end is changed behind the table, so the table is reloaded for row 2 (the end
    // time) to show it.
    drv().find<UITableView>("searchTable")->reloadData();  // the row shows the end set above, whatever today is
    ASSERT_TRUE(drv().pickRow("searchTable", 0, 2)) << drv().lastError();
    drv().advance(0.5);
    // On the tablet no action sheet appears; the picker is looked up directly by name.
    EXPECT_EQ(UIActionSheet::topmost(drv().window()), nullptr);
    auto* picker = drv().find<UIDatePicker>("datePicker");
    ASSERT_NE(picker, nullptr);
    // The picker starts at the row's time.
    EXPECT_EQ(QueryRemoteRecordSetting::format(picker->date()), "2026-12-10-23-59-59");
    // parse's result is dereferenced, so the string must be a valid time; format and parse use the
    // same YYYY-MM-DD-HH-MM-SS form as the form's fields.
    auto picked = *QueryRemoteRecordSetting::parse("2026-12-11-06-15-00");
    ASSERT_TRUE(drv().pickDate("datePicker", picked)) << drv().lastError();
    drv().saveScreenshot(test::testArtifact("record-search-popover.png"));
    test::expectTextsReadable(drv(), "the picker's popover");  // the row it belongs to, selected, still reads
    // Closing the popover by tapping outside it commits the picked time to both m_enTime and the
    // row's detail.
    ASSERT_TRUE(drv().tapOutsidePopover()) << drv().lastError();
    drv().advance(0.5);
    EXPECT_EQ(form->m_enTime, "2026-12-11-06-15-00");
    EXPECT_EQ(detailOf("searchTable", 0, 2), "2026-12-11-06-15-00");
}

// Names the device does not end within their 260-byte field are cut
// there; a search that finds nothing leaves an empty table and ends.
TEST_F(RecordSearchScreenTest, UnterminatedNamesAreCutAndAnEmptyAnswerEndsTheSearch) {
    // First with two recordings, then with none, each on its own emulator and device.
    for (bool empty : {false, true}) {
        devemu::EmulatorOptions o;
        o.tcpHost = kDeviceAddr;
        o.audio = false;
        // The first name is 300 bytes long, more than the 260-byte field, so it must come back as
        // its first 260 bytes.
        if (!empty) o.recordings = {std::string(300, 'n'), "short.h264"};
        emulator = std::make_unique<devemu::DeviceEmulator>(o);
        std::string error;
        ASSERT_TRUE(emulator->start(error)) << error;
        // 16 channels give a full channel mask of 65535, which the emulator logs below.
        auto device = addDevice(16, emulator->tcpPort());
        auto form = openForm(device);
        // Recordings named alone start on 1 January.
        form->m_stTime = "2026-01-01-00-00-00";
        form->m_enTime = "2026-01-02-23-59-59";
        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        drv().advance(0.5);
        auto list = form->lastList.lock();
        ASSERT_TRUE(list);
        ASSERT_TRUE(drv().waitUntil([&] { return list->sessionStopped(); }, 30)) << empty;
        // The trailing space keeps the match to mask 65535 exactly and not to a longer number that
        // starts with it.
        ASSERT_TRUE(drv().waitUntil([&] { return emulator->countEvents("search answered: mask=65535 ") == 1; }, 30));
        auto* table = drv().find<UITableView>("fileTable");
        ASSERT_NE(table, nullptr);
        if (empty) {
            EXPECT_EQ(list->fileCount(), 0);
            EXPECT_EQ(table->numberOfRowsInSection(0), 0);
        } else {
            // The cut name keeps its place before the short one.
            ASSERT_EQ(list->files().size(), 2u);
            EXPECT_EQ(list->files()[0], std::string(260, 'n'));
            EXPECT_EQ(list->files()[1], "short.h264");
            EXPECT_EQ(table->numberOfRowsInSection(0), 2);
        }
        ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
        emulator->stop();
        emulator.reset();
        QvDeviceManager::sharedInstance().removeDevice(device);
        added.clear();
    }
}

// The list as a user reads it: its title, progress until the device
// answers, rows by start time with their length (the file name under it),
// and a search that finds nothing says so with the days and kinds searched.
TEST_F(RecordSearchScreenTest, TheListShowsProgressRowsByStartTimeAndSaysWhenNothingWasFound) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "nothing found" : "found");
        devemu::EmulatorOptions o;
        o.tcpHost = kDeviceAddr;
        o.audio = false;
        // Sent in this order: not the order of their start times.
        if (!empty)
            o.recordings = {{"late.h264", 0, 1, {2026, 12, 10, 18, 0, 0}, 3 * 3600 + 60},
                            {"early.h264", 0, 1, {2026, 12, 10, 6, 30, 0}, 125},
                            {"noon.h264", 0, 1, {2026, 12, 10, 12, 0, 0}, 42}};
        emulator = std::make_unique<devemu::DeviceEmulator>(o);
        std::string error;
        ASSERT_TRUE(emulator->start(error)) << error;
        auto device = addDevice(4, emulator->tcpPort());
        auto form = openForm(device);
        form->m_stTime = "2026-12-10-00-00-00";
        form->m_enTime = "2026-12-10-23-59-59";
        // Motion detection and manual only.
        ASSERT_TRUE(drv().pickRow("searchTable", 1, 0)) << drv().lastError();
        ASSERT_TRUE(drv().pickRow("searchTable", 1, 2)) << drv().lastError();

        // Until the device answers, the list says it is asking.
        auto list = std::make_shared<RemoteRecodeFileList>();
        nav->pushViewController(list, false);
        drv().settle();
        EXPECT_EQ(nav->topViewController()->title(), Localization::string("RECORD_LIST_TITLE"));
        auto* spinner = drv().find<UIActivityIndicatorView>("searchProgress");
        ASSERT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner->isAnimating());
        auto texts = drv().visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), Localization::string("RECORD_SEARCHING")), texts.end());
        // The title shows beside the long back title.
        EXPECT_NE(std::find(texts.begin(), texts.end(), Localization::string("RECORD_LIST_TITLE")), texts.end());
        nav->popViewControllerAnimated(false);
        drv().settle();

        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        drv().advance(0.5);
        // The search pushed a new list, so `list` is re-read from lastList and no longer points to
        // the hand-pushed one.
        list = form->lastList.lock();
        ASSERT_TRUE(list);
        // The session is stopped and the answer was logged exactly once before the spinner and
        // texts are checked.
        ASSERT_TRUE(drv().waitUntil([&] { return list->sessionStopped(); }, 30));
        ASSERT_TRUE(drv().waitUntil([&] { return emulator->countEvents("search answered:") == 1; }, 30));
        drv().settle();
        spinner = drv().find<UIActivityIndicatorView>("searchProgress");
        ASSERT_NE(spinner, nullptr);
        EXPECT_FALSE(spinner->isAnimating());
        texts = drv().visibleTexts();
        drv().saveScreenshot(test::testArtifact(empty ? "record-search-none.png" : "record-search-sorted.png"));
        if (empty) {
            // The empty text is built from the searched day and the ticked kinds, and the same
            // string must be among the visible texts.
            const std::string said = list->statusText();
            EXPECT_NE(said.find("2026-12-10"), std::string::npos) << said;
            EXPECT_NE(said.find(Localization::string("VIDEO_MOVE")), std::string::npos) << said;
            EXPECT_NE(said.find(Localization::string("VIDEO_HAND")), std::string::npos) << said;
            EXPECT_EQ(said.find(Localization::string("VIDEO_SWITCH")), std::string::npos) << said;
            EXPECT_NE(std::find(texts.begin(), texts.end(), said), texts.end()) << "shown";
        } else {
            ASSERT_EQ(list->files().size(), 3u);
            // Rows follow start time, not the emulator's send order.
            EXPECT_EQ(list->rowFiles(), (std::vector<std::string>{"early.h264", "noon.h264", "late.h264"}));
            EXPECT_EQ(list->statusText(), "");
            auto* table = drv().find<UITableView>("fileTable");
            ASSERT_NE(table, nullptr);
            auto* first = table->cellForRowAtIndexPath(NSIndexPath{0, 0});
            ASSERT_NE(first, nullptr);
            // The row title is the start time and length, and the detail is the file name.
            EXPECT_EQ(first->textLabel()->text(), "2026-12-10 06:30:00  ·  2 min 5 s");
            EXPECT_EQ(first->detailTextLabel()->text(), "early.h264");
            EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 1})->textLabel()->text(), "2026-12-10 12:00:00  ·  42 s");
            EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 2})->textLabel()->text(),
                      "2026-12-10 18:00:00  ·  3 h 1 min");
            // The row tapped plays its own file.
            ASSERT_TRUE(drv().pickRow("fileTable", 0, 2)) << drv().lastError();
            ASSERT_TRUE(drv().waitUntil([&] { return emulator->countEvents("play late.h264") == 1; }, 30));
            ASSERT_TRUE(drv().tap("navBack")) << drv().lastError();
            drv().advance(0.5);
        }
        // Each pass ends with no connection left, then frees the emulator and the device.
        ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
        emulator->stop();
        emulator.reset();
        QvDeviceManager::sharedInstance().removeDevice(device);
        added.clear();
    }
}

// A device whose login never finishes (and one that refuses every
// connection): the session ends the link at its login deadline and would
// try again for ever; the list gives up at the link's first failure, stops
// its spinner and says the search failed instead of asking for ever.
TEST_F(RecordSearchScreenTest, ASearchWhoseLinkFailsGivesUpWithTheFailureText) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "login never finishes");
        std::shared_ptr<Device> device;
        // Port 1 on the device's address has no listener, so every connection attempt is refused.
        if (refused) {
            // Nothing listens on port 1 of the device's address.
            device = addDevice(4, 1);
        } else {
            devemu::EmulatorOptions o;
            o.tcpHost = kDeviceAddr;
            o.audio = false;
            o.stallLogin = true;
            // Far more often than the (scaled) read time-out: only the
            // login deadline ends the link.
            o.stallByteIntervalMs = std::max(1, static_cast<int>(500 * Config::shared().timeScale));
            emulator = std::make_unique<devemu::DeviceEmulator>(o);
            std::string error;
            ASSERT_TRUE(emulator->start(error)) << error;
            device = addDevice(4, emulator->tcpPort());
        }
        auto form = openForm(device);
        ASSERT_TRUE(drv().tap("navRight")) << drv().lastError();
        drv().advance(0.5);
        auto list = form->lastList.lock();
        ASSERT_TRUE(list);
        if (!refused) {
            // While the login is stalled, the list still says it is searching.
            ASSERT_TRUE(drv().waitUntil([&] { return emulator->countEvents("fault: login stalled") >= 1; }, 30));
            EXPECT_EQ(list->statusText(), Localization::string("RECORD_SEARCHING"));
        }
        // searchFailed becomes true after the first link failure, in both cases.
        ASSERT_TRUE(drv().waitUntil([&] { return list->searchFailed(); }, 30)) << list->statusText();
        drv().settle();
        EXPECT_TRUE(list->sessionStopped());
        EXPECT_EQ(list->statusText(), Localization::string("RECORD_SEARCH_FAILED"));
        auto* spinner = drv().find<UIActivityIndicatorView>("searchProgress");
        ASSERT_NE(spinner, nullptr);
        EXPECT_FALSE(spinner->isAnimating());
        const auto texts = drv().visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), Localization::string("RECORD_SEARCH_FAILED")), texts.end());
        EXPECT_EQ(std::find(texts.begin(), texts.end(), Localization::string("RECORD_SEARCHING")), texts.end());
        // The failed session leaves no open connection on the device.
        ASSERT_TRUE(drv().waitUntil([&] { return device->connectNum.load() == 0; }, 30));
        if (!refused) {
            // Given up: no second connection comes after the failure.
            const long sessions = emulator->stats().sessions;
            drv().waitUntil([] { return false; }, 1);
            EXPECT_EQ(emulator->stats().sessions, sessions);
            drv().saveScreenshot(test::testArtifact("record-search-failed.png"));
            emulator->stop();
            emulator.reset();
        }
        // nav is dropped before the device is removed; the refused pass has no emulator to stop.
        nav.reset();
        drv().settle();
        QvDeviceManager::sharedInstance().removeDevice(device);
        added.clear();
    }
}

}  // namespace

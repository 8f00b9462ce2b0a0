// What the phone's and the tablet's live screens do alike, written once over
// both: a talk the device refuses, media folders that cannot take anything,
// a disk that fills up while recording, and a device's online state shown as
// soon as it changes. The families' adapters: LiveScreensOfBothFamilies.h.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/common/LiveScreensOfBothFamilies.h"

using namespace lumora;
using lumora::test::LiveScreensOfBothFamilies;
using lumora::test::LiveScreenFamilies;
using lumora::test::LiveScreenFamilyNames;

namespace {

TYPED_TEST_SUITE(LiveScreensOfBothFamilies, LiveScreenFamilies, LiveScreenFamilyNames);

// A talk the device refuses leaves listening as it was before the talk: off
// when the talk turned it on, on when the listen button had.
TYPED_TEST(LiveScreensOfBothFamilies, ARefusedTalkPutsListeningBackAsItWas) {
    auto devices = EmulatorWorld::defaultDevices();
    devices[1].options.grantTalk = false;  // Yard
    ASSERT_NO_FATAL_FAILURE(this->showFirstChannel(1, devices));
    PaneController* view = this->firstView();
    auto& driver = *this->driver;
    ASSERT_TRUE(driver.waitUntil([&] { return view->dataController()->isDeviceHasAudio(); }));
    const QImage voiceOff = test::lookOf(driver, this->toolButton("voice"));
    struct Case {
        const char* what;
        bool listeningBefore;
    };
    for (const Case& c : {Case{"listening off", false}, Case{"listening on by its button", true}}) {
        SCOPED_TRACE(c.what);
        if (c.listeningBefore) {
            ASSERT_TRUE(this->tapTool("voice"));
            ASSERT_TRUE(view->isStartAudio());
        }
        const size_t talks = this->world.emulator(1).countEvents("talk action=");
        ASSERT_TRUE(this->tapTool("talk"));
        ASSERT_TRUE(driver.waitUntil([&] { return this->world.emulator(1).countEvents("talk action=") > talks; }));
        ASSERT_TRUE(driver.waitUntil([&] {
            driver.advance(0.1);
            return this->alert() != nullptr;
        }));
        driver.settle();
        EXPECT_FALSE(view->isStartTalk());
        EXPECT_FALSE(this->toolButton("talk")->isSelected());
        EXPECT_EQ(view->isStartAudio(), c.listeningBefore);
        EXPECT_EQ(view->isVoiceIndicatorShown(), c.listeningBefore);
        EXPECT_EQ(this->toolButton("voice")->isSelected(), c.listeningBefore);
        EXPECT_EQ(this->someViewListens(), c.listeningBefore);
        ASSERT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
        driver.advance(4);  // past the talk check: nothing changes any more
        driver.settle();
        EXPECT_EQ(view->isStartAudio(), c.listeningBefore);
        if (!c.listeningBefore) {
            EXPECT_EQ(test::lookOf(driver, this->toolButton("voice")), voiceOff);
        } else {
            EXPECT_GT(test::shareOf(test::lookOf(driver, this->toolButton("voice")), test::isOnBlue), 0.4);
        }
    }
}

// The media folders cannot take anything (a plain file stands where the
// recordings and the snapshots go): the record button does not turn on, no
// REC shows, and an alert says why; a snapshot says why too. The view goes
// on all the while.
TYPED_TEST(LiveScreensOfBothFamilies, ARecordingOrSnapshotThatCannotBeStoredSaysWhy) {
    test::AlertsInTheWindow alerts;
    ASSERT_NO_FATAL_FAILURE(this->showFirstChannel(0, EmulatorWorld::defaultDevices()));
    PaneController* view = this->firstView();
    auto& driver = *this->driver;
    const std::string records = FileManager::sharedInstance().recordPath();
    const std::string photos = FileManager::sharedInstance().photoPath();
    test::blockFolderWithFile(records);
    test::blockFolderWithFile(photos);

    ASSERT_TRUE(this->tapTool("record"));
    ASSERT_TRUE(driver.waitUntil([&] { return this->alert() != nullptr; }));
    EXPECT_TRUE(test::saysMediaNotSaved(this->alert(), "SAVE_FAILED_RECORD", test::becauseOf(records + "/Gate/1", ENOTDIR)));
    EXPECT_EQ(view->state(), 1);
    EXPECT_FALSE(this->toolButton("record")->isSelected());
    this->noRecordingShows();
    EXPECT_FALSE(view->dataController()->isRecording());
    driver.saveScreenshot(this->artifact("recording-not-saved.png"));
    ASSERT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    driver.settle();

    ASSERT_TRUE(this->tapTool("snapshot"));
    ASSERT_TRUE(driver.waitUntil([&] { return this->alert() != nullptr; }));
    EXPECT_TRUE(test::saysMediaNotSaved(this->alert(), "SAVE_FAILED_SNAPSHOT", test::becauseOf(photos + "/Gate/1", ENOTDIR)));
    ASSERT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    test::unblockFolder(records);
    test::unblockFolder(photos);
    EXPECT_TRUE(test::filesIn(this->dir.path(), ".mp4").empty());
    EXPECT_TRUE(test::filesIn(this->dir.path(), ".png").empty());
    this->viewGoesOn();
}

// The disk fills up while a view records: the recording stops by itself, the
// marks and the record button go, an alert says why and that what was
// recorded is kept, that file plays, and the view goes on.
TYPED_TEST(LiveScreensOfBothFamilies, ADiskThatFillsUpWhileRecordingStopsItAndSaysSo) {
    test::AlertsInTheWindow alerts;
    test::StorageFaultsCleared cleared;
    ASSERT_NO_FATAL_FAILURE(this->showFirstChannel(0, EmulatorWorld::defaultDevices()));
    PaneController* view = this->firstView();
    auto& driver = *this->driver;
    ASSERT_TRUE(this->tapTool("record"));
    ASSERT_TRUE(driver.waitUntil([&] { return view->state() == 2; }));
    EXPECT_TRUE(this->toolButton("record")->isSelected());
    const std::string path = view->dataController()->recordFileName();
    // A first run of pictures reaches the disk; then it is full.
    ASSERT_TRUE(driver.waitUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(path, ec) > 4096 && !ec;
    }));
    StorageFaults::setFreeSpace(this->dir.path(), 0);
    ASSERT_TRUE(driver.waitUntil([&] { return this->alert() != nullptr; }));
    Error full = Error::posix(ENOSPC);
    full.description = test::becauseOf(path, ENOSPC);
    EXPECT_EQ(this->alert()->title(), Localization::string("RECORD_STOPPED_TITLE"));
    EXPECT_EQ(this->alert()->message(), DataController::recordStoppedText(true, full));
    EXPECT_EQ(view->state(), 1);
    EXPECT_FALSE(this->toolButton("record")->isSelected());
    EXPECT_TRUE(view->recLabel()->isHidden());
    driver.saveScreenshot(this->artifact("recording-stopped-disk-full.png"));
    driver.advance(1.5);  // a blinking mark's next turn
    this->noRecordingShows();
    ASSERT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    StorageFaults::clear();
    // What was written plays.
    auto probed = test::ffprobe(path);
    EXPECT_GE(std::atoi(probed["nb_read_frames"].c_str()), 25) << probed["error"];
    this->viewGoesOn();
}

// Gate's online state shows as soon as it changes: found by the next status
// poll while nothing plays it (the screens' clock moved just past it, then
// standing still until the answer is in), and at once by a view that loses
// it while it plays. Gate stays away until the test brings it back, so a
// slow machine sees the same states in the same order.
TYPED_TEST(LiveScreensOfBothFamilies, ADeviceShowsItsOnlineStateAsSoonAsItChanges) {
    this->launchIdle();
    auto& driver = *this->driver;
    auto gate = QvDeviceManager::sharedInstance().deviceWithName("Gate");
    ASSERT_TRUE(gate);
    auto& device = this->world.emulator(0);
    ASSERT_TRUE(gate->isOnLine.load());
    this->showsOnline(true);

    // Gate goes away with nothing playing: the next poll finds it out.
    device.stayAway(std::chrono::milliseconds(0));
    driver.advance(this->pollInterval() + 1);
    ASSERT_TRUE(driver.waitUntil([&] { return !gate->isOnLine.load(); }, 30));
    this->showsOnline(false);
    device.comeBack();
    ASSERT_TRUE(device.waitUntilBack(std::chrono::seconds(120)));
    driver.advance(this->pollInterval());
    ASSERT_TRUE(driver.waitUntil([&] { return gate->isOnLine.load(); }, 30));
    this->showsOnline(true);

    // Gate goes away while a view plays it: the view's loss tells at once.
    ASSERT_NO_FATAL_FAILURE(this->playGate());
    device.stayAway(std::chrono::milliseconds(0));
    ASSERT_TRUE(driver.waitUntil([&] { return !gate->isOnLine.load(); }, 30));
    this->showsOnline(false);
}

// The live screen goes with the application (no delegate it hands out
// keeps it), and with it its device poll, whose searches then end.
TYPED_TEST(LiveScreensOfBothFamilies, TheLiveScreenGoesWhenTheApplicationEnds) {
    this->launchIdle();
    std::weak_ptr<UIViewController> live = this->screen;
    ASSERT_FALSE(live.expired());
    this->endTheApplication();
    EXPECT_TRUE(live.expired());
    EXPECT_TRUE(test::waitForSearches());
}

}  // namespace

// What the phone's and the tablet's live screens do alike, written once over
// both: a talk the device refuses, media folders that cannot take anything,
// a disk that fills up while recording, and a device's online state shown as
// soon as it changes. Each family is an adapter over its own fixture: how a
// channel is put in the first view (the phone's first pane, the tablet's
// first tile, selected with the second page of its tool strip in sight),
// what its tool buttons are called, and how the device list shows a device
// online.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "demo/EmulatorWorld.h"
#include "platform/storage/StorageFaults.h"
#include "platform/text/Localization.h"
#include "support/Mp4BoxReader.h"
#include "support/TestArtifacts.h"
#include "ui/common/ButtonLook.h"
#include "ui/common/ColourBars.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIWindow.h"
#include "ui/phone/PhoneAppFixture.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

// The phone: the first pane, the tool bar's buttons "recordButton" ...
class PhoneLive : public test::PhoneAppFixture {
public:
    static constexpr const char* kFamily = "phone";

protected:
    static std::string tool(const std::string& what) { return what + "Button"; }
    // The device's (0 Gate, 1 Yard) first channel in the first view.
    void showFirstChannel(int device, const std::vector<EmulatorWorld::DemoDevice>& devices) {
        launch(devices);
        play(device + 1, {1});
        ASSERT_TRUE(waitPicture(pane(0))) << pane(0)->titleLabel()->text();
    }
    PaneController* firstView() { return pane(0); }
    double pollInterval() const { return LiveViewController::kPollInterval; }
    // Past the start-up blink, nothing playing.
    void launchIdle() {
        launch();
        driver->advance(21);
        driver->settle();
    }
    void playGate() {
        play(1, {1});
        ASSERT_TRUE(waitPicture(pane(0)));
        ASSERT_TRUE(tap("deviceButton2"));  // Gate's button unselected: its own picture shows
    }
    // Gate's button (the same one all along): its picture and its green.
    void showsOnline(bool online) {
        driver->settle();
        UIButton* b = screen->deviceButtons()[0].data();
        ASSERT_NE(b, nullptr);
        if (!gateButton_) gateButton_ = b;
        EXPECT_EQ(b, gateButton_);
        auto green = [](QRgb p) { return qRed(p) < 80 && qGreen(p) > 100 && qGreen(p) < 150 && qBlue(p) < 90; };
        EXPECT_EQ(b->backgroundImageForState(UIControlStateNormal),
                  UIImage::imageNamed(online ? "deviceonline.png" : "device.png"));
        const double share = test::shareOf(test::lookOf(*driver, b), green);
        if (online) EXPECT_GT(share, 0.3);
        else EXPECT_LT(share, 0.02);
    }
    // Whether the screen says some view is listening.
    bool someViewListens() { return pane(0)->isStartAudio(); }
    // A pane has no recording mark but its REC.
    void recordMarksAreGone() {}

private:
    UIButton* gateButton_ = nullptr;
};

// The tablet: the first tile of the four-tile grid, the strip's buttons
// "recordBtn" ...
class TabletLive : public test::TabletLiveFixture {
public:
    static constexpr const char* kFamily = "tablet";

protected:
    static std::string tool(const std::string& what) { return what + "Btn"; }
    void showFirstChannel(int device, const std::vector<EmulatorWorld::DemoDevice>& devices) {
        worldDevices = devices;
        launch();
        grid().setLayoutMode(1);
        toggle(device, 0);
        ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
        secondPage();
        select(tile(0));
        ASSERT_EQ(screen->selectedTile(), tile(0));
    }
    PaneController* firstView() { return tile(0); }
    double pollInterval() const { return DeviceMgmtControllerHD::kPollInterval; }
    void launchIdle() {
        launch();
        grid().setLayoutMode(1);
        driver->advance(21);
        driver->settle();
    }
    void playGate() {
        toggle(0, 0);
        ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
    }
    // Gate's section header: its title's colour and its green.
    void showsOnline(bool online) {
        driver->settle();
        auto* h = driver->find<SectionHeaderViewHD>("sectionHeader0");
        ASSERT_NE(h, nullptr);
        auto green = [](QRgb p) { return qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100; };
        EXPECT_EQ(h->titleLabel()->textColor(), online ? UIColor::greenColor() : UIColor::whiteColor());
        const double share = test::shareOf(test::lookOf(*driver, h->titleLabel()), green);
        if (online) EXPECT_GT(share, 0.01);
        else EXPECT_EQ(share, 0.0);
    }
    bool someViewListens() { return grid().findAudioPlayingViewControllerHD() != nullptr; }
    // The tile's blinking record mark goes with the recording too.
    void recordMarksAreGone() { EXPECT_TRUE(tile(0)->recordIcon()->isHidden()); }
};

template <class Family>
class LiveScreensOfBothFamilies : public Family {
protected:
    UIButton* toolButton(const std::string& what) { return this->button(Family::tool(what)); }
    bool tapTool(const std::string& what) { return this->tap(Family::tool(what)); }
    UIAlertView* alert() { return UIAlertView::topmost(this->driver->window()); }
    std::string artifact(const std::string& name) { return test::testArtifact(std::string(Family::kFamily) + "-" + name); }
    // The first view keeps showing new pictures.
    void viewGoesOn() {
        auto* view = this->firstView();
        const uint64_t base = view->glView()->presentedCount();
        EXPECT_TRUE(this->driver->waitUntil([&] { return view->glView()->presentedCount() > base + 5; }));
    }
    // No REC, and the family's other marks of a recording gone too.
    void noRecordingShows() {
        EXPECT_TRUE(this->firstView()->recLabel()->isHidden());
        this->recordMarksAreGone();
    }
};

using LiveScreenFamilies = ::testing::Types<PhoneLive, TabletLive>;
class LiveScreenFamilyNames {
public:
    template <class T>
    static std::string GetName(int) {
        return T::kFamily;
    }
};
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

}  // namespace

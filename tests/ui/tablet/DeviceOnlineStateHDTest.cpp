#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "support/TestArtifacts.h"
#include "ui/common/OnlineLook.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

// The tablet device panel against the device emulator: a device's header
// is green, and the signal of a channel a tile holds lit, while a tile's
// link to it is logged in or its last probe answered; both follow a tile's
// lost link at once, not at the next poll (the virtual clock stands still
// while the tests wait for the device), the same facts as the phone's strip.
class DeviceOnlineStateHDTest : public test::TabletLiveFixture {
protected:
    void launchPastTheBlink(bool stallLogin) {
        worldDevices[0].options.stallLogin = stallLogin;
        launch([] {
            // The list of this test's world only (an earlier test's Gate had another port).
            for (auto& d : QvDeviceManager::sharedInstance().devices()) QvDeviceManager::sharedInstance().removeDevice(d);
        });
        if (HasFatalFailure()) return;
        // The first poll's probe, answered before the clock moves on (its
        // time-out runs on the virtual clock).
        driver->advance(1.5);
        ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }));
        driver->advance(20);
        ASSERT_FALSE(panel().isBlinking());
        ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }));
        EXPECT_TRUE(headerLooksGreen()) << "the probe answered";
    }
    UILabel* headerTitle() {
        auto* header = driver->find<SectionHeaderViewHD>("sectionHeader0");
        return header ? header->titleLabel() : nullptr;
    }
    bool headerLooksGreen() {
        driver->settle();
        UILabel* t = headerTitle();
        return t && t->textColor() == UIColor::greenColor() && test::titleLooksGreen(*driver, t);
    }
    bool headerLooksWhite() {
        driver->settle();
        UILabel* t = headerTitle();
        return t && t->textColor() == UIColor::whiteColor() && test::titleLooksWhite(*driver, t);
    }
    // The signal of Gate's first channel: selected (a tile holds it) and lit or not.
    bool signalLit() {
        UIButton* s = signal(0, 0);
        return s && s->isSelected() && s->currentImage() == UIImage::imageNamed("signal_fired.png");
    }
    bool signalHeldUnlit() {
        UIButton* s = signal(0, 0);
        return s && s->isSelected() && s->currentImage() == UIImage::imageNamed("signal.png");
    }
    void nextPollProbed() {
        const size_t connected = world.emulator(0).countEvents("connected");
        const size_t closed = world.emulator(0).countEvents("closed");
        driver->advance(DeviceMgmtControllerHD::kPollInterval + 1);
        ASSERT_TRUE(driver->waitUntil([&] {
            return world.emulator(0).countEvents("connected") > connected &&
                   world.emulator(0).countEvents("closed") > closed;
        }));
        driver->settle();
    }
};

TEST_F(DeviceOnlineStateHDTest, ADeviceAwayUnderATileTurnsItsHeaderWhiteAtOnceAndGreenAtItsReturn) {
    launchPastTheBlink(false);
    if (HasFatalFailure()) return;
    toggle(0, 0);
    ASSERT_TRUE(waitPicture(tile(0)));
    EXPECT_TRUE(headerLooksGreen());
    EXPECT_TRUE(signalLit());

    world.emulator(0).stayAway(std::chrono::milliseconds(0));
    ASSERT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); })) << "the tile lost its link";
    EXPECT_TRUE(headerLooksWhite());
    EXPECT_TRUE(signalHeldUnlit());

    world.emulator(0).comeBack();
    ASSERT_TRUE(world.emulator(0).waitUntilBack(std::chrono::seconds(120)));
    ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
    EXPECT_TRUE(gate->isOnLine.load()) << "online at the tile's login, before any poll";
    EXPECT_TRUE(headerLooksGreen());
    EXPECT_TRUE(signalLit());
}

// A device nobody plays: its absence and its return show within one poll
// interval each (the phone's strip follows the same poll).
TEST_F(DeviceOnlineStateHDTest, ADeviceNobodyPlaysShowsItsAbsenceAndReturnWithinOnePollInterval) {
    launchPastTheBlink(false);
    if (HasFatalFailure()) return;
    world.emulator(0).stayAway(std::chrono::milliseconds(0));
    driver->advance(DeviceMgmtControllerHD::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return headerLooksWhite(); }, 8)) << "away for one poll interval";
    world.emulator(0).comeBack();
    ASSERT_TRUE(world.emulator(0).waitUntilBack(std::chrono::seconds(60)));
    driver->advance(DeviceMgmtControllerHD::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return headerLooksGreen(); })) << "back for one poll interval";
}

// The tablet left on its home screen polls as the phone does from launch:
// a device's online flag follows its absence and return within one poll
// interval each before the live screen was ever opened, and the panel
// opened then shows the state the poll found (once its start-up blink,
// which runs from that opening, is over).
TEST_F(DeviceOnlineStateHDTest, TheHomeScreenFollowsThePollFromLaunch) {
    launch([] {
        for (auto& d : QvDeviceManager::sharedInstance().devices()) QvDeviceManager::sharedInstance().removeDevice(d);
    }, /*openLive=*/false);
    if (HasFatalFailure()) return;
    driver->advance(1.5);
    EXPECT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); })) << "the first poll, on the home screen";
    world.emulator(0).stayAway(std::chrono::milliseconds(0));
    driver->advance(DeviceMgmtControllerHD::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); }, 8)) << "away for one poll interval";
    world.emulator(0).comeBack();
    ASSERT_TRUE(world.emulator(0).waitUntilBack(std::chrono::seconds(60)));
    driver->advance(DeviceMgmtControllerHD::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); })) << "back for one poll interval";

    home->presentLiveView();
    driver->advance(0.5);
    ASSERT_EQ(home->presentedViewController(), screen.get());
    EXPECT_TRUE(panel().isBlinking());
    driver->advance(DeviceMgmtControllerHD::kBlinkPeriod);
    ASSERT_FALSE(panel().isBlinking());
    EXPECT_TRUE(headerLooksGreen());
}

// The panel, loaded behind the home screen for its poll, blinks from when
// the live view first shows it, where it is seen; during that blink a
// device a tile plays is green from the tile's first picture on, steadily,
// while the others blink.
TEST_F(DeviceOnlineStateHDTest, TheBlinkRunsFromTheLiveViewsFirstShowingAndSparesAPlayingDevice) {
    launch([] {
        for (auto& d : QvDeviceManager::sharedInstance().devices()) QvDeviceManager::sharedInstance().removeDevice(d);
    }, /*openLive=*/false);
    if (HasFatalFailure()) return;
    driver->advance(25);
    EXPECT_FALSE(panel().isBlinking()) << "nothing blinks behind the home screen";
    home->presentLiveView();
    driver->advance(0.5);
    ASSERT_EQ(home->presentedViewController(), screen.get());
    EXPECT_TRUE(panel().isBlinking()) << "the blink starts with the live view";

    toggle(0, 0);
    ASSERT_TRUE(waitPicture(tile(0)));
    EXPECT_TRUE(headerLooksGreen()) << "at the first picture";
    auto* yard = driver->find<SectionHeaderViewHD>("sectionHeader1");
    ASSERT_NE(yard, nullptr);
    std::vector<UIColor> yardColours;
    for (int i = 0; i < 6; ++i) {
        driver->advance(0.7);
        ASSERT_TRUE(panel().isBlinking());
        EXPECT_TRUE(headerLooksGreen()) << "after " << 0.7 * (i + 1) << " s";
        yard = driver->find<SectionHeaderViewHD>("sectionHeader1");
        if (yard) yardColours.push_back(yard->titleLabel()->textColor());
    }
    ASSERT_EQ(yardColours.size(), 6u);
    for (size_t i = 1; i < yardColours.size(); ++i) EXPECT_NE(yardColours[i], yardColours[i - 1]) << "Yard blinks";
    driver->saveScreenshot(test::screenshotPath("tablet_headers_while_a_tile_plays.png"));
    driver->advance(10);  // 15 s since the live view showed
    EXPECT_TRUE(panel().isBlinking());
    driver->advance(6);
    EXPECT_FALSE(panel().isBlinking()) << "twenty seconds from the live view's showing";
    EXPECT_TRUE(headerLooksGreen());
}

TEST_F(DeviceOnlineStateHDTest, ADeviceWhoseLoginNeverFinishesHasAWhiteHeaderWhileItsTileWaits) {
    launchPastTheBlink(true);
    if (HasFatalFailure()) return;
    toggle(0, 0);
    ASSERT_TRUE(driver->waitUntil([&] { return tile(0)->isReconnecting(); }, 60));
    ASSERT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); }));
    EXPECT_TRUE(headerLooksWhite());
    EXPECT_TRUE(signalHeldUnlit());
    // The poll's probe opens a connection to it: still white.
    nextPollProbed();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(gate->isOnLine.load());
    EXPECT_TRUE(headerLooksWhite());
}

// Going to the background and back: what is known of the device stays on
// its header (no blink), as on the phone's strip.
TEST_F(DeviceOnlineStateHDTest, AHeaderKeepsItsOnlineStateAcrossResignAndBecomeActive) {
    launchPastTheBlink(false);
    if (HasFatalFailure()) return;
    driver->resignActive();
    driver->advance(1);
    driver->becomeActive();
    for (int i = 0; i < 30; ++i) {
        driver->advance(0.7);
        ASSERT_TRUE(gate->isOnLine.load());
        ASSERT_FALSE(panel().isBlinking());
        ASSERT_TRUE(headerLooksGreen()) << "after " << 0.7 * (i + 1) << " s";
    }
}

}  // namespace

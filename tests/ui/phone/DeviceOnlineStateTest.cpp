#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "ui/common/OnlineLook.h"
#include "ui/kit/UILabel.h"
#include "ui/phone/PhoneAppFixture.h"

using namespace lumora;

namespace {

// The phone's device strip against the device emulator: a device's button
// is green while a pane's link to it is logged in or its last probe
// answered, and follows a pane's lost link at once, not at the next poll
// (the virtual clock stands still while the tests wait for the device).
class DeviceOnlineStateTest : public test::PhoneAppFixture {
protected:
    // Launches (Gate answering no login when told), past the start-up blink, Gate's probe
    // answered.
    void launchPastTheBlink(bool stallLogin) {
        auto devices = EmulatorWorld::defaultDevices();
        devices[0].options.stallLogin = stallLogin;
        launch(devices, [] {
            // The list of this test's world only (an earlier test's Gate had another port).
            for (auto& d : QvDeviceManager::sharedInstance().devices()) QvDeviceManager::sharedInstance().removeDevice(d);
        });
        if (HasFatalFailure()) return;
        gate = QvDeviceManager::sharedInstance().deviceWithName("Gate");
        ASSERT_TRUE(gate);
        // The first poll's probe, answered before the clock moves on (its
        // time-out runs on the virtual clock).
        driver->advance(1.5);
        ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }));
        driver->advance(20);
        ASSERT_FALSE(screen->isShanRunning());
        ASSERT_TRUE(driver->waitUntil([&] { return gate->isOnLine.load(); }));
        driver->settle();
        EXPECT_TRUE(test::buttonLooksOnline(*driver, button("deviceButton1"))) << "the probe answered";
    }
    bool looksOnline() {
        driver->settle();
        return test::buttonLooksOnline(*driver, button("deviceButton1"));
    }
    // The next poll, and its probe of Gate answered (a connection opened and closed).
    void nextPollProbed() {
        const size_t connected = world.emulator(0).countEvents("connected");
        const size_t closed = world.emulator(0).countEvents("closed");
        driver->advance(LiveViewController::kPollInterval + 1);
        ASSERT_TRUE(driver->waitUntil([&] {
            return world.emulator(0).countEvents("connected") > connected &&
                   world.emulator(0).countEvents("closed") > closed;
        }));
        driver->settle();
    }

    std::shared_ptr<Device> gate;
};

// During the start-up blink, a device a pane plays shows online from the
// pane's first picture on, steadily, while the others blink (the strip's
// selected button shows its own look: Gate's is looked at unselected).
TEST_F(DeviceOnlineStateTest, DuringTheStartUpBlinkAPlayingDeviceShowsOnline) {
    launch(EmulatorWorld::defaultDevices(), [] {
        for (auto& d : QvDeviceManager::sharedInstance().devices()) QvDeviceManager::sharedInstance().removeDevice(d);
    });
    if (HasFatalFailure()) return;
    gate = QvDeviceManager::sharedInstance().deviceWithName("Gate");
    ASSERT_TRUE(gate);
    ASSERT_TRUE(screen->isShanRunning());
    play(1, {1});
    ASSERT_TRUE(waitPicture(pane(0)));
    ASSERT_TRUE(tap("deviceButton2")) << driver->lastError();
    ASSERT_FALSE(button("deviceButton1")->isSelected());
    EXPECT_TRUE(looksOnline()) << "at the first picture";
    for (int i = 0; i < 6; ++i) {
        driver->advance(0.7);
        ASSERT_TRUE(screen->isShanRunning());
        EXPECT_TRUE(looksOnline()) << "after " << 0.7 * (i + 1) << " s";
    }
    // A device no pane plays blinks: Gate once its pane stopped.
    screen->cmcController()->stopAllLive();
    ASSERT_TRUE(driver->waitUntil([&] { return gate->loggedInLinks() == 0; }));
    std::vector<bool> looks;
    for (int i = 0; i < 4; ++i) {
        driver->advance(0.7);
        looks.push_back(looksOnline());
    }
    for (size_t i = 1; i < looks.size(); ++i) EXPECT_NE(looks[i], looks[i - 1]) << "Gate blinks again";
}

TEST_F(DeviceOnlineStateTest, ADeviceAwayUnderAPaneTurnsOfflineAtOnceAndOnlineAtItsReturn) {
    launchPastTheBlink(false);
    if (HasFatalFailure()) return;
    play(1, {1});
    ASSERT_TRUE(waitPicture(pane(0)));
    EXPECT_TRUE(looksOnline());
    EXPECT_EQ(gate->loggedInLinks(), 1);

    world.emulator(0).stayAway(std::chrono::milliseconds(0));
    ASSERT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); })) << "the pane lost its link";
    EXPECT_FALSE(looksOnline());
    // A poll while away: the probe is refused, nothing changes.
    driver->advance(LiveViewController::kPollInterval + 1);
    driver->settle();
    EXPECT_FALSE(gate->isOnLine.load());

    world.emulator(0).comeBack();
    ASSERT_TRUE(world.emulator(0).waitUntilBack(std::chrono::seconds(120)));
    ASSERT_TRUE(waitPicture(pane(0))) << title(0);
    EXPECT_TRUE(gate->isOnLine.load()) << "online at the pane's login, before any poll";
    EXPECT_TRUE(looksOnline());
    EXPECT_EQ(gate->failingViews(), 0);
}

// A device nobody plays: its absence and its return show within one poll
// interval each (the tablet's panel follows the same poll).
TEST_F(DeviceOnlineStateTest, ADeviceNobodyPlaysShowsItsAbsenceAndReturnWithinOnePollInterval) {
    launchPastTheBlink(false);
    if (HasFatalFailure()) return;
    world.emulator(0).stayAway(std::chrono::milliseconds(0));
    driver->advance(LiveViewController::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return !looksOnline(); }, 8)) << "away for one poll interval";
    world.emulator(0).comeBack();
    ASSERT_TRUE(world.emulator(0).waitUntilBack(std::chrono::seconds(60)));
    driver->advance(LiveViewController::kPollInterval + 1);
    EXPECT_TRUE(driver->waitUntil([&] { return looksOnline(); })) << "back for one poll interval";
}

TEST_F(DeviceOnlineStateTest, ADeviceWhoseLoginNeverFinishesIsOfflineWhileItsPaneWaits) {
    launchPastTheBlink(true);
    if (HasFatalFailure()) return;
    play(1, {1});
    // The login is not answered in time: the pane says it reconnects, and
    // the device is offline though it accepts connections.
    ASSERT_TRUE(driver->waitUntil([&] { return pane(0)->isReconnecting(); }, 60));
    ASSERT_TRUE(driver->waitUntil([&] { return !gate->isOnLine.load(); }));
    EXPECT_FALSE(looksOnline());
    // The poll's probe opens a connection to it: still offline.
    nextPollProbed();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(gate->isOnLine.load());
    EXPECT_FALSE(looksOnline());
    // The pane stopped, the probe decides again: the device accepts.
    pane(0)->stopLive();
    nextPollProbed();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(gate->isOnLine.load());
    EXPECT_TRUE(looksOnline());
}

}  // namespace

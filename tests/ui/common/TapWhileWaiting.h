#pragma once

// A device goes away while two of its channels play in two panes of a screen
// family, and the user taps one of them while it waits to reconnect: once
// while the device is still away (or still starting: it refuses), once right
// after it is back on its address. What both families must show alike: a
// tap makes an attempt at once; a refused one is said in the pane at once,
// and the pane tries again on the quick schedule instead of its slow one;
// the tapped pane is back no later than the one nobody tapped.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/link/DataController.h"
#include "platform/Config.h"
#include "platform/text/Localization.h"
#include "tools/device-emulator/DeviceEmulator.h"
#include "ui/common/PaneController.h"
#include "ui/kit/testing/KitTestDriver.h"

namespace lumora::test {

inline void expectATapOnAWaitingPaneNeverDelaysIt(KitTestDriver& driver, devemu::DeviceEmulator& device,
                                                  PaneController* tapped, PaneController* other,
                                                  const std::function<bool(PaneController*)>& waitPicture) {
    const std::string unreachable = Localization::string("MSG_UNREACHABLE");
    // Waiting to reconnect, its next attempt a while off and none under way.
    auto waiting = [](PaneController* p) {
        const auto& session = p->dataController();
        const auto due = session->nextAttemptDue();
        return p->isReconnecting() && !session->isAttemptUnderWay() && due &&
               *due - std::chrono::steady_clock::now() > Config::shared().scaled(std::chrono::seconds(3));
    };
    auto tap = [&](PaneController* p) {
        const CGRect b = p->view()->bounds();
        driver.tapAt(p->view()->convertPointToView(CGPoint{b.size.width / 2, b.size.height / 2}, nullptr));
    };

    device.goAway(std::chrono::hours(1));
    ASSERT_TRUE(driver.waitUntil([&] { return waiting(tapped) && waiting(other); }, 60));
    // Still away: the tapped attempt is refused, the pane says so at once,
    // and it tries again on the quick schedule, long before its slow attempt.
    const auto due = tapped->dataController()->nextAttemptDue();
    ASSERT_TRUE(due);
    const int restarts = tapped->dataController()->restartsMade();
    tap(tapped);
    ASSERT_TRUE(driver.waitUntil([&] {
        return tapped->dataController()->tappedAttempts() == 1 && tapped->titleLabel()->text() == unreachable;
    })) << tapped->titleLabel()->text();
    // By its schedule, not the clock of a machine that may be busy: the slow
    // attempt that waited is gone, and a quick restart (the only kind
    // counted as one) follows.
    const auto next = tapped->dataController()->nextAttemptDue();
    EXPECT_FALSE(next && *next == *due);
    ASSERT_TRUE(driver.waitUntil([&] { return tapped->dataController()->restartsMade() > restarts; }));
    EXPECT_TRUE(tapped->isReconnecting());

    // Back on its address while both panes wait: the tap reaches the device
    // at once and the tapped pane's channel logs in first.
    ASSERT_TRUE(driver.waitUntil([&] { return waiting(tapped) && waiting(other); }, 60));
    device.stop();
    std::string error;
    ASSERT_TRUE(device.start(error)) << error;
    const size_t before = device.events().size();
    tap(tapped);
    ASSERT_TRUE(waitPicture(tapped)) << tapped->titleLabel()->text();
    ASSERT_TRUE(waitPicture(other)) << other->titleLabel()->text();
    EXPECT_EQ(tapped->dataController()->tappedAttempts(), 2);
    const std::vector<devemu::EmulatorEvent> events = device.events();
    auto firstLogin = [&](int channel) {
        const std::string mark = " channel=" + std::to_string(channel) + " ";
        for (size_t i = before; i < events.size(); ++i)
            if (events[i].text.rfind("login ", 0) == 0 && events[i].text.find(mark) != std::string::npos) return i;
        return events.size();
    };
    EXPECT_LT(firstLogin(tapped->channel()), firstLogin(other->channel()));
    EXPECT_FALSE(tapped->isReconnecting());
    EXPECT_FALSE(other->isReconnecting());
}

}  // namespace lumora::test

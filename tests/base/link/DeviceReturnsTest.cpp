#include "base/link/DeviceReturns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/ViewRestarts.h"
#include "platform/Config.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

using Clock = ViewRestarts::Clock;

// A virtual clock: delayed work runs in order of its time when the clock is
// moved past it, on the test's thread.
class VirtualClock {
public:
    Clock::time_point now() const { return now_; }
    void after(std::chrono::nanoseconds delay, std::function<void()> work) {
        due_.emplace(std::make_pair(now_ + std::max(delay, std::chrono::nanoseconds(0)), ++order_), std::move(work));
    }
    void advanceTo(Clock::time_point end) {
        while (!due_.empty() && due_.begin()->first.first <= end) {
            auto it = due_.begin();
            now_ = it->first.first;
            auto work = std::move(it->second);
            due_.erase(it);
            work();
        }
        now_ = std::max(now_, end);
    }
    void advance(std::chrono::nanoseconds by) { advanceTo(now_ + by); }

private:
    Clock::time_point now_ = Clock::time_point{} + 1000h;
    uint64_t order_ = 0;
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> due_;
};

// One device on the virtual clock: away between two moments, else it
// accepts a link after kConnect and answers its login kConnect + kLogin
// after the start (the figures of the loopback emulator, rounded up).
struct VirtualDevice {
    std::shared_ptr<Device> record;
    Clock::time_point awayFrom = Clock::time_point::max();
    Clock::time_point backAt = Clock::time_point::max();
    bool present(Clock::time_point t) const { return t < awayFrom || t >= backAt; }
};

constexpr auto kConnect = 20ms;
constexpr auto kLogin = 60ms;

// The session side of one pane: what ViewRestarts asks of it (starts) and
// what it tells ViewRestarts (the link up, logged in, lost), as
// DataController does.
class VirtualView {
public:
    VirtualView(VirtualClock& clock, VirtualDevice& device, int channel, DeviceReturns& returns)
        : clock_(clock), device_(device), channel_(channel),
          restarts_(ViewRestarts::Handlers{[] { return uint64_t{1}; },
                                           [this](const std::shared_ptr<Device>&, int, uint64_t) { start(); },
                                           [this](const char* key) { told_.emplace_back(key); }},
                    ViewRestarts::Timing{[&clock] { return clock.now(); },
                                         [&clock](std::chrono::nanoseconds d, std::function<void()> w) {
                                             clock.after(d, std::move(w));
                                         },
                                         &returns}) {}

    void play() {
        restarts_.viewStarted();
        start();
    }
    // The device went away: the link of a playing view is lost.
    void loseLink() {
        if (!playing_) return;
        playing_ = false;
        lost();
    }
    bool tap() { return restarts_.tryNow(owner_, device_.record, channel_); }

    bool playing() const { return playing_; }
    // What the pane was told, in order.
    const std::vector<std::string>& told() const { return told_; }
    std::optional<Clock::time_point> backAt() const { return backAt_; }
    std::optional<Clock::time_point> nextAttemptDue() const { return restarts_.nextAttemptDue(); }
    ViewRestarts& restarts() { return restarts_; }

private:
    // Work on the clock for this view, dropped once the view is gone.
    void later(std::chrono::nanoseconds delay, std::function<void()> work) {
        std::weak_ptr<int> alive = owner_;
        clock_.after(delay, [alive, work = std::move(work)] {
            if (!alive.expired()) work();
        });
    }
    void start() {
        const auto started = clock_.now();
        if (!device_.present(started)) {
            later(kConnect, [this] { lost(); });  // refused
            return;
        }
        later(kConnect, [this] { restarts_.linkUp(); });
        later(kConnect + kLogin, [this] {
            if (!device_.present(clock_.now())) return lost();
            restarts_.loggedIn(device_.record->deviceId);
            restarts_.streamUp();
            if (!playing_) backAt_ = clock_.now();
            playing_ = true;
        });
    }
    void lost() { restarts_.linkLost(owner_, device_.record->deviceId, channel_); }

    VirtualClock& clock_;
    VirtualDevice& device_;
    const int channel_;
    std::shared_ptr<int> owner_ = std::make_shared<int>(0);
    ViewRestarts restarts_;
    bool playing_ = false;
    std::optional<Clock::time_point> backAt_;
    std::vector<std::string> told_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class DeviceReturnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::shared().timeScale = 1.0;
        camera.record = std::make_shared<Device>();
        camera.record->name = "Sixteen";
        camera.record->address = "127.0.0.2";
        camera.record->deviceConType = devicecon::kByAddress;
        other.record = std::make_shared<Device>();
        other.record->name = "Other";
        other.record->address = "127.0.0.3";
        other.record->deviceConType = devicecon::kByAddress;
        ASSERT_TRUE(QvDeviceManager::sharedInstance().addDevice(camera.record));
        ASSERT_TRUE(QvDeviceManager::sharedInstance().addDevice(other.record));
    }
    void TearDown() override {
        QvDeviceManager::sharedInstance().removeDevice(camera.record);
        QvDeviceManager::sharedInstance().removeDevice(other.record);
        Config::shared().timeScale = savedScale;
    }
    // Sixteen views of the camera play; `own` gives each view a list of its
    // own (nobody tells it of the others' return).
    void playSixteen(bool own) {
        for (int i = 0; i < 16; ++i) {
            DeviceReturns& r = own ? *ownLists.emplace_back(std::make_unique<DeviceReturns>()) : returns;
            views.push_back(std::make_unique<VirtualView>(clock, camera, i % 4, r));
        }
        for (auto& v : views) v->play();
        clock.advance(1s);
        for (auto& v : views) ASSERT_TRUE(v->playing());
    }
    // The camera goes away for `outage`; every view loses its link then.
    void goAway(std::chrono::seconds outage) {
        camera.awayFrom = clock.now();
        camera.backAt = clock.now() + outage;
        for (auto& v : views) v->loseLink();
        clock.advanceTo(camera.backAt);
        for (auto& v : views) ASSERT_FALSE(v->playing());
    }

    double savedScale = Config::shared().timeScale;
    VirtualClock clock;
    VirtualDevice camera, other;
    DeviceReturns returns;
    std::vector<std::unique_ptr<DeviceReturns>> ownLists;
    std::vector<std::unique_ptr<VirtualView>> views;
};

// After an outage of a minute or more the views wait 15 to 30 s between
// attempts; the first view back (tapped, or the one whose time came first,
// or the device's pre-connection) brings every other one back within 3 s,
// and none later than its own next attempt would have.
TEST_F(DeviceReturnsTest, SixteenViewsOfOneDeviceComeBackTogetherAfterAnOutage) {
    enum class First { Tap, OwnSchedule, PreConnection };
    struct Case {
        std::chrono::seconds outage;
        First first;
    };
    const Case cases[] = {{25s, First::Tap},          {70s, First::Tap},
                          {25s, First::OwnSchedule},  {70s, First::OwnSchedule},
                          {70s, First::PreConnection}, {300s, First::OwnSchedule}};
    for (const Case& c : cases) {
        SCOPED_TRACE("outage " + std::to_string(c.outage.count()) + " s, first back: " +
                     (c.first == First::Tap ? "tapped" : c.first == First::OwnSchedule ? "own schedule" : "pre-connection"));
        views.clear();
        camera.awayFrom = camera.backAt = Clock::time_point::max();
        playSixteen(false);
        goAway(c.outage);
        if (HasFatalFailure()) return;
        // Each view's own next attempt, as it stands when the device is back
        // (none for a view whose attempt is under way).
        std::vector<std::optional<Clock::time_point>> ownSchedule;
        for (auto& v : views) ownSchedule.push_back(v->nextAttemptDue());
        clock.advance(100ms);
        if (c.first == First::Tap) {
            // The view whose own attempt comes last: one whose attempt fell
            // due right at the return may be back already, and not tappable.
            size_t latest = 0;
            for (size_t i = 1; i < views.size(); ++i)
                if (ownSchedule[i] && (!ownSchedule[latest] || *ownSchedule[i] > *ownSchedule[latest])) latest = i;
            EXPECT_TRUE(views[latest]->tap());
        }
        if (c.first == First::PreConnection) {
            EXPECT_GT(returns.deviceBack(camera.record->deviceId), 0);
        }
        clock.advance(60s);
        std::vector<Clock::time_point> back;
        for (size_t i = 0; i < views.size(); ++i) {
            ASSERT_TRUE(views[i]->backAt()) << "view " << i;
            back.push_back(*views[i]->backAt());
            if (ownSchedule[i]) {
                EXPECT_LE(back[i], *ownSchedule[i] + kConnect + kLogin) << "view " << i;
            }
        }
        const auto [first, last] = std::minmax_element(back.begin(), back.end());
        EXPECT_LE(seconds(*last - *first), 3.0);
        if (c.first != First::OwnSchedule) {
            EXPECT_LE(seconds(*last - camera.backAt), 3.0);
        }
    }
}

// The fault this guards against: views that hear nothing of each other come
// back one by one over the slow pace.
TEST_F(DeviceReturnsTest, ViewsThatHearNothingOfEachOtherTrickleBack) {
    playSixteen(true);
    goAway(70s);
    if (HasFatalFailure()) return;
    clock.advance(100ms);
    EXPECT_TRUE(views[0]->tap());
    clock.advance(60s);
    std::vector<Clock::time_point> back;
    for (auto& v : views) {
        ASSERT_TRUE(v->backAt());
        back.push_back(*v->backAt());
    }
    const auto [first, last] = std::minmax_element(back.begin(), back.end());
    EXPECT_GT(seconds(*last - *first), 3.0);
}

// Only the views of the device that is back move, only those that wait, one
// after the other a stagger apart, and none to a later time than its own.
TEST_F(DeviceReturnsTest, OnlyTheWaitingViewsOfThatDeviceMoveStaggeredAndNeverLater) {
    playSixteen(false);
    VirtualView elsewhere(clock, other, 0, returns);
    elsewhere.play();
    clock.advance(1s);
    ASSERT_TRUE(elsewhere.playing());
    other.awayFrom = clock.now();
    other.backAt = clock.now() + 1h;
    elsewhere.loseLink();
    goAway(70s);
    if (HasFatalFailure()) return;
    // Past an attempt of the other view's that is under way (refused soon).
    if (!elsewhere.nextAttemptDue()) clock.advance(kConnect);
    const auto elsewhereDue = elsewhere.nextAttemptDue();
    ASSERT_TRUE(elsewhereDue);

    // The waiting views but the one that found the device, the one due
    // soonest first: each goes a stagger after the one before, unless its
    // own time comes sooner.
    const auto now = clock.now();
    const auto stagger = returns.policy().stagger;
    const auto own = views[0]->nextAttemptDue();
    std::vector<std::pair<Clock::time_point, size_t>> waiting;
    for (size_t i = 1; i < views.size(); ++i)
        if (auto due = views[i]->restarts().waitingAttemptFor(camera.record->deviceId)) waiting.emplace_back(*due, i);
    ASSERT_GE(waiting.size(), 12u);
    std::sort(waiting.begin(), waiting.end());
    int expectedMoves = 0;
    for (size_t k = 0; k < waiting.size(); ++k) expectedMoves += waiting[k].first > now + stagger * static_cast<int>(k);
    EXPECT_EQ(returns.deviceBack(camera.record->deviceId, &views[0]->restarts()), expectedMoves);
    EXPECT_EQ(views[0]->nextAttemptDue(), own) << "the view that found the device is not moved";
    EXPECT_EQ(elsewhere.nextAttemptDue(), elsewhereDue) << "another device's view keeps its time";
    for (size_t k = 0; k < waiting.size(); ++k) {
        const auto expected = std::min(waiting[k].first, now + stagger * static_cast<int>(k));
        EXPECT_EQ(views[waiting[k].second]->nextAttemptDue(), expected) << "view " << waiting[k].second;
    }

    // Told again at once: nothing moves later.
    std::vector<std::optional<Clock::time_point>> before;
    for (auto& v : views) before.push_back(v->nextAttemptDue());
    returns.deviceBack(camera.record->deviceId);
    for (size_t i = 0; i < views.size(); ++i)
        if (before[i]) {
            EXPECT_LE(views[i]->nextAttemptDue().value_or(now), *before[i]) << "view " << i;
        }

    // An attempt under way (a tap) is joined, not moved.
    clock.advance(3s);
    for (auto& v : views) ASSERT_TRUE(v->playing());
    camera.backAt = Clock::time_point::max();  // away again, for good
    for (auto& v : views) v->loseLink();
    clock.advance(40s);
    ASSERT_TRUE(views[1]->tap());
    EXPECT_TRUE(views[1]->restarts().isAttemptUnderWay());
    EXPECT_FALSE(views[1]->restarts().waitingAttemptFor(camera.record->deviceId));
}

// A tap on a view that waits at the slow pace after a minute away, while
// the device is back but still starting (it refuses links for a few seconds
// more): the refused attempt is told to the pane at once, and the view comes
// back on the quick schedule, seconds after the device, not at the slow
// attempt that waited.
TEST_F(DeviceReturnsTest, ATapWhileTheDeviceIsStillStartingIsToldAndTheViewComesBackQuickly) {
    VirtualView view(clock, camera, 0, returns);
    view.play();
    clock.advance(1s);
    ASSERT_TRUE(view.playing());
    camera.awayFrom = clock.now();
    view.loseLink();
    clock.advance(70s);
    // Waiting, and its slow attempt more than 5 s off.
    for (int i = 0; i < 100 && !(view.nextAttemptDue() && *view.nextAttemptDue() > clock.now() + 5s); ++i)
        clock.advance(1s);
    const auto due = view.nextAttemptDue();
    ASSERT_TRUE(due && *due > clock.now() + 5s);
    ASSERT_EQ(view.told(), std::vector<std::string>{"MSG_RECONNECTING"});
    camera.backAt = clock.now() + 3s;  // still starting

    ASSERT_TRUE(view.tap());
    clock.advance(kConnect);
    EXPECT_EQ(view.told(), (std::vector<std::string>{"MSG_RECONNECTING", "MSG_UNREACHABLE"}));
    EXPECT_FALSE(view.restarts().isKeepTrying());
    EXPECT_FALSE(view.nextAttemptDue()) << "the slow attempt went";
    clock.advance(10s);
    ASSERT_TRUE(view.playing());
    EXPECT_LE(seconds(*view.backAt() - camera.backAt), 2.0);
    EXPECT_LT(*view.backAt(), *due);
    EXPECT_EQ(view.told().size(), 2u) << "the quick schedule says nothing more";
}

}  // namespace

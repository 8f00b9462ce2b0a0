#include "base/link/ReconnectPause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "DataControllerTestSupport.h"
#include "platform/Log.h"
#include "platform/Config.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    ReconnectPause::Clock::time_point t{};
    std::function<ReconnectPause::Clock::time_point()> fn() {
        return [this] { return t; };
    }
};

class ReconnectPauseTest : public ::testing::Test {
protected:
    void SetUp() override { Config::shared().timeScale = 1.0; }
    void TearDown() override { Config::shared().timeScale = 1.0; }
};

TEST_F(ReconnectPauseTest, PausesGrowFromSmallToTheCapWithinTheirJitter) {
    ManualClock clock;
    ReconnectPolicy policy;  // 100 ms, doubling, 5 s cap, 25 % either way
    ReconnectPause pause(policy, clock.fn());
    const double expected[] = {100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000};
    for (double ms : expected) {
        double got = std::chrono::duration<double, std::milli>(pause.next()).count();
        EXPECT_GE(got, ms * 0.75 - 0.001) << ms;
        EXPECT_LE(got, std::min(ms * 1.25, 5000.0) + 0.001) << ms;
    }
    EXPECT_EQ(pause.attempts(), 9);
}

TEST_F(ReconnectPauseTest, OnlyALinkThatStayedUpStartsTheSeriesAgain) {
    ManualClock clock;
    ReconnectPolicy policy;
    policy.jitter = 0;
    ReconnectPause pause(policy, clock.fn());
    EXPECT_EQ(pause.next(), 100ms);
    EXPECT_EQ(pause.next(), 200ms);
    // Up, but dropped after a second: the series goes on.
    pause.linkUp();
    clock.t += 1s;
    EXPECT_EQ(pause.next(), 400ms);
    // Up for the stable time: the next drop starts small again.
    pause.linkUp();
    clock.t += 10s;
    EXPECT_EQ(pause.next(), 100ms);
    EXPECT_EQ(pause.next(), 200ms);
    pause.reset();
    EXPECT_EQ(pause.next(), 100ms);
}

TEST_F(ReconnectPauseTest, PausesAndTheStableTimeFollowTheTimeScale) {
    Config::shared().timeScale = 0.01;
    ManualClock clock;
    ReconnectPolicy policy;
    policy.jitter = 0;
    ReconnectPause pause(policy, clock.fn());
    EXPECT_EQ(pause.next(), 1ms);
    EXPECT_EQ(pause.next(), 2ms);
    pause.linkUp();
    clock.t += 100ms;  // ten seconds, scaled
    EXPECT_EQ(pause.next(), 1ms);
}

// Once the quick restarts are spent: 1, 2, 4 s, then 6 s for the first
// minute away (so a device back within it is seen within one such pause),
// then 15 to 30 s: a handful of attempts a minute, never a burst.
TEST_F(ReconnectPauseTest, KeepingOnTryingIsQuickForAMinuteThenPatient) {
    ManualClock clock;
    KeepTryingPause pause(KeepTryingPolicy{}, clock.fn());
    pause.begin();
    const double expected[] = {1000, 2000, 4000, 6000, 6000, 6000};
    for (double ms : expected) {
        double got = std::chrono::duration<double, std::milli>(pause.next()).count();
        EXPECT_GE(got, ms * 0.75 - 0.001) << ms;
        EXPECT_LE(got, ms * 1.25 + 0.001) << ms;
        clock.t += std::chrono::milliseconds(static_cast<int64_t>(got));
    }
    // Attempts in the first minute away: after the third every pause is at
    // least 4.5 s and at most 7.5 s.
    int firstMinute = 6;
    while (clock.t - ReconnectPause::Clock::time_point{} < 60s) {
        double got = std::chrono::duration<double, std::milli>(pause.next()).count();
        EXPECT_LE(got, 7500.001);
        clock.t += std::chrono::milliseconds(static_cast<int64_t>(got));
        ++firstMinute;
    }
    EXPECT_LE(firstMinute, 16);
    // Away for longer: between 15 and 30 s each.
    for (int i = 0; i < 20; ++i) {
        double got = std::chrono::duration<double, std::milli>(pause.next()).count();
        EXPECT_GE(got, 15000 - 0.001);
        EXPECT_LE(got, 30000 + 0.001);
    }
    // A new absence starts quick again.
    pause.begin();
    EXPECT_LE(pause.next(), 1250ms);
}

using ReconnectStormTest = DataControllerFixture;

// A device that accepts every link and closes it right after the login
// reply: the view keeps trying, but with growing pauses instead of at once.
TEST_F(ReconnectStormTest, ADeviceThatClosesEveryLinkIsNotHammered) {
    startDeviceWith([](devemu::EmulatorOptions& o) {
        o.closeAfter = 1;
        o.audio = false;
    });
    auto dev = addressDevice("Porch");
    startLiveFromGlobal(dev, 0);
    ASSERT_TRUE(waitFor([&] { return device->stats().logins >= 3; })) << pane->joined();
    // Thirty seconds of the deployment's time at this test's scale.
    std::this_thread::sleep_for(Config::shared().scaled(30s));
    session->stopLive();
    const long logins = device->stats().logins;
    // Pauses of 0.1, 0.2, 0.4 ... up to 5 s make about a dozen in thirty
    // seconds; reopening at once made hundreds.
    EXPECT_LE(logins, 25);
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
}

// A device that refuses links for a moment (a restart of its service) is
// back in the view: the restarts are spread over seconds, not milliseconds.
TEST_F(ReconnectStormTest, ADeviceAwayForAMomentIsRecovered) {
    Config::shared().timeScale = 0.2;
    startDeviceWith([](devemu::EmulatorOptions& o) { o.audio = false; });
    auto dev = addressDevice("Porch");
    liveUntilPicture(dev);
    const uint16_t port = device->tcpPort();
    device->stop();
    // Refused for a little while ...
    std::this_thread::sleep_for(Config::shared().scaled(750ms));
    startDeviceWith([port](devemu::EmulatorOptions& o) {
        o.audio = false;
        o.tcpPort = port;
    });
    // ... then the view comes back by itself.
    ASSERT_TRUE(waitFor([&] { return device->stats().logins >= 1; })) << pane->joined();
    const long before = pane->pictures();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return pane->pictures() > before; }, 30s)) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
}

// A device that goes away for longer than the quick restarts last (a camera
// rebooting for 25 s) comes back into the view by itself: the pane hears
// once that the view keeps trying, never a failure; while it is away the
// device is asked a few times, not flooded; once back the pictures flow
// again and the view is an ordinary one.
TEST_F(ReconnectStormTest, ADeviceAwayForLongerComesBackWithoutATap) {
    startDeviceWith([](devemu::EmulatorOptions& o) { o.audio = false; });
    auto dev = addressDevice("Porch");
    liveUntilPicture(dev);
    const long sessionsBefore = device->stats().sessions;
    // Away for 25 s and until the view has gone over to keeping on trying,
    // however slowly the machine runs.
    device->stayAway(std::chrono::duration_cast<std::chrono::milliseconds>(Config::shared().scaled(25s)));
    ASSERT_TRUE(waitFor([&] { return pane->countPrefix("retrying") >= 1; })) << pane->joined();
    EXPECT_EQ(pane->all().back(), "retrying " + Localization::string("MSG_RECONNECTING"));
    device->comeBack();
    ASSERT_TRUE(device->waitUntilBack(60s));
    // Pictures of the new login: the view stops trying when the device
    // describes its stream again (a slow machine may meanwhile still show
    // pictures that were under way when the device went).
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !session->isKeepTrying(); }, 60s)) << pane->joined();
    const long before = pane->pictures();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->pictures() > before; }, 60s)) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    EXPECT_EQ(pane->countPrefix("retrying"), 1) << pane->joined();
    EXPECT_FALSE(session->isKeepTrying());
    // Five quick restarts and pauses of at least 0.75, 1.5, 3, 4.5 s ... over
    // 25 s: about a dozen attempts at most (a slower machine makes fewer).
    EXPECT_LE(session->restartsMade() + session->keepTryingAttempts(), 16);
    // The device refused while away; back, it was logged into once.
    EXPECT_EQ(device->stats().sessions - sessionsBefore, 1);
    EXPECT_EQ(dev->connectNum.load(), 1);
}

// Each way a view can fail says what happened: nothing at the address,
// the device lost after it played, a refused login, a device the relay
// cannot reach. Only the refused login (and the offline device) end the
// view; the other two keep trying.
TEST_F(ReconnectStormTest, EachFailureSaysWhatHappened) {
    const std::vector<std::string> keys = {"MSG_UNREACHABLE", "MSG_RECONNECTING", "LOGINERROR_MSG", "MSG_DVOFF"};
    std::set<std::string> texts;
    for (const auto& k : keys) {
        EXPECT_NE(Localization::string(k), k);
        texts.insert(Localization::string(k));
    }
    EXPECT_EQ(texts.size(), keys.size());

    // Nothing listens at the address (the device is away for good).
    startDeviceWith([](devemu::EmulatorOptions& o) { o.audio = false; });
    auto dev = addressDevice("Porch");
    device->goAway(std::chrono::hours(1));
    startLiveFromGlobal(dev, 0);
    ASSERT_TRUE(waitFor([&] { return pane->countPrefix("retrying") >= 1; })) << pane->joined();
    EXPECT_EQ(pane->all().back(), "retrying " + Localization::string("MSG_UNREACHABLE"));
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    ASSERT_TRUE(waitFor([&] { return session->isKeepTrying(); })) << pane->joined();

    // A tap asks for an attempt at once: the device is back, the view plays
    // and nothing of the unreachable text stays.
    device->stop();
    std::string error;
    ASSERT_TRUE(device->start(error)) << error;
    session->retryNow();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->pictures() >= 1; }, 60s)) << pane->joined();
    EXPECT_FALSE(session->isKeepTrying());
    // Asked again while it plays: nothing happens.
    const long sessions = device->stats().sessions;
    session->retryNow();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(device->stats().sessions, sessions);
    session->stopLive();
}

// A wrong port: the device's address refuses every link at once. The pane
// says so at the first refusal, before any restart, and the view goes on
// trying on its usual schedule under that text (the quick restarts, then the
// spaced attempts) without a word more. At the default log level the
// failures of the device cost one warning a minute (scaled), not a line or
// two per attempt.
TEST_F(ReconnectStormTest, AWrongPortIsToldAtTheFirstRefusalAndTheRetriesGoOnQuietly) {
    // Records how many restarts the session had begun when the pane was told.
    struct TellingPane : FakePane {
        std::weak_ptr<DataController> session;
        std::vector<int> restartsWhenTold;
        void renderReconnecting(const std::string& text) override {
            if (auto s = session.lock()) {
                std::lock_guard<std::mutex> g(m);
                restartsWhenTold.push_back(s->restartsMade());
            }
            FakePane::renderReconnecting(text);
        }
    };
    struct LevelGuard {
        Log::Level saved = Log::level();
        ~LevelGuard() { Log::setLevel(saved); }
    } level;
    Log::setLevel(Log::Level::Warn);
    auto telling = std::make_shared<TellingPane>();
    telling->session = session;
    session->setDelegate(telling);
    pane = telling;

    auto dev = addressDevice("WrongPort");  // nothing listens on its port
    Log::takeHeld();
    const auto started = std::chrono::steady_clock::now();
    startLiveFromGlobal(dev, 0);
    ASSERT_TRUE(waitFor([&] { return telling->countPrefix("retrying") >= 1; })) << telling->joined();
    EXPECT_EQ(telling->all(), std::vector<std::string>{"retrying " + Localization::string("MSG_UNREACHABLE")});
    {
        std::lock_guard<std::mutex> g(telling->m);
        EXPECT_EQ(telling->restartsWhenTold, std::vector<int>{0}) << "told at the first refusal";
    }
    // The retries go on: the quick restarts, then the spaced attempts.
    ASSERT_TRUE(waitFor([&] {
        return session->restartsMade() >= DataController::kMaxRestarts && session->keepTryingAttempts() >= 2;
    }, 60s)) << telling->joined();
    EXPECT_EQ(telling->countPrefix("retrying"), 1) << telling->joined();
    EXPECT_EQ(telling->countPrefix("failed"), 0) << telling->joined();
    EXPECT_EQ(session->deviceId(), dev->deviceId);  // the view stays up
    session->stopLive();
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // One warning of the device per minute of the deployment's time.
    const std::string held = Log::takeHeld();
    int warnings = 0;
    std::istringstream lines(held);
    for (std::string line; std::getline(lines, line);)
        if (line.find("warning ") != std::string::npos && line.find("WrongPort") != std::string::npos) ++warnings;
    const auto minutes = elapsed / Config::shared().scaled(std::chrono::minutes(1));
    const int attempts = 1 + session->restartsMade() + session->keepTryingAttempts();
    EXPECT_GE(warnings, 1) << held;
    EXPECT_LE(warnings, 1 + minutes) << attempts << " attempts\n" << held;
}

// A tap while the view keeps trying makes a real attempt at once, besides
// the schedule. With the device still away (or still starting) the tapped
// attempt is refused: the pane says so at once, the slow attempt that waited
// goes, and the view tries again on the quick schedule; with the device back
// on its address the tap reaches it at once, long before a slow attempt
// would, and the view plays again.
TEST_F(ReconnectStormTest, ATapReachesTheDeviceAtOnceAndARefusedTapRetriesOnTheQuickSchedule) {
    startDeviceWith([](devemu::EmulatorOptions& o) { o.audio = false; });
    auto dev = addressDevice("Porch");
    liveUntilPicture(dev);
    device->goAway(std::chrono::hours(1));
    // Away for over a minute (scaled): the waiting attempt is 15 to 30 s off.
    const auto margin = Config::shared().scaled(std::chrono::seconds(10));
    auto waitsLong = [&] {
        const auto due = session->nextAttemptDue();
        return session->isKeepTrying() && !session->isAttemptUnderWay() && due &&
               *due - std::chrono::steady_clock::now() > margin;
    };
    ASSERT_TRUE(waitFor(waitsLong, 60s)) << pane->joined();
    EXPECT_EQ(pane->all().back(), "retrying " + Localization::string("MSG_RECONNECTING"));
    const auto due = *session->nextAttemptDue();
    const int restarts = session->restartsMade();

    session->retryNow();
    ASSERT_TRUE(waitFor([&] { return session->tappedAttempts() == 1 && !session->isAttemptUnderWay(); }));
    ASSERT_TRUE(waitFor([&] { return pane->countPrefix("retrying") == 2; })) << pane->joined();
    EXPECT_EQ(pane->all().back(), "retrying " + Localization::string("MSG_UNREACHABLE"));
    // Tried again on the quick schedule, long before the slow attempt was due.
    ASSERT_TRUE(waitFor([&] { return session->restartsMade() > restarts; })) << pane->joined();
    EXPECT_LT(std::chrono::steady_clock::now(), due);
    ASSERT_TRUE(waitFor([&] { return session->isKeepTrying() && !session->isAttemptUnderWay(); }, 60s));
    EXPECT_EQ(pane->countPrefix("retrying"), 2) << "the quick schedule says nothing more: " << pane->joined();

    // Back on its address. From here the link's own deadlines run at full
    // length: this part counts the device's sessions, and a machine slowed by
    // a sanitizer can take more than the scaled second to the first picture,
    // which would end the link as lost and log in once more.
    Config::shared().timeScale = 1.0;
    device->stop();
    std::string error;
    ASSERT_TRUE(device->start(error)) << error;
    const size_t connections = device->countEvents("connected");
    const long sessions = device->stats().sessions;
    const long pictures = pane->pictures();
    ASSERT_TRUE(waitFor([&] { return !session->isAttemptUnderWay(); }));
    session->retryNow();
    ASSERT_TRUE(device->waitForEvent("connected", 30s, connections + 1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !session->isKeepTrying() && pane->pictures() > pictures; }, 30s))
        << pane->joined();
    EXPECT_GE(session->tappedAttempts(), 1);
    EXPECT_FALSE(session->nextAttemptDue());
    EXPECT_EQ(device->stats().sessions - sessions, 1);
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
}

}  // namespace

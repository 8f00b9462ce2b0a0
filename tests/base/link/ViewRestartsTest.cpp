#include "base/link/ViewRestarts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/Config.h"
#include "support/WaitFor.h"

using namespace lumora;
using namespace lumora::test;

namespace {

// Stands in for the session: its generation, the starts asked of it and
// what the pane was told.
class ViewRestartsTest : public ::testing::Test {
protected:
    struct Start {
        int32_t deviceId;
        int channel;
        uint64_t expected;
    };

    ViewRestarts::Handlers handlers() {
        return {[this] { return generation.load(); },
                [this](const std::shared_ptr<Device>& device, int channel, uint64_t expected) {
                    std::lock_guard<std::mutex> g(mutex);
                    starts.push_back({device->deviceId, channel, expected});
                },
                [this](const char* key) {
                    std::lock_guard<std::mutex> g(mutex);
                    told.emplace_back(key);
                }};
    }
    std::vector<std::string> toldNow() {
        std::lock_guard<std::mutex> g(mutex);
        return told;
    }
    std::vector<Start> startsNow() {
        std::lock_guard<std::mutex> g(mutex);
        return starts;
    }
    // Waits for the start the queued work asks for.
    void expectOneStart(int32_t deviceId, int channel, uint64_t expected) {
        ASSERT_TRUE(waitFor([&] { return !startsNow().empty(); }));
        const std::vector<Start> all = startsNow();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].deviceId, deviceId);
        EXPECT_EQ(all[0].channel, channel);
        EXPECT_EQ(all[0].expected, expected);
    }
    // Loses the link `n` times; the queued restarts find no session.
    void lose(ViewRestarts& r, int n) {
        for (int i = 0; i < n; ++i) r.linkLost(gone, 1, 0);
    }

    // A session owns its restarts; queued work holds it weakly.
    struct Session {
        explicit Session(ViewRestarts::Handlers h) : restarts(std::move(h)) {}
        Session(ViewRestarts::Handlers h, ViewRestarts::Timing t) : restarts(std::move(h), std::move(t)) {}
        ViewRestarts restarts;
    };
    // Lets the session go, and waits until queued work that holds it (a
    // start under way on the global queue) is done with it: the handlers
    // reach this fixture.
    static void release(std::shared_ptr<Session>& session) {
        std::weak_ptr<Session> weak = session;
        session.reset();
        ASSERT_TRUE(waitFor([&] { return weak.expired(); }));
    }

    void TearDown() override { Config::shared().timeScale = savedScale; }

    double savedScale = Config::shared().timeScale;
    std::atomic<uint64_t> generation{7};
    std::weak_ptr<void> gone;  // a session already released
    std::mutex mutex;
    std::vector<Start> starts;
    std::vector<std::string> told;
};

// A view never reached (a wrong address or port, refused at once) says so at
// its first loss; the quick restarts go on under the text, and the spaced
// attempts after them do not say it again.
TEST_F(ViewRestartsTest, QuickRestartsAreSpentThenTheViewKeepsTryingAndSaysSoOnce) {
    ViewRestarts r(handlers());
    r.viewStarted();
    for (int i = 1; i <= ViewRestarts::kMaxRestarts; ++i) {
        r.linkLost(gone, 1, 0);
        EXPECT_EQ(r.recontimes(), i);
        EXPECT_FALSE(r.isKeepTrying());
        EXPECT_FALSE(r.nextAttemptDue());
        // Never reached since the user started the view: told at the first loss.
        EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_UNREACHABLE"}) << "loss " << i;
        EXPECT_TRUE(r.isReconnectingTold());
    }
    r.linkLost(gone, 1, 0);
    EXPECT_TRUE(r.isKeepTrying());
    EXPECT_EQ(r.recontimes(), 0);
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_UNREACHABLE"});
    // One attempt waits for its pause; a loss meanwhile (a tapped attempt
    // that failed) neither adds one nor moves it.
    const auto due = r.nextAttemptDue();
    ASSERT_TRUE(due);
    lose(r, 3);
    EXPECT_TRUE(r.isKeepTrying());
    EXPECT_EQ(r.recontimes(), 0);
    EXPECT_EQ(toldNow().size(), 1u);
    EXPECT_EQ(r.nextAttemptDue(), due);
}

// Once a link stood up the device answered after all: its next loss is told
// as a lost link, at once.
TEST_F(ViewRestartsTest, AViewThatWasReachedSaysItIsReconnecting) {
    ViewRestarts r(handlers());
    r.viewStarted();
    lose(r, 3);
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_UNREACHABLE"});
    r.linkUp();  // a link stands up: the quick restarts in a row start again
    EXPECT_EQ(r.recontimes(), 0);
    lose(r, 1);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_UNREACHABLE", "MSG_RECONNECTING"}));
    lose(r, ViewRestarts::kMaxRestarts - 1);
    EXPECT_FALSE(r.isKeepTrying());
    lose(r, 1);
    EXPECT_TRUE(r.isKeepTrying());
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_UNREACHABLE", "MSG_RECONNECTING"}));
}

// A view not even tried for want of a network says so, and the pane hears
// again when the reason changes (the network came back, the device is still
// not there), not at every loss.
TEST_F(ViewRestartsTest, NoNetworkIsToldAndAChangedReasonIsToldAgain) {
    using Cause = ViewRestarts::Cause;
    ViewRestarts r(handlers());
    r.viewStarted();
    // Told at the first loss, not once the quick restarts are spent.
    r.linkLost(gone, 1, 0, Cause::kNoNetwork);
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_NONET"});
    for (int i = 0; i < ViewRestarts::kMaxRestarts; ++i) r.linkLost(gone, 1, 0, Cause::kNoNetwork);
    EXPECT_TRUE(r.isKeepTrying());
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_NONET"});
    r.linkLost(gone, 1, 0, Cause::kNoNetwork);
    EXPECT_EQ(toldNow().size(), 1u);
    r.linkLost(gone, 1, 0, Cause::kLost);
    r.linkLost(gone, 1, 0, Cause::kLost);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_NONET", "MSG_UNREACHABLE"}));
    r.linkLost(gone, 1, 0, Cause::kNoNetwork);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_NONET", "MSG_UNREACHABLE", "MSG_NONET"}));
    // The network is back but the relay servers of a device reached by its
    // UID do not answer: no address of its own was tried.
    r.linkLost(gone, 1, 0, Cause::kNoRelay);
    EXPECT_EQ(toldNow().back(), "MSG_NORELAY");

    // A new view of a device reached by its UID hears at its first loss
    // that the relay servers cannot be reached.
    ViewRestarts fresh(handlers());
    fresh.viewStarted();
    const size_t before = toldNow().size();
    fresh.linkLost(gone, 1, 0, Cause::kNoRelay);
    EXPECT_FALSE(fresh.isKeepTrying());
    ASSERT_EQ(toldNow().size(), before + 1);
    EXPECT_EQ(toldNow().back(), "MSG_NORELAY");
}

// A view that stood hears at its first loss that it reconnects (a loss
// the session restarts, or a link the client reopens by itself), once until
// pictures come again; a view never reached hears nothing at a drop.
TEST_F(ViewRestartsTest, AViewThatStoodIsToldAtTheFirstLossOncePerSeries) {
    ViewRestarts r(handlers());
    r.viewStarted();
    r.linkUp();
    r.streamUp();
    r.linkLost(gone, 1, 0);
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_RECONNECTING"});
    EXPECT_TRUE(r.isReconnectingTold());
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_EQ(r.recontimes(), 1);
    lose(r, ViewRestarts::kMaxRestarts);
    EXPECT_TRUE(r.isKeepTrying());
    EXPECT_EQ(toldNow().size(), 1u) << "the text stands: not told again";
    r.streamUp();
    EXPECT_FALSE(r.isReconnectingTold());
    r.linkDropped();
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_RECONNECTING", "MSG_RECONNECTING"}));
    r.linkDropped();
    r.linkUp();
    r.linkLost(gone, 1, 0);
    EXPECT_EQ(toldNow().size(), 2u);
    // A device that breaks the protocol before pictures come back: still told.
    r.linkFailed(gone, 1, 0);
    EXPECT_EQ(toldNow().size(), 2u);
    EXPECT_TRUE(r.isKeepTrying());
    // A new view whose first link fails: told at once that the device does
    // not answer, once.
    r.viewStarted();
    EXPECT_FALSE(r.isReconnectingTold());
    r.linkDropped();
    r.linkLost(gone, 1, 0);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_RECONNECTING", "MSG_RECONNECTING", "MSG_UNREACHABLE"}));
    EXPECT_TRUE(r.isReconnectingTold());
}

// A link that stands and gives media but no video: the pane hears that the
// channel has none, once; the view waits on that link (the keeping on
// trying ends as for a stream). Its video ends the text; its loss is told
// as a loss, at once.
TEST_F(ViewRestartsTest, ALinkWithoutVideoIsToldOnceAndItsLossIsToldToo) {
    ViewRestarts r(handlers());
    r.viewStarted();
    lose(r, ViewRestarts::kMaxRestarts + 1);
    ASSERT_TRUE(r.isKeepTrying());
    ASSERT_TRUE(r.nextAttemptDue());
    r.linkUp();
    r.noVideo();
    r.noVideo();
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_UNREACHABLE", "NOVIDEO_STATUS"}));
    EXPECT_TRUE(r.isReconnectingTold()) << "pictures of an older link do not cover the text";
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_FALSE(r.nextAttemptDue());
    // The video comes: the text goes, and a later lack of video is told again.
    r.streamUp();
    EXPECT_FALSE(r.isReconnectingTold());
    r.noVideo();
    EXPECT_EQ(toldNow().back(), "NOVIDEO_STATUS");
    EXPECT_EQ(toldNow().size(), 3u);
    // The link is lost: told at once, and the quick restarts follow.
    lose(r, 1);
    EXPECT_EQ(toldNow().back(), "MSG_RECONNECTING");
    EXPECT_EQ(toldNow().size(), 4u);
    EXPECT_EQ(r.recontimes(), 1);
}

TEST_F(ViewRestartsTest, AStreamOrAStopEndsTheKeepingOnTrying) {
    ViewRestarts r(handlers());
    r.viewStarted();
    lose(r, ViewRestarts::kMaxRestarts + 1);
    ASSERT_TRUE(r.isKeepTrying());
    r.streamUp();
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_FALSE(r.nextAttemptDue());
    EXPECT_FALSE(r.tryNow(gone, std::make_shared<Device>(), 0));  // nothing to try at once while the view works
    lose(r, 1);
    EXPECT_EQ(r.recontimes(), 1);  // a quick restart again
    EXPECT_FALSE(r.isKeepTrying());

    lose(r, ViewRestarts::kMaxRestarts);
    ASSERT_TRUE(r.isKeepTrying());
    EXPECT_EQ(toldNow().size(), 2u);  // a new series is told again
    r.viewStopped();
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_FALSE(r.nextAttemptDue());
    EXPECT_FALSE(r.tryNow(gone, std::make_shared<Device>(), 0));
    // A new view that is never reached says so again.
    r.viewStarted();
    lose(r, ViewRestarts::kMaxRestarts + 1);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_UNREACHABLE", "MSG_UNREACHABLE", "MSG_UNREACHABLE"}));
}

TEST_F(ViewRestartsTest, ARestartStartsTheListedDeviceWithTheGenerationOfTheLoss) {
    auto device = std::make_shared<Device>();
    device->name.set("Porch");
    ASSERT_TRUE(QvDeviceManager::sharedInstance().addDevice(device));
    auto session = std::make_shared<Session>(handlers());
    ViewRestarts& r = session->restarts;
    r.viewStarted();
    r.linkLost(session, device->deviceId, 2);
    generation = 8;  // what happens meanwhile is the session's to judge
    expectOneStart(device->deviceId, 2, 7);
    EXPECT_EQ(r.restartsMade(), 1);
    EXPECT_EQ(r.keepTryingAttempts(), 0);
    release(session);
    QvDeviceManager::sharedInstance().removeDevice(device);
}

// A tap while the view keeps trying: an attempt at once, besides the
// schedule; a tap while one is under way joins it. A tapped attempt that is
// lost (a device still starting refuses it) is told to the pane at once, with
// what it met, and the view goes on at the quick schedule of a view just
// started: the waiting attempt of the slow pace goes, the quick restarts
// follow, then the spaced attempts from their first stretch. A link that
// stands up voids the waiting attempt.
TEST_F(ViewRestartsTest, ATapTriesAtOnceAndAFailedTapRetriesOnTheQuickSchedule) {
    Config::shared().timeScale = 1000;  // the waiting attempt stays waiting
    auto device = std::make_shared<Device>();
    auto session = std::make_shared<Session>(handlers());
    ViewRestarts& r = session->restarts;
    r.viewStarted();
    EXPECT_FALSE(r.tryNow(session, device, 3));  // the view does not keep trying
    r.linkUp();  // the view played once
    r.streamUp();
    lose(r, ViewRestarts::kMaxRestarts + 1);
    r.linkLost(session, device->deviceId, 3);
    ASSERT_TRUE(r.isKeepTrying());
    EXPECT_EQ(toldNow(), std::vector<std::string>{"MSG_RECONNECTING"});
    const auto due = r.nextAttemptDue();
    ASSERT_TRUE(due);

    EXPECT_TRUE(r.tryNow(session, device, 3));
    expectOneStart(device->deviceId, 3, 7);
    EXPECT_TRUE(r.isAttemptUnderWay());
    EXPECT_EQ(r.nextAttemptDue(), due);
    // Tapped again while that attempt is under way: joined, nothing started.
    EXPECT_TRUE(r.tryNow(session, device, 3));
    EXPECT_EQ(startsNow().size(), 1u);
    EXPECT_EQ(r.tappedAttempts(), 1);
    EXPECT_EQ(r.keepTryingAttempts(), 1);
    EXPECT_EQ(r.restartsMade(), 0);

    // The tapped attempt is refused: the pane hears that the device did not
    // answer, the slow attempt goes, and the quick restarts begin.
    r.linkLost(session, device->deviceId, 3);
    EXPECT_FALSE(r.isAttemptUnderWay());
    EXPECT_FALSE(r.nextAttemptDue());
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_EQ(r.recontimes(), 1);
    EXPECT_EQ(toldNow(), (std::vector<std::string>{"MSG_RECONNECTING", "MSG_UNREACHABLE"}));
    // The quick restarts say nothing more; once spent, the spaced attempts
    // start from their first stretch, and the text stands.
    lose(r, ViewRestarts::kMaxRestarts - 1);
    EXPECT_FALSE(r.isKeepTrying());
    r.linkLost(session, device->deviceId, 3);
    ASSERT_TRUE(r.isKeepTrying());
    ASSERT_TRUE(r.nextAttemptDue());
    EXPECT_LE(*r.nextAttemptDue() - ViewRestarts::Clock::now(),
              Config::shared().scaled(KeepTryingPolicy{}.first * 5 / 4));
    EXPECT_EQ(toldNow().size(), 2u);

    // Tapped again: a new attempt with the view's generation now.
    generation = 9;
    EXPECT_TRUE(r.tryNow(session, device, 3));
    ASSERT_TRUE(waitFor([&] { return startsNow().size() == 2; }));
    EXPECT_EQ(startsNow()[1].expected, 9u);
    EXPECT_EQ(r.tappedAttempts(), 2);
    // Its link stands up: the waiting attempt would cut it off, so it goes.
    r.linkUp();
    EXPECT_FALSE(r.nextAttemptDue());
    EXPECT_FALSE(r.isAttemptUnderWay());
    r.streamUp();
    EXPECT_FALSE(r.tryNow(session, device, 3));
    release(session);
}

// The waiting attempt falls due while a tapped one is under way: the tapped
// one is not cut off. Should it be lost, the quick schedule follows; a tap
// that joins a scheduled attempt counts as a tap should that one fail.
TEST_F(ViewRestartsTest, AnAttemptFallingDueDuringATappedOneDoesNotCutItOff) {
    Config::shared().timeScale = 0.2;  // the first pause: 0.15 to 0.25 s
    auto device = std::make_shared<Device>();
    ASSERT_TRUE(QvDeviceManager::sharedInstance().addDevice(device));
    auto session = std::make_shared<Session>(handlers());
    ViewRestarts& r = session->restarts;
    r.viewStarted();
    lose(r, ViewRestarts::kMaxRestarts);
    r.linkLost(session, device->deviceId, 1);
    ASSERT_TRUE(r.tryNow(session, device, 1));
    expectOneStart(device->deviceId, 1, 7);
    // Due and gone by, the tapped attempt still under way.
    ASSERT_TRUE(waitFor([&] { return !r.nextAttemptDue(); }));
    EXPECT_EQ(startsNow().size(), 1u);
    EXPECT_TRUE(r.isAttemptUnderWay());
    // Lost: a quick restart follows.
    r.linkLost(session, device->deviceId, 1);
    ASSERT_TRUE(waitFor([&] { return startsNow().size() == 2; }));
    EXPECT_EQ(r.restartsMade(), 1);
    EXPECT_EQ(r.keepTryingAttempts(), 1);
    EXPECT_EQ(r.tappedAttempts(), 1);
    // The quick restarts spent, the first spaced attempt is under way; a tap
    // joins it, and its loss is told and starts the quick schedule again.
    lose(r, ViewRestarts::kMaxRestarts - 1);
    r.linkLost(session, device->deviceId, 1);
    ASSERT_TRUE(r.isKeepTrying());
    ASSERT_TRUE(waitFor([&] { return r.isAttemptUnderWay(); }));
    const size_t told = toldNow().size();
    EXPECT_TRUE(r.tryNow(session, device, 1));
    EXPECT_EQ(r.tappedAttempts(), 1);
    r.linkLost(session, device->deviceId, 1);
    EXPECT_EQ(toldNow().size(), told + 1);
    EXPECT_FALSE(r.isKeepTrying());
    EXPECT_EQ(r.recontimes(), 1);
    r.viewStopped();
    release(session);
    QvDeviceManager::sharedInstance().removeDevice(device);
}

// Restarts and attempts are queued for the view they were made for: a stop
// or a new view before they run voids them all (the quick restarts, the
// waiting attempt, a tapped one), so none calls the session afterwards.
// Without either, the same queue starts the view.
TEST_F(ViewRestartsTest, QueuedRestartsAndAttemptsOfAViewStoppedOrStartedAnewCallNothing) {
    auto device = std::make_shared<Device>();
    ASSERT_TRUE(QvDeviceManager::sharedInstance().addDevice(device));
    struct Case {
        const char* meanwhile;
        std::function<void(ViewRestarts&)> act;
        size_t starts;
    };
    const Case cases[] = {
        {"nothing", [](ViewRestarts&) {}, ViewRestarts::kMaxRestarts + 1},  // the waiting attempt joins the tapped one
        {"a stop", [](ViewRestarts& r) { r.viewStopped(); }, 0},
        {"a new view", [](ViewRestarts& r) { r.viewStarted(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        {
            std::lock_guard<std::mutex> g(mutex);
            starts.clear();
        }
        std::vector<std::function<void()>> queued;
        ViewRestarts::Timing timing;
        timing.after = [&queued](std::chrono::nanoseconds, std::function<void()> work) {
            queued.push_back(std::move(work));
        };
        auto session = std::make_shared<Session>(handlers(), timing);
        ViewRestarts& r = session->restarts;
        r.viewStarted();
        for (int i = 0; i <= ViewRestarts::kMaxRestarts; ++i) r.linkLost(session, device->deviceId, 0);
        ASSERT_TRUE(r.isKeepTrying());
        ASSERT_TRUE(r.tryNow(session, device, 0));
        ASSERT_EQ(queued.size(), ViewRestarts::kMaxRestarts + 2u);
        c.act(r);
        for (auto& work : queued) work();
        EXPECT_EQ(startsNow().size(), c.starts);
        EXPECT_EQ(r.restartsMade() + r.keepTryingAttempts(), static_cast<int>(c.starts));
    }
    QvDeviceManager::sharedInstance().removeDevice(device);
}

}  // namespace

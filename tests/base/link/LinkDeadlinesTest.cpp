#include "base/link/LinkDeadlines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Config.h"
#include "support/WaitFor.h"

using namespace lumora;
using namespace std::chrono_literals;
using Kind = LinkDeadlines::Kind;

namespace {

// A clock the test moves by hand.
struct ManualClock {
    LinkDeadlines::Clock::time_point t{};
    std::function<LinkDeadlines::Clock::time_point()> fn() {
        return [this] { return t; };
    }
};

class LinkDeadlinesTest : public ::testing::Test {
protected:
    void SetUp() override { Config::shared().timeScale = 1.0; }
    void TearDown() override { Config::shared().timeScale = 1.0; }

    std::optional<Kind> passedKind() const {
        auto p = deadlines.passed();
        return p ? std::optional<Kind>(p->kind) : std::nullopt;
    }

    ManualClock clock;
    LinkDeadlines deadlines{nullptr, clock.fn()};
};

// What the link's consumer saw after each read: the buffer it was offered
// and what it answered, `after` the previous read.
struct Read {
    std::chrono::milliseconds after;
    size_t offered;
    int32_t used;
};

// A device that reads the login and then sends the start of a packet header
// and a byte every half second: the read time-out starts again with every
// byte, the login deadline does not.
TEST_F(LinkDeadlinesTest, ALoginAnsweredByATrickleMissesItsDeadline) {
    deadlines.loginSent(7);
    clock.t += 100ms;
    deadlines.received(7, 4, 0);  // 00 03 20 00
    const auto due = LinkDeadlines::Clock::time_point{} + LinkDeadlines::kLogin;
    for (size_t held = 5; clock.t + 500ms < due; ++held) {
        EXPECT_FALSE(deadlines.passed());
        clock.t += 500ms;
        deadlines.received(7, held, 0);
    }
    EXPECT_FALSE(deadlines.passed());
    clock.t = due;
    auto passed = deadlines.passed();
    ASSERT_TRUE(passed);
    EXPECT_EQ(passed->kind, Kind::kLogin);
    EXPECT_EQ(passed->link, 7);
    // Never more than the unfinished packet was kept.
    EXPECT_EQ(deadlines.largestWaiting(), 4u + 19u);
}

TEST_F(LinkDeadlinesTest, AnAnsweredLoginHasNoDeadlineLeft) {
    deadlines.loginSent(3);
    clock.t += 9s;
    deadlines.received(3, 16, 16);
    deadlines.loginAnswered();
    clock.t += 1h;
    EXPECT_FALSE(deadlines.passed());
}

// A message that keeps arriving, however slowly, is waited for; one that
// stops arriving is due ten seconds after its last bytes.
TEST_F(LinkDeadlinesTest, AMessageIsDueTenSecondsAfterItsLastBytes) {
    struct Case {
        const char* name;
        std::vector<Read> reads;
        std::optional<std::chrono::milliseconds> due;  // from the first read; none: nothing due
    };
    const std::vector<Case> cases = {
        {"a header, then a byte every half second, then nothing",
         {{0ms, 8, 0}, {500ms, 9, 0}, {500ms, 10, 0}, {500ms, 11, 0}}, 11500ms},
        {"a byte every nine seconds for a minute", {{0ms, 8, 0}, {9s, 9, 0}, {9s, 10, 0}, {9s, 11, 0}, {9s, 12, 0},
                                                    {9s, 13, 0}, {9s, 14, 0}}, 64s},
        {"a read that brings nothing new does not count", {{0ms, 8, 0}, {4s, 8, 0}}, 10s},
        {"whole packets taken, a tail kept each time: each tail is a message of its own, the last one growing",
         {{0ms, 3000, 1000}, {6s, 5000, 4000}, {6s, 5000, 4000}, {3s, 6000, 0}}, 25s},
        {"whole packets taken, nothing kept", {{0ms, 3000, 3000}, {6s, 200, 200}}, std::nullopt},
        {"a stream that cannot be read drops the buffer", {{0ms, 500, 0}, {1s, 900, -1}}, std::nullopt},
        {"more taken than offered", {{0ms, 10, 0}, {1s, 20, 25}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock local;
        LinkDeadlines d(nullptr, local.fn());
        const auto start = local.t;
        for (const Read& r : c.reads) {
            local.t += r.after;
            d.received(1, r.offered, r.used);
        }
        if (!c.due) {
            local.t += 1h;
            EXPECT_FALSE(d.passed());
            continue;
        }
        local.t = start + *c.due - 1ms;
        EXPECT_FALSE(d.passed());
        local.t += 1ms;
        auto p = d.passed();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, Kind::kMessage);
        EXPECT_EQ(p->link, 1);
    }
}

TEST_F(LinkDeadlinesTest, ANewLinkForgetsTheMessageTheOldOneKeptWaiting) {
    deadlines.received(1, 100, 0);
    deadlines.loginSent(2);
    deadlines.loginAnswered();
    clock.t += 1h;
    EXPECT_FALSE(deadlines.passed());
    // Bytes of another link start a deadline of their own.
    deadlines.received(1, 100, 0);
    deadlines.received(2, 50, 0);
    clock.t += LinkDeadlines::kMessage;
    auto p = deadlines.passed();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->link, 2);
}

TEST_F(LinkDeadlinesTest, StopEndsEveryDeadline) {
    deadlines.loginSent(1);
    deadlines.received(1, 100, 0);
    deadlines.stop();
    clock.t += 1h;
    EXPECT_FALSE(deadlines.passed());
}

TEST_F(LinkDeadlinesTest, DeadlinesFollowTheTimeScale) {
    Config::shared().timeScale = 0.05;
    deadlines.loginSent(1);
    clock.t += 499ms;
    EXPECT_FALSE(deadlines.passed());
    clock.t += 1ms;  // ten seconds, scaled
    EXPECT_EQ(passedKind(), Kind::kLogin);
}

// Pictures of a live view: a decoded picture is due kPicture after the login
// answer or the last one, whatever the link brings meanwhile: whole packets
// (of records that yield no frame, or of frames that do not decode), a
// trickle that keeps a packet arriving, or nothing at all.
TEST_F(LinkDeadlinesTest, DecodedPicturesAreDueWhateverArrives) {
    enum class Brings { kWholePackets, kTrickle, kNothing };
    struct Case {
        const char* name;
        Brings brings;   // every 100 ms
        bool picture;    // a picture is decoded at 5 s
        bool due;        // the picture deadline passes at kPicture
    } cases[] = {
        {"whole packets and no picture", Brings::kWholePackets, false, true},
        {"a packet that trickles in a byte at a time", Brings::kTrickle, false, true},
        {"nothing at all", Brings::kNothing, false, true},
        {"a picture decoded meanwhile", Brings::kWholePackets, true, false},
        {"a trickle that still gives a picture", Brings::kTrickle, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock local;
        LinkDeadlines d(nullptr, local.fn());
        const auto start = local.t;
        d.loginSent(4);
        d.loginAnswered();
        d.watchPictures(4);
        size_t kept = 0;
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(LinkDeadlines::kPicture);
        for (int i = 0; i * 100ms < span; ++i) {
            local.t = start + i * 100ms;
            if (c.brings == Brings::kWholePackets) d.received(4, 500, 500);
            if (c.brings == Brings::kTrickle) d.received(4, ++kept, 0);
            if (c.picture && i == 50) d.pictureDecoded();
        }
        local.t = start + LinkDeadlines::kPicture - 1ms;
        EXPECT_FALSE(d.passed());
        local.t = start + LinkDeadlines::kPicture + 1ms;
        auto p = d.passed();
        EXPECT_EQ(p.has_value(), c.due);
        if (p) {
            EXPECT_EQ(p->kind, Kind::kPicture);
            EXPECT_EQ(p->link, 4);
        }
        // A picture sets the next one due kPicture after it, no later.
        local.t = start + 5s + LinkDeadlines::kPicture + 1ms;
        p = d.passed();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, Kind::kPicture);
    }
}

TEST_F(LinkDeadlinesTest, PicturesAreNotWatchedOnTheNextLinkUntilItLogsIn) {
    deadlines.watchPictures(1);
    for (int i = 0; i < 20; ++i) deadlines.received(1, 100, 100);
    deadlines.loginSent(2);
    deadlines.loginAnswered();
    for (int i = 0; i < 20; ++i) deadlines.received(2, 100, 100);
    clock.t += 1h;
    EXPECT_FALSE(deadlines.passed());
    deadlines.stop();
}

// With an owner the deadlines run on a timer: the handler hears the one that
// passed, once, on the global queue; it is over then.
TEST(LinkDeadlinesTimerTest, TheHandlerHearsADeadlineThatPassed) {
    Config::shared().timeScale = 0.002;  // ten seconds become 20 ms
    std::atomic<int> heard{0};
    std::atomic<int> link{-1};
    auto owner = std::make_shared<int>(0);
    auto deadlines = std::make_unique<LinkDeadlines>([&](const LinkDeadlines::Passed& p) {
        link = p.link;
        ++heard;
    });
    deadlines->setOwner(owner);
    deadlines->loginSent(5);
    deadlines->loginAnswered();
    deadlines->received(5, 100, 0);
    ASSERT_TRUE(test::waitFor([&] { return heard == 1; }));
    EXPECT_EQ(link.load(), 5);
    EXPECT_FALSE(deadlines->passed());
    // Once the owner is gone nothing more is heard.
    deadlines->loginSent(6);
    owner.reset();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard.load(), 1);
    Config::shared().timeScale = 1.0;
}

}  // namespace

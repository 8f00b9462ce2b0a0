#include "base/link/LinkDeadlines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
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

// What a live view's link brings after its login, every 100 ms, and when
// the picture deadline first passes (checked after every step). A frame
// still arriving at a working rate holds the deadline off, up to the hold
// limit; a trickle, whole frames that do not decode, or a frame that stopped
// arriving do not; a link of audio and no video is told apart.
TEST_F(LinkDeadlinesTest, AFrameStillArrivingHoldsThePictureDeadlineOffAndAudioAloneIsNoVideo) {
    using std::chrono::milliseconds;
    // Step i (at i * 100 ms) of the link's stream.
    struct Stream {
        LinkDeadlines& d;
        size_t carried = 0;  // what the link kept last time
        // A packet of `size` bytes arriving at `perStep` bytes a step, one
        // after the other (used: whole packets taken).
        void packets(size_t perStep, size_t size, std::optional<size_t> gathering = std::nullopt) {
            const size_t offered = carried + perStep;
            const size_t used = offered / size * size;
            carried = offered - used;
            d.received(4, offered, static_cast<int32_t>(used), gathering);
        }
    };
    struct Case {
        const char* name;
        std::function<void(Stream&, int step)> step;
        milliseconds after, by;  // first passes at a time in (after, by]
        Kind kind;
    };
    const milliseconds picture = LinkDeadlines::kPicture, limit = LinkDeadlines::kPictureHoldLimit;
    const std::vector<Case> cases = {
        {"a frame of 1 MB at 8 kB/s: held off up to the limit",
         [](Stream& s, int) { s.packets(800, 1000000); }, limit - 100ms, limit, Kind::kPicture},
        {"a frame at 2 kB/s: held off up to the limit",
         [](Stream& s, int) { s.packets(200, 1000000); }, limit - 100ms, limit, Kind::kPicture},
        {"a key frame of 200 kB at 8 kB/s, its picture decoded at 25 s: the next one due 20 s later",
         [](Stream& s, int i) {
             if (i > 250) return;
             s.packets(800, 200000);
             if (i == 250) {
                 s.d.videoFrame();
                 s.d.pictureDecoded();
             }
         },
         25s + picture - 100ms, 25s + picture, Kind::kPicture},
        {"a key frame of 200 kB at 8 kB/s whose picture takes a while: due a moment after the frame came whole",
         [](Stream& s, int i) {
             if (i <= 250) s.packets(800, 200000);
         },
         25s + LinkDeadlines::kFrameDecode - 100ms, 25s + LinkDeadlines::kFrameDecode, Kind::kPicture},
        {"a key frame of 200 kB at 8 kB/s, its picture decoded 4 s after it came whole: the next one due 20 s later",
         [](Stream& s, int i) {
             if (i <= 250) s.packets(800, 200000);
             if (i == 290) s.d.pictureDecoded();
         },
         29s + picture - 100ms, 29s + picture, Kind::kPicture},
        {"a key frame of 400 kB at 8 kB/s that comes whole at the limit: not held past it",
         [](Stream& s, int i) {
             if (i <= 600) s.packets(667, 400000);
         },
         limit - 100ms, limit, Kind::kPicture},
        {"fragments of 16 kB gathered into a frame of 1 MB at 8 kB/s: held off up to the limit",
         [](Stream& s, int i) {
             const size_t gathered = static_cast<size_t>(i) * 800 / 16396 * 16384;
             s.packets(800, 16396, gathered);
         },
         limit - 100ms, limit, Kind::kPicture},
        {"a trickle of 100 B/s", [](Stream& s, int) { s.packets(10, 1000000); }, picture - 100ms, picture,
         Kind::kPicture},
        {"a trickle of a byte a second",
         [](Stream& s, int i) {
             if (i % 10 == 0) s.packets(1, 1000000);
         },
         picture - 100ms, picture, Kind::kPicture},
        {"whole frames at 40 kB/s that do not decode",
         [](Stream& s, int) {
             s.packets(4000, 4000);
             s.d.videoFrame();
         },
         picture - 100ms, picture, Kind::kPicture},
        {"whole frames that do not decode, each read ending in the next one's start",
         [](Stream& s, int) {
             s.packets(4000, 3000);
             s.d.videoFrame();
         },
         picture - 100ms, picture, Kind::kPicture},
        {"a frame at 8 kB/s that stops arriving at 30 s: noticed within the window",
         [](Stream& s, int i) {
             if (i <= 300) s.packets(800, 1000000);
         },
         30s, 30s + LinkDeadlines::kArrivalWindow, Kind::kPicture},
        {"audio and no video",
         [](Stream& s, int) {
             s.packets(340, 340);
             s.d.audioFrame();
         },
         picture - 100ms, picture, Kind::kNoVideo},
        {"audio and video frames that do not decode",
         [](Stream& s, int i) {
             s.packets(340, 340);
             s.d.audioFrame();
             if (i % 4 == 0) s.d.videoFrame();
         },
         picture - 100ms, picture, Kind::kPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock local;
        LinkDeadlines d(nullptr, local.fn());
        const auto start = local.t;
        d.loginSent(4);
        d.loginAnswered();
        d.watchPictures(4);
        Stream stream{d};
        std::optional<LinkDeadlines::Passed> p;
        int i = 1;
        for (; i <= 1000 && !p; ++i) {
            local.t = start + i * 100ms;
            c.step(stream, i);
            p = d.passed();
        }
        ASSERT_TRUE(p);
        const auto at = local.t - start;
        EXPECT_GT(at, c.after);
        EXPECT_LE(at, c.by);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->link, 4);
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

// A link of audio and no video, on the timer: the handler hears kNoVideo
// once and no picture is due any more, however long; the first video frame
// makes one due again, which a frame that does not decode misses.
TEST(LinkDeadlinesTimerTest, NoVideoIsHeardOnceAndVideoMakesAPictureDueAgain) {
    Config::shared().timeScale = 0.002;  // twenty seconds become 40 ms
    // The owner holds the deadlines and what the handler heard, as a
    // session does: a timer that fires while the test ends keeps both.
    struct Owner {
        std::mutex m;
        std::vector<Kind> heard;
        std::unique_ptr<LinkDeadlines> deadlines;
    };
    auto owner = std::make_shared<Owner>();
    Owner* o = owner.get();
    owner->deadlines = std::make_unique<LinkDeadlines>([o](const LinkDeadlines::Passed& p) {
        std::lock_guard<std::mutex> g(o->m);
        o->heard.push_back(p.kind);
    });
    LinkDeadlines* deadlines = owner->deadlines.get();
    auto heardNow = [o] {
        std::lock_guard<std::mutex> g(o->m);
        return o->heard;
    };
    deadlines->setOwner(owner);
    deadlines->loginSent(5);
    deadlines->loginAnswered();
    deadlines->watchPictures(5);
    for (int i = 0; i < LinkDeadlines::kNoVideoAudioFrames; ++i) {
        deadlines->received(5, 340, 340);
        deadlines->audioFrame();
    }
    ASSERT_TRUE(test::waitFor([&] { return !heardNow().empty(); }));
    EXPECT_EQ(heardNow(), std::vector<Kind>{Kind::kNoVideo});
    // Several picture deadlines later nothing more was heard.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heardNow().size(), 1u);
    EXPECT_FALSE(deadlines->passed());
    deadlines->videoFrame();
    ASSERT_TRUE(test::waitFor([&] { return heardNow().size() == 2; }));
    EXPECT_EQ(heardNow(), (std::vector<Kind>{Kind::kNoVideo, Kind::kPicture}));
    deadlines->stop();
    owner.reset();
    Config::shared().timeScale = 1.0;
}

}  // namespace

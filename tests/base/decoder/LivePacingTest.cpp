#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/decoder/LivePacing.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

using Clock = LivePacing::Clock;

constexpr double kInterval = 40.0;  // ms
constexpr size_t kBacklog = 2;

struct Paced {
    std::vector<double> takenAt;  // per frame, ms on the virtual clock; -1 when never taken
    std::vector<bool> shown;      // per frame: its picture was shown
    std::vector<bool> stalled;    // per frame: shown as the end of a stall
    size_t mostWaiting = 0;       // frames left waiting after a look, at most

    // Times of the pictures shown, in order.
    std::vector<double> shownAt() const {
        std::vector<double> v;
        for (size_t k = 0; k < takenAt.size(); ++k)
            if (shown[k]) v.push_back(takenAt[k]);
        return v;
    }
    std::vector<double> gaps() const {
        std::vector<double> at = shownAt(), g;
        for (size_t k = 1; k < at.size(); ++k) g.push_back(at[k] - at[k - 1]);
        return g;
    }
};

// Runs the pacing as the decoder does, on a virtual clock: frames arrive at
// the given times (ms; frames arriving together are listed before the
// pacing looks) numbered 1, 2, ... unless `indices` are given, each decode
// takes no time, and the decoder looks again at the time decide() names.
// With `ends` the stream ends with its last frame: what waits then is
// decoded as the end of a stream is.
Paced simulate(const std::vector<double>& arrivals, std::vector<int32_t> indices = {}, bool ends = false) {
    const Clock::time_point t0{};
    auto at = [&](double ms) {
        return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
    };
    auto msOf = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); };
    if (indices.empty())
        for (size_t k = 0; k < arrivals.size(); ++k) indices.push_back(static_cast<int32_t>(k + 1));

    LivePacing pacing;
    pacing.start(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(kInterval)),
                 kBacklog);
    Paced run;
    run.takenAt.assign(arrivals.size(), -1);
    run.shown.assign(arrivals.size(), false);
    run.stalled.assign(arrivals.size(), false);
    // The clock runs in whole nanoseconds, as the decoder's does.
    std::vector<Clock::time_point> arrive;
    for (double a : arrivals) arrive.push_back(at(a));
    std::deque<size_t> waiting;
    std::optional<Clock::time_point> wake;
    size_t next = 0;
    auto frame = [&](size_t k) { return LivePacing::Frame{arrive[k], indices[k]}; };
    auto look = [&](Clock::time_point now) {
        wake.reset();
        const bool ended = ends && next >= arrivals.size();
        while (!waiting.empty()) {
            const LivePacing::Frame first = frame(waiting.front());
            std::optional<LivePacing::Frame> second;
            if (waiting.size() > 1) second = frame(waiting[1]);
            const LivePacing::Decision d =
                pacing.decide(now, first, second ? &*second : nullptr, waiting.size(), ended);
            if (d.step == LivePacing::Step::Wait) {
                EXPECT_GT(d.at, now);
                wake = std::max(now, d.at);
                break;
            }
            run.takenAt[waiting.front()] = msOf(now);
            run.shown[waiting.front()] = d.step == LivePacing::Step::Show;
            run.stalled[waiting.front()] = d.stalled;
            waiting.pop_front();
            pacing.taken(now, first, d);
        }
        run.mostWaiting = std::max(run.mostWaiting, waiting.size());
    };
    for (int guard = 0; (next < arrivals.size() || wake) && guard < 1000000; ++guard) {
        if (next < arrivals.size() && (!wake || arrive[next] <= *wake)) {
            const Clock::time_point now = arrive[next];
            while (next < arrivals.size() && arrive[next] == now) waiting.push_back(next++);
            look(now);
        } else {
            look(*wake);
        }
    }
    return run;
}

// Frame k sent at k intervals, arriving `offset[k]` ms later.
std::vector<double> steady(size_t frames, const std::vector<double>& offsets) {
    std::vector<double> a;
    for (size_t k = 0; k < frames; ++k) a.push_back(static_cast<double>(k) * kInterval + offsets[k % offsets.size()]);
    return a;
}

// Frames sent at the interval, each held up 0 to `most` ms on a path that
// keeps their order (a frame never overtakes the one before it).
std::vector<double> jittered(size_t frames, double most, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<double> a;
    for (size_t k = 0; k < frames; ++k) {
        const double delay = most * (static_cast<double>(rng()) / 4294967296.0);
        const double arrival = static_cast<double>(k) * kInterval + delay;
        a.push_back(a.empty() ? arrival : std::max(arrival, a.back()));
    }
    return a;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

// Frames that come on time, or a little after it (less than an eighth of an
// interval: timer and scheduling noise), are shown as they arrive: a path
// without jitter gets no added delay.
TEST(LivePacingTest, FramesOnTimeAreShownAsTheyArrive) {
    struct Case {
        const char* what;
        std::vector<double> arrivals;
        std::vector<int32_t> indices;
    } cases[] = {
        {"on time", steady(50, {0}), {}},
        {"just after the phase", steady(50, {0, 1, 2, 1}), {}},
        {"noise under an eighth of an interval", steady(200, {0, 3, 1, 4.5, 2, 0.5, 4}), {}},
        {"a device that numbers every frame 0", steady(50, {0, 2, 1}), std::vector<int32_t>(50, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced r = simulate(c.arrivals, c.indices);
        for (size_t k = 0; k < c.arrivals.size(); ++k) {
            EXPECT_NEAR(r.takenAt[k], c.arrivals[k], 1e-6) << "frame " << k << " waited";
            EXPECT_TRUE(r.shown[k]) << "frame " << k;
        }
    }
}

// The stream's first frame comes late (a key frame is larger), or frames
// jitter around the phase: every picture is shown, none less than 7/8 of an
// interval after the one before (half an interval where frames came in a
// burst), and a late start costs only the first frames a wait, of two
// intervals at most: frames are shown as they come after ten frames, or a
// second after a burst.
TEST(LivePacingTest, ALateStartSettlesWithoutShortGaps) {
    struct Case {
        const char* what;
        std::vector<double> arrivals;
    } cases[] = {
        {"first frame 18 ms late", [] {
             auto a = steady(50, {0});
             a[0] += 18;
             return a;
         }()},
        {"first frame 20 ms late", [] {
             auto a = steady(50, {0});
             a[0] += 20;
             return a;
         }()},
        {"first frame 39 ms late", [] {
             auto a = steady(50, {0});
             a[0] += 39;
             return a;
         }()},
        // On one connection the frames behind a slow first frame come with it.
        {"first frame 200 ms late, five behind it", [] {
             auto a = steady(50, {0});
             for (size_t k = 0; k < 6; ++k) a[k] = 200;
             return a;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced r = simulate(c.arrivals);
        EXPECT_LE(r.mostWaiting, kBacklog);
        const bool burst = c.arrivals[1] == c.arrivals[0];
        for (size_t k = burst ? 6 : 0; k < c.arrivals.size(); ++k) ASSERT_TRUE(r.shown[k]) << "frame " << k;
        for (double gap : r.gaps()) EXPECT_GE(gap, burst ? kInterval / 2 : kInterval * 7 / 8);
        for (size_t k = burst ? 25 : 10; k < c.arrivals.size(); ++k)
            EXPECT_NEAR(r.takenAt[k], c.arrivals[k], 1e-6) << "frame " << k << " still waits";
        for (size_t k = 0; k < c.arrivals.size(); ++k)
            EXPECT_LE(r.takenAt[k] - c.arrivals[k], 2 * kInterval + 1e-6) << "frame " << k;
    }
}

// The pacer never shows two pictures of a session closer together than half
// an interval, whatever the arrivals; with jitter the pictures come at an
// even pace, a short jitter buffer taking up what the path adds, latency
// stays bounded, and a stall is caught up with without leaving a delay (the
// frames after it catch up half an interval apart).
TEST(LivePacingTest, JitteredArrivalsAreShownEvenly) {
    const size_t frames = 750;  // 30 s
    // The latest a frame after a stall is shown: four intervals behind, and
    // half an interval more.
    constexpr double kStallCatchUp = 4.5 * kInterval;
    // Frames 250 to 264 held up 600 ms (a device or path that stalled),
    // then all arriving with the one after them.
    auto stalled = [&](std::vector<double> a) {
        for (size_t k = 250; k < 265; ++k) a[k] = a[265];
        return a;
    };
    struct Case {
        const char* what;
        std::vector<double> arrivals;
        std::vector<double> sent;
        double latencyP99;         // sent to shown, ms, at most
        double latencyMost;        // sent to shown, ms, at most (frames outside a stall)
        bool even;                 // gaps between 30 and 55 ms but for 1 % on either side
        size_t mostWaiting = kBacklog;
    } cases[] = {
        {"no jitter", steady(frames, {0}), steady(frames, {0}), 0, 0, true},
        {"scheduling noise 0-4 ms", jittered(frames, 4, 7), steady(frames, {0}), 4, 4, true},
        {"uniform 0-30 ms", jittered(frames, 30, 1), steady(frames, {0}), 40, 45, true},
        {"uniform 0-30 ms, another draw", jittered(frames, 30, 2), steady(frames, {0}), 40, 45, true},
        {"uniform 0-60 ms", jittered(frames, 60, 3), steady(frames, {0}), 75, 100, false},
        {"bursts: three frames at once", [&] {
             auto a = steady(frames, {0});
             for (size_t k = 0; k + 2 < frames; k += 3) a[k] = a[k + 1] = a[k + 2];
             return a;
         }(), steady(frames, {0}), 90, 90, false},
        {"bursts: every fifth frame 35 ms late", [&] {
             auto a = steady(frames, {0});
             for (size_t k = 0; k + 1 < frames; k += 5) a[k] += 35, a[k + 1] = std::max(a[k + 1], a[k]);
             return a;
         }(), steady(frames, {0}), 40, 45, true},
        // After a stall the frames less than four intervals behind catch up
        // half an interval apart; the older ones are passed over.
        {"a stall, then catch-up", stalled(steady(frames, {0})), steady(frames, {0}), 5, kStallCatchUp, false, 5},
        {"a stall, the frames trickling in after it", [&] {
             auto a = steady(frames, {0});
             for (size_t k = 250; k <= 265; ++k) a[k] = a[265] + 0.5 * static_cast<double>(k - 250);
             return a;
         }(), steady(frames, {0}), 10, kStallCatchUp, false, 5},
        {"a stall under jitter", stalled(jittered(frames, 30, 4)), steady(frames, {0}), 45, kStallCatchUp, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced r = simulate(c.arrivals);
        EXPECT_LE(r.mostWaiting, c.mostWaiting);
        // Half an interval apart at least, always.
        const std::vector<double> gaps = r.gaps();
        ASSERT_FALSE(gaps.empty());
        EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), kInterval / 2);
        if (c.even) {
            EXPECT_GE(percentile(gaps, 1), 30.0);
            EXPECT_LE(percentile(gaps, 99), 55.0);
        }
        std::vector<double> latency;
        for (size_t k = 0; k < frames; ++k) {
            ASSERT_GE(r.takenAt[k], c.arrivals[k] - 1e-6) << "frame " << k;
            const bool inStall = k >= 250 && k <= 265;
            if (!inStall && k + 1 < frames) {
                EXPECT_TRUE(r.shown[k] || c.arrivals[k] == c.arrivals[k + 1]) << "frame " << k;
            }
            if (!r.shown[k] || inStall) continue;
            latency.push_back(r.takenAt[k] - c.sent[k]);
            EXPECT_LE(r.takenAt[k] - c.sent[k], c.latencyMost + 1e-9) << "frame " << k;
        }
        EXPECT_LE(percentile(latency, 99), c.latencyP99 + 1e-9);
        // A second after a stall, frames are no later than before it.
        std::vector<double> before, after;
        for (size_t k = 200; k < 250; ++k)
            if (r.shown[k]) before.push_back(r.takenAt[k] - c.sent[k]);
        for (size_t k = 290; k < 340; ++k)
            if (r.shown[k]) after.push_back(r.takenAt[k] - c.sent[k]);
        EXPECT_LE(percentile(after, 50), percentile(before, 50) + 3.0);
    }
}

// The path's delay grows for good (another route): after a few frames
// shown as they come, the clock starts afresh from the new delay and the
// pictures are even again, with no more buffer than before.
TEST(LivePacingTest, AStepInThePathsDelayIsFollowed) {
    std::vector<double> a = jittered(500, 30, 5);
    for (size_t k = 250; k < a.size(); ++k) a[k] += 200;
    Paced r = simulate(a);
    std::vector<double> gaps;
    for (size_t k = 1; k < a.size(); ++k) {
        ASSERT_TRUE(r.shown[k]) << "frame " << k;
        EXPECT_GE(r.takenAt[k] - r.takenAt[k - 1], kInterval / 2) << "frame " << k;
        if (k >= 300) {
            gaps.push_back(r.takenAt[k] - r.takenAt[k - 1]);
            EXPECT_LE(r.takenAt[k] - (static_cast<double>(k) * kInterval + 200), 45.0) << "frame " << k;
        }
    }
    EXPECT_GE(percentile(gaps, 1), 30.0);
    EXPECT_LE(percentile(gaps, 99), 55.0);
}

// Frames that come ahead of their time wait for it: a burst is spread out
// to the stream's pace, never less than half an interval apart, and none
// waits beyond its time.
TEST(LivePacingTest, ABurstIsStillSpreadOut) {
    struct Case {
        const char* what;
        std::vector<double> arrivals;
        std::vector<double> shown;
    } cases[] = {
        // Frames 1 and 2 together (2 sent early), then on time again.
        {"two together", {0, 40, 40, 120, 160}, {0, 40, 80, 120, 160}},
        // Three arrive at once ahead of time: beyond the backlog of two the
        // first is passed over (the last picture was just shown), the clock
        // moves to the other two, and on to the early frames by an eighth
        // of an interval.
        {"three at once", {0, 1, 1, 1, 200}, {0, 41, 76, 200}},
        // A frame only 5 ms after the one before it waits for its time.
        {"close pair", {0, 40, 45, 120}, {0, 40, 80, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paced r = simulate(c.arrivals);
        EXPECT_EQ(r.shownAt(), c.shown);
    }

    // A long run of early bursts (a device sending two frames every other
    // interval): pictures stay half an interval apart, and no frame waits
    // longer than an interval.
    std::vector<double> pairs;
    for (int k = 0; k < 50; ++k) pairs.insert(pairs.end(), {k * 2 * kInterval, k * 2 * kInterval + 1});
    Paced r = simulate(pairs);
    for (size_t k = 1; k < pairs.size(); ++k) {
        ASSERT_TRUE(r.shown[k]) << "frame " << k;
        EXPECT_GE(r.takenAt[k] - r.takenAt[k - 1], kInterval / 2) << "frame " << k;
        EXPECT_LE(r.takenAt[k] - pairs[k], kInterval) << "frame " << k;
    }
}

// However fast frames come, no more than the backlog bound waits, and a
// device that stalled is caught up with: the frames long due are decoded
// as they arrive, the newest few are shown half an interval apart, and
// soon frames are shown as they come.
TEST(LivePacingTest, TheBacklogBoundHoldsAndAStallIsCaughtUpWith) {
    // Eight times the frame rate for two seconds.
    std::vector<double> fast;
    for (int k = 0; k < 400; ++k) fast.push_back(k * kInterval / 8);
    Paced r = simulate(fast);
    EXPECT_LE(r.mostWaiting, kBacklog);
    for (size_t k = 0; k < fast.size(); ++k) {
        ASSERT_GE(r.takenAt[k], fast[k] - 1e-6) << "frame " << k;
        EXPECT_LE(r.takenAt[k] - fast[k], 2 * kInterval) << "frame " << k;
    }
    for (double gap : r.gaps()) EXPECT_GE(gap, kInterval / 2);

    // A 600 ms stall from frame 10 on: its frames then come all at once,
    // with frame 25. Those more than four intervals behind are passed over
    // as they come; the rest catch up half an interval apart, no more than
    // a few waiting, and from frame 31 on frames are shown as they come.
    std::vector<double> stalled = steady(60, {0});
    for (size_t k = 10; k < 25; ++k) stalled[k] = 25 * kInterval;
    r = simulate(stalled);
    EXPECT_LE(r.mostWaiting, 5u);
    for (double gap : r.gaps()) EXPECT_GE(gap, kInterval / 2);
    for (size_t k = 0; k < stalled.size(); ++k) {
        EXPECT_EQ(r.shown[k], k < 10 || k > 20) << "frame " << k;
        if (k <= 20 || k > 30) {
            EXPECT_NEAR(r.takenAt[k], stalled[k], 1e-6) << "frame " << k;
        } else {
            EXPECT_LE(r.takenAt[k] - stalled[k], 4.5 * kInterval + 1e-6) << "frame " << k;
        }
    }

    // Frames the device (or the jump door) left out leave their places
    // empty: the frames after them are on time, not late.
    std::vector<double> gappy;
    std::vector<int32_t> indices;
    for (int32_t k = 0; k < 60; ++k) {
        if (k % 10 == 5) continue;
        gappy.push_back(k * kInterval);
        indices.push_back(k + 1);
    }
    r = simulate(gappy, indices);
    for (size_t k = 0; k < gappy.size(); ++k) {
        EXPECT_NEAR(r.takenAt[k], gappy[k], 1e-6) << "frame " << k;
        EXPECT_TRUE(r.shown[k]) << "frame " << k;
    }
}

// When the stream ends (a recording played from the device), what still
// waits is shown to its last frame, half an interval apart at least: nothing
// is passed over, however many frames wait.
TEST(LivePacingTest, TheEndOfAStreamIsShownWhole) {
    std::vector<double> a = steady(20, {0});
    for (size_t k = 10; k < 20; ++k) a[k] = 400;  // the rest comes at once
    Paced r = simulate(a, {}, true);
    for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(r.shown[k]) << "frame " << k;
    for (double gap : r.gaps()) EXPECT_GE(gap, kInterval / 2);
    EXPECT_GT(r.mostWaiting, kBacklog);
}

// Pacing says which frames end a stall (shown as they come, later than the
// longest buffer): those of a device that went quiet for three seconds and
// then sends at its pace again, up to the frames after which the clock
// starts afresh from them; never a frame of a path with jitter, nor one
// that catches up with others waiting.
TEST(LivePacingTest, OnlyFramesLaterThanTheLongestBufferEndAStall) {
    std::vector<double> paused = steady(60, {0});
    for (size_t k = 20; k < paused.size(); ++k) paused[k] += 3000;
    std::vector<double> burst = steady(60, {0});
    // Frames 20 to 29 held up, then all at once: those far behind are passed
    // over, the newest is late by less than the longest buffer.
    for (size_t k = 20; k < 30; ++k) burst[k] = 30 * kInterval;
    struct Case {
        const char* what;
        std::vector<double> arrivals;
        std::vector<size_t> stalled;  // frames (from 0)
    } cases[] = {
        {"on time", steady(60, {0}), {}},
        {"jitter", jittered(60, 30, 3), {}},
        {"a device quiet for three seconds", paused, {20, 21, 22, 23, 24, 25, 26, 27}},
        {"frames held up, then all at once", burst, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Paced r = simulate(c.arrivals);
        std::vector<size_t> stalled;
        for (size_t k = 0; k < r.stalled.size(); ++k) {
            if (!r.stalled[k]) continue;
            stalled.push_back(k);
            EXPECT_TRUE(r.shown[k]) << "frame " << k;
        }
        EXPECT_EQ(stalled, c.stalled);
    }
}

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/decoder/LiveEdge.h"

using namespace lumora;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kEdgeInterval = 40;   // ms, 25 frames a second
constexpr int64_t kEdgeLimit = 1000;    // ms: the jump door's second
constexpr int64_t kEdgeStallFrom = 50;  // the first frame held up
constexpr int64_t kEdgeStall = 3000;    // ms the link gives nothing

// Frame n (from 0) is sent at n x interval. What the test reads of each
// frame: its age when it came (ms, by LiveEdge) and whether it was already
// too old to be shown then.
struct EdgeSeen {
    std::vector<int64_t> age;
    std::vector<bool> stale;
};

EdgeSeen runEdge(const std::vector<int64_t>& arrivals, const std::vector<int32_t>& indices = {}) {
    const auto start = LiveEdge::Clock::time_point{} + 1h;
    LiveEdge edge;
    edge.start(std::chrono::milliseconds(kEdgeInterval), std::chrono::milliseconds(kEdgeLimit));
    EdgeSeen seen;
    for (size_t n = 0; n < arrivals.size(); ++n) {
        const auto at = start + std::chrono::milliseconds(arrivals[n]);
        const int32_t index = indices.empty() ? static_cast<int32_t>(n + 1) : indices[n];
        const int64_t position = edge.arrive(at, index);
        seen.age.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - edge.sentAt(position)).count());
        seen.stale.push_back(edge.isStale(position, at));
    }
    return seen;
}

// Frames sent at their pace, each `delay` ms on its way; `hold` changes a
// frame's arrival.
std::vector<int64_t> edgeArrivals(size_t frames, int64_t delay, const std::function<int64_t(size_t, int64_t)>& hold) {
    std::vector<int64_t> out;
    for (size_t n = 0; n < frames; ++n) out.push_back(hold(n, static_cast<int64_t>(n) * kEdgeInterval + delay));
    return out;
}

}  // namespace

// A frame's age is how long ago the device sent it, on our clock: frames
// on time are young, a stall's backlog is as old as it was held up, however
// it drains (at once, or at a link's rate), and the frames after it are
// young again. A device that paused (its frames then come at their pace,
// later than before) or one whose frames come slower than the interval
// says is not taken for a stall for long: its frames are soon young again.
TEST(LiveEdgeTest, AFramesAgeIsHowLongAgoTheDeviceSentIt) {
    const auto stallEnd = kEdgeStallFrom * kEdgeInterval + kEdgeStall;
    const struct {
        const char* what;
        std::vector<int64_t> arrivals;
        // The true age of frame n when it came (ms).
        std::function<int64_t(size_t n, int64_t arrived)> trueAge;
        int64_t youngAgainAfter;  // ms after the stall (or pause) ends: every frame is young again
    } cases[] = {
        {"on time, 30 ms on the way", edgeArrivals(200, 30, [](size_t, int64_t t) { return t; }),
         [](size_t n, int64_t t) { return t - static_cast<int64_t>(n) * kEdgeInterval - 30; }, 0},
        {"a stall, its backlog at once", edgeArrivals(300, 10, [&](size_t n, int64_t t) {
             return n >= kEdgeStallFrom && t < stallEnd ? stallEnd : t;
         }),
         [](size_t n, int64_t t) { return t - static_cast<int64_t>(n) * kEdgeInterval - 10; }, 0},
        {"a stall, its backlog at a link's rate (8 ms a frame, 60 ms every tenth)", [&] {
             std::vector<int64_t> a;
             int64_t linkFree = 0;
             for (size_t n = 0; n < 300; ++n) {
                 const int64_t sent = static_cast<int64_t>(n) * kEdgeInterval;
                 int64_t at = std::max(sent, linkFree);
                 if (n >= kEdgeStallFrom && at < stallEnd) at = std::max(at, stallEnd);
                 linkFree = at + (n % 10 == 0 ? 60 : 8);
                 a.push_back(linkFree);
             }
             return a;
         }(),
         [](size_t n, int64_t t) { return t - static_cast<int64_t>(n) * kEdgeInterval - 8; }, 1000},
        // The device sent nothing for three seconds, its numbers running
        // on: the frames after the pause are live, though late by the
        // numbers. They count as old for half the limit.
        {"a device that paused",
         edgeArrivals(300, 10, [&](size_t n, int64_t t) { return n >= kEdgeStallFrom ? t + kEdgeStall : t; }),
         [](size_t, int64_t) { return 0; }, kEdgeLimit / 2 + kEdgeInterval},
        // Frames 50 ms apart where the interval says 40.
        {"a device slower than its interval", edgeArrivals(300, 10, [](size_t n, int64_t) {
             return static_cast<int64_t>(n) * 50 + 10;
         }),
         [](size_t, int64_t) { return 0; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EdgeSeen seen = runEdge(c.arrivals);
        for (size_t n = 0; n < c.arrivals.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const int64_t trueAge = c.trueAge(n, c.arrivals[n]);
            const int64_t youngAt = kEdgeStallFrom * kEdgeInterval + kEdgeStall + c.youngAgainAfter;
            if (n < 3) continue;  // the edge is learnt from the first frames
            if (trueAge > 0) {
                // Never taken for younger than it is (but for the path's
                // delay, which the ages leave out).
                EXPECT_NEAR(seen.age[n], trueAge, 1) << "came at " << c.arrivals[n];
                EXPECT_EQ(seen.stale[n], trueAge >= kEdgeLimit);
            } else if (c.arrivals[n] >= youngAt || n < kEdgeStallFrom) {
                EXPECT_LT(seen.age[n], kEdgeLimit / 2) << "came at " << c.arrivals[n];
                EXPECT_FALSE(seen.stale[n]);
            }
        }
    }
}

// Frame numbers: a gap the device (or the jump door) left counts as the
// time it took; a device that sends 0, or numbers that jump far or run
// back, count a frame interval a frame.
TEST(LiveEdgeTest, FrameNumbersSetThePlacesInTheStream) {
    const auto start = LiveEdge::Clock::time_point{} + 1h;
    const struct {
        const char* what;
        std::vector<int32_t> indices;
        std::vector<int64_t> positions;
    } cases[] = {
        {"running on", {7, 8, 9}, {0, 1, 2}},
        {"a gap", {7, 8, 12}, {0, 1, 5}},
        {"zero", {0, 0, 0}, {0, 1, 2}},
        {"far apart", {7, 8, 100000}, {0, 1, 2}},
        {"back", {7, 8, 3}, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LiveEdge edge;
        edge.start(std::chrono::milliseconds(kEdgeInterval), std::chrono::milliseconds(kEdgeLimit));
        std::vector<int64_t> positions;
        for (size_t n = 0; n < c.indices.size(); ++n)
            positions.push_back(edge.arrive(start + std::chrono::milliseconds(kEdgeInterval) * n, c.indices[n]));
        EXPECT_EQ(positions, c.positions);
    }
    LiveEdge stopped;
    EXPECT_FALSE(stopped.isStale(0, start + 24h)) << "no stream: nothing is stale";
}

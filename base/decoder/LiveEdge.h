#pragma once

#include <chrono>
#include <cstdint>

namespace lumora {

// How old each frame of a live stream is: how long ago the device sent it,
// told on our own clock.
//
// The device sends frame n at  start + n x interval  (n counted by its
// running frame numbers, one by one where they do not run on, as with
// devices that send 0). A frame that takes the path's usual time arrives at
// that moment plus the path's delay; the live edge is where the frames that
// came earliest for their number put it (their "offset", arrival - n x
// interval, the smallest seen). A frame's age at `now` is
//   now - (start + edge offset + n x interval),
// the time since it would have come had nothing held it up; a frame that
// came late (a stall of the network, then the frames sent meanwhile as a
// backlog, at once or at the link's rate) is as old as it was held up.
//
// The edge moves earlier with a frame that came earlier for its number
// than any before it, by an eighth of the limit a frame at most: frames
// that come far ahead of their numbers (a burst, or a stream faster than
// its interval says) do not make the frames before them old at once.
//
// The edge moves later only when the frames keep coming at their own pace
// later than it (the device paused, or sends slower than its interval says,
// or the path's delay changed for good). A run of frames later than the
// edge by more than an eighth of the limit moves it
// - to the newest frame's offset once kAtPaceFrames frames in a row came no
//   sooner than their time after the one before (a backlog comes faster:
//   at once, or at the link's rate, its large key frames aside), or
// - to the run's earliest offset once its offsets have not come down by
//   more than a sixteenth of the limit for half the limit's time.
// A backlog coming faster than the frames' pace brings its offsets down as
// it drains, and so does not move the edge: its frames are as old as they
// are, however long it takes. (A backlog that drains at little more than
// the stream's own rate, less than about an eighth faster, is taken for a
// path whose delay grew.)
//
// Not thread-safe: the decoder uses it on its queue.
class LiveEdge {
public:
    using Clock = std::chrono::steady_clock;

    // Late frames in a row at their pace that move the edge to them.
    static constexpr int kAtPaceFrames = 2;

    // Starts a new stream of frames `interval` apart; pictures older than
    // `limit` are not shown.
    void start(std::chrono::nanoseconds interval, std::chrono::nanoseconds limit);
    // No stream: nothing is stale.
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // A frame came at `arrived` (frames in the order they came): its place
    // in the stream, counted in intervals from the first frame.
    int64_t arrive(Clock::time_point arrived, int32_t index);
    // When the frame at `position` was sent, on our clock (when it would
    // have come at the path's usual delay).
    Clock::time_point sentAt(int64_t position) const;
    // From then on its picture is too old to be shown (the far future when
    // no stream runs).
    Clock::time_point staleAt(int64_t position) const;
    bool isStale(int64_t position, Clock::time_point now) const { return now >= staleAt(position); }

    std::chrono::nanoseconds limit() const { return std::chrono::nanoseconds(limit_); }

private:
    int64_t interval_ = 1;  // ns
    int64_t limit_ = 0;     // ns
    int64_t maxIndexStep_ = 1;
    bool running_ = false;
    bool started_ = false;
    Clock::time_point origin_{};  // the first frame's arrival
    int64_t position_ = 0;        // of the last frame that came
    int32_t lastIndex_ = 0;
    Clock::time_point lastArrival_{};
    int64_t edge_ = 0;            // ns: the live edge's offset
    // A run of frames later than the edge (see above).
    bool inRun_ = false;
    int64_t runLowest_ = 0;       // ns: its earliest offset
    int64_t runAnchor_ = 0;       // ns: its offset when they last came down
    Clock::time_point runAnchorAt_{};  // and when that was
    int runAtPace_ = 0;           // its latest frames in a row at their pace
};

}  // namespace lumora

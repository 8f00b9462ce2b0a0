#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace lumora {

// The display clock of a live view: when each waiting frame is decoded and
// shown, so that pictures follow one another at the stream's own pace even
// when the frames reach us unevenly, with no more delay than that needs.
//
// Frame n of the stream is due at  origin + playout + n x interval, n
// counted by the device's running frame numbers (one by one where they do
// not run on, as with devices that send 0), so a frame the device or the
// jump door left out leaves its place empty.
//
// playout follows a target taken from the arrivals of the frames shown in
// the last second (arrival - n x interval, the frame's "offset"): the
// offset all but the latest tenth of them kept to, less an eighth of an
// interval that a frame may be late by and still be shown as it comes, and
// never more than the longest buffer (kMaxDelay, or 1.5 intervals) above
// the earliest. So on a path without jitter frames are shown as they come,
// as before; with jitter the target moves later by what the jitter needs (a
// short jitter buffer), frames that come early wait for their time, and
// the target moves earlier again as the jitter goes away.
//
// The rules, for the first waiting frame:
// - the stream's first frame is shown as it comes;
// - no picture is shown less than half an interval after the one before;
// - a frame more than kCatchUp (or four intervals) behind its time whose
//   successor is due too is decoded but not shown (the catch-up after a
//   stall: the frames due meanwhile are passed over, the newest shown);
// - beyond maxBacklog frames waiting ahead of their time (a burst) the
//   first is taken at once: shown when half an interval has passed since
//   the last picture, else decoded and not shown; the clock moves to it;
// - otherwise the frame is shown when it is due; frames that fell a little
//   behind (our own hold-ups) catch up half an interval apart, the clock
//   staying where it is, and none of them is passed over.
// After a picture the clock moves by at most an eighth of an interval
// earlier (gaps stay at least 7/8 of an interval while the buffer shrinks)
// and a quarter of an interval later, but it never stays more than the
// longest buffer behind its target (a late first frame holds up the frames
// after it only briefly). A frame that came late moves the clock with it,
// by up to 3/8 of an interval, so that the next picture comes at least 7/8
// of an interval after its arrival (and 3/4 of an interval after a picture
// a busy machine showed late); after a longer hold-up the frames behind it
// catch up half an interval apart. A frame later than the longest buffer
// is a stall: it is shown as it comes, its arrival is not kept, unless
// kFarLateFrames come that late in a row (the path's delay changed for
// good: the clock starts afresh from them).
//
// The decoder asks decide() before each decode and tells taken() after it;
// time comes from the caller, so the rule runs as well on a test's clock.
class LivePacing {
public:
    using Clock = std::chrono::steady_clock;

    // A waiting frame, as pacing sees it.
    struct Frame {
        Clock::time_point arrived;
        int32_t index = 0;  // the device's running frame number
    };
    enum class Step {
        Wait,  // look again at `at`
        Show,  // decode and show the picture
        Skip,  // decode, but do not show the picture
    };
    struct Decision {
        Step step = Step::Show;
        Clock::time_point at{};  // Wait: when to look again
        bool hurried = false;    // taken at once because too many frames wait ahead of their time
        bool behind = false;     // shown after its time with others waiting: catching up
        bool stalled = false;    // shown as it comes, later than the longest buffer: a stall ends
    };

    // The longest jitter buffer (for long intervals; else 1.5 intervals).
    static constexpr std::chrono::milliseconds kMaxDelay{100};
    // The offsets of this long a stretch of frames set the target.
    static constexpr std::chrono::milliseconds kWindow{1000};
    // After this many frames in a row later than the longest buffer, the
    // clock starts afresh from them.
    static constexpr int kFarLateFrames = 8;
    // A frame this far behind its time (or four intervals, if longer) is
    // passed over when the next one is due too.
    static constexpr std::chrono::milliseconds kCatchUp{150};

    // Starts a new stream: its first frame is shown as it comes.
    void start(std::chrono::nanoseconds interval, size_t maxBacklog);
    // No stream: decide() answers Show (nothing paces).
    void stop() { started_ = false; running_ = false; }
    bool running() const { return running_; }

    // What becomes of the first of `waiting` frames (at least 1) at `now`;
    // `second` is the frame after it, null when it is the only one. With
    // `keepAll` (the stream ended, or a recording watched whole: all that
    // waits is to be seen) no frame is passed over and the backlog bound
    // does not apply.
    Decision decide(Clock::time_point now, const Frame& first, const Frame* second, size_t waiting,
                    bool keepAll = false) const;
    // The first waiting frame was taken at `now` as `decision` said.
    void taken(Clock::time_point now, const Frame& frame, const Decision& decision);

    std::chrono::nanoseconds interval() const { return std::chrono::nanoseconds(interval_); }

private:
    int64_t positionAfter(int64_t position, int32_t lastIndex, int32_t index) const;
    Clock::time_point dueAt(int64_t position) const;
    int64_t offsetOf(Clock::time_point t) const;
    // Where the clock should be, from the recent offsets.
    int64_t target();

    int64_t interval_ = 1;  // ns
    size_t maxBacklog_ = 0;
    int64_t maxDelay_ = 0;       // ns above the earliest recent offset
    int64_t earlier_ = 0;        // ns the clock moves earlier per picture at most; also the lateness allowed
    int64_t later_ = 0;          // ns the clock moves later per picture at most
    int64_t catchUp_ = 0;        // ns behind its time a frame may be passed over
    int64_t maxIndexStep_ = 1;   // frame numbers further apart than this start afresh
    size_t windowFrames_ = 8;
    bool running_ = false;
    bool started_ = false;       // the stream's first frame was taken
    Clock::time_point origin_{};  // the first frame's arrival
    int64_t playout_ = 0;        // ns: frame n is due at origin_ + playout_ + n x interval_
    int64_t position_ = 0;       // of the last frame taken
    int32_t lastIndex_ = 0;
    int farLate_ = 0;            // frames in a row later than maxDelay_
    bool shownAny_ = false;
    Clock::time_point lastShown_{};
    std::deque<int64_t> offsets_;  // of recent frames, oldest first
    std::vector<int64_t> scratch_;
};

}  // namespace lumora

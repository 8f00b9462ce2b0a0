#include "base/decoder/LivePacing.h"

#include <algorithm>

namespace lumora {

namespace {

int64_t nanos(std::chrono::nanoseconds d) { return d.count(); }

}  // namespace

void LivePacing::start(std::chrono::nanoseconds interval, size_t maxBacklog) {
    interval_ = std::max<int64_t>(nanos(interval), 1);
    maxBacklog_ = maxBacklog;
    maxDelay_ = std::min(interval_ / 2 * 3, nanos(kMaxDelay));
    earlier_ = interval_ / 8;
    later_ = interval_ / 4;
    catchUp_ = std::max(interval_ * 4, nanos(kCatchUp));
    // A jump door cut leaves out up to five seconds of frames.
    maxIndexStep_ = std::max<int64_t>(16, nanos(std::chrono::seconds(10)) / interval_);
    windowFrames_ = static_cast<size_t>(std::clamp<int64_t>(nanos(kWindow) / interval_, 8, 128));
    running_ = true;
    started_ = false;
    shownAny_ = false;
    origin_ = lastShown_ = Clock::time_point{};
    playout_ = position_ = 0;
    lastIndex_ = 0;
    offsets_.clear();
}

int64_t LivePacing::positionAfter(int64_t position, int32_t lastIndex, int32_t index) const {
    const int64_t step = static_cast<int64_t>(index) - static_cast<int64_t>(lastIndex);
    return position + (step >= 1 && step <= maxIndexStep_ ? step : 1);
}

LivePacing::Clock::time_point LivePacing::dueAt(int64_t position) const {
    return origin_ + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::nanoseconds(playout_ + position * interval_));
}

int64_t LivePacing::offsetOf(Clock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - origin_).count();
}

int64_t LivePacing::target() {
    if (offsets_.empty()) return playout_;
    scratch_.assign(offsets_.begin(), offsets_.end());
    const size_t n = scratch_.size();
    // All but the latest tenth (at least the single latest once there are
    // two): a few frames held up by more than the path's usual jitter (our
    // own key frame decodes, a busy machine) do not set the buffer for
    // everything after them.
    const size_t k = n - 1 - std::min(n - 1, (n + 9) / 10);
    std::nth_element(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(k), scratch_.end());
    const int64_t kept = scratch_[k];
    const int64_t earliest = *std::min_element(scratch_.begin(), scratch_.end());
    return std::clamp(kept - earlier_, earliest, earliest + maxDelay_);
}

LivePacing::Decision LivePacing::decide(Clock::time_point now, const Frame& first, const Frame* second,
                                        size_t waiting, bool keepAll) const {
    if (!running_ || !started_) return {Step::Show, now};
    const auto halfInterval = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(interval_ / 2));
    const Clock::time_point earliestShow = shownAny_ ? lastShown_ + halfInterval : Clock::time_point::min();
    const int64_t position = positionAfter(position_, lastIndex_, first.index);
    const Clock::time_point due = dueAt(position);
    // The next one is due too: frames fell behind.
    const bool behind = second && dueAt(positionAfter(position, first.index, second->index)) <= now;
    if (!keepAll) {
        // Far behind its time (a stall) with the next one due already: it
        // is passed over, so the newest of the frames due meanwhile come
        // first.
        if (behind && now - due > std::chrono::nanoseconds(catchUp_)) return {Step::Skip, now};
        // Too many wait ahead of their time (a burst): the first is taken at
        // once.
        if (waiting > maxBacklog_ && due > now) return {now >= earliestShow ? Step::Show : Step::Skip, now, true};
    }
    // Frames that fell a little behind (our own hold-ups, a short stall)
    // catch up half an interval apart; none is passed over.
    const Clock::time_point at = std::max(due, earliestShow);
    if (now >= at) {
        // Later than any jitter buffer would wait: the first frames after a
        // stall, shown as they come (see taken()).
        const bool stalled = !behind && offsetOf(first.arrived) - position * interval_ - playout_ > maxDelay_;
        return {Step::Show, now, false, behind, stalled};
    }
    return {Step::Wait, at};
}

void LivePacing::taken(Clock::time_point now, const Frame& frame, const Decision& decision) {
    if (!running_ || decision.step == Step::Wait) return;
    int64_t position = 0;
    if (!started_) {
        started_ = true;
        origin_ = frame.arrived;
        playout_ = 0;
        offsets_.clear();
    } else {
        position = positionAfter(position_, lastIndex_, frame.index);
    }
    position_ = position;
    lastIndex_ = frame.index;

    const int64_t offset = offsetOf(frame.arrived) - position * interval_;
    if (decision.step == Step::Skip) {
        // Frames pile up ahead of their time: the clock moves to them at
        // once. A frame passed over came with others (a stall, a burst):
        // its arrival says little of the path's jitter and is not kept.
        if (decision.hurried) playout_ = std::min(playout_, offset);
        return;
    }
    if (decision.behind) {
        // Catching up: the clock stays where it is.
        lastShown_ = now;
        shownAny_ = true;
        return;
    }
    if (!decision.hurried) {
        if (offset - playout_ > maxDelay_ && ++farLate_ < kFarLateFrames) {
            // Later than any jitter buffer would wait: a stall, shown as it
            // comes; the clock stays where it was.
            lastShown_ = now;
            shownAny_ = true;
            return;
        }
        if (farLate_ >= kFarLateFrames) {
            // Frame after frame that late: the path's delay (or the device's
            // phase) changed for good. The clock starts afresh from here.
            offsets_.clear();
            playout_ = offset;
        }
        farLate_ = 0;
    }
    const int64_t before = playout_;
    offsets_.push_back(offset);
    while (offsets_.size() > windowFrames_) offsets_.pop_front();

    if (decision.hurried) {
        playout_ = std::min(playout_, offset);
    } else {
        const int64_t goal = target();
        // Never further behind the target than the longest buffer (a late
        // first frame does not hold up the frames after it for long).
        playout_ = std::min(playout_, goal + maxDelay_);
        if (goal < playout_)
            playout_ -= std::min(earlier_, playout_ - goal);
        else
            playout_ += std::min(later_, goal - playout_);
    }
    // A frame that came late moves the clock with it, so that the next
    // picture comes at least 7/8 of an interval after its arrival and 3/4
    // of an interval after this one was shown; by 3/8 of an interval at
    // most: after a longer hold-up the clock stays, and the frames behind
    // it catch up half an interval apart.
    const int64_t most = before + interval_ / 2;
    const int64_t shown = offsetOf(now) - position * interval_;
    playout_ = std::max({playout_, std::min(offset, most) - earlier_, std::min(shown, most) - later_});
    lastShown_ = now;
    shownAny_ = true;
}

}  // namespace lumora

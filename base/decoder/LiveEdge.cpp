#include "base/decoder/LiveEdge.h"

#include <algorithm>

namespace lumora {

void LiveEdge::start(std::chrono::nanoseconds interval, std::chrono::nanoseconds limit) {
    interval_ = std::max<int64_t>(interval.count(), 1);
    limit_ = std::max<int64_t>(limit.count(), 0);
    // A jump door cut leaves out up to five seconds of frames.
    maxIndexStep_ = std::max<int64_t>(16, std::chrono::nanoseconds(std::chrono::seconds(10)).count() / interval_);
    running_ = true;
    started_ = false;
    origin_ = {};
    position_ = 0;
    lastIndex_ = 0;
    edge_ = 0;
    inRun_ = false;
}

int64_t LiveEdge::arrive(Clock::time_point arrived, int32_t index) {
    if (!running_) return 0;
    if (!started_) {
        started_ = true;
        origin_ = lastArrival_ = arrived;
        position_ = 0;
        lastIndex_ = index;
        edge_ = 0;
        return 0;
    }
    const int64_t indexStep = static_cast<int64_t>(index) - static_cast<int64_t>(lastIndex_);
    const int64_t step = indexStep >= 1 && indexStep <= maxIndexStep_ ? indexStep : 1;
    position_ += step;
    lastIndex_ = index;
    // No sooner than its time after the frame before (an eighth of an
    // interval's jitter allowed): not part of a backlog draining.
    const bool atItsPace = arrived - lastArrival_ >= std::chrono::nanoseconds(step * interval_ - interval_ / 8);
    lastArrival_ = arrived;
    const int64_t offset =
        std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - origin_).count() - position_ * interval_;
    if (offset <= edge_ + limit_ / 8) {
        // On time (within the path's jitter): no run. Earlier than the
        // edge: the edge follows, by an eighth of the limit a frame at most.
        if (offset < edge_) edge_ = std::max(offset, edge_ - limit_ / 8);
        inRun_ = false;
        return position_;
    }
    if (!inRun_) {
        inRun_ = true;
        runLowest_ = runAnchor_ = offset;
        runAnchorAt_ = arrived;
        runAtPace_ = atItsPace ? 1 : 0;
        return position_;
    }
    runLowest_ = std::min(runLowest_, offset);
    runAtPace_ = atItsPace ? runAtPace_ + 1 : 0;
    if (runAtPace_ >= kAtPaceFrames) {
        // Late frames coming at their pace: the newest is as live as any.
        edge_ = offset;
        inRun_ = false;
        return position_;
    }
    if (offset < runAnchor_ - limit_ / 16) {
        // The run's offsets came down: a backlog draining.
        runAnchor_ = offset;
        runAnchorAt_ = arrived;
        return position_;
    }
    if (arrived - runAnchorAt_ >= std::chrono::nanoseconds(limit_ / 2)) {
        // Late frames at their own pace for a while: the edge moved.
        edge_ = runLowest_;
        inRun_ = false;
    }
    return position_;
}

LiveEdge::Clock::time_point LiveEdge::sentAt(int64_t position) const {
    const std::chrono::nanoseconds since(edge_ + position * interval_);
    return origin_ + std::chrono::duration_cast<Clock::duration>(since);
}

LiveEdge::Clock::time_point LiveEdge::staleAt(int64_t position) const {
    if (!running_ || !started_) return Clock::time_point::max();
    return sentAt(position) + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(limit_));
}

}  // namespace lumora

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace lumora {

class RunLoopTimer;

// The repeating statistics timer of one session's view (every kInterval,
// scaled by Config timeScale), on the main run loop: armed for a view,
// replaced by the next one, invalidated when the view stops.
//
// Threads: any; the timer itself is made, replaced and invalidated on the
// main run loop (at once when called there, else queued to it). Queued work
// holds the session (`owner`) weakly and ends quietly once it is gone. The
// destructor invalidates a timer still running.
class StatisticsTimer {
public:
    static constexpr std::chrono::seconds kInterval{3};

    StatisticsTimer() = default;
    ~StatisticsTimer();
    StatisticsTimer(const StatisticsTimer&) = delete;
    StatisticsTimer& operator=(const StatisticsTimer&) = delete;

    // On the main run loop: a timer that calls `tick` replaces the one
    // before, when `stillWanted` says so there (the view did not move on
    // meanwhile); else none is left running.
    void schedule(std::weak_ptr<void> owner, std::function<bool()> stillWanted, std::function<void()> tick);
    // No timer runs any more (at once on the main thread, else queued).
    void cancel(std::weak_ptr<void> owner);
    bool isScheduled() const;

private:
    // Makes `timer` the running one and invalidates the one it replaces.
    void replace(std::shared_ptr<RunLoopTimer> timer);

    mutable std::mutex mutex_;
    std::shared_ptr<RunLoopTimer> timer_;  // main run loop only
};

}  // namespace lumora

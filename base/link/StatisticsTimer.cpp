/*
 * Keeps one repeating main-run-loop timer for a session's statistics. schedule and cancel do their
 * work on the main run loop. There replace swaps the stored timer under the mutex and invalidates
 * the previous one after the lock is released. The destructor invalidates whatever timer is left.
 * Each tick and each queued change first locks the owner's weak pointer, so nothing runs for a
 * session that is gone.
 */
#include "base/link/StatisticsTimer.h"

#include <utility>

#include "platform/Config.h"
#include "platform/runloop/RunLoop.h"

namespace lumora {

StatisticsTimer::~StatisticsTimer() {
    std::shared_ptr<RunLoopTimer> timer;
    {
        std::lock_guard<std::mutex> g(mutex_);
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
}

void StatisticsTimer::replace(std::shared_ptr<RunLoopTimer> timer) {
    std::shared_ptr<RunLoopTimer> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        old = std::exchange(timer_, std::move(timer));
    }
    if (old) old->invalidate();
}

void StatisticsTimer::schedule(std::weak_ptr<void> owner, std::function<bool()> stillWanted,
                               std::function<void()> tick) {
    // The session owns this object: while the owner is held, so is this.
    RunLoop::main().perform([this, owner, stillWanted = std::move(stillWanted), tick = std::move(tick)] {
        auto session = owner.lock();
        if (!session) return;
        std::shared_ptr<RunLoopTimer> timer;
        // When stillWanted answers false, timer stays null, so replace only cancels the current
        // timer.
        if (stillWanted())
            timer = RunLoopTimer::scheduled(RunLoop::main(), Config::shared().scaled(kInterval), true,
                                            [owner, tick](RunLoopTimer&) {
                                                // The tick is skipped once the owner has gone, even
                                                // if the timer has not yet been invalidated.
                                                if (auto alive = owner.lock()) tick();
                                            });
        replace(std::move(timer));
    });
}

void StatisticsTimer::cancel(std::weak_ptr<void> owner) {
    // On the main thread the timer is dropped at once. Elsewhere the change is queued and skipped
    // if the owner has gone by the time it runs.
    if (RunLoop::isMainThread()) {
        replace(nullptr);
        return;
    }
    RunLoop::main().perform([this, owner] {
        if (auto session = owner.lock()) replace(nullptr);
    });
}

bool StatisticsTimer::isScheduled() const {
    std::lock_guard<std::mutex> g(mutex_);
    return timer_ != nullptr;
}

}  // namespace lumora

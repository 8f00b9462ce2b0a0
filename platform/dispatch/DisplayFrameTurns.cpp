/*
 * Batches main-queue tasks by display frame: async adds a task to the list under the mutex and,
 * only when no turn is already posted, posts one runTurn to the main queue, delayed so turns start
 * at most once per frame period. runTurn swaps the list out, clears the posted flag and stamps the
 * turn time, then runs the batch outside the lock, so a task given meanwhile posts the next turn.
 */
#include "platform/dispatch/DisplayFrameTurns.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"

namespace lumora {

DisplayFrameTurns& DisplayFrameTurns::shared() {
    static DisplayFrameTurns* turns = new DisplayFrameTurns;  // lives as long as the process
    return *turns;
}

void DisplayFrameTurns::async(DispatchTask task) {
    std::chrono::nanoseconds wait{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        // A turn is already posted and will take this task with the rest.
        if (scheduled_) return;
        scheduled_ = true;
        if (!RunLoop::usesVirtualClock() && turns_ > 0) {
            const auto due = lastTurn_ + kFramePeriod;
            const auto now = std::chrono::steady_clock::now();
            // No wait before the first turn or on the virtual clock; a turn 5 ms ago gives a wait
            // of about 11.7 ms.
            if (due > now) wait = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
        }
    }
    auto turn = [] { shared().runTurn(); };
    if (wait.count() > 0)
        DispatchQueue::main()->after(wait, turn);
    else
        DispatchQueue::main()->async(turn);
}

void DisplayFrameTurns::runTurn() {
    std::vector<DispatchTask> tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks.swap(tasks_);
        scheduled_ = false;
        lastTurn_ = std::chrono::steady_clock::now();
        ++turns_;
    }
    const DispatchQueuePtr& main = DispatchQueue::main();
    for (DispatchTask& task : tasks) runTaskGuarded(task, *main);
}

uint64_t DisplayFrameTurns::turnCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return turns_;
}

}  // namespace lumora

/*
 * Runs one detached thread that fires scheduled callbacks. schedule stores an entry with its
 * deadline and its latest moment (deadline plus leeway) in an id-ordered map, and wakes the thread
 * only when the new latest moment comes before the time it sleeps until. The thread sleeps until
 * the earliest latest moment, then takes out every entry whose deadline has passed and calls them
 * with the mutex released, so a callback may schedule or cancel. cancel removes an entry only
 * while it has not been taken out.
 */
#include "platform/dispatch/TimerService.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

namespace lumora {

TimerService& TimerService::shared() {
    // Never destroyed: its thread runs until the process exits.
    static TimerService* service = new TimerService;
    return *service;
}

TimerService::TimerService() {
    std::thread(&TimerService::threadLoop, this).detach();
}

namespace {
TimerService::Clock::time_point addSaturated(TimerService::Clock::time_point t, std::chrono::nanoseconds d) {
    // Zero or negative leeway leaves latest equal to the deadline.
    if (d.count() <= 0) return t;
    // Checked before adding, so a huge leeway clamps to max instead of overflowing.
    if (TimerService::Clock::time_point::max() - t < d) return TimerService::Clock::time_point::max();
    return t + std::chrono::duration_cast<TimerService::Clock::duration>(d);
}
}  // namespace

uint64_t TimerService::schedule(Clock::time_point deadline, std::chrono::nanoseconds leeway, Callback callback) {
    uint64_t id;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        const Clock::time_point latest = addSaturated(deadline, leeway);
        entries_.emplace(id, Entry{deadline, latest, std::move(callback)});
        // While the thread is awake sleepsUntil_ is min(), so this is false and no notify is sent;
        // the thread scans the entries again before it next sleeps.
        wake = latest < sleepsUntil_;
        // One wake-up is enough for any number of earlier entries.
        if (wake) sleepsUntil_ = Clock::time_point::min();
    }
    if (wake) cv_.notify_one();
    return id;
}

bool TimerService::cancel(uint64_t id) {
    Callback dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    dropped = std::move(it->second.callback);
    entries_.erase(it);
    // The callback's captures are released after the lock (declared first).
    return true;
}

void TimerService::threadLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::vector<Callback> due;
    for (;;) {
        Clock::time_point wake = Clock::time_point::max();
        for (const auto& [id, e] : entries_) {
            if (e.latest < wake) wake = e.latest;
        }
        Clock::time_point now = Clock::now();
        if (wake > now) {
            sleepsUntil_ = wake;
            if (wake == Clock::time_point::max()) {
                cv_.wait(lock);
            } else {
                cv_.wait_until(lock, wake);
            }
            sleepsUntil_ = Clock::time_point::min();
            continue;  // entries may have changed
        }
        // Fire everything whose deadline has passed, in id order (which is
        // the order they were scheduled in).
        for (auto it = entries_.begin(); it != entries_.end();) {
            // The entry that set the wake time always qualifies, since deadline <= latest; others
            // whose deadline has passed share this wake-up.
            if (it->second.deadline <= now) {
                due.push_back(std::move(it->second.callback));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        lock.unlock();
        for (auto& cb : due) {
            try {
                cb();
            } catch (const std::exception& e) {
                Log::error("TimerService", "callback ended by exception: %s", e.what());
            }
        }
        due.clear();
        lock.lock();
    }
}

}  // namespace lumora

/*
 * Keeps the process-wide network flags and a queue of callbacks waiting for the first report.
 * updateWithStatus works out the three flags, publishes them, then runs the queued callbacks.
 * reset returns everything to the start state.
 */
#include "base/network/NETStatusObj.h"

namespace lumora {

NETStatusObj& NETStatusObj::sharedInstance() {
    static NETStatusObj* instance = new NETStatusObj;  // never destroyed: work still winding down at exit may use it
    return *instance;
}

void NETStatusObj::updateWithStatus(ReachabilityStatus status, const std::function<void()>& whenReachable) {
    const bool haveNet = status != ReachabilityStatusNone;
    const bool cellular = haveNet && Reachability::is3G();
    const bool wifi = !haveNet && Reachability::isWiFi();
    if (haveNet && whenReachable) whenReachable();

    struct Change {
        std::atomic<bool>* flag;
        bool value;
    };
    const Change changes[] = {{&isHaveNet_, haveNet}, {&is3G_, cellular}, {&isWIFI_, wifi}};
    for (const auto& c : changes)
        if (c.value) c.flag->store(true);
    for (const auto& c : changes)
        if (!c.value) c.flag->store(false);
    // The waiters are swapped out under the lock and run after it is released, so a waiter that
    // calls afterFirstReport again runs its callback at once instead of blocking on waitersMutex_.
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(waitersMutex_);
        reported_ = true;
        waiting.swap(waiters_);
    }
    for (auto& then : waiting) then();
}

void NETStatusObj::afterFirstReport(std::function<void()> then) {
    {
        std::lock_guard<std::mutex> lock(waitersMutex_);
        // reported_ is read under the same mutex that updateWithStatus holds while setting it, so
        // a callback is either queued before the swap or run here, and is not dropped.
        if (!reported_) {
            waiters_.push_back(std::move(then));
            return;
        }
    }
    then();
}

void NETStatusObj::reset() {
    std::lock_guard<std::mutex> lock(waitersMutex_);
    isHaveNet_ = false;
    is3G_ = false;
    isWIFI_ = false;
    reported_ = false;
    waiters_.clear();
}

}  // namespace lumora

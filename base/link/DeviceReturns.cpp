/*
 * Lets views that wait to reach a device again hear that it is back. Views join and leave one
 * process-wide list under a mutex. deviceBack gathers the other views with an attempt waiting for
 * that device, orders them by due time, and hands each a delay that grows by one stagger step per
 * place.
 */
#include "base/link/DeviceReturns.h"

#include <algorithm>

#include "base/link/ViewRestarts.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace lumora {

DeviceReturns& DeviceReturns::shared() {
    // Never deleted; the first call builds it, once, even when several threads call at the same
    // time.
    static DeviceReturns* returns = new DeviceReturns();  // outlives every session
    return *returns;
}

void DeviceReturns::add(ViewRestarts* view) {
    std::lock_guard<std::mutex> g(mutex_);
    views_.push_back(view);
}

void DeviceReturns::remove(ViewRestarts* view) {
    std::lock_guard<std::mutex> g(mutex_);
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

int DeviceReturns::deviceBack(int32_t deviceId, const ViewRestarts* from) {
    std::lock_guard<std::mutex> g(mutex_);
    // The waiting views, the one due soonest first: the stagger never puts
    // a view behind one whose own schedule came later.
    std::vector<std::pair<ViewRestarts::Clock::time_point, ViewRestarts*>> waiting;
    for (ViewRestarts* v : views_) {
        // The view that reported the return is left out.
        if (v == from) continue;
        if (auto due = v->waitingAttemptFor(deviceId)) waiting.emplace_back(*due, v);
    }
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const Config& cfg = Config::shared();
    int moved = 0;
    for (size_t k = 0; k < waiting.size(); ++k) {
        // The k-th view, counted from zero, waits k stagger steps after the configuration's
        // scaling: with a 2 s stagger, the third waits 4 s before scaling.
        const auto delay = cfg.scaled(policy_.stagger * static_cast<int>(k));
        if (waiting[k].second->deviceBack(std::chrono::duration_cast<std::chrono::nanoseconds>(delay))) ++moved;
    }
    if (moved > 0) Log::info("DataController", "device %d is back: %d waiting view(s) try now", deviceId, moved);
    // Counts only views whose own deviceBack answered true; 0 when none waited.
    return moved;
}

}  // namespace lumora

#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lumora {

class ViewRestarts;

// The numbers of a device's return, in deployment time (scaled by Config
// timeScale when used).
struct DeviceReturnPolicy {
    // The views of a device that wait for their next attempt go one after
    // the other, this far apart (the first at once): many panes of one
    // device do not log in at the very same moment.
    std::chrono::milliseconds stagger{50};
};

// Where the views of each device hear that it is back. When one view of a
// device logs in again, or the device's pre-connection reaches it, every
// other view of that device that waits for its next attempt (its quick
// restarts spent, keeping on trying at a slow pace) makes that attempt now,
// staggered by a few tens of milliseconds, and never later than its own
// schedule would have made it. Without this, the panes nobody taps come
// back one by one over the 15 to 30 s of the slow pace.
//
// Every ViewRestarts is listed here for its whole life (its constructor and
// destructor). Thread-safe; the views are called under this object's lock,
// and take only their own lock under it.
class DeviceReturns {
public:
    explicit DeviceReturns(DeviceReturnPolicy policy = {}) : policy_(policy) {}
    DeviceReturns(const DeviceReturns&) = delete;
    DeviceReturns& operator=(const DeviceReturns&) = delete;

    // The process's list.
    static DeviceReturns& shared();

    void add(ViewRestarts* view);
    void remove(ViewRestarts* view);

    // Device `deviceId` is back: its waiting views (but `from`, the view
    // that found it, may be null) try now, staggered. Returns how many
    // views had their attempt moved forward.
    int deviceBack(int32_t deviceId, const ViewRestarts* from = nullptr);

    const DeviceReturnPolicy& policy() const { return policy_; }

private:
    const DeviceReturnPolicy policy_;
    std::mutex mutex_;
    std::vector<ViewRestarts*> views_;  // Not owned.
};

}  // namespace lumora

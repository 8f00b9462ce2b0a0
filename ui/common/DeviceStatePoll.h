#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/NotificationCenter.h"

namespace lumora {

class AllSearchDelegate;
class Device;
class DeviceSearch;
class RunLoopTimer;

// The online-state poll of every stored device that the phone live view and
// the tablet device panel each run: it pre-connects the devices, and a
// device search of its own stands as delegate of the relay/look-up server
// connections (whose answers update the devices' online flags) and runs the
// all-device search on the serial queue "com.lumora.queryqueue", now and on
// a repeating timer of the main run loop; each search also probes the
// devices reached by address. Both families thus learn a device's state at
// the same moments, from the one flag (Device::isOnLine), and redraw it as
// soon as it changes (observeOnlineState).
//
// Main thread, except that the searches run on the query queue. The owner
// hears of each finished search through its AllSearchDelegate (not owned).
class DeviceStatePoll {
public:
    DeviceStatePoll();
    ~DeviceStatePoll();  // stops the timer and the searches (stop())
    DeviceStatePoll(const DeviceStatePoll&) = delete;
    DeviceStatePoll& operator=(const DeviceStatePoll&) = delete;

    const std::shared_ptr<DeviceSearch>& search() const { return search_; }
    const DispatchQueuePtr& queryQueue();

    // Starts the pre-connection of every device with a UID whose
    // pre-connection has not been started, then opens the connections to
    // the four relay/look-up servers with this poll's search as delegate.
    void preconnectAndOpenRelays();
    // Queues one all-device search.
    void searchAllDeviceState(const std::weak_ptr<AllSearchDelegate>& delegate);
    // A search now, then one every `interval` seconds (replacing a running timer).
    void beginsearch(const std::weak_ptr<AllSearchDelegate>& delegate, double interval);
    // `changed` runs on the main thread with a device's id each time that
    // device's online flag changes, for as long as this poll lives.
    void observeOnlineState(std::function<void(int32_t deviceId)> changed);
    // Whether a device's entry shows its online state during the start-up
    // blink of the device lists, rather than blinking: a view's link to it
    // is logged in (its pictures are coming), so it is known to be online.
    static bool showsStateWhileBlinking(const Device& device);

private:
    std::shared_ptr<DeviceSearch> search_;
    DispatchQueuePtr queryQueue_;
    std::shared_ptr<RunLoopTimer> pollTimer_;
    NotificationCenter::ObserverId onlineObserver_ = 0;
};

}  // namespace lumora

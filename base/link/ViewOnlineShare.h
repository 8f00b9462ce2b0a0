#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace lumora {

class Device;

// One view's part in its device's online state (Device::linkLoggedIn,
// viewFailing): while a link of the view is logged in the view counts the
// device online; while the view has lost its link and tries to reach the
// device again it counts it failing; neither once it lets go. Each part is
// counted once, and given back once.
//
// The view names the device it shows now (`viewDevice`, -1 when stopped).
// A stop moves that on before it lets go (release, under this object's
// lock): nothing is counted for a view after its stop.
//
// Threads: any (one lock; the device's counters are its own).
class ViewOnlineShare {
public:
    explicit ViewOnlineShare(std::function<int32_t()> viewDevice);
    ~ViewOnlineShare();
    ViewOnlineShare(const ViewOnlineShare&) = delete;
    ViewOnlineShare& operator=(const ViewOnlineShare&) = delete;

    // A link of the view logged in to `device`: counted online, no longer failing.
    void loggedIn(Device& device);
    // The view's link to `device` ended; `failing`: lost, and the view tries
    // to reach the device again (counted failing before the login is given
    // back, so the device never shows online in between).
    void linkEnded(Device& device, bool failing);
    // The view let go (a stop, another device): every part is given back.
    void release();

private:
    // Under mutex_: false when the view no longer shows `device`; else true,
    // the view's parts now counted with it.
    bool shareWithLocked(const Device& device);

    const std::function<int32_t()> viewDevice_;
    std::mutex mutex_;  // the fields below
    int32_t sharedDeviceId_ = -1;  // the device the view's parts are counted with
    bool sharesLogin_ = false;     // counted as a logged-in link of it
    bool sharesFailing_ = false;   // counted as a view failing to reach it
};

}  // namespace lumora

/*
 * Keeps one view's part in a device's online counters. loggedIn and linkEnded first check through
 * shareWithLocked that the view still shows the device, then call the device's counters only when
 * sharesLogin_ or sharesFailing_ changes, so repeated calls count nothing twice. release gives
 * back what is still counted.
 */
#include "base/link/ViewOnlineShare.h"

#include <utility>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"

namespace lumora {

ViewOnlineShare::ViewOnlineShare(std::function<int32_t()> viewDevice) : viewDevice_(std::move(viewDevice)) {}

ViewOnlineShare::~ViewOnlineShare() { release(); }

bool ViewOnlineShare::shareWithLocked(const Device& device) {
    // After a stop viewDevice_ returns -1, so every later call returns here and counts nothing.
    if (viewDevice_() != device.deviceId) return false;
    if (sharedDeviceId_ != device.deviceId) {
        sharesLogin_ = sharesFailing_ = false;  // let go of by release before
        sharedDeviceId_ = device.deviceId;
    }
    return true;
}

void ViewOnlineShare::loggedIn(Device& device) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!shareWithLocked(device)) return;
    if (!sharesLogin_) device.linkLoggedIn();
    sharesLogin_ = true;
    if (sharesFailing_) device.viewFailingEnded();
    sharesFailing_ = false;
}

void ViewOnlineShare::linkEnded(Device& device, bool failing) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!shareWithLocked(device)) return;
    if (failing && !sharesFailing_) device.viewFailing();
    // A later non-failing end keeps the failing part; only loggedIn or release gives it back.
    sharesFailing_ = sharesFailing_ || failing;
    if (sharesLogin_) device.loggedInLinkEnded();
    sharesLogin_ = false;
}

void ViewOnlineShare::release() {
    std::lock_guard<std::mutex> g(mutex_);
    if (sharedDeviceId_ == -1) return;
    // Device gone from the manager: nothing to give back, but the flags below still reset.
    if (auto device = QvDeviceManager::sharedInstance().deviceWithId(sharedDeviceId_)) {
        if (sharesLogin_) device->loggedInLinkEnded();
        if (sharesFailing_) device->viewFailingEnded();
    }
    sharedDeviceId_ = -1;
    sharesLogin_ = sharesFailing_ = false;
}

}  // namespace lumora

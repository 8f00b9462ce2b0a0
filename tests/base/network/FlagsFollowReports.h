#pragma once

#include <string>

#include "base/network/NETStatusObj.h"
#include "base/network/Reachability.h"
#include "platform/dispatch/NotificationCenter.h"

namespace lumora::test {

// The application delegates' wiring, for its life: every reachability change
// notification rewrites the network-status flags; `updates` counts them.
struct FlagsFollowReports {
    FlagsFollowReports() {
        id = NotificationCenter::defaultCenter().addObserver(
            kNetworkReachabilityChangedNotification, nullptr, [this](const Notification& n) {
                NETStatusObj::sharedInstance().updateWithStatus(
                    static_cast<const Reachability*>(n.object)->currentReachabilityStatus());
                ++updates;
            });
    }
    ~FlagsFollowReports() { NotificationCenter::defaultCenter().removeObserver(id); }
    FlagsFollowReports(const FlagsFollowReports&) = delete;
    FlagsFollowReports& operator=(const FlagsFollowReports&) = delete;

    int updates = 0;
    NotificationCenter::ObserverId id{};
};

}  // namespace lumora::test

#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/ReachabilityProvider.h"

namespace lumora {

enum ReachabilityStatus : int {
    ReachabilityStatusNone = 0,  // not reachable
    ReachabilityStatusWiFi = 1,  // reachable without the cellular interface
    ReachabilityStatusWWAN = 2,  // reachable over the cellular interface
};

// Posted on the default notification centre, with the Reachability as the
// notification's object, whenever a started watcher's flags change.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// Watcher of one target (a host name or an IPv4 address) on the process's
// reachability provider.
//
// startNotifier() watches the target from the calling thread's run loop:
// the flags are re-read off that loop (a host name may need a look-up) and
// the change notification is posted on that loop. One notification is
// posted after the first reading even when nothing changed, so that a
// network that never changes after launch is still reported once.
//
// Destroy (or stop) a started watcher on the thread that started it.
class Reachability {
public:
    // nullptr when the name is empty.
    static std::unique_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    // nullptr when the address is null or not AF_INET.
    static std::unique_ptr<Reachability> reachabilityWithAddress(const sockaddr_in* hostAddress);
    // The default route (0.0.0.0).
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();
    // The link-local network 169.254.0.0, judged by the local Wi-Fi rule.
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();
    // The network as a whole, what the network-status flags follow: the
    // host `hostName` while one is configured (not a placeholder, see
    // isPlaceholderHost) and it can be looked up; otherwise, and whenever
    // the look-up fails, the machine's own interfaces and routes
    // (ReachabilityProvider::flagsForLocalNetwork). A host that is not
    // configured, or whose name service is down, thus never makes a machine
    // with a working network look offline.
    static std::unique_ptr<Reachability> reachabilityForNetwork(const std::string& hostName);
    // A host in the reserved ".invalid" domain (or empty): it never
    // resolves, and marks a service the deployment has not configured.
    static bool isPlaceholderHost(const std::string& hostName);

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // False when there is no run loop to watch from or the provider refused.
    bool startNotifier();
    void stopNotifier();

    // The status now. While the notifier runs and has read the flags once,
    // this answers from the last reading without blocking; otherwise it
    // asks the provider (which may block on a host-name look-up).
    ReachabilityStatus currentReachabilityStatus() const;
    bool connectionRequired() const;

    static ReachabilityStatus networkStatusForFlags(uint32_t flags);
    static ReachabilityStatus localWiFiStatusForFlags(uint32_t flags);

    // One-shot synchronous queries, each on a temporary watcher.
    static bool isHaveNet();  // the network's status (reachabilityForNetwork of the configured host) is not 0
    static bool isWiFi();     // the local Wi-Fi watcher's status is not 0
    static bool is3G();       // the default-route watcher's status is 2
    // A route leads from this machine to `host` (a dotted IPv4 address, or
    // a name, which is looked up): the host is this machine, on a network
    // it is on, or beyond a gateway it has. Synchronous.
    static bool hasRouteTo(const std::string& host);

    bool localWiFiRef() const { return localWiFiRef_; }
    // True for a watcher made by reachabilityForNetwork.
    bool watchesNetwork() const { return target_.network; }
    const std::string& hostName() const { return target_.hostName; }

private:
    struct Notifier;
    // What a watcher watches.
    struct Target {
        std::string hostName;                // when watching a name
        std::optional<sockaddr_in> address;  // when watching an address
        bool network = false;                // reachabilityForNetwork (hostName may be empty)
        std::optional<uint32_t> read(ReachabilityProvider& provider) const;
    };
    Reachability(std::shared_ptr<ReachabilityProvider> provider, Target target, bool localWiFi);
    std::optional<uint32_t> readFlags() const;
    ReachabilityStatus statusForFlags(uint32_t flags) const;

    std::shared_ptr<ReachabilityProvider> provider_;
    Target target_;
    bool localWiFiRef_ = false;
    std::shared_ptr<Notifier> notifier_;
};

}  // namespace lumora

/*
 * Holds the process-wide provider and the parts every provider shares: the cellular-name test, the
 * local-network judgment and the listener registry. shared() creates a NetlinkReachabilityProvider
 * under a function-local mutex unless setShared() installed one first. Adding or removing a
 * listener updates the map under lock_ and then passes the new count to listenersChanged outside
 * the lock; notifyChange copies the listeners out under the lock and calls them after releasing
 * it.
 */
#include "platform/net/ReachabilityProvider.h"

#include <fnmatch.h>

#include <vector>

#include "platform/Config.h"
#include "platform/net/NetlinkReachabilityProvider.h"

namespace lumora {

namespace {

std::mutex& sharedLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ReachabilityProvider>& sharedSlot() {
    static std::shared_ptr<ReachabilityProvider> provider;
    return provider;
}

}  // namespace

std::shared_ptr<ReachabilityProvider> ReachabilityProvider::shared() {
    std::lock_guard<std::mutex> g(sharedLock());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<NetlinkReachabilityProvider>();
    return slot;
}

void ReachabilityProvider::setShared(std::shared_ptr<ReachabilityProvider> provider) {
    std::lock_guard<std::mutex> g(sharedLock());
    sharedSlot() = std::move(provider);
}

bool ReachabilityProvider::isCellularInterface(const std::string& name) {
    const std::string& list = Config::shared().cellularInterfaces;
    size_t start = 0;
    // The `<=` lets the segment after the last comma be tested; an empty list yields one blank
    // pattern, which is skipped, so nothing matches.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string pattern = list.substr(start, end - start);
        size_t b = pattern.find_first_not_of(" \t");
        size_t e = pattern.find_last_not_of(" \t");
        if (b != std::string::npos) {
            // Blanks are trimmed: "wwan*, usb0" gives the patterns "wwan*" and "usb0".
            pattern = pattern.substr(b, e - b + 1);
            if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
        }
        start = end + 1;
    }
    return false;
}


uint32_t ReachabilityProvider::judgeLocalNetwork(const std::vector<LocalRoute>& routes) {
    namespace rf = reachability_flags;
    const LocalRoute* out = nullptr;  // the route out
    bool any = false;
    bool gateway = false;
    for (const LocalRoute& r : routes) {
        if (!r.interfaceUp || r.loopback) continue;
        any = true;
        gateway = gateway || r.viaGateway;
        if (r.isDefault) {
            // A default route replaces a non-default choice or one with a higher metric; a
            // non-default route only fills an empty choice.
            if (!out || !out->isDefault || r.metric < out->metric) out = &r;
        } else if (!out) {
            out = &r;
        }
    }
    if (!any) return 0;
    uint32_t flags = rf::kReachable;
    if (!gateway) flags |= rf::kIsDirect;
    if (out && isCellularInterface(out->interfaceName)) flags |= rf::kIsWWAN;
    return flags;
}

std::optional<uint32_t> ReachabilityProvider::flagsForLocalNetwork() {
    std::optional<std::vector<LocalRoute>> routes = localRoutes();
    if (!routes) return std::nullopt;
    return judgeLocalNetwork(*routes);
}

ReachabilityProvider::ListenerId ReachabilityProvider::addChangeListener(Listener listener) {
    size_t count;
    ListenerId id;
    {
        std::lock_guard<std::mutex> g(lock_);
        id = nextId_++;
        listeners_[id] = std::make_shared<Listener>(std::move(listener));
        count = listeners_.size();
    }
    // Called outside lock_, so a subclass may take its own lock and open sockets there.
    listenersChanged(count);
    return id;
}

void ReachabilityProvider::removeChangeListener(ListenerId id) {
    size_t count;
    {
        std::lock_guard<std::mutex> g(lock_);
        listeners_.erase(id);
        count = listeners_.size();
    }
    listenersChanged(count);
}

void ReachabilityProvider::notifyChange() {
    std::vector<std::shared_ptr<Listener>> copy;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [id, l] : listeners_) copy.push_back(l);
    }
    // Called outside the lock, so a listener may add or remove listeners; each shared_ptr keeps
    // its function alive even if it is removed meanwhile.
    for (auto& l : copy) (*l)();
}

}  // namespace lumora

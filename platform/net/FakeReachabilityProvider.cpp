/*
 * Test reachability provider that answers from maps the test fills. Every query and setter takes
 * lock_, so a test can set flags while the code under test queries from another thread. Each query
 * bumps queries_, and lookups fall back to default_ when a target has no entry.
 */
#include "platform/net/FakeReachabilityProvider.h"

#include <arpa/inet.h>

namespace lumora {

std::optional<uint32_t> FakeReachabilityProvider::flagsForAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    std::lock_guard<std::mutex> g(lock_);
    ++queries_;
    auto it = addresses_.find(text);
    // An entry set to nullopt still wins over the default: the flags of that target cannot be
    // read.
    return it != addresses_.end() ? it->second : default_;
}

std::optional<uint32_t> FakeReachabilityProvider::flagsForHostName(const std::string& name) {
    std::lock_guard<std::mutex> g(lock_);
    ++queries_;
    auto it = hosts_.find(name);
    return it != hosts_.end() ? it->second : default_;
}

std::optional<std::vector<LocalRoute>> FakeReachabilityProvider::localRoutes() {
    std::lock_guard<std::mutex> g(lock_);
    ++queries_;
    // Returns a copy made under the lock.
    return routes_;
}

void FakeReachabilityProvider::setLocalRoutes(std::optional<std::vector<LocalRoute>> routes) {
    std::lock_guard<std::mutex> g(lock_);
    routes_ = std::move(routes);
}

void FakeReachabilityProvider::setFlagsForHost(const std::string& name, std::optional<uint32_t> flags) {
    std::lock_guard<std::mutex> g(lock_);
    hosts_[name] = flags;
}

void FakeReachabilityProvider::setFlagsForAddress(const std::string& dottedAddress, std::optional<uint32_t> flags) {
    std::lock_guard<std::mutex> g(lock_);
    addresses_[dottedAddress] = flags;
}

void FakeReachabilityProvider::setDefaultFlags(std::optional<uint32_t> flags) {
    std::lock_guard<std::mutex> g(lock_);
    default_ = flags;
}

void FakeReachabilityProvider::changeHost(const std::string& name, std::optional<uint32_t> flags) {
    // The lock is released before notifyChange, so listeners that query again do not deadlock on
    // the non-recursive mutex.
    setFlagsForHost(name, flags);
    notifyChange();
}

int FakeReachabilityProvider::queryCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return queries_;
}

}  // namespace lumora

/*
 * Watches one reachability target through a shared provider. Target::read chooses which provider
 * query answers for a watcher, the factories build watchers for names, addresses, the default
 * route, link-local Wi-Fi and the network as a whole, and two rule functions map provider flags to
 * a ReachabilityStatus. startNotifier registers a provider listener whose changes go through
 * Notifier::scheduleRead, which reads on a serial queue and posts the change notification on the
 * starting run loop. stopNotifier marks the shared Notifier inactive so queued work drops out, and
 * readFlags prefers the notifier's cached reading over a fresh, possibly blocking, query.
 */
#include "base/network/Reachability.h"

#include <arpa/inet.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

namespace lumora {

namespace rf = reachability_flags;

// State shared between a started watcher, the provider's change listener,
// the reading queue and the run loop. Only weak references lead back to it
// from the provider.
struct Reachability::Notifier {
    std::mutex lock;
    // Set false by stopNotifier; each queued step checks it under lock and stops there.
    bool active = true;
    Reachability* owner = nullptr;  // not owned; cleared by stopNotifier
    RunLoop* loop = nullptr;        // the run loop that started the notifier
    // lastFlags may be nullopt when the provider gave no answer, so haveReading tells "read, no
    // answer" apart from "not read yet".
    std::optional<uint32_t> lastFlags;
    bool haveReading = false;
    bool posted = false;            // the first notification went out
    std::atomic<bool> readQueued{false};
    DispatchQueuePtr queue;
    ReachabilityProvider::ListenerId listener = 0;

    // Reads the flags off the run loop and reports them on it.
    static void scheduleRead(const std::shared_ptr<Notifier>& self, std::shared_ptr<ReachabilityProvider> provider,
                             Target target) {
        // Coalesces reads so only one waits on the queue at a time; the flag is cleared when the
        // read starts, so a change arriving while the provider is being asked queues another read.
        if (self->readQueued.exchange(true)) return;  // a read that has not started yet covers this change
        std::weak_ptr<Notifier> weak = self;
        // Only weak references are captured, so pending work on a stopped and destroyed notifier
        // turns into no-ops.
        self->queue->async([weak, provider, target] {
            auto n = weak.lock();
            if (!n) return;
            n->readQueued.store(false);
            {
                std::lock_guard<std::mutex> g(n->lock);
                if (!n->active) return;
            }
            std::optional<uint32_t> flags = target.read(*provider);
            n->loop->perform([weak, flags] {
                auto n = weak.lock();
                if (!n) return;
                Reachability* owner = nullptr;
                {
                    std::lock_guard<std::mutex> g(n->lock);
                    if (!n->active) return;
                    // The first reading counts as changed and is always posted; later readings
                    // post only when the flags differ, e.g. flags A then B posts, B then B does
                    // not.
                    bool changed = !n->haveReading || flags != n->lastFlags;
                    n->lastFlags = flags;
                    n->haveReading = true;
                    if (!changed && n->posted) return;
                    n->posted = true;
                    owner = n->owner;
                }
                // Posted outside the lock, so an observer can call currentReachabilityStatus,
                // whose readFlags takes the same lock.
                NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, owner);
            });
        });
    }
};

Reachability::Reachability(std::shared_ptr<ReachabilityProvider> provider, Target target, bool localWiFi)
    : provider_(std::move(provider)), target_(std::move(target)), localWiFiRef_(localWiFi) {}

// Address watchers ask by address and plain name watchers by name; network watchers try a
// non-placeholder host first and fall back to the local network when that gives no flags.
std::optional<uint32_t> Reachability::Target::read(ReachabilityProvider& provider) const {
    if (address) return provider.flagsForAddress(*address);
    if (!network) return provider.flagsForHostName(hostName);
    if (!isPlaceholderHost(hostName)) {
        // A host that cannot be looked up says nothing about the network.
        if (std::optional<uint32_t> flags = provider.flagsForHostName(hostName)) return flags;
    }
    return provider.flagsForLocalNetwork();
}

// Example: "api.INVALID." loses its trailing dot, becomes "api.invalid" and ends in ".invalid", so
// it is a placeholder; "myinvalid" is not, because the dot is needed.
bool Reachability::isPlaceholderHost(const std::string& hostName) {
    std::string host = hostName;
    while (!host.empty() && host.back() == '.') host.pop_back();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string reserved = ".invalid";
    return host.empty() || host == "invalid" ||
           (host.size() > reserved.size() && host.compare(host.size() - reserved.size(), reserved.size(), reserved) == 0);
}

Reachability::~Reachability() { stopNotifier(); }

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    if (hostName.empty() || hostName.find('\0') != std::string::npos) return nullptr;
    auto provider = ReachabilityProvider::shared();
    if (!provider) return nullptr;
    return std::unique_ptr<Reachability>(new Reachability(std::move(provider), Target{hostName, std::nullopt, false}, false));
}

std::unique_ptr<Reachability> Reachability::reachabilityForNetwork(const std::string& hostName) {
    // Unlike the host-name factory, an empty name is accepted: Target::read treats it as a
    // placeholder and reads the local network.
    if (hostName.find('\0') != std::string::npos) return nullptr;
    auto provider = ReachabilityProvider::shared();
    if (!provider) return nullptr;
    return std::unique_ptr<Reachability>(new Reachability(std::move(provider), Target{hostName, std::nullopt, true}, false));
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in* hostAddress) {
    if (!hostAddress || hostAddress->sin_family != AF_INET) return nullptr;
    auto provider = ReachabilityProvider::shared();
    if (!provider) return nullptr;
    return std::unique_ptr<Reachability>(new Reachability(std::move(provider), Target{{}, *hostAddress, false}, false));
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(&zero);
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
    auto r = reachabilityWithAddress(&linkLocal);
    // Makes statusForFlags use localWiFiStatusForFlags instead of networkStatusForFlags for this
    // watcher.
    if (r) r->localWiFiRef_ = true;
    return r;
}

bool Reachability::startNotifier() {
    // A second start keeps the running notifier.
    if (notifier_) return true;
    auto n = std::make_shared<Notifier>();
    n->owner = this;
    n->loop = &RunLoop::current();
    n->queue = DispatchQueue::createSerial("com.lumora.reachability");
    std::weak_ptr<Notifier> weak = n;
    // The listener captures copies of the provider and target, not this, so it never touches the
    // watcher itself.
    auto provider = provider_;
    Target target = target_;
    n->listener = provider_->addChangeListener([weak, provider, target] {
        if (auto n = weak.lock()) Notifier::scheduleRead(n, provider, target);
    });
    notifier_ = n;
    Notifier::scheduleRead(n, provider_, target_);  // the first reading is always reported
    return true;
}

void Reachability::stopNotifier() {
    // Moving the pointer out makes a second stop, or the destructor after a stop, a no-op.
    auto n = std::move(notifier_);
    notifier_.reset();
    if (!n) return;
    {
        std::lock_guard<std::mutex> g(n->lock);
        n->active = false;
        n->owner = nullptr;
    }
    provider_->removeChangeListener(n->listener);
}

std::optional<uint32_t> Reachability::readFlags() const {
    if (notifier_) {
        std::lock_guard<std::mutex> g(notifier_->lock);
        // Once a reading exists it is returned even when it is nullopt, without asking the
        // provider again.
        if (notifier_->haveReading) return notifier_->lastFlags;
    }
    return target_.read(*provider_);
}

ReachabilityStatus Reachability::statusForFlags(uint32_t flags) const {
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

ReachabilityStatus Reachability::currentReachabilityStatus() const {
    auto flags = readFlags();
    // No flags, when the provider could not answer, counts as not reachable.
    if (!flags) return ReachabilityStatusNone;
    return statusForFlags(*flags);
}

bool Reachability::connectionRequired() const {
    auto flags = readFlags();
    return flags && (*flags & rf::kConnectionRequired) != 0;
}

// Example: reachable with IsWWAN gives WWAN whatever else is set; reachable with
// ConnectionRequired and ConnectionOnDemand but no InterventionRequired gives WiFi; reachable with
// ConnectionRequired alone gives None.
ReachabilityStatus Reachability::networkStatusForFlags(uint32_t flags) {
    if (!(flags & rf::kReachable)) return ReachabilityStatusNone;
    if (flags & rf::kIsWWAN) return ReachabilityStatusWWAN;
    if (!(flags & rf::kConnectionRequired)) return ReachabilityStatusWiFi;
    if ((flags & (rf::kConnectionOnTraffic | rf::kConnectionOnDemand)) && !(flags & rf::kInterventionRequired))
        return ReachabilityStatusWiFi;
    return ReachabilityStatusNone;
}

ReachabilityStatus Reachability::localWiFiStatusForFlags(uint32_t flags) {
    return ((flags & rf::kReachable) && (flags & rf::kIsDirect)) ? ReachabilityStatusWiFi : ReachabilityStatusNone;
}

bool Reachability::isHaveNet() {
    // Each call builds a fresh watcher with no notifier, so readFlags asks the provider
    // synchronously and may block on a host look-up.
    auto r = reachabilityForNetwork(Config::shared().reachabilityHost);
    return r && r->currentReachabilityStatus() != ReachabilityStatusNone;
}

bool Reachability::isWiFi() {
    auto r = reachabilityForLocalWiFi();
    return r && r->currentReachabilityStatus() != ReachabilityStatusNone;
}

bool Reachability::hasRouteTo(const std::string& host) {
    if (host.empty() || host.find('\0') != std::string::npos) return false;
    in_addr parsed{};
    std::unique_ptr<Reachability> r;
    // A dotted address is watched by address, without a name look-up; anything else is looked up
    // as a host name.
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = parsed;
        r = reachabilityWithAddress(&address);
    } else {
        r = reachabilityWithHostName(host);
    }
    if (!r) return false;
    std::optional<uint32_t> flags = r->readFlags();
    // Only the reachable bit counts here: a route that needs a connection or goes over cellular
    // still answers true.
    return flags && (*flags & rf::kReachable) != 0;
}

bool Reachability::is3G() {
    auto r = reachabilityForInternetConnection();
    return r && r->currentReachabilityStatus() == ReachabilityStatusWWAN;
}

}  // namespace lumora

/*
 * Checks the Reachability watcher against a FakeReachabilityProvider installed as the shared
 * provider, so no real network is touched. Two table tests call the pure flag-to-status functions
 * directly. The fixture tests subscribe to kNetworkReachabilityChangedNotification and record each
 * sender and the status it reports. They then drive the fake with setFlagsForHost, changeHost,
 * changed and setLocalRoutes, and spin the main run loop until the expected number of
 * notifications has arrived. The fake must be installed before any watcher or class query runs,
 * because those read the shared provider.
 */
#include "base/network/Reachability.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <vector>

#include "platform/Config.h"
#include "platform/net/FakeReachabilityProvider.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

namespace lumora {
namespace {

namespace rf = reachability_flags;
using namespace std::chrono_literals;

// A word without kReachable is None whatever else is set. Reachable plus kIsWWAN is always WWAN,
// even when a connection or intervention is required. Reachable without WWAN but with
// kConnectionRequired is None, unless on-demand or on-traffic connection is set and no
// intervention is needed. For example, kReachable|kConnectionRequired|kConnectionOnTraffic gives
// WiFi, and adding kInterventionRequired turns it back to None.
TEST(ReachabilityStatusTable, NetworkStatusForFlags) {
    struct Case {
        uint32_t flags;
        ReachabilityStatus status;
    } cases[] = {
        {0, ReachabilityStatusNone},
        {rf::kIsWWAN | rf::kIsDirect | rf::kConnectionOnDemand, ReachabilityStatusNone},  // not reachable
        {rf::kReachable, ReachabilityStatusWiFi},
        {rf::kReachable | rf::kIsDirect, ReachabilityStatusWiFi},
        {rf::kReachable | rf::kIsWWAN, ReachabilityStatusWWAN},
        {rf::kReachable | rf::kIsWWAN | rf::kConnectionRequired, ReachabilityStatusWWAN},
        {rf::kReachable | rf::kIsWWAN | rf::kConnectionRequired | rf::kInterventionRequired, ReachabilityStatusWWAN},
        {rf::kReachable | rf::kConnectionRequired, ReachabilityStatusNone},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnDemand, ReachabilityStatusWiFi},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnTraffic, ReachabilityStatusWiFi},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnTraffic | rf::kInterventionRequired,
         ReachabilityStatusNone},
    };
    // Printing the flags in hex identifies which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(Reachability::networkStatusForFlags(c.flags), c.status) << std::hex << c.flags;
}

// Local Wi-Fi needs both kReachable and kIsDirect; either alone is None, and a set kIsWWAN bit
// does not cancel it.
TEST(ReachabilityStatusTable, LocalWiFiStatusForFlags) {
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(rf::kReachable), ReachabilityStatusNone);
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(rf::kIsDirect), ReachabilityStatusNone);
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(rf::kReachable | rf::kIsDirect), ReachabilityStatusWiFi);
    EXPECT_EQ(Reachability::localWiFiStatusForFlags(rf::kReachable | rf::kIsDirect | rf::kIsWWAN),
              ReachabilityStatusWiFi);
}

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        fake = std::make_shared<FakeReachabilityProvider>();
        ReachabilityProvider::setShared(fake);
        // A nullptr object subscribes to posts from every watcher, so the recorded sender shows
        // which watcher actually posted.
        observer = NotificationCenter::defaultCenter().addObserver(
            kNetworkReachabilityChangedNotification, nullptr, [this](const Notification& n) {
                // Notifications must be delivered on the main thread, wherever the provider's
                // change came from.
                EXPECT_TRUE(RunLoop::isMainThread());
                senders.push_back(n.object);
                // The status is read from the sender at delivery time, not passed in the
                // notification; the object arrives as const void* and has to be cast.
                statuses.push_back(static_cast<const Reachability*>(n.object)->currentReachabilityStatus());
            });
    }
    void TearDown() override {
        // The observer's lambda captures this, so it is removed before the fixture's vectors are
        // destroyed.
        NotificationCenter::defaultCenter().removeObserver(observer);
        ReachabilityProvider::setShared(nullptr);
    }
    // Spins the main run loop for up to 20s. It returns false on timeout, so an ASSERT stops the
    // test before it indexes past the end of statuses.
    bool waitFor(size_t n) {
        return RunLoop::main().runUntil([&] { return statuses.size() >= n; }, 20s);
    }

    std::shared_ptr<FakeReachabilityProvider> fake;
    NotificationCenter::ObserverId observer = 0;
    std::vector<const void*> senders;
    std::vector<ReachabilityStatus> statuses;
};

// An empty host name, a null address, or a sockaddr_in whose family is not AF_INET all yield
// nullptr. The local Wi-Fi watcher always constructs.
TEST_F(ReachabilityTest, ConstructorsRefuseBadTargets) {
    EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
    EXPECT_EQ(Reachability::reachabilityWithAddress(nullptr), nullptr);
    sockaddr_in six{};
    six.sin_family = AF_INET6;
    EXPECT_EQ(Reachability::reachabilityWithAddress(&six), nullptr);
    auto wifi = Reachability::reachabilityForLocalWiFi();
    ASSERT_NE(wifi, nullptr);
    EXPECT_TRUE(wifi->localWiFiRef());
    // Unreadable flags mean "not reachable".
    fake->setFlagsForHost("example.test", std::nullopt);
    // Host flags of nullopt, meaning the name cannot be read, give None and also no
    // connection-required report.
    EXPECT_EQ(Reachability::reachabilityWithHostName("example.test")->currentReachabilityStatus(),
              ReachabilityStatusNone);
    EXPECT_FALSE(Reachability::reachabilityWithHostName("example.test")->connectionRequired());
}

TEST_F(ReachabilityTest, ClassQueriesUseTheirTargets) {
    Config::shared().reachabilityHost = "watched.test";
    fake->setFlagsForHost("watched.test", rf::kReachable);
    fake->setFlagsForAddress("0.0.0.0", rf::kReachable | rf::kIsWWAN);
    fake->setFlagsForAddress("169.254.0.0", rf::kReachable);  // reachable, but not direct
    EXPECT_TRUE(Reachability::isHaveNet());
    EXPECT_TRUE(Reachability::is3G());
    EXPECT_FALSE(Reachability::isWiFi());
    fake->setFlagsForAddress("169.254.0.0", rf::kReachable | rf::kIsDirect);
    fake->setFlagsForAddress("0.0.0.0", rf::kReachable);
    EXPECT_TRUE(Reachability::isWiFi());
    EXPECT_FALSE(Reachability::is3G());
}

// startNotifier posts one initial reading even though nothing changed. After that it posts only
// when this target's status differs, and nothing after stopNotifier.
TEST_F(ReachabilityTest, NotifierPostsOnceAtStartThenOnlyOnChange) {
    fake->setFlagsForHost("watched.test", rf::kReachable);
    auto r = Reachability::reachabilityWithHostName("watched.test");
    ASSERT_TRUE(r->startNotifier());
    ASSERT_TRUE(waitFor(1));  // initial notification: the network never changed
    EXPECT_EQ(senders[0], r.get());
    EXPECT_EQ(statuses[0], ReachabilityStatusWiFi);

    fake->changed();  // something changed, but not for this target
    // The 300ms wait gives any stray post time to arrive before the count is checked.
    RunLoop::main().runFor(300ms);
    EXPECT_EQ(statuses.size(), 1u);

    fake->changeHost("watched.test", 0);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(statuses[1], ReachabilityStatusNone);
    fake->changeHost("watched.test", rf::kReachable | rf::kIsWWAN);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(statuses[2], ReachabilityStatusWWAN);

    r->stopNotifier();
    fake->changeHost("watched.test", 0);
    RunLoop::main().runFor(300ms);
    EXPECT_EQ(statuses.size(), 3u);
}

TEST_F(ReachabilityTest, DestroyedWatcherPostsNothing) {
    fake->setFlagsForHost("watched.test", rf::kReachable);
    auto r = Reachability::reachabilityWithHostName("watched.test");
    ASSERT_TRUE(r->startNotifier());
    // Releasing the watcher drops the initial report it had already queued, as well as later
    // changes.
    r.reset();  // before its first reading was reported
    fake->changeHost("watched.test", 0);
    RunLoop::main().runFor(300ms);
    EXPECT_TRUE(statuses.empty());
}


// The machine's own routes, as the local-network judgment sees them.
LocalRoute route(const char* interfaceName, bool isDefault, bool viaGateway, bool up = true, bool loopback = false) {
    // Defaults are an interface that is up and not loopback; isDefault and viaGateway tell a LAN
    // route from a gateway default route.
    LocalRoute r;
    r.interfaceName = interfaceName;
    r.interfaceUp = up;
    r.loopback = loopback;
    r.isDefault = isDefault;
    r.viaGateway = viaGateway;
    return r;
}

// The network the flags follow: the configured host while there is one that
// can be looked up, else the machine's interfaces and routes. A placeholder
// host or a name service that is down never makes a machine with a working
// network look offline.
TEST_F(ReachabilityTest, TheNetworkIsTheConfiguredHostOrElseTheMachinesOwnRoutes) {
    // In the cases below, loopback alone counts as no network, an up non-loopback interface counts
    // as a LAN, and a default route via a gateway counts as the internet.
    const std::vector<LocalRoute> none;
    const std::vector<LocalRoute> loopbackOnly{route("lo", false, false, true, true)};
    const std::vector<LocalRoute> lan{route("lo", false, false, true, true), route("eth0", false, false)};
    const std::vector<LocalRoute> internet{route("eth0", false, false), route("eth0", true, true)};
    // For a placeholder host the host flags are ignored: kReachable with loopback alone still
    // gives None. Placeholder matching ignores case and a trailing dot, and an empty host behaves
    // the same way. A configured host that cannot be looked up falls back to the routes, but once
    // it resolves its own flags decide, even against the routes.
    struct Case {
        const char* name;
        std::string host;
        std::optional<uint32_t> hostFlags;  // nullopt: the name cannot be looked up
        std::optional<std::vector<LocalRoute>> routes;
        ReachabilityStatus status;
    } cases[] = {
        {"placeholder, no interface but loopback", "www.lumora.invalid", rf::kReachable, loopbackOnly,
         ReachabilityStatusNone},
        {"placeholder, nothing at all", "www.lumora.invalid", rf::kReachable, none, ReachabilityStatusNone},
        {"placeholder, a LAN without gateway", "www.lumora.invalid", 0u, lan, ReachabilityStatusWiFi},
        {"placeholder (any case, trailing dot), the internet", "WWW.Example.INVALID.", 0u, internet,
         ReachabilityStatusWiFi},
        {"no host configured, the internet", "", std::nullopt, internet, ReachabilityStatusWiFi},
        {"placeholder, routes unreadable", "x.invalid", rf::kReachable, std::nullopt, ReachabilityStatusNone},
        {"configured host does not resolve, a LAN", "cams.example", std::nullopt, lan, ReachabilityStatusWiFi},
        {"configured host does not resolve, no network", "cams.example", std::nullopt, loopbackOnly,
         ReachabilityStatusNone},
        {"configured host resolves and is reachable", "cams.example", rf::kReachable, none, ReachabilityStatusWiFi},
        {"configured host resolves, no route to it", "cams.example", 0u, internet, ReachabilityStatusNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setFlagsForHost(c.host, c.hostFlags);
        fake->setLocalRoutes(c.routes);
        auto r = Reachability::reachabilityForNetwork(c.host);
        ASSERT_NE(r, nullptr);
        // Every watcher made by reachabilityForNetwork reports watchesNetwork, whichever kind of
        // host it was given.
        EXPECT_TRUE(r->watchesNetwork());
        EXPECT_EQ(r->currentReachabilityStatus(), c.status);
        // The host is set in the configuration only after the instance check, so the class query
        // isHaveNet is shown to agree with the instance for the same host.
        Config::shared().reachabilityHost = c.host;
        EXPECT_EQ(Reachability::isHaveNet(), c.status != ReachabilityStatusNone);
    }
}

// changed() alone makes the network watcher re-read the local routes. A single wlan0 route that is
// down gives None, just like having no interface.
TEST_F(ReachabilityTest, TheNetworkWatcherFollowsTheMachinesRoutes) {
    fake->setLocalRoutes(std::vector<LocalRoute>{route("lo", false, false, true, true)});
    auto r = Reachability::reachabilityForNetwork("www.lumora.invalid");
    ASSERT_TRUE(r->startNotifier());
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(statuses[0], ReachabilityStatusNone);
    // An interface comes up with its network's route.
    fake->setLocalRoutes(std::vector<LocalRoute>{route("lo", false, false, true, true), route("wlan0", false, false)});
    fake->changed();
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(statuses[1], ReachabilityStatusWiFi);
    // It goes down.
    fake->setLocalRoutes(std::vector<LocalRoute>{route("wlan0", false, false, false)});
    fake->changed();
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(statuses[2], ReachabilityStatusNone);
}

TEST_F(ReachabilityTest, ARouteToTheDeviceIsFoundByAddressOrName) {
    fake->setDefaultFlags(0u);
    fake->setFlagsForAddress("127.0.0.21", rf::kReachable | rf::kIsDirect | rf::kIsLocalAddress);
    fake->setFlagsForAddress("192.168.1.20", rf::kReachable | rf::kIsDirect);
    fake->setFlagsForHost("cam.lan", rf::kReachable | rf::kIsDirect);
    fake->setFlagsForHost("gone.lan", std::nullopt);
    // The numeric targets have flags only among the addresses, so the address entries decide for
    // them. Names use host flags: one that cannot be looked up, or an empty string, has no route.
    EXPECT_TRUE(Reachability::hasRouteTo("127.0.0.21"));
    EXPECT_TRUE(Reachability::hasRouteTo("192.168.1.20"));
    EXPECT_TRUE(Reachability::hasRouteTo("cam.lan"));
    EXPECT_FALSE(Reachability::hasRouteTo("203.0.113.9"));
    EXPECT_FALSE(Reachability::hasRouteTo("gone.lan"));
    EXPECT_FALSE(Reachability::hasRouteTo(""));
}

}  // namespace
}  // namespace lumora

/*
 * Tests how the local network is judged from a list of routes. A static function turns routes into
 * reachability flags, and a fake provider shows that unreadable routes give no answer at all
 * rather than zero flags. The route() helper fills each LocalRoute. The first test changes the
 * shared configuration's cellular interface patterns and puts back the default when it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Config.h"
#include "platform/net/FakeReachabilityProvider.h"
#include "platform/net/ReachabilityProvider.h"

namespace lumora {
namespace {

namespace rf = reachability_flags;

// Defaults are metric 0, interface up and not loopback, so most cases name only the interface,
// whether the route is the default and whether it goes through a gateway.
LocalRoute route(const char* name, bool isDefault, bool viaGateway, uint32_t metric = 0, bool up = true,
                 bool loopback = false) {
    LocalRoute r;
    r.interfaceName = name;
    r.interfaceUp = up;
    r.loopback = loopback;
    r.isDefault = isDefault;
    r.viaGateway = viaGateway;
    r.metric = metric;
    return r;
}

// What the machine's own interfaces and routes say of its network.
TEST(LocalNetwork, JudgedFromInterfacesThatAreUpAndNotLoopback) {
    // With these patterns wwan0 and ppp0 count as cellular and eth0 and wlan0 do not, which
    // decides where the cases below expect kIsWWAN.
    Config::shared().cellularInterfaces = "wwan*,ppp*";
    // Per the cases, a LAN route alone gives kIsDirect, and a default route through a gateway
    // takes it away. Between default routes the lower metric wins: wlan0 at 600 beats wwan0 at 700
    // (no kIsWWAN), and ppp0 at 50 beats wlan0 at 600 (kIsWWAN).
    struct Case {
        const char* name;
        std::vector<LocalRoute> routes;
        uint32_t flags;
    } cases[] = {
        {"no routes", {}, 0},
        {"loopback only", {route("lo", false, false, 0, true, true)}, 0},
        {"an interface that is down", {route("eth0", false, false, 0, false), route("eth0", true, true, 0, false)}, 0},
        {"a LAN with no way beyond it", {route("eth0", false, false)}, rf::kReachable | rf::kIsDirect},
        {"a LAN and a default route", {route("eth0", false, false), route("eth0", true, true)}, rf::kReachable},
        {"only a cellular modem", {route("wwan0", false, false), route("wwan0", true, true)},
         rf::kReachable | rf::kIsWWAN},
        {"Wi-Fi preferred over the modem by metric",
         {route("wwan0", true, true, 700), route("wlan0", true, true, 600)}, rf::kReachable},
        {"the modem preferred by metric", {route("wlan0", true, true, 600), route("ppp0", true, true, 50)},
         rf::kReachable | rf::kIsWWAN},
        {"a default route wins over a LAN route on the modem", {route("ppp0", false, false), route("eth0", true, true)},
         rf::kReachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReachabilityProvider::judgeLocalNetwork(c.routes), c.flags);
    }
    // A freshly built Config holds the default patterns; copying them back keeps this test's
    // setting out of later tests.
    Config::shared().cellularInterfaces = Config().cellularInterfaces;
}

TEST(LocalNetwork, UnreadableRoutesSayNothing) {
    FakeReachabilityProvider fake;
    // nullopt means the routes could not be read; flagsForLocalNetwork then answers nullopt,
    // unlike 0, which means they were read and show no network.
    fake.setLocalRoutes(std::nullopt);
    EXPECT_EQ(fake.flagsForLocalNetwork(), std::nullopt);
    fake.setLocalRoutes(std::vector<LocalRoute>{route("eth0", false, false)});
    EXPECT_EQ(fake.flagsForLocalNetwork(), rf::kReachable | rf::kIsDirect);
}

}  // namespace
}  // namespace lumora

// A live view as a new user's first run has it: no configuration file, so
// the reachability host is the placeholder that never resolves. The
// network-status flags then follow the machine's own interfaces and routes,
// a device reached by address on loopback is always tried, and a view that
// cannot be tried for want of a network says so.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "DataControllerTestSupport.h"
#include "base/network/NETStatusObj.h"
#include "base/network/Reachability.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/net/FakeReachabilityProvider.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class NetworkStatusViewTest : public DataControllerFixture {
protected:
    void SetUp() override {
        DataControllerFixture::SetUp();
        RunLoop::main();
        Config::shared().reachabilityHost = Config().reachabilityHost;  // as without a configuration file
        NETStatusObj::sharedInstance().setIsHaveNet(false);
        NETStatusObj::sharedInstance().setIsWIFI(false);
    }
    void TearDown() override {
        if (observer) NotificationCenter::defaultCenter().removeObserver(observer);
        watcher.reset();
        if (device) device->stop();
        DataControllerFixture::TearDown();
        ReachabilityProvider::setShared(nullptr);
    }
    // The launch watcher as the application delegates start it, and its
    // first report.
    void watchTheNetwork() {
        observer = NotificationCenter::defaultCenter().addObserver(
            kNetworkReachabilityChangedNotification, nullptr, [this](const Notification& n) {
                if (n.object != watcher.get()) return;
                NETStatusObj::sharedInstance().updateWithStatus(watcher->currentReachabilityStatus());
                ++reports;
            });
        watcher = Reachability::reachabilityForNetwork(Config::shared().reachabilityHost);
        ASSERT_TRUE(watcher && watcher->startNotifier());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return reports >= 1; }, 20s));
    }

    std::unique_ptr<Reachability> watcher;
    NotificationCenter::ObserverId observer = 0;
    int reports = 0;
};

// The machine's real routes: whatever the flags say of the machine (a test
// machine may have nothing but loopback), the device on loopback is tried
// and its pictures are shown.
TEST_F(NetworkStatusViewTest, WithoutConfigurationADeviceOnLoopbackShowsPictures) {
    ASSERT_TRUE(Reachability::isPlaceholderHost(Config::shared().reachabilityHost));
    watchTheNetwork();
    startDevice();
    auto dev = addressDevice("Gate");
    liveUntilPicture(dev);
    EXPECT_EQ(pane->countPrefix("retrying"), 0) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
}

// The machine has no network at all (its routes, through the provider seam:
// loopback only, and no route to the device's address): the flags say so,
// the view is not tried, and the pane says there is no network, not that
// the device did not answer. Once an interface comes up with a route to the
// device, the view gets its pictures.
TEST_F(NetworkStatusViewTest, NoNetworkIsWhatThePaneSaysAndTheViewComesBackWithIt) {
    namespace rf = reachability_flags;
    auto fake = std::make_shared<FakeReachabilityProvider>();
    fake->setDefaultFlags(0u);
    LocalRoute lo;
    lo.interfaceName = "lo";
    lo.interfaceUp = true;
    lo.loopback = true;
    fake->setLocalRoutes(std::vector<LocalRoute>{lo});
    ReachabilityProvider::setShared(fake);
    watchTheNetwork();
    EXPECT_FALSE(NETStatusObj::sharedInstance().isHaveNet());
    EXPECT_FALSE(NETStatusObj::sharedInstance().isWIFI());

    startDevice();
    auto dev = addressDevice("Gate");
    startLiveFromGlobal(dev, 0);
    const std::string noNetwork = "retrying " + Localization::string("MSG_NONET");
    // Said at the first loss; the quick restarts then find no network either.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->count(noNetwork) >= 1 && session->isKeepTrying(); }, 30s))
        << pane->joined();
    EXPECT_EQ(pane->count(noNetwork), 1) << pane->joined();
    EXPECT_EQ(pane->count("retrying " + Localization::string("MSG_UNREACHABLE")), 0) << pane->joined();
    EXPECT_EQ(device->stats().sessions, 0) << "tried without a network";
    EXPECT_TRUE(session->isKeepTrying());

    // An interface comes up; its network holds the device.
    LocalRoute eth;
    eth.interfaceName = "eth0";
    eth.interfaceUp = true;
    fake->setLocalRoutes(std::vector<LocalRoute>{lo, eth});
    fake->setFlagsForAddress(kDeviceAddr, rf::kReachable | rf::kIsDirect);
    fake->changed();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return NETStatusObj::sharedInstance().isHaveNet(); }, 20s));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->pictures() >= 1; }, 30s)) << pane->joined();
    EXPECT_EQ(pane->count("retrying " + Localization::string("MSG_UNREACHABLE")), 0) << pane->joined();
}

}  // namespace

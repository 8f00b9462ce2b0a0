#include "ui/common/FreshProcessState.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/RootScreenFactory.h"
#include "app/core/Device.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/TxConManager.h"
#include "base/network/NETStatusObj.h"
#include "platform/AlertPresenter.h"
#include "platform/InterfaceIdiom.h"
#include "platform/net/ReachabilityProvider.h"
#include "ui/kit/TouchRouter.h"

namespace lumora::test {

// The screens run on the engine's process-wide objects (the device list,
// the settings, the relay links, the network flags, the installed
// presenters and factories), which a launch of the application fills once
// per process. This program runs every case in one process as well as one
// case a process, so before each case those objects are brought back to
// what a fresh process has: whatever the case before left (devices,
// counts, a layout, a fake network) never reaches the next one.
void startAsAFreshProcess() {
    QvDeviceManager& devices = QvDeviceManager::sharedInstance();
    for (const auto& device : devices.devices()) device->stopPreConnection();
    while (devices.countOfDevices() > 0) devices.removeObjectFromDevicesAtIndex(0);

    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    prefs.restore(QvApplicationPreference().settings());
    prefs.setIpstr(std::nullopt);

    // The relay links a case's status poll opened, and the network flags
    // its watcher set.
    TxConManager::sharedInstance().closeAll();
    NETStatusObj::sharedInstance().reset();

    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified);
    AlertPresenter::install(nullptr);
    RootScreenFactory::install(nullptr);
    Device::setPreConnectionFactory({});
    ReachabilityProvider::setShared(nullptr);
    TouchRouter::shared().cancelAll();
}

namespace {

class FreshProcessState : public ::testing::EmptyTestEventListener {
    // Before the case's fixture is made.
    void OnTestStart(const ::testing::TestInfo&) override { startAsAFreshProcess(); }
};

[[maybe_unused]] const bool freshProcessStateInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

}  // namespace
}  // namespace lumora::test

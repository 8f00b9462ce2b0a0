#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/DevicePreConnector.h"
#include "app/core/QvApplicationPreference.h"
#include "base/network/NETStatusObj.h"
#include "base/network/Reachability.h"
#include "demo/EmulatorWorld.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/net/FakeReachabilityProvider.h"
#include "platform/runloop/RunLoop.h"
#include "support/TempDir.h"
#include "ui/common/FreshProcessState.h"
#include "ui/common/SearchesDone.h"
#include "ui/host/ScreenFactory.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/testing/KitTestDriver.h"

namespace lumora::test {

// What the phone and the tablet application tests share: emulators on
// loopback and a data root of their own, the network reachable, protocol
// time-outs scaled down, nothing reaching beyond loopback; the application
// launched headless by the derived fixture and ended here.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override { RunLoop::main(); }
    void TearDown() override {
        endTheApplication();
        // A search of the status poll still under way reads the device list
        // and probes the devices listed until its (scaled) time-outs end
        // it: it ends here, not among the next case's devices. A process
        // that runs this one case has no next case to keep it from.
        if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) waitForSearches();
        world.stop();
        Config::shared().dataRoot.clear();
    }
    // Drops the derived fixture's screens and delegate before the driver goes.
    virtual void forgetScreens() {}
    // Ends the application (as the user quits it), then its screens and the
    // driver.
    void endTheApplication() {
        if (app) {
            app->terminate();
            driver->settle();
        }
        RunLoop::main().runUntil([] { return !QvApplicationPreference::sharedInstance().isLookingUpNetIP(); },
                                 std::chrono::seconds(20));
        app = nullptr;
        forgetScreens();
        driver.reset();
        // The factory keeps the last root screen it made: a new one, so the
        // screens go now and their device polls stop searching.
        RootScreenFactory::install(nullptr);
        factory = std::make_shared<ScreenFactory>();
    }

    // The emulators and the configuration, before the application starts.
    void startWorld(const std::vector<EmulatorWorld::DemoDevice>& devices) {
        std::string error;
        ASSERT_TRUE(world.start(dir.path(), devices, error, 300)) << error;
        configureForTheWorld();
    }
    // Quits the application as the user does (the settings and the device
    // list are saved on the way out) and brings the process-wide objects
    // back to what a new process has, the emulators and the data root
    // kept: the derived fixture's launch then starts it again.
    void quitForANewStart() {
        ASSERT_NE(app, nullptr);
        endTheApplication();
        waitForSearches();
        startAsAFreshProcess();
        configureForTheWorld();
    }
    void configureForTheWorld() {
        Config& cfg = Config::shared();
        cfg.timeScale = 0.1;
        cfg.externalAddressUrl = "http://127.0.0.1:1/";
        cfg.pushHost = "127.0.0.1:1";
        auto provider = std::make_shared<FakeReachabilityProvider>();
        provider->setFlagsForHost(cfg.reachabilityHost, reachability_flags::kReachable);
        ReachabilityProvider::setShared(provider);
        DevicePreConnector::install();
    }
    // The network watcher's first report, as before any user tap.
    void waitForNetwork() {
        ASSERT_TRUE(driver->waitUntil([] { return NETStatusObj::sharedInstance().isHaveNet(); }, 10));
    }

    bool tap(const std::string& name) {
        const bool ok = driver->tap(name);
        driver->settle();
        return ok;
    }
    UIButton* button(const std::string& name) { return driver->find<UIButton>(name); }

    TempDir dir;
    EmulatorWorld world;
    std::shared_ptr<ScreenFactory> factory = std::make_shared<ScreenFactory>();
    std::unique_ptr<KitTestDriver> driver;
    Application* app = nullptr;
};

}  // namespace lumora::test

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "tools/device-emulator/DeviceEmulator.h"

namespace lumora::test {

// One way a device turns sick while it streams, and how it gets well.
struct DeviceSickness {
    const char* name;
    std::function<void()> fall, recover;
};

// Every way: silent (the links stay open and nothing comes, login replies
// neither), stalled (its streams stop, logins are still answered) or away
// (links closed, connections refused; well again on the same address).
inline std::vector<DeviceSickness> deviceSicknesses(devemu::DeviceEmulator& device) {
    const auto hour = std::chrono::duration_cast<std::chrono::milliseconds>(
        Config::shared().scaled(std::chrono::seconds(3600)));
    return {
        {"silent", [&device] { device.setSilent(true); }, [&device] { device.setSilent(false); }},
        {"stalled", [&device, hour] { device.stall(hour); },
         [&device] { device.stall(std::chrono::milliseconds(0)); }},
        {"away", [&device] { device.goAway(std::chrono::hours(1)); },
         [&device] {
             device.stop();
             std::string error;
             ASSERT_TRUE(device.start(error)) << error;
         }},
    };
}

}  // namespace lumora::test

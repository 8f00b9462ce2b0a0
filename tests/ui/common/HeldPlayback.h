#pragma once

#include <chrono>

#include "tools/device-emulator/DeviceEmulator.h"
#include "tools/device-emulator/EmulatorOptions.h"
#include "ui/common/RecordPane.h"
#include "ui/kit/testing/KitTestDriver.h"

namespace lumora::test {

// A recording the emulator plays held: its frames go out only as the test
// lets them (its sound keeps the link busy meanwhile), so what a test looks
// at while the recording plays is still on screen however busy the machine
// is, and the recording ends once the test lets the rest out.
inline void holdPlayback(devemu::EmulatorOptions& o) {
    o.stepPlayback = true;
    o.audio = true;
}

// Frames enough for the rest of any recording.
inline constexpr long kWholeRecording = 100000;

// Lets the held recording out until `count` pictures were shown: a frame,
// and one more whenever a moment passed without a new picture (the first
// picture of a view takes longest). False when a minute was not enough.
inline bool showHeldPictures(KitTestDriver& driver, devemu::DeviceEmulator& emulator, const RecordPane& pane,
                             long count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pane.picturesShown() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const long before = pane.picturesShown();
        emulator.releaseFrames(1);
        driver.waitUntil([&] { return pane.picturesShown() > before; }, 0.5);
    }
    return true;
}

}  // namespace lumora::test

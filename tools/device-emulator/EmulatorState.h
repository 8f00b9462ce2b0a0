#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/device-emulator/ConfigStore.h"
#include "tools/device-emulator/DeviceEmulator.h"
#include "tools/device-emulator/RecordingCatalog.h"

namespace lumora::devemu {

// What the emulator and its sessions share. Options and clip are fixed once
// the emulator runs; the rest is atomic or under the mutex.
struct EmulatorState {
    EmulatorOptions options;
    H264Clip clip;
    std::unique_ptr<ConfigStore> config;
    std::unique_ptr<RecordingCatalog> recordings;
    std::atomic<bool> stopping{false};
    std::atomic<bool> silent{false};
    std::atomic<int> forcedLoginResult{0};
    std::atomic<bool> scrambled{false};  // scrambleAfterLogin, switched at run time
    std::atomic<bool> undecodable{false};  // undecodableAfterLogin, switched at run time
    std::atomic<bool> noVideo{false};  // noVideoAfterLogin, switched at run time
    std::atomic<bool> slow{false};  // slowPieceBytes set and not switched off
    std::atomic<long> frameCredits{0};
    std::atomic<int64_t> stallUntil{0};  // steady-clock ticks; streams send nothing before
    std::function<void(const EmulatorEvent&)> handler;

    struct Counters {
        std::atomic<long> sessions{0}, logins{0}, videoFrames{0}, keyFrames{0}, audioRecords{0}, bytesSent{0},
            heartbeats{0}, ptzCommands{0}, talkRequests{0}, talkAudioBytes{0};
    } counters;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // The most recent events: a run that keeps taking connections (the
    // demonstration's --run-on) keeps no more than about kKeptEvents of them.
    static constexpr size_t kKeptEvents = 10000;
    std::vector<EmulatorEvent> events;

    void event(int session, std::string text);
    std::vector<uint8_t> frameBytes(size_t i) const;
    bool takeFrameCredit();
};

}  // namespace lumora::devemu

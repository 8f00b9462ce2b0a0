#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/Log.h"

namespace lumora {

// How loud the failures of one device's links are in the log: the first
// failure of a device is a warning, and so is the next one kQuietSpan
// (scaled by Config timeScale) or more after that warning; the failures in
// between are written at info level. A device that refuses every attempt
// (a wrong port) is retried several times a minute, each attempt with a
// line or two: at the default level it costs one warning a minute, which
// says how many failure lines went to info level since the warning before.
// A device is named as the log names it (its name, UID or address).
//
// Threads: any (one lock).
class LinkFailureLog {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kQuietSpan{60};

    explicit LinkFailureLog(std::function<Clock::time_point()> now = Clock::now);

    // The log the device links of the process write to.
    static LinkFailureLog& shared();

    // Writes one failure line of `device` for `component`: "<device>:
    // <what>", a warning or at info level as above.
    void write(const char* component, const std::string& device, const std::string& what);
    // The level the next failure line of `device` is written at, counted
    // as written (with the failures held at info level since the warning).
    Log::Level next(const std::string& device, int* heldSince = nullptr);
    // Forgets every device (a test's start).
    void reset();

private:
    struct Device {
        Clock::time_point warned;  // the last warning
        int held = 0;              // failures at info level since
    };

    const std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Device> devices_;
};

}  // namespace lumora

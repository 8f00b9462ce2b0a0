#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Log.h"

namespace lumora {

// How loud the failures of one device's links are in the log: the first
// failure is a warning, and so is the next one kQuietSpan (scaled by Config
// timeScale) or more after that warning; the failures in between are written
// at info level. A device that refuses every attempt (a wrong port) is
// retried several times a minute, each attempt with a line or two: at the
// default level it costs one warning a minute, which says how many failure
// lines went to info level since the warning before. The lines name the
// device as the log names it (its name, UID or address), and the log's
// repeat rule counts each device's lines apart (Log::writeAbout).
//
// Each device holds its own (Device::linkFailures), which all the views of
// the device write to; a link that has no device holds one of its own. So
// nothing of it outlives its device: no process-wide record to forget.
//
// Threads: any (one lock).
class LinkFailureLog {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kQuietSpan{60};

    explicit LinkFailureLog(std::function<Clock::time_point()> now = Clock::now);
    LinkFailureLog(const LinkFailureLog&) = delete;
    LinkFailureLog& operator=(const LinkFailureLog&) = delete;

    // Writes one failure line of the device, named `device`, for `component`:
    // "<device>: <what>", a warning or at info level as above.
    void write(const char* component, const std::string& device, const std::string& what);
    // The level the next failure line is written at, counted as written
    // (with the failures held at info level since the warning).
    Log::Level next(int* heldSince = nullptr);

private:
    const std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::optional<Clock::time_point> warned_;  // the last warning
    int held_ = 0;                             // failures at info level since
};

}  // namespace lumora

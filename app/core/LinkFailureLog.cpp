/*
 * Picks each failure line's level and writes it: next reads the clock before taking the lock, then
 * either opens a new quiet span with a warning or counts one more line held at info level, and
 * write passes the held count on into the warning's text.
 */
#include "app/core/LinkFailureLog.h"

#include <utility>

#include "platform/Config.h"

namespace lumora {

LinkFailureLog::LinkFailureLog(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

Log::Level LinkFailureLog::next(int* heldSince) {
    const Clock::time_point now = now_();
    const auto span = Config::shared().scaled(kQuietSpan);
    std::lock_guard<std::mutex> g(mutex_);
    if (!warned_ || now - *warned_ >= span) {
        // The very first warning reports 0 held, so write adds no count to it.
        if (heldSince) *heldSince = warned_ ? held_ : 0;
        warned_ = now;
        held_ = 0;
        return Log::Level::Warn;
    }
    ++held_;
    if (heldSince) *heldSince = held_;
    return Log::Level::Info;
}

void LinkFailureLog::write(const char* component, const std::string& device, const std::string& what) {
    int held = 0;
    const Log::Level level = next(&held);
    if (level == Log::Level::Warn && held > 0)
        Log::writeAbout(level, component, device,
                        "%s: %s (%d more failure lines at info level since the last warning)", device.c_str(),
                        what.c_str(), held);
    else
        Log::writeAbout(level, component, device, "%s: %s", device.c_str(), what.c_str());
}

}  // namespace lumora

#include "base/link/LinkFailureLog.h"

#include <utility>

#include "platform/Config.h"

namespace lumora {

namespace {

// Devices whose last warning is this much older than the quiet span are
// forgotten: a process that meets many devices keeps only the recent ones.
constexpr int kForgetAfterSpans = 10;

}  // namespace

LinkFailureLog::LinkFailureLog(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

LinkFailureLog& LinkFailureLog::shared() {
    // Never destroyed: links still winding down while the process exits
    // may write a failure to the end.
    static LinkFailureLog* log = new LinkFailureLog;
    return *log;
}

Log::Level LinkFailureLog::next(const std::string& device, int* heldSince) {
    const Clock::time_point now = now_();
    const auto span = Config::shared().scaled(kQuietSpan);
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = devices_.begin(); it != devices_.end();) {
        if (it->first != device && now - it->second.warned >= span * kForgetAfterSpans)
            it = devices_.erase(it);
        else
            ++it;
    }
    auto [it, fresh] = devices_.try_emplace(device, Device{now, 0});
    Device& d = it->second;
    if (fresh || now - d.warned >= span) {
        if (heldSince) *heldSince = fresh ? 0 : d.held;
        d = Device{now, 0};
        return Log::Level::Warn;
    }
    ++d.held;
    if (heldSince) *heldSince = d.held;
    return Log::Level::Info;
}

void LinkFailureLog::write(const char* component, const std::string& device, const std::string& what) {
    int held = 0;
    const Log::Level level = next(device, &held);
    if (level == Log::Level::Warn && held > 0)
        Log::write(level, component, "%s: %s (%d more failure lines at info level since the last warning)",
                   device.c_str(), what.c_str(), held);
    else
        Log::write(level, component, "%s: %s", device.c_str(), what.c_str());
}

void LinkFailureLog::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    devices_.clear();
}

}  // namespace lumora

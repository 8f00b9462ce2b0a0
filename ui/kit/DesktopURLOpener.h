#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lumora {

// Hands addresses to the desktop's browser: the configured browser command
// (Config::browserCommand, xdg-open unless set) runs with the address as its
// one argument, without a shell. The window host installs it as the
// application's URL opener (UIApplication::setURLOpener).
//
// No browser started when the command cannot be run (not found, not
// executable) or when it ends with a failure status (or by a signal) within
// kVerdictTime: xdg-open answers that way when no browser is set up. A
// command still running after that is taken to be the browser itself (some
// desktops run it in the foreground) and is left alone, whatever it ends
// with later. Main thread; the answer comes through the Qt event loop.
class DesktopURLOpener {
public:
    static constexpr std::chrono::seconds kVerdictTime{10};

    // `failed` (may be empty) hears why no browser started, once at most:
    // "COMMAND: REASON", with the start of the last line the command wrote
    // on its standard error when there is one (the log has all of it).
    static void open(const std::string& url, std::function<void(const std::string& why)> failed);
};

}  // namespace lumora

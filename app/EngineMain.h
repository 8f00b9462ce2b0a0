#pragma once

#include "app/LiveMain.h"

namespace lumora {

class CommandLine;

// The program's modes without a window, from a parsed command line: the live
// video demonstration on the built-in device emulator (--live, LiveMain), or
// the application with headless screens (--app [--pad]). The window host hands
// these modes here.
class EngineMain {
public:
    using LiveDemoMode = LiveMain::LiveDemoMode;

    // Answers the exit status. Without a live demonstration, the mode that
    // needs one fails.
    static int run(const CommandLine& line, const LiveDemoMode& liveDemo);
};

}  // namespace lumora

#pragma once

#include <functional>

namespace lumora {

class CommandLine;

// The program's live mode (--live) from a parsed command line: the engine's
// first steps (EngineStart), the stored device list named on standard
// output, then the live video demonstration on the built-in device
// emulator. lumora-live runs this alone, so it links neither the screens
// nor the application with headless screens; lumora-main reaches it
// through EngineMain.
class LiveMain {
public:
    // The live demonstration: runs on the main run loop until it ends or
    // `interrupted` holds, and answers the exit status. The program's main
    // hands it in; it lives with the emulators, which the engine does not
    // link.
    using LiveDemoMode = std::function<int(const CommandLine& line, const std::function<bool()>& interrupted)>;

    // Answers the exit status. Without a live demonstration it fails.
    static int run(const CommandLine& line, const LiveDemoMode& liveDemo);
};

}  // namespace lumora

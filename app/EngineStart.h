#pragma once

namespace lumora {

// The first steps of the program's modes without a window (the live video
// demonstration and the application with headless screens): this thread
// takes the main run loop (and so the main queue), the configuration is
// loaded, the data folder made ready and named on standard output, and
// Ctrl-C, SIGTERM and a closed terminal all end the mode the same way.
class EngineStart {
public:
    // Answers 0 when the mode may run, else its exit status after saying
    // why on standard error: 2 for a configuration it refuses, 1 for a data
    // folder it cannot use.
    static int prepare();
    // True once one of those signals arrived.
    static bool interrupted();
};

}  // namespace lumora

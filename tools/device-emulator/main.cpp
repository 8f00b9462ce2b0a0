// lumora-devemu: the device emulator as a program, for people and demos.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/text/PrintableText.h"
#include "tools/device-emulator/DeviceEmulator.h"

namespace {
// Set only by onSignal and polled by the wait loop in main; being atomic, the handler's write is
// seen by the loop thread.
std::atomic<bool> gStop{false};
void onSignal(int) { gStop = true; }
}  // namespace

int main(int argc, char** argv) {
    using namespace lumora::devemu;
    // With SIGPIPE ignored, a write to a peer that has gone away fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    EmulatorOptions options;
    ProgramOptions program;
    std::string error;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!lumora::Log::configureFromEnvironment()) {
        std::fprintf(stderr, "lumora-devemu: LUMORA_LOG must be trace, debug, info, warn, error or off\n");
        return 2;
    }
    // Bad usage, like an unreadable LUMORA_LOG above, exits with 2; a failed start exits with 1.
    if (!parseArguments(args, options, program, error)) {
        std::fprintf(stderr, "lumora-devemu: %s (see --help)\n", lumora::PrintableText::escaped(error).c_str());
        return 2;
    }
    if (program.help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (program.version) {
        std::printf("lumora-devemu %s\n", LUMORA_VERSION);
        return 0;
    }
    if (program.verbose) lumora::Log::setLevel(lumora::Log::Level::Info);
    // Quiet is applied after verbose, so when both are given the level ends at Error.
    if (options.quiet) lumora::Log::setLevel(lumora::Log::Level::Error);
    const long runSeconds = program.runSeconds;
    // The default clip is found in the resource folder (LUMORA_RESOURCES).
    if (const char* res = std::getenv("LUMORA_RESOURCES"); res && *res) lumora::Config::shared().resourceDir = res;
    DeviceEmulator emulator(options);
    if (!options.quiet) {
        // Events are printed only when not quiet; the closing statistics line is printed either
        // way.
        emulator.setEventHandler([](const EmulatorEvent& e) {
            std::printf("devemu: [%d] %s\n", e.session, e.text.c_str());
            std::fflush(stdout);
        });
    }
    if (!emulator.start(error)) {
        std::fprintf(stderr, "lumora-devemu: %s\n", lumora::PrintableText::escaped(error).c_str());
        return 1;
    }
    // A negative runSeconds means run until a signal: the deadline is then built from zero seconds
    // but never checked, since the loop condition short-circuits. With runSeconds 5 the loop ends
    // after about 5 s, checking the stop flag every 100 ms.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(runSeconds < 0 ? 0 : runSeconds);
    while (!gStop && (runSeconds < 0 || std::chrono::steady_clock::now() < until)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    emulator.stop();
    // Statistics are read after stop has returned.
    EmulatorStats s = emulator.stats();
    std::printf("devemu: %ld sessions, %ld logins, %ld video frames (%ld key), %ld audio records, %ld bytes\n",
                s.sessions, s.logins, s.videoFrames, s.keyFrames, s.audioRecords, s.bytesSent);
    return 0;
}

/*
 * Common start of the windowless modes. prepare claims the main run loop, loads the configuration
 * and readies the data folder, returning a nonzero exit status at the first failure, and only then
 * installs the signal handlers.
 */
#include "app/EngineStart.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/Config.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/DataFolder.h"
#include "platform/text/PrintableText.h"

namespace lumora {

namespace {

std::atomic<bool> gInterrupted{false};
// The handler only sets an atomic flag, which interrupted() reads when a mode checks whether to
// stop.
void onSignal(int) { gInterrupted = true; }

}  // namespace

int EngineStart::prepare() {
    RunLoop::main();
    Config& cfg = Config::shared();
    if (!cfg.loadFromEnvironment()) return 2;
    std::string error;
    if (!DataFolder::prepare(cfg.dataRoot, error)) {
        std::fprintf(stderr, "lumora: %s\n", PrintableText::escaped(error).c_str());
        return 1;
    }
    std::printf("lumora: data root %s\n", PrintableText::escaped(cfg.dataRoot).c_str());
    // The run loop stops and the mode ends (the application saving its state).
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    return 0;
}

bool EngineStart::interrupted() { return gInterrupted.load(); }

}  // namespace lumora

// lumora-live: the program's live mode alone. The lumora command starts it
// (in place of lumora-main) for a command line that asks for the live video
// demonstration, which needs the engine only: this program links neither
// the screens' toolkit nor the application with headless screens, so it
// starts without loading their libraries. It reads the command line as
// lumora-main does (ProgramStart) and runs what lumora-main's --live runs.

#include <cstdio>

#include "app/CommandLine.h"
#include "app/LiveMain.h"
#include "app/ProgramStart.h"
#include "demo/LiveDemo.h"

using namespace lumora;

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's address sanitizer misjudges where dynamic thread-local blocks
// start on glibc 2.36, and its leak checker then crashes at exit now and
// then; the blocks are still found without that tracking.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv) {
    CommandLine line;
    if (const auto status = ProgramStart::read(argc, argv, line)) return *status;
    if (!line.live) {
        std::fprintf(stderr, "lumora: this program runs the live video demonstration only (--live); "
                             "start lumora for the other modes\n");
        return 2;
    }
    return LiveMain::run(line, LiveDemo::runMode);
}

#include <cstdio>
#include <string>

#include "app/CommandLine.h"
#include "app/EngineMain.h"
#include "app/ProgramStart.h"
#include "demo/EmulatorWorld.h"
#include "demo/LiveDemo.h"
#include "platform/graphics/RenderThread.h"
#include "ui/host/WindowHost.h"
#include "ui/kit/WebEnginePlugin.h"

using namespace lumora;

// The font and desktop-bus libraries and the browser engine keep caches for
// the life of the process that the leak checker cannot see through.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's address sanitizer misjudges where dynamic thread-local blocks
// start on glibc 2.36, and its leak checker then crashes at exit now and
// then; the blocks are still found without that tracking. The browser
// engine's library (not built with the sanitizer; loaded for web pages and,
// in a window, made ahead) frees some of its own objects with a sized
// delete of another size: that check would stop the program inside the
// engine's code whenever a page goes. The test programs keep the check.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0:new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv) {
    // Before any thread starts: it sets the environment.
    RenderThread::prepareDriver();
    CommandLine line;
    if (const auto status = ProgramStart::read(argc, argv, line)) return *status;
    // The demonstrations run on the emulators, which only the program links:
    // the engine and the window host are handed them here.
    if (!line.window()) return EngineMain::run(line, LiveDemo::runMode);

    WindowHost::Options options;
    options.pad = line.pad;
    options.tallPhone = line.tall;
    options.scale = line.scale;
    options.screenshot = line.screenshot;
    options.after = line.after;
    for (const auto& p : line.taps) options.taps.push_back({CGPoint{p.x, p.y}, p.name});
    options.demo = line.demo;
    options.dataRoot = line.dataRoot;
    EmulatorWorld world;
    options.demoPeers.start = [&world](const std::string& dataRoot, std::string& error) {
        if (!world.start(dataRoot, EmulatorWorld::defaultDevices(), error)) return false;
        std::printf("lumora: emulators on loopback: %s\n", world.summary().c_str());
        return true;
    };
    options.demoPeers.stop = [&world] { world.stop(); };
    options.demoPeers.userFiles = [](const std::string& dataRoot) { return EmulatorWorld::userFiles(dataRoot); };
    // The browser engine is a module of its own; its set-up before the Qt
    // application is made happens here. It is made once the first screen
    // shows, so that the first web page does not wait for it.
    WebEnginePlugin::install();
    options.ahead = [] { WebEnginePlugin::makeAhead(); };
    return WindowHost::run(options);
}

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumora {

class WebPageEngine;

// The browser engine behind UIWebView lives in a module of its own
// (ui/kit/web, built as lumora-webengine.so): the engine's libraries are
// large, and only the web pages need them. The program starts without them;
// the module is loaded when a web view first loads a page, on a thread of
// its own (seconds on a busy machine), while the view shows its spinner; the
// page engine itself is made on the main thread once it is loaded. The
// window host has it made ahead instead, once the first screen shows
// (makeAhead): the first page then finds its engine waiting.
//
// The module is found the way the resources are: in "lib/lumora" in the
// program's folder or up to three folders above it (an installation's
// prefix, a build tree). A module that is missing or cannot be loaded is
// logged with the places searched, and the web view shows its message for a
// program that cannot show pages (with the button that opens the address in
// the desktop's browser).
class WebEnginePlugin {
public:
    // The module's file name and the one function it exports:
    //   extern "C" WebPageEngine* lumora_web_engine_create(const WebEnginePlugin::Host*)
    // which answers a new page engine (owned by the caller) or null.
    static constexpr const char* kModuleName = "lumora-webengine.so";
    static constexpr const char* kEntryName = "lumora_web_engine_create";
    // And, optional, one that starts the engine's browser side before the
    // first page engine is made (on the main thread, in a run-loop turn of
    // its own):
    //   extern "C" void lumora_web_engine_prepare(const WebEnginePlugin::Host*)
    static constexpr const char* kPrepareName = "lumora_web_engine_prepare";
    // What the program lends the module: its log.
    struct Host {
        void (*debug)(const char* tag, const char* message);
    };
    using Entry = WebPageEngine* (*)(const Host* host);
    using Prepare = void (*)(const Host* host);

    // Makes UIWebView draw pages with the engine module. Call before the Qt
    // application is made (the engine shares the application's graphics
    // contexts), after the log level is set. Run as root, the engine's
    // sandbox is switched off (it refuses to start otherwise). Pages are
    // drawn in software: a view drawn by the graphics card would make the
    // window change its kind of surface when the first page shows, and the
    // window is black while it is made anew. The engine's own messages go to
    // the log (Qt's) or follow its level (the engine's processes'). Without
    // the sandbox, the engine starts its page processes from a thread of its
    // own rather than through a helper process whose start the main thread
    // would wait for.
    static void install();

    // Loads the module on a thread of its own, unless it is loaded or being
    // loaded; `ready` (optional) then runs on the main run loop once the
    // module is loaded and the engine's browser side started (in a turn of
    // its own before), or once the module could not be loaded.
    static void load(std::function<void()> ready = {});

    // Gets the first page engine ready before any page is asked for, so
    // that the first web page does not hold the main thread while the
    // engine is made (a tenth of a second or more): the module loads on its
    // thread, then on the main run loop, each in a turn of its own, the
    // engine's browser side starts, one page engine is made and kept for
    // the first web view that asks for one, and a blank page loads in it
    // (an engine's first load is its longest). A page asked for meanwhile
    // waits for the same load. Nothing happens when the module is loaded or
    // being loaded already, or when it cannot be loaded (the first page then
    // says so, as without this). `made` (optional) runs on the main run
    // loop once the engine is made, or once it cannot be.
    static void makeAhead(std::function<void()> made = {});
    // Whether a page engine made ahead waits for the first web view.
    static bool hasEngineMadeAhead();

    // Where the module is looked for, in order.
    static std::vector<std::string> candidates();
    // Looks for the module in these folders only from now on (none: the
    // places above again), and forgets what an earlier search found or
    // missed: the next page searches again (tests).
    static void setFolders(std::vector<std::string> folders);
    // Whether the module is loaded (the first page loads it).
    static bool isLoaded();
    // The reason the module could not be had (empty when it loaded or was
    // not tried yet).
    static std::string failure();

private:
    static WebPageEngine* create();
    static void loadModule();
    // Starts the engine's browser side once (main thread).
    static void prepare();
    // Makes the page engine kept for the first web view (main thread).
    static void makeSpare();
    // Loads a blank page in it, and ends that (main thread).
    static void warmSpare();
    static void endWarming();
};

}  // namespace lumora

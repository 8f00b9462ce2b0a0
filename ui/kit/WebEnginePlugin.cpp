#include "ui/kit/WebEnginePlugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIWebView.h"

namespace lumora {

namespace {

struct Module {
    std::mutex lock;
    std::vector<std::string> folders;  // instead of the places beside the program
    bool tried = false;     // a load started
    bool done = false;      // ... and ended
    WebEnginePlugin::Entry entry = nullptr;
    WebEnginePlugin::Prepare prepare = nullptr;
    bool prepared = false;  // the browser side started (main thread only)
    bool aheadAsked = false;  // makeAhead was called (main thread only)
    // The page engine made ahead for the first web view, and what runs once
    // its first (blank) page loaded (main thread only).
    std::unique_ptr<WebPageEngine> spare;
    bool warming = false;
    std::function<void()> warmed;
    std::string failure;
    std::vector<std::function<void()>> waiting;  // for the main run loop once done
    std::condition_variable ended;
};

Module& module() {
    // Never destroyed: the module stays loaded for the life of the process.
    static Module& m = *new Module;
    return m;
}

void debugLine(const char* tag, const char* message) { Log::debug(tag, "%s", message); }

const WebEnginePlugin::Host kHost{&debugLine};

}  // namespace

std::vector<std::string> WebEnginePlugin::candidates() {
    std::vector<std::string> out;
    {
        std::lock_guard<std::mutex> g(module().lock);
        for (const std::string& folder : module().folders) out.push_back(folder + "/" + kModuleName);
    }
    if (!out.empty()) return out;
    return Config::moduleCandidates(kModuleName);
}

void WebEnginePlugin::setFolders(std::vector<std::string> folders) {
    Module& m = module();
    m.spare.reset();
    m.aheadAsked = false;
    m.warming = false;
    m.warmed = nullptr;
    std::lock_guard<std::mutex> g(m.lock);
    m.folders = std::move(folders);
    m.tried = false;
    m.done = false;
    m.entry = nullptr;
    m.prepare = nullptr;
    m.prepared = false;
    m.failure.clear();
}

namespace {

// Qt's messages (the engine's start-up says that its sandbox is off) as
// lines of the log, at their level.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string text = message.toStdString();
    const char* tag = context.category && std::strcmp(context.category, "default") != 0 ? context.category : "qt";
    switch (type) {
    case QtDebugMsg: Log::debug(tag, "%s", text.c_str()); break;
    case QtInfoMsg: Log::info(tag, "%s", text.c_str()); break;
    case QtWarningMsg: Log::warn(tag, "%s", text.c_str()); break;
    case QtCriticalMsg:
    case QtFatalMsg: Log::error(tag, "%s", text.c_str()); break;
    }
}

// The engine's processes write their own lines to standard error, at the
// least level their command line names: as many as the log's level lets
// through (errors and worse by default, only a crash's with --quiet).
void followLogLevel() {
    std::string flags;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = given;
    if (flags.find("--log-level") != std::string::npos) return;
    const Log::Level level = Log::level();
    const char* least = level >= Log::Level::Error  ? "3"   // fatal
                        : level == Log::Level::Warn ? "2"   // error
                        : level == Log::Level::Info ? "1"   // warning
                                                    : "0";  // info
    flags += std::string(flags.empty() ? "" : " ") + "--log-level=" + least;
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

// With the sandbox on, the engine's page processes come from a helper
// process (the zygote) that holds the sandbox; the engine starts it while it
// starts its browser side and waits for it on the main thread (a process
// start: about half a second). Without the sandbox the helper holds nothing:
// the engine then starts each page process from its launcher thread.
void startPagesWithoutHelperWhenUnsandboxed() {
    std::string flags;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) flags = given;
    const bool unsandboxed = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
                             flags.find("--no-sandbox") != std::string::npos;
    if (!unsandboxed || flags.find("zygote") != std::string::npos) return;
    flags += std::string(flags.empty() ? "" : " ") + "--no-zygote";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

void WebEnginePlugin::install() {
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // Drawn in software, with a display too: a page drawn by the graphics
    // card is a texture in the window, and the window's first texture makes
    // Qt make the window anew (black for a moment, seconds on a slow machine).
    setenv("QT_QUICK_BACKEND", "software", 0);
    // The engine draws through contexts shared with the application's: that
    // must be asked for before the application is made, although the engine
    // itself comes later.
    if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine reports its graphics set-up at start; keep that off the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Qt's messages go to the log: the toolkit routes them (named from the
    // global namespace: the screens' one hides it, ui/kit/HiddenQtFunctions.h).
    ::qInstallMessageHandler(qtMessage);
    followLogLevel();
    startPagesWithoutHelperWhenUnsandboxed();
    UIWebView::setEngineFactory([] { return std::unique_ptr<WebPageEngine>(create()); },
                                [](std::function<void()> ready) { load(std::move(ready)); });
}

void WebEnginePlugin::load(std::function<void()> ready) {
    Module& m = module();
    std::unique_lock<std::mutex> g(m.lock);
    if (m.done) {
        g.unlock();
        if (ready)
            RunLoop::main().perform([ready = std::move(ready)]() mutable {
                prepare();
                RunLoop::main().perform(std::move(ready));
            });
        return;
    }
    if (ready) m.waiting.push_back(std::move(ready));
    if (m.tried) return;
    m.tried = true;
    g.unlock();
    // Never joined: a process that ends meanwhile ends it too.
    std::thread([] { loadModule(); }).detach();
}

void WebEnginePlugin::loadModule() {
    Module& m = module();
    Entry found = nullptr;
    Prepare prepareEntry = nullptr;
    std::string failure, searched;
    for (const std::string& path : candidates()) {
        searched += (searched.empty() ? "" : ", ") + path;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        // Never closed: its code runs until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            failure = path + " cannot be loaded: " + (why ? why : "unknown reason");
            break;
        }
        found = reinterpret_cast<Entry>(dlsym(handle, kEntryName));
        if (!found) failure = path + " has no " + kEntryName;
        prepareEntry = reinterpret_cast<Prepare>(dlsym(handle, kPrepareName));
        break;
    }
    if (!found && failure.empty())
        failure = std::string("cannot find ") + kModuleName + " in " +
                  (searched.empty() ? std::string("any folder") : searched);
    if (found) {
        Log::info("web", "browser engine loaded");
    } else {
        Log::warn("web", "no browser engine: %s", failure.c_str());
    }
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> g(m.lock);
        m.entry = found;
        m.prepare = found ? prepareEntry : nullptr;
        m.failure = failure;
        m.done = true;
        waiting.swap(m.waiting);
    }
    m.ended.notify_all();
    if (waiting.empty()) return;
    // The browser side starts in a turn of the run loop of its own, the
    // pages' work in later ones: the spinner turns between them.
    RunLoop::main().perform([waiting = std::move(waiting)]() mutable {
        prepare();
        for (auto& ready : waiting) RunLoop::main().perform(std::move(ready));
    });
}

void WebEnginePlugin::prepare() {
    Module& m = module();
    Prepare step = nullptr;
    {
        std::lock_guard<std::mutex> g(m.lock);
        if (m.prepared || !m.entry) return;
        m.prepared = true;
        step = m.prepare;
    }
    if (!step) return;
    const auto t0 = std::chrono::steady_clock::now();
    step(&kHost);
    Log::debug("web", "browser engine started in %.0f ms",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

void WebEnginePlugin::makeAhead(std::function<void()> made) {
    Module& m = module();
    bool busy = m.aheadAsked;
    {
        std::lock_guard<std::mutex> g(m.lock);
        // A page asked for the engine already: it makes its own.
        busy = busy || m.tried;
    }
    if (busy) {
        if (made) RunLoop::main().perform(std::move(made));
        return;
    }
    m.aheadAsked = true;
    // The module's load ends with the browser side started in a turn of its
    // own; the page engine follows in the next, its first page in another.
    load([made = std::move(made)]() mutable {
        makeSpare();
        Module& m = module();
        if (!m.spare) {
            if (made) made();
            return;
        }
        m.warming = true;
        m.warmed = std::move(made);
        RunLoop::main().perform(warmSpare);
    });
}

void WebEnginePlugin::warmSpare() {
    Module& m = module();
    if (!m.spare || !m.warming) return;
    // The engine's first load holds the main thread the longest (its page
    // process starts then): a blank page takes that first load.
    WebPageEngine::Listener listener;
    listener.finished = [](const std::string&, const WebPageEngine::Outcome&) {
        RunLoop::main().perform([] { endWarming(); });
    };
    m.spare->setListener(std::move(listener));
    const auto t0 = std::chrono::steady_clock::now();
    m.spare->load("about:blank");
    Log::debug("web", "first load asked for ahead in %.0f ms",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

void WebEnginePlugin::endWarming() {
    Module& m = module();
    if (!m.warming) return;
    m.warming = false;
    if (m.spare) m.spare->setListener({});
    if (auto warmed = std::move(m.warmed)) {
        m.warmed = nullptr;
        warmed();
    }
}

void WebEnginePlugin::makeSpare() {
    Module& m = module();
    if (m.spare) return;
    Entry entry = nullptr;
    {
        std::lock_guard<std::mutex> g(m.lock);
        entry = m.entry;
    }
    if (!entry) return;
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    m.spare.reset(entry(&kHost));
    if (!m.spare) return;
    // The engine wants its pages gone before the application ends: one
    // never asked for goes when the event loop ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { module().spare.reset(); },
                         Qt::SingleShotConnection);
    Log::debug("web", "page engine made ahead in %.0f ms",
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

bool WebEnginePlugin::hasEngineMadeAhead() { return static_cast<bool>(module().spare); }

WebPageEngine* WebEnginePlugin::create() {
    Module& m = module();
    // Made ahead: the first web view takes it, its blank page given up
    // should it still be loading.
    if (m.spare) {
        if (m.warming) {
            m.spare->setListener({});
            m.spare->stop();
            RunLoop::main().perform([] { endWarming(); });
        }
        return m.spare.release();
    }
    std::unique_lock<std::mutex> g(m.lock);
    if (!m.tried) {
        // Asked without waiting for the load: it happens here.
        m.tried = true;
        g.unlock();
        loadModule();
        g.lock();
    }
    // A load under way on its thread (a page engine asked for without
    // waiting for the module): it ends first.
    m.ended.wait(g, [&m] { return m.done; });
    const Entry entry = m.entry;
    g.unlock();
    if (!entry) return nullptr;
    prepare();
    return entry(&kHost);
}

bool WebEnginePlugin::isLoaded() {
    std::lock_guard<std::mutex> g(module().lock);
    return module().entry != nullptr;
}

std::string WebEnginePlugin::failure() {
    std::lock_guard<std::mutex> g(module().lock);
    return module().failure;
}

}  // namespace lumora

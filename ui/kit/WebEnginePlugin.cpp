#include "ui/kit/WebEnginePlugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Log.h"
#include "ui/kit/UIWebView.h"

namespace lumora {

namespace {

struct Module {
    std::mutex lock;
    std::vector<std::string> folders;  // instead of the places beside the program
    bool tried = false;
    WebEnginePlugin::Entry entry = nullptr;
    std::string failure;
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
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return out;
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        out.push_back((dir / "lib" / "lumora" / kModuleName).string());
#ifdef LUMORA_INSTALL_LIBDIR
        // An installation whose library folder is not plain "lib"
        // (lib/x86_64-linux-gnu under /usr).
        if (std::string(LUMORA_INSTALL_LIBDIR) != "lib")
            out.push_back((dir / LUMORA_INSTALL_LIBDIR / "lumora" / kModuleName).string());
#endif
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    return out;
}

void WebEnginePlugin::setFolders(std::vector<std::string> folders) {
    Module& m = module();
    std::lock_guard<std::mutex> g(m.lock);
    m.folders = std::move(folders);
    m.tried = false;
    m.entry = nullptr;
    m.failure.clear();
}

void WebEnginePlugin::install() {
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((platform && std::string(platform) == "offscreen") || ((!platform || !*platform) && !display)) {
        // No display: the page is drawn in software.
        setenv("QT_QUICK_BACKEND", "software", 0);
    }
    // The engine draws through contexts shared with the application's: that
    // must be asked for before the application is made, although the engine
    // itself comes later.
    if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine reports its graphics set-up at start; keep that off the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    UIWebView::setEngineFactory([] { return std::unique_ptr<WebPageEngine>(create()); });
}

WebPageEngine* WebEnginePlugin::create() {
    Module& m = module();
    std::unique_lock<std::mutex> g(m.lock);
    if (!m.tried) {
        m.tried = true;
        g.unlock();
        Entry found = nullptr;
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
        g.lock();
        m.entry = found;
        m.failure = failure;
    }
    const Entry entry = m.entry;
    g.unlock();
    return entry ? entry(&kHost) : nullptr;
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

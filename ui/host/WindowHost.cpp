#include "ui/host/WindowHost.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/DevicePreConnector.h"
#include "app/ProcessEntry.h"
#include "base/utilities/PhotoAlbum.h"
#include "base/utilities/QvGLView.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/storage/DataFolder.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Seconds.h"
#include "platform/text/Localization.h"
#include "platform/text/PrintableText.h"
#include "ui/host/HostInput.h"
#include "ui/host/ScreenFactory.h"
#include "ui/host/ScreenshotFile.h"
#include "ui/kit/ApplicationAlertBridge.h"
#include "ui/kit/ClipboardPasteboardBackend.h"
#include "ui/kit/DesktopURLOpener.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"

namespace lumora {

namespace {

std::atomic<bool> gInterrupted{false};
void onSignal(int) { gInterrupted = true; }

bool writeShot(UIWindow* window, const std::string& path) {
    QImage img = KitQt::widget(window)->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    std::string why;
    const bool ok = ScreenshotFile::write(img, path, why);
    std::error_code ec;
    const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
    const std::string shown = PrintableText::escaped(ec ? path : full);
    if (ok) {
        std::printf("lumora: wrote %s (%dx%d)\n", shown.c_str(), img.width(), img.height());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "lumora: could not write %s (%dx%d): %s\n", shown.c_str(), img.width(), img.height(),
                     PrintableText::escaped(why).c_str());
    }
    return ok;
}

// The frontmost view of that name in the window, as a finger finds it:
// empty with the reason when it is missing, hidden, or covered by another.
UIView* tapTarget(UIWindow* window, const std::string& name, CGPoint& at, std::string& why) {
    UIView* view = nullptr;
    std::vector<UIView*> subs = window->subviews();
    for (auto it = subs.rbegin(); it != subs.rend() && !view; ++it) view = (*it)->viewWithName(name);
    if (!view) {
        why = "no view named \"" + name + "\"";
        return nullptr;
    }
    for (UIView* v = view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() < 0.01) {
            why = "\"" + name + "\" is hidden";
            return nullptr;
        }
    }
    CGRect b = view->bounds();
    at = view->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2});
    UIView* hit = window->hitTest(at, nullptr);
    if (!hit || !hit->isDescendantOfView(view)) {
        why = "\"" + name + "\" is covered";
        return nullptr;
    }
    return view;
}

UIInterfaceOrientation nextOrientation(UIInterfaceOrientation o) {
    switch (o) {
    case UIInterfaceOrientation::Portrait: return UIInterfaceOrientation::LandscapeLeft;
    case UIInterfaceOrientation::LandscapeLeft: return UIInterfaceOrientation::LandscapeRight;
    case UIInterfaceOrientation::LandscapeRight: return UIInterfaceOrientation::Portrait;
    default: return UIInterfaceOrientation::Portrait;
    }
}

// The demonstration's world: its data root (the one named, or a new
// temporary folder) and the emulators on loopback. The temporary root goes
// at the end, unless it holds something the user made.
class DemoWorld {
public:
    explicit DemoWorld(const WindowHost::Options& options) : options_(options) {}
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    // Makes the data root and starts the emulators: 0, or the exit status
    // (the reason said) with nothing left running or behind.
    int start() {
        if (!options_.demo) return 0;
        std::string root = options_.dataRoot;
        if (!root.empty()) {
            // The demo writes its own device list and preferences there: a
            // folder that holds anything (a user's own data root) is left
            // as it is.
            const std::string refusal = refusedRoot(root);
            if (!refusal.empty()) {
                std::fprintf(stderr, "lumora: --data-root %s %s; name an empty or new folder for the demo\n",
                             PrintableText::escaped(root).c_str(), refusal.c_str());
                return 2;
            }
        }
        if (root.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-demo-XXXXXX";
            if (!mkdtemp(tmpl.data())) {
                std::fprintf(stderr, "lumora: cannot make a data root for the demo in %s\n",
                             PrintableText::escaped(tmpl.substr(0, tmpl.rfind('/'))).c_str());
                return 2;
            }
            root = tmpl;
            madeRoot_ = root;
        }
        std::string error;
        if (!options_.demoPeers.start) error = "this program has none";
        if (!options_.demoPeers.start || !options_.demoPeers.start(root, error)) {
            std::fprintf(stderr, "lumora: emulators: %s\n", PrintableText::escaped(error).c_str());
            abandon();
            return 2;
        }
        return 0;
    }
    void stopPeers() {
        if (options_.demoPeers.stop) options_.demoPeers.stop();
    }
    // Why the demo may not use `root` (what is there, names written out), or
    // empty for a missing or empty folder.
    static std::string refusedRoot(const std::string& root) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(root, ec);
        if (status.type() == std::filesystem::file_type::not_found) return {};
        if (ec) return "cannot be looked at (" + ec.message() + ")";
        if (!std::filesystem::is_directory(root, ec)) return "is not a folder";
        std::vector<std::string> names;
        std::filesystem::directory_iterator it(root, ec);
        if (ec) return "cannot be read (" + ec.message() + ")";
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) return "cannot be read (" + ec.message() + ")";
            names.push_back(it->path().filename().string());
        }
        if (names.empty()) return {};
        std::sort(names.begin(), names.end());
        constexpr size_t kNamed = 5;
        std::string held;
        for (size_t i = 0; i < names.size() && i < kNamed; ++i)
            held += (i ? ", " : "") + PrintableText::escaped(names[i]);
        if (names.size() > kNamed) held += " and " + std::to_string(names.size() - kNamed) + " more";
        return "is not empty (it holds " + held + ")";
    }
    // Stops the emulators and removes a temporary root, whatever it holds.
    void abandon() {
        stopPeers();
        removeMadeRoot();
    }
    // After the window closed and the emulators stopped: a temporary root
    // that holds what the user made (and `screenshots` written into it) is
    // kept and named; otherwise it goes.
    void finish(int screenshots) {
        std::string held;
        if (!madeRoot_.empty() && options_.demoPeers.userFiles) held = options_.demoPeers.userFiles(madeRoot_);
        if (!madeRoot_.empty() && screenshots > 0) {
            if (!held.empty()) held += ", ";
            held += std::to_string(screenshots) + (screenshots == 1 ? " screenshot" : " screenshots");
        }
        if (held.empty()) {
            removeMadeRoot();
            return;
        }
        std::fflush(stdout);
        std::fprintf(stderr, "lumora: kept the demo's data root %s: it holds %s\n",
                     PrintableText::escaped(madeRoot_).c_str(), held.c_str());
    }

private:
    void removeMadeRoot() {
        if (madeRoot_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(madeRoot_, ec);
        madeRoot_.clear();
    }

    const WindowHost::Options& options_;
    std::string madeRoot_;
};

// The process around the window, before it is made: signals, and what Qt
// reads from the environment.
void prepareProcess(const WindowHost::Options& options) {
    // Ctrl-C, SIGTERM and a closed terminal all end the program the same way:
    // the window closes and the application terminates (saving its state).
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // A scale-2 screen: the same points on twice the pixels.
    if (options.scale >= 2 && !std::getenv("QT_SCALE_FACTOR")) setenv("QT_SCALE_FACTOR", "2", 1);
    // Without a session bus, Qt's accessibility bridge would try to start one
    // through the X server and can wait for it forever: give it an address
    // that fails at once instead.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-no-session-bus", 0);
}

// The application in its window: the screen profile, the root screen the
// delegate makes at launch, the alerts, and the host's keys. Made after the
// Qt application; gone (the application terminated, its views deleted)
// before the emulators stop.
class HostWindow {
public:
    explicit HostWindow(const WindowHost::Options& options)
        : factory_(std::make_shared<ScreenFactory>()), dataRoot_(Config::shared().dataRoot) {
        UIScreen::mainScreen().setProfile(options.pad         ? ScreenProfile::Tablet
                                          : options.tallPhone ? ScreenProfile::Phone568
                                                              : ScreenProfile::Phone480,
                                          options.scale);
        RootScreenFactory::install(factory_);
        window_ = new UIWindow(UIScreen::mainScreen().bounds());
        setViewName(window_, "window");
        KitQt::widget(window_)->setWindowTitle(options.pad ? "lumora HD" : "lumora");
        factory_->setWindow(window_);
        if (!KitApplication::isHeadless()) UIApplication::sharedApplication().setURLOpener(DesktopURLOpener::open);

        delegate_ = ProcessEntry::makeDelegate();
        app_ = std::make_unique<Application>(*delegate_);
        // The delegate's alerts (an alarm that names a device) show in the window.
        alerts_ = std::make_unique<ApplicationAlertBridge>(*app_);
        std::signal(SIGPIPE, SIG_IGN);
        app_->launch();
        if (factory_->lastScreen()) window_->setRootViewController(factory_->lastScreen());
        window_->makeKeyAndVisible();
        // The engine's own alerts show in the window from now on.
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
        if (options.pad) window_->rotateTo(UIInterfaceOrientation::LandscapeLeft);

        input_ = std::make_unique<HostInput>(window_);
        input_->onKey = [this](int key) { onKey(key); };
        qApp->installEventFilter(input_.get());
    }
    ~HostWindow() { close(); }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Ends the application (it saves its state) and deletes the window
    // with its views; the delegate stays until the host goes.
    void close() {
        if (!window_) return;
        AlertPresenter::install(nullptr);
        qApp->removeEventFilter(input_.get());
        app_->terminate();
        RunLoop::main().drainPending();
        delete window_;
        window_ = nullptr;
    }

    UIWindow* window() const { return window_; }
    // Screenshots the S key wrote into the data root.
    int screenshotsWritten() const { return shotsWritten_; }

private:
    void onKey(int key) {
        switch (key) {
        case Qt::Key_R: window_->rotateTo(nextOrientation(window_->interfaceOrientation())); break;
        case Qt::Key_A:
            if (app_->applicationState() == Application::State::Active) app_->resignActive();
            else app_->becomeActive();
            break;
        case Qt::Key_M: UIApplication::sharedApplication().simulateMemoryWarning(); break;
        case Qt::Key_S: {
            // Beside the data, under its full name: not into whatever folder
            // the program was started from. A screenshot of an earlier run
            // in the same data root is the user's: the number goes on past
            // the highest there instead of writing over one.
            std::error_code ec;
            const std::string folder = std::filesystem::absolute(dataRoot_, ec).string();
            if (writeShot(window_, ScreenshotFile::nextInFolder(folder))) ++shotsWritten_;
            break;
        }
        case Qt::Key_Q: QApplication::quit(); break;
        default: break;
        }
    }

    std::shared_ptr<ScreenFactory> factory_;
    std::string dataRoot_;
    UIWindow* window_ = nullptr;
    std::unique_ptr<ApplicationDelegate> delegate_;
    std::unique_ptr<Application> app_;
    std::unique_ptr<ApplicationAlertBridge> alerts_;
    std::unique_ptr<HostInput> input_;
    int shotsWritten_ = 0;
};

// The scripted run: the taps of the options, one after another, each 0.3 s
// after the one before has run, so whatever a tap queued on the main queue
// (a strip rebuilt for the chosen device) is done before the next finger
// comes down, even when a loaded machine runs the main thread late; a view
// not there yet is waited for a little before the tap counts as missed. The
// picture is taken at --after, and never before 0.3 s after the last tap;
// then the application quits. A missed tap or an unwritten picture makes
// the status 1.
class ScriptedRun {
public:
    ScriptedRun(UIWindow* window, const WindowHost::Options& options)
        : window_(window), options_(options), startedAt_(std::chrono::steady_clock::now()) {}
    ScriptedRun(const ScriptedRun&) = delete;
    ScriptedRun& operator=(const ScriptedRun&) = delete;

    void start() {
        if (options_.screenshot.empty()) return;
        if (options_.taps.empty()) after(std::max(options_.after, 0.3), [this] { takeShot(); });
        else after(0.3, [this] { tapNext(); });
    }
    int status() const { return status_; }

private:
    void after(double seconds, std::function<void()> then) {
        RunLoop::main().performAfterDelay(secondsDuration(seconds), std::move(then));
    }
    void takeShot() {
        if (!writeShot(window_, options_.screenshot)) status_ = 1;
        QApplication::quit();
    }
    // Where the tap lands, or false with the reason.
    bool aim(const WindowHost::Options::Tap& tap, CGPoint& p, std::string& why, bool& outside) const {
        p = tap.point;
        // A point outside the window touches nothing: it counts as missed at
        // once.
        const CGRect area = window_->bounds();
        outside = tap.name.empty() && (p.x < 0 || p.y < 0 || p.x >= area.size.width || p.y >= area.size.height);
        if (outside) {
            char where[96];
            std::snprintf(where, sizeof where, "%g,%g is outside the %gx%g window", p.x, p.y, area.size.width,
                          area.size.height);
            why = where;
            return false;
        }
        return tap.name.empty() || tapTarget(window_, tap.name, p, why);
    }
    void tapNext() {
        const WindowHost::Options::Tap& tap = options_.taps[next_];
        CGPoint p;
        std::string why;
        bool outside = false;
        const bool found = aim(tap, p, why, outside);
        // A named view not there yet (a screen still coming up on a slow
        // machine) is looked for again, every 0.1 s for up to 3 s.
        if (!found && !outside && ++looks_ < 30) {
            after(0.1, [this] { tapNext(); });
            return;
        }
        looks_ = 0;
        ++next_;
        if (!found) {
            // A tap that misses makes the picture show something else.
            if (tap.name.empty()) std::fprintf(stderr, "lumora: --tap %s\n", why.c_str());
            else std::fprintf(stderr, "lumora: --tap %s: %s\n", tap.name.c_str(), why.c_str());
            status_ = 1;
        } else {
            TouchRouter::shared().touchBegan(window_, 0, p);
            TouchRouter::shared().touchEnded(window_, 0, p);
        }
        if (next_ < options_.taps.size()) {
            after(0.3, [this] { tapNext(); });
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
        after(std::max(options_.after - elapsed, 0.3), [this] { takeShot(); });
    }

    UIWindow* window_;
    const WindowHost::Options& options_;
    const std::chrono::steady_clock::time_point startedAt_;
    size_t next_ = 0;
    int looks_ = 0;
    int status_ = 0;
};

}  // namespace

int WindowHost::run(const Options& options) {
    RunLoop::main();
    DevicePreConnector::install();
    ClipboardPasteboardBackend::install();
    Config& cfg = Config::shared();
    if (!cfg.loadFromEnvironment()) return 2;
    // Without its texts, shaders or pictures the window would show string
    // keys and video views that draw nothing: it stops, naming the folders
    // searched.
    const std::string missing = cfg.missingResources(
        {Localization::kTableFile,
         std::string(QvGLView::kVertexShaderName) + "." + QvGLView::kShaderType,
         std::string(QvGLView::kFragmentShaderName) + "." + QvGLView::kShaderType, "images"});
    if (!missing.empty()) {
        std::fprintf(stderr, "lumora: %s\n", PrintableText::escaped(missing).c_str());
        return 2;
    }
    DemoWorld demo(options);
    if (const int status = demo.start()) return status;
    std::string error;
    if (!DataFolder::prepare(cfg.dataRoot, error)) {
        std::fprintf(stderr, "lumora: %s\n", PrintableText::escaped(error).c_str());
        demo.abandon();
        return 1;
    }
    prepareProcess(options);
    KitApplication::ensure(KitApplication::Mode::Windowed);
    std::printf("lumora: %s window, %s, data root %s\n", options.pad ? "tablet" : "phone",
                KitApplication::isHeadless() ? "offscreen" : "on the display",
                PrintableText::escaped(cfg.dataRoot).c_str());
    if (KitApplication::isHeadless() && options.screenshot.empty())
        std::printf("lumora: no display; running offscreen until interrupted (--screenshot FILE writes a picture)\n");
    std::fflush(stdout);

    HostWindow host(options);
    ScriptedRun script(host.window(), options);
    auto watch = RunLoopTimer::scheduled(RunLoop::main(), std::chrono::milliseconds(100), true, [](RunLoopTimer&) {
        if (gInterrupted.load()) QApplication::quit();
    });
    script.start();
    // Only for a window a user has before him: an offscreen run (pictures,
    // scripted taps) never waits on a tap, and would only pay for the work.
    if (options.ahead && !KitApplication::isHeadless())
        RunLoop::main().performAfterDelay(secondsDuration(kAheadDelay), options.ahead);
    QApplication::exec();
    watch->invalidate();
    host.close();
    demo.stopPeers();
    // The snapshots, recordings and album copies of the session are written
    // by now (the window's views, the panes and their sessions are gone).
    // A copy still on its way to the album is finished first.
    PhotoAlbum::waitForPendingSaves();
    demo.finish(host.screenshotsWritten());
    return script.status();
}

}  // namespace lumora

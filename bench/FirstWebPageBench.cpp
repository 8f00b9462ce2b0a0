// The first web page of a run, as a user meets it: the help screen's
// feedback row tapped, the browser engine module not loaded yet.
//
// Three ways to have the engine, each in processes of their own (a module
// loads once a process), offscreen, against a page served on loopback:
//   at the tap:  the module loads on a thread of its own when the first page
//                is asked for; the spinner shows meanwhile (a run of the
//                program whose first page comes before the engine was made
//                ahead);
//   in advance:  the module is loaded on its thread right after the first
//                screen is drawn, and the tap comes once it is loaded (the
//                page engine is made at the tap);
//   made ahead:  the engine is made ahead as the program has it made once
//                its first screen shows (WebEnginePlugin::makeAhead: the
//                module, the browser side and one page engine), and the tap
//                comes a second after it is made.
// Figures, in milliseconds of wall time from the tap:
//   "spinner"  until the spinner is first drawn into the window (the row's
//              tap pushes the page's screen and asks for the page, which
//              starts the spinner);
//   "stall"    the longest the main thread was held between the tap and
//              the page (a 5 ms run-loop timer's largest gap);
//   "page"     until the page is shown (its text read, its band drawn);
// and for "in advance" and "made ahead", the time the work ahead took
// (which a run that never shows a page pays too) and, for "made ahead", the
// longest it held the main thread meanwhile (when the user is not waiting
// for it). Medians of the rounds, with the spread.
//
// Arguments: [ROUNDS] (at least 3; 5 by default). Internally the bench
// runs itself as `--one at-tap|in-advance|made-ahead`.

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "ui/common/HelpAndAboutViewController.h"
#include "ui/common/HelpViewController.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIWebView.h"
#include "ui/kit/WebEnginePlugin.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

bool isGreen(uint32_t rgba) {
    const int r = (rgba >> 24) & 0xff, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
    return r < 40 && g > 130 && g < 190 && b > 50 && b < 110;
}

// When the spinner is first drawn into the window: its first paint (Qt
// paints a widget only to put it on the screen, at once after a repaint()
// or with the next update of the window). The screenshots a test takes would
// see it only once the tap's work is done and the screen is settled: after
// the screen's push and, for a module loaded in advance, after the engine
// is made, which holds the main thread.
class FirstSpinnerPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && at == Clock::time_point{} && object->objectName() == "webSpinner")
            at = Clock::now();
        return false;
    }
    Clock::time_point at;
};

enum class Way { AtTap, InAdvance, MadeAhead };

// The main thread's pulse: the largest gap between two ticks of a 5 ms
// run-loop timer while counting.
class Pulse {
public:
    Pulse()
        : timer_(RunLoopTimer::scheduled(RunLoop::main(), 5ms, true, [this](RunLoopTimer&) {
              const auto now = Clock::now();
              if (counting_) longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
              last_ = now;
          })) {}
    ~Pulse() { timer_->invalidate(); }
    void start() {
        longest_ = 0;
        last_ = Clock::now();
        counting_ = true;
    }
    double stop() {
        counting_ = false;
        return longest_;
    }

private:
    Clock::time_point last_ = Clock::now();
    double longest_ = 0;
    bool counting_ = false;
    std::shared_ptr<RunLoopTimer> timer_;
};

// One run in this process: prints "spinner stall page ahead aheadHold".
int one(Way way) {
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        test::LoopbackHttpServer::Reply r;
        r.status = 200;
        r.parts = {"<html><body style='margin:0'><div style='background:#00a050;height:100px'></div>"
                   "<p>Thank you for your feedback</p></body></html>"};
        return r;
    });
    WebEnginePlugin::install();
    Config::shared().webSite = server.url("/site/");
    Config::shared().webPageTimeout = 60;
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Tablet, 1, false});
    auto about = std::make_shared<HelpAndAboutViewController>();
    auto nav = std::make_shared<UINavigationController>(about);
    driver.setRoot(nav);
    driver.settle();
    (void)driver.screenshot();

    Pulse pulse;
    double preload = 0, aheadHold = 0;
    if (way != Way::AtTap) {
        const auto t0 = Clock::now();
        bool loaded = false;
        pulse.start();
        if (way == Way::InAdvance) WebEnginePlugin::load([&loaded] { loaded = true; });
        else WebEnginePlugin::makeAhead([&loaded] { loaded = true; });
        if (!driver.waitUntil([&] { return loaded; }, 60)) return 1;
        preload = msSince(t0);
        aheadHold = pulse.stop();
        if (way == Way::MadeAhead && !WebEnginePlugin::hasEngineMadeAhead()) return 1;
        // The engine's own work after its blank page is done before a user,
        // who comes seconds later, taps.
        if (way == Way::MadeAhead) driver.waitUntil([] { return false; }, 1);
    }

    FirstSpinnerPaint spinnerPaint;
    qApp->installEventFilter(&spinnerPaint);
    const auto tap = Clock::now();
    pulse.start();
    if (!driver.pickRow("tableView", 0, 1)) return 1;
    auto* feedback = dynamic_cast<HelpViewController*>(nav->topViewController());
    if (!feedback || !feedback->webView()) return 1;
    UIWebView* web = feedback->webView();
    driver.waitUntil([&] { return spinnerPaint.at != Clock::time_point{} || !web->isLoading(); }, 60);
    qApp->removeEventFilter(&spinnerPaint);
    const double spinner =
        spinnerPaint.at == Clock::time_point{} ? -1 : std::chrono::duration<double, std::milli>(spinnerPaint.at - tap).count();
    const CGPoint band = web->pointInWindow(CGPointMake(web->bounds().size.width / 2, 50));
    const bool shown = driver.waitUntil([&] {
        return !web->isLoading() && web->pageText().find("Thank you") != std::string::npos &&
               isGreen(driver.pixel(static_cast<int>(band.x), static_cast<int>(band.y)));
    }, 60);
    const double page = msSince(tap);
    const double stall = pulse.stop();
    if (!shown) {
        std::fprintf(stderr, "FirstWebPageBench: the page did not show: %s\n", web->failureText().c_str());
        return 1;
    }
    std::printf("%.1f %.1f %.1f %.1f %.1f\n", spinner, stall, page, preload, aheadHold);
    return 0;
}

struct Figures {
    std::vector<double> spinner, stall, page, preload, aheadHold;
};

bool round(const std::string& self, const char* way, Figures& into) {
    const char* tmp = std::getenv("TMPDIR");
    test::ChildProcess p(self, {"--one", way},
                         {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY=", "LUMORA_LOG=error",
                          std::string("TMPDIR=") + (tmp && *tmp ? tmp : "/tmp")});
    if (p.wait(120s) != 0) {
        std::fprintf(stderr, "FirstWebPageBench: %s failed:\n%s%s\n", way, p.out.c_str(), p.err.c_str());
        return false;
    }
    double s = 0, st = 0, pg = 0, pre = 0, hold = 0;
    const size_t at = p.out.rfind('\n', p.out.size() >= 2 ? p.out.size() - 2 : 0);
    if (std::sscanf(p.out.c_str() + (at == std::string::npos ? 0 : at + 1), "%lf %lf %lf %lf %lf", &s, &st, &pg, &pre,
                    &hold) != 5)
        return false;
    into.spinner.push_back(s);
    into.stall.push_back(st);
    into.page.push_back(pg);
    into.preload.push_back(pre);
    into.aheadHold.push_back(hold);
    return true;
}

// "median (±spread %)".
std::string figure(const std::vector<double>& v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f (±%.0f %%)", bench::Figure::median(v), bench::Figure::sideSpread(v) * 100);
    return text;
}

void print(const char* way, const Figures& f, Way kind) {
    std::printf("%-11s spinner %s ms, stall %s ms, page %s ms", way, figure(f.spinner).c_str(),
                figure(f.stall).c_str(), figure(f.page).c_str());
    if (kind == Way::InAdvance) std::printf(", module load beforehand %s ms", figure(f.preload).c_str());
    if (kind == Way::MadeAhead)
        std::printf(", made beforehand in %s ms holding the main thread at most %s ms", figure(f.preload).c_str(),
                    figure(f.aheadHold).c_str());
    std::printf("\n");
    // The same figures as summary lines, one table per way (no anchor).
    bench::setTable(std::string("The first web page, ") + (kind == Way::MadeAhead ? "engine " : "module loaded ") + way);
    auto summary = [](const char* name, const std::vector<double>& values) {
        bench::printSummary(bench::Figure{name, "ms", false, values, {}});
    };
    summary("tap to spinner drawn", f.spinner);
    summary("longest main-thread hold", f.stall);
    summary("tap to page shown", f.page);
    if (kind == Way::InAdvance) summary("module load beforehand", f.preload);
    if (kind == Way::MadeAhead) {
        summary("engine made beforehand", f.preload);
        summary("longest main-thread hold beforehand", f.aheadHold);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") {
        const std::string way = argv[2];
        return one(way == "in-advance" ? Way::InAdvance : way == "made-ahead" ? Way::MadeAhead : Way::AtTap);
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The engine module is found beside the program as an installation or a
    // build tree keeps it (lib/lumora); a copy of this program alone has none,
    // and each round would wait for its page in vain.
    std::string searched;
    bool found = false;
    for (const std::string& path : WebEnginePlugin::candidates()) {
        std::error_code ec;
        found = found || std::filesystem::exists(path, ec);
        searched += (searched.empty() ? "" : ", ") + path;
    }
    if (!found) {
        std::fprintf(stderr,
                     "FirstWebPageBench: cannot find %s in %s; run the program in its build tree (build/bench/) or "
                     "in a copy of the whole tree\n",
                     WebEnginePlugin::kModuleName, searched.c_str());
        return 1;
    }
    Figures atTap, inAdvance, madeAhead;
    struct Order {
        const char* way;
        Figures* into;
    };
    for (int i = 0; i < rounds; ++i) {
        // Turning which goes first.
        Order order[] = {{"at-tap", &atTap}, {"in-advance", &inAdvance}, {"made-ahead", &madeAhead}};
        std::rotate(std::begin(order), std::begin(order) + i % 3, std::end(order));
        for (const Order& o : order)
            if (!round(self, o.way, *o.into)) return 1;
    }
    std::printf("FirstWebPageBench: the feedback page's first showing, %d rounds, offscreen\n", rounds);
    print("at the tap", atTap, Way::AtTap);
    print("in advance", inAdvance, Way::InAdvance);
    print("made ahead", madeAhead, Way::MadeAhead);
    std::fflush(stdout);
    return 0;
}

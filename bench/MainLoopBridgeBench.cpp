// The screens' main loop: Qt's event loop driving the engine's main run loop
// through the wake-up hook. Figures: post-to-run latency of main-queue work
// posted from another thread, and lateness of a 10 ms run-loop timer, each
// beside the same figure for the run loop running on its own (the anchor),
// measured in the same run; and how long 6 s of timers take on the virtual
// clock.
//
// Each side runs in a fresh process per round (once Qt drives the run loop
// it keeps its wake-up hook), the rounds interleaved and the order
// alternating (BenchRounds.h); medians over the rounds with their spread.
//   MainLoopBridgeBench [ROUNDS]     default 7

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchRounds.h"
#include "tests/support/ChildProcess.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/RunLoopBridge.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kPosts = 2000;
constexpr int kTicks = 100;

struct Figures {
    double postMedianUs = 0, postP99Us = 0, timerMedianUs = 0, timerP99Us = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

// Runs the work with `spin` driving the main thread until `done`.
template <class Spin>
Figures measure(Spin spin) {
    Figures f;
    std::vector<double> posts;
    posts.reserve(kPosts);
    std::atomic<int> seen{0};
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            auto sent = Clock::now();
            DispatchQueue::main()->async([&, sent] {
                posts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                seen.fetch_add(1);
            });
            std::this_thread::sleep_for(200us);
        }
    });
    spin([&] { return seen.load() >= kPosts; });
    worker.join();
    f.postMedianUs = percentile(posts, 0.5);
    f.postP99Us = percentile(posts, 0.99);

    std::vector<double> late;
    int ticks = 0;
    auto timer = RunLoopTimer::scheduled(RunLoop::main(), 10ms, true, [&](RunLoopTimer& t) {
        ++ticks;
        // The fire date is the one this fire was due at.
        late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t.fireDate()).count());
        if (ticks >= kTicks) t.invalidate();
    });
    spin([&] { return ticks >= kTicks; });
    f.timerMedianUs = percentile(late, 0.5);
    f.timerP99Us = percentile(late, 0.99);
    return f;
}

// One side in this process: prints "figures" and its values as key=value.
int side(const std::string& which) {
    RunLoop::main();
    Figures f;
    if (which == "alone") {
        f = measure([](auto done) { RunLoop::main().runUntil(done, std::chrono::seconds(30)); });
    } else {
        KitApplication::ensure(KitApplication::Mode::Headless);
        f = measure([](auto done) {
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, [&] {
                if (done()) QApplication::quit();
            });
            check.start(1);
            QApplication::exec();
        });
    }
    double virtualMs = 0;
    if (which != "alone") {
        // 6 s of 10 ms timers on the virtual clock.
        RunLoop::setVirtualClock(true);
        int fired = 0;
        auto timer = RunLoopTimer::scheduled(RunLoop::main(), 10ms, true, [&](RunLoopTimer&) { ++fired; });
        auto t0 = Clock::now();
        for (int i = 0; i < 600; ++i) {
            RunLoop::advanceVirtualClock(10ms);
            RunLoopBridge::drain();
        }
        virtualMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        timer->invalidate();
        RunLoop::setVirtualClock(false);
        if (fired != 600) std::fprintf(stderr, "virtual clock: %d fires of 600\n", fired);
    }
    std::printf("figures post50=%.2f post99=%.2f timer50=%.2f timer99=%.2f virtual_ms=%.3f\n", f.postMedianUs,
                f.postP99Us, f.timerMedianUs, f.timerP99Us, virtualMs);
    return 0;
}

std::map<std::string, double> parseFigures(const std::string& out) {
    std::map<std::string, double> kv;
    const size_t at = out.find("figures ");
    if (at == std::string::npos) return kv;
    std::istringstream in(out.substr(at + 8));
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) kv[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
    }
    return kv;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--side") return side(argv[2]);
    const int rounds = std::max(bench::kMinRounds, argc > 1 ? std::atoi(argv[1]) : 7);
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = 0;
    auto run = [&](const char* which) {
        test::ChildProcess c(self, {"--side", which});
        const int status = c.wait(std::chrono::seconds(120));
        auto f = parseFigures(c.out);
        if (status != 0 || f.empty()) {
            std::fprintf(stderr, "MainLoopBridgeBench: %s ended with %d: %s\n", which, status, c.err.c_str());
            std::exit(1);
        }
        return f;
    };
    bench::Figure post50{"post-to-run p50", "us", false, {}, {}}, post99{"post-to-run p99", "us", false, {}, {}},
        timer50{"10 ms timer late p50", "us", false, {}, {}}, timer99{"10 ms timer late p99", "us", false, {}, {}};
    std::vector<double> virtualMs;
    std::printf("MainLoopBridgeBench: %d main-queue posts from another thread (one each 200 us), %d fires of a 10 ms\n"
                "run-loop timer; a fresh process per side and round, %d rounds\n",
                kPosts, kTicks, rounds);
    std::printf("%-6s %-22s %12s %12s %14s %14s\n", "round", "main loop", "post p50 us", "post p99 us",
                "timer p50 us", "timer p99 us");
    for (int r = 0; r < rounds; ++r) {
        for (int n = 0; n < 2; ++n) {
            const bool qt = (n == 0) == (r % 2 == 0);
            auto f = run(qt ? "qt" : "alone");
            auto put = [&](bench::Figure& fig, double v) { (qt ? fig.ours : fig.anchor).push_back(v); };
            put(post50, f["post50"]);
            put(post99, f["post99"]);
            put(timer50, f["timer50"]);
            put(timer99, f["timer99"]);
            if (qt) virtualMs.push_back(f["virtual_ms"]);
            std::printf("%-6d %-22s %12.1f %12.1f %14.1f %14.1f\n", r + 1, qt ? "driven by Qt's loop" : "run loop alone",
                        f["post50"], f["post99"], f["timer50"], f["timer99"]);
            std::fflush(stdout);
        }
    }
    std::printf("\n");
    bench::printLegend("the run loop running on its own", true);
    for (const auto* f : {&post50, &post99, &timer50, &timer99}) bench::print(*f, 24);
    std::printf("virtual clock: 6 s of 10 ms timers (600 fires) in %.2f ms ±%.0f%% of real time (median)\n",
                bench::Figure::median(virtualMs), 100 * bench::Figure::sideSpread(virtualMs));
    return 0;
}

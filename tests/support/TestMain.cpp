#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/graphics/RenderThread.h"
#include "platform/runloop/RunLoop.h"
#include "support/TestEnvironment.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (GCC 12) guesses where a thread's dynamic
// thread-local block starts from a header an older C library put before it;
// on glibc 2.36 the guess now and then yields a wild range, and the leak
// checker crashes reading it at exit ("Tracer caught signal 11", in about
// every other run of a grid test on two cores). Without that tracking the
// blocks are still found, as heap blocks reached through each thread's
// block table, so no leak goes unseen. Weak: a test program with options of
// its own (tests/ui/web) defines them together with this one.
extern "C" __attribute__((weak)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

// The configuration every test starts from (set up in main).
lumora::Config& baseline() {
    static lumora::Config config;
    return config;
}

// A suite's cases share a process: what a case left running (a link's last
// callbacks after its stop, a queue's last task) ends before the next case
// resets the configuration it may still read. Up to a second; a case whose
// work never ends (a receive loop a later case stops) is not waited for
// longer.
void settleWorkers(const char* next) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(1);
    int quiet = 0;
    while (Clock::now() < end) {
        quiet = lumora::WorkerPool::shared().busyCount() == 0 ? quiet + 1 : 0;
        if (quiet >= 3) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "note: work of an earlier case still ran when %s started\n", next);
}

// A suite's cases share a process, and CTest's time-out is the whole
// suite's: a case that runs longer than LUMORA_CASE_SECONDS stops the
// program itself, naming the case (its held log with it), so that a hung
// case costs its own time-out, not the suite's.
class CaseWatchdog {
public:
    static CaseWatchdog& shared() {
        static CaseWatchdog& w = *new CaseWatchdog;  // its thread runs to the end
        return w;
    }
    void started(const ::testing::TestInfo& info) {
        std::lock_guard<std::mutex> g(m_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(LUMORA_CASE_SECONDS);
        running_ = true;
    }
    void ended() {
        std::lock_guard<std::mutex> g(m_);
        running_ = false;
    }

private:
    CaseWatchdog() {
        std::thread([this] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                std::lock_guard<std::mutex> g(m_);
                if (!running_ || std::chrono::steady_clock::now() < deadline_) continue;
                const std::string held = lumora::Log::takeHeld();
                std::fprintf(stderr, "---- log of %s ----\n%s----\n%s ran longer than %d s: stopped\n", name_.c_str(),
                             held.c_str(), name_.c_str(), LUMORA_CASE_SECONDS);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }).detach();
    }
    std::mutex m_;
    std::string name_;
    std::chrono::steady_clock::time_point deadline_{};
    bool running_ = false;
};

// Keeps every test quiet: the log is held in memory and written out only for
// a test that fails, below its failure messages.
class HeldLogPrinter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        settleWorkers(info.name());
        CaseWatchdog::shared().started(info);
        lumora::Log::takeHeld();
        // Every test starts from the program's configuration, whatever the
        // tests before it changed (time scale, hosts, ports), and without a
        // data root: one that needs it sets its own folder, and none writes
        // into another test's (removed) folder or the user's.
        lumora::Config::shared() = baseline();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        CaseWatchdog::shared().ended();
        std::string held = lumora::Log::takeHeld();
        if (info.result()->Failed() && !held.empty()) {
            std::fprintf(stderr, "---- log of %s.%s ----\n%s----\n", info.test_suite_name(), info.name(), held.c_str());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Fonts, locale, time zone, the user's folders and the display: the same
    // on every machine, before anything reads them.
    lumora::test::TestEnvironment::pin();
    // The GL driver set up as the program sets it up (no rasteriser threads
    // of its own); this also keeps the leak checker's exit-time walk away
    // from those threads' thread-local storage, which it now and then
    // misreads and crashes on (GCC 12's runtime on glibc 2.36).
    lumora::RenderThread::prepareDriver();
    // The test thread is the main thread: it owns the main run loop.
    lumora::RunLoop::main();
    // LAN searches listen on a port of their own: test programs run side by
    // side, and sockets sharing the fixed port split the answers among them.
    lumora::Config::shared().lanLocalPort = 0;
    lumora::Config::shared().dataRoot.clear();
    baseline() = lumora::Config::shared();
    // Sockets that meet a closed peer must report an error, not kill the run.
    std::signal(SIGPIPE, SIG_IGN);
    // Every line is kept (LUMORA_LOG may narrow it) and shown only on failure.
    lumora::Log::setLevel(lumora::Log::Level::Trace);
    lumora::Log::configureFromEnvironment();
    lumora::Log::setHolding(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HeldLogPrinter);
    return RUN_ALL_TESTS();
}

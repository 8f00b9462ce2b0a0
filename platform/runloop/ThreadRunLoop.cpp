/*
 * Runs one loop per thread that executes posted tasks, timers and descriptor watchers; one loop is
 * bound as the main loop and also drains the main dispatch queue. Loops are created lazily through
 * a thread-local holder. Other threads add work under the loop's mutex and call wake(), which
 * writes the eventfd that ppoll waits on. runInternal() alternates turn(), which runs tasks,
 * main-queue work and due timers, with waitAndDispatch(), which sleeps until a timer, a wake-up or
 * a ready descriptor. The main loop may follow a virtual clock that moves only when advanced.
 */
#include "platform/runloop/ThreadRunLoop.h"

#include <poll.h>
#include <time.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/dispatch/MainQueue.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// Set once by RunLoop::main(). Until then isMainThread() answers false and wakeMain() does
// nothing.
std::atomic<ThreadRunLoop*> gMainLoop{nullptr};

// Owns the thread's run loop; the main run loop is never destroyed, because
// other threads may still post to the main queue while the process exits.
struct LoopHolder {
    ThreadRunLoop* loop = nullptr;
    ~LoopHolder() {
        // Runs at thread exit. The main loop is skipped, so the pointer in gMainLoop stays valid.
        if (loop && loop != gMainLoop.load()) delete loop;
    }
};
thread_local LoopHolder tLoop;

ThreadRunLoop& currentLoop() {
    if (!tLoop.loop) tLoop.loop = new ThreadRunLoop;
    return *tLoop.loop;
}

MainQueue& mainQueue() { return static_cast<MainQueue&>(*DispatchQueue::main()); }

// Exceptions are logged and swallowed, so one failing task, timer or watcher does not end the loop
// or its thread.
void runGuarded(const std::function<void()>& f, const char* what) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::error("RunLoop", "%s ended by exception: %s", what, e.what());
    } catch (...) {
        Log::error("RunLoop", "%s ended by an unknown exception", what);
    }
}

// The main loop's virtual clock: nanoseconds since the steady clock's epoch
// while enabled.
std::atomic<bool> gVirtualClock{false};
// Read only while gVirtualClock is set. It is seeded from the steady clock when the virtual clock
// is switched on.
std::atomic<int64_t> gVirtualNs{0};

// Repeating timers below this are raised to it so they cannot spin the loop. One-shot timers below
// it get interval 0 and fire on the next turn, e.g. 50 µs repeating becomes 100 µs and 50 µs
// one-shot becomes 0.
constexpr auto kMinTimerInterval = std::chrono::microseconds(100);

}  // namespace

// ---- RunLoop statics -------------------------------------------------------

RunLoop& RunLoop::main() {
    static std::once_flag once;
    // The first thread to call main() has its own loop bound as the main loop; later callers on
    // any thread get that same loop.
    std::call_once(once, [] {
        ThreadRunLoop& loop = currentLoop();
        loop.bindAsMain();
        gMainLoop.store(&loop);
        loop.wake();  // main-queue work given before the binding
    });
    return *gMainLoop.load();
}

RunLoop& RunLoop::current() { return currentLoop(); }

void RunLoop::setVirtualClock(bool enabled) {
    // Seeding happens only when switching from off to on, so enabling again keeps the virtual time
    // already reached. The wake lets a waiting main loop recompute its timeout.
    if (enabled && !gVirtualClock.load()) {
        gVirtualNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }
    gVirtualClock.store(enabled);
    ThreadRunLoop::wakeMain();
}

bool RunLoop::usesVirtualClock() { return gVirtualClock.load(); }

void RunLoop::advanceVirtualClock(std::chrono::nanoseconds by) {
    // Ignored while the clock is off or for a step of zero or less, so virtual time never moves
    // backward.
    if (!gVirtualClock.load() || by.count() <= 0) return;
    gVirtualNs.fetch_add(by.count());
    ThreadRunLoop::wakeMain();
}

bool RunLoop::isMainThread() {
    ThreadRunLoop* m = gMainLoop.load();
    return m && m->isOwnThread();
}

// ---- RunLoopTimer ----------------------------------------------------------

RunLoopTimer::RunLoopTimer(std::chrono::nanoseconds interval, bool repeats, Callback callback)
    : interval_(interval), repeats_(repeats), callback_(std::move(callback)) {}

std::shared_ptr<RunLoopTimer> RunLoopTimer::scheduled(RunLoop& loop, std::chrono::nanoseconds interval, bool repeats,
                                                      Callback callback) {
    if (interval < kMinTimerInterval) interval = repeats ? kMinTimerInterval : std::chrono::nanoseconds(0);
    std::shared_ptr<RunLoopTimer> timer(new RunLoopTimer(interval, repeats, std::move(callback)));
    // The first fire date comes from the loop's own clock, so on the virtual main clock the timer
    // waits for virtual time.
    timer->fireDate_ = loop.now() + std::chrono::duration_cast<RunLoop::Clock::duration>(interval);
    loop.addTimer(timer);
    return timer;
}

void RunLoopTimer::invalidate() { valid_.store(false); }

bool RunLoopTimer::isValid() const { return valid_.load(); }

void RunLoopTimer::fire() {
    if (!valid_.load()) return;
    // Holds a reference while the callback runs, so a callback that drops the last outside
    // reference does not destroy the timer mid-call. This needs shared ownership, which
    // scheduled() provides.
    auto keep = shared_from_this();
    if (callback_) callback_(*this);
    if (!repeats_) invalidate();
}

void RunLoopTimer::fireFromLoop() { fire(); }

// ---- ThreadRunLoop ---------------------------------------------------------

ThreadRunLoop::ThreadRunLoop() : thread_(std::this_thread::get_id()) {
    // Nonblocking, so wake() never blocks when the counter is full. If creation fails, the loop
    // still runs but wake() cannot interrupt its wait.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) Log::warn("RunLoop", "eventfd failed: %s", std::strerror(errno));
}

ThreadRunLoop::~ThreadRunLoop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

ThreadRunLoop* ThreadRunLoop::mainIfBound() { return gMainLoop.load(); }

void ThreadRunLoop::wakeMain() {
    if (ThreadRunLoop* m = gMainLoop.load()) m->wake();
}

void ThreadRunLoop::wake() {
    // wakeWritten_ folds repeated wake-ups into one write until the loop reads the eventfd, so
    // busy posting does not write once per task.
    if (wakeFd_ >= 0 && !wakeWritten_.exchange(true)) {
        uint64_t one = 1;
        ssize_t n = ::write(wakeFd_, &one, sizeof one);
        (void)n;  // EAGAIN: the counter is saturated, the loop is awake anyway
    }
    // The hook is copied under the lock and called outside it. It may therefore call back into the
    // loop, and a concurrent setWakeupHook cannot free it mid-call.
    std::shared_ptr<std::function<void()>> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = hook_;
    }
    if (hook && *hook) runGuarded(*hook, "wake-up hook");
}

void ThreadRunLoop::perform(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(task));
    }
    // Also from the loop's own thread: a GUI loop that drives this one
    // through drainPending() must hear of work added from its own handlers.
    wake();
}

void ThreadRunLoop::performAfterDelay(std::chrono::nanoseconds delay, Task task) {
    RunLoopTimer::scheduled(*this, delay, false, [task = std::move(task)](RunLoopTimer&) {
        if (task) task();
    });
}

void ThreadRunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.push_back(timer);
    }
    wake();
}

void ThreadRunLoop::setWakeupHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
}

uint64_t ThreadRunLoop::addWatcher(int fd, short events, std::function<void(short)> callback) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextWatcherId_++;
        watchers_[id] = Watcher{fd, events, std::make_shared<std::function<void(short)>>(std::move(callback))};
    }
    // No wake is needed from the loop's own thread, because the next waitAndDispatch rebuilds its
    // descriptor list anyway.
    if (!isOwnThread()) wake();
    return id;
}

void ThreadRunLoop::removeWatcher(uint64_t id) {
    std::shared_ptr<std::function<void(short)>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = watchers_.find(id);
        if (it == watchers_.end()) return;
        // The callback is destroyed only after the lock is released, so destructors of its
        // captures run without the mutex held. A round already in ppoll keeps its own reference.
        dropped = std::move(it->second.callback);
        watchers_.erase(it);
    }
    if (!isOwnThread()) wake();
}

void ThreadRunLoop::stop() {
    stopRequested_.store(true);
    if (!isOwnThread()) wake();
}

void ThreadRunLoop::run() { runInternal(Clock::time_point::max(), nullptr); }

void ThreadRunLoop::runFor(std::chrono::nanoseconds duration) {
    auto now = Clock::now();
    // Clamps to time_point::max() when now + duration would overflow, e.g.
    // runFor(nanoseconds::max()).
    auto deadline = Clock::time_point::max() - now <= duration
                        ? Clock::time_point::max()
                        : now + std::chrono::duration_cast<Clock::duration>(duration);
    runInternal(deadline, nullptr);
}

bool ThreadRunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::nanoseconds timeout) {
    auto now = Clock::now();
    auto deadline = Clock::time_point::max() - now <= timeout
                        ? Clock::time_point::max()
                        : now + std::chrono::duration_cast<Clock::duration>(timeout);
    return runInternal(deadline, &predicate);
}

size_t ThreadRunLoop::drainPending() {
    if (!isOwnThread()) {
        Log::warn("RunLoop", "drainPending called from a thread that does not own the loop; ignored");
        return 0;
    }
    // One turn, then a poll that does not wait, for a loop driven from outside. The result counts
    // the tasks, timers and watcher callbacks that ran.
    size_t n = turn(nullptr, nullptr);
    n += waitAndDispatch(0);
    return n;
}

RunLoop::Clock::time_point ThreadRunLoop::now() const {
    // Only the main loop follows the virtual clock; every other loop reads the steady clock.
    if (isMain_ && gVirtualClock.load())
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(gVirtualNs.load())));
    return Clock::now();
}

RunLoop::Clock::time_point ThreadRunLoop::nextTimerDate() {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point next = Clock::time_point::max();
    for (const auto& t : timers_) {
        if (t->isValid() && t->fireDate() < next) next = t->fireDate();
    }
    return next;
}

size_t ThreadRunLoop::turn(const std::function<bool()>* predicate, bool* satisfied) {
    size_t ran = 0;
    auto done = [&]() {
        if (stopRequested_.load()) return true;
        if (predicate && (*predicate)()) {
            if (satisfied) *satisfied = true;
            return true;
        }
        return false;
    };

    // Posted tasks, as many as were there when the turn began.
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tasks posted while this batch runs wait for the next turn, so a task that reposts itself
        // cannot keep turn() from reaching the timers.
        batch.swap(posted_);
    }
    while (!batch.empty()) {
        Task task = std::move(batch.front());
        batch.pop_front();
        runGuarded(task, "posted task");
        ++ran;
        if (done()) {
            std::lock_guard<std::mutex> lock(mutex_);
            // On a stop or a satisfied predicate, the tasks not yet run go back in front of those
            // posted meanwhile, which keeps posting order.
            posted_.insert(posted_.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            return ran;
        }
    }

    // Main queue, as many tasks as were queued when this step began.
    if (isMain_) {
        // The count taken at the start is the budget, so main-queue work queued by these tasks
        // waits for the next turn. drain(1) answering 0 ends the loop early.
        size_t budget = mainQueue().queuedCount();
        while (budget-- > 0) {
            if (mainQueue().drain(1) == 0) break;
            ++ran;
            if (done()) return ran;
        }
    }

    // Due timers, earliest first.
    auto now = this->now();
    std::vector<std::shared_ptr<RunLoopTimer>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Invalidated timers, including fired one-shots, are dropped here.
        timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                     [](const std::shared_ptr<RunLoopTimer>& t) { return !t->isValid(); }),
                      timers_.end());
        for (const auto& t : timers_) {
            if (t->fireDate() <= now) due.push_back(t);
        }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
    for (const auto& t : due) {
        if (!t->isValid()) continue;
        runGuarded([&] { t->fireFromLoop(); }, "timer");
        ++ran;
        if (t->isValid() && t->repeats()) {
            // The next date on the timer's grid after now; missed fires are
            // skipped, not run in a burst.
            auto interval = std::chrono::duration_cast<Clock::duration>(t->interval());
            auto next = t->fireDate() + interval;
            auto after = this->now();
            // Missed periods are skipped. With a 10 ms interval, a fire date of 100 and after =
            // 135, next starts at 110; (135 - 110) / 10 + 1 = 3 intervals gives 140.
            if (next <= after) next += ((after - next) / interval + 1) * interval;
            t->setFireDate(next);
        }
        if (done()) return ran;
    }
    return ran;
}

size_t ThreadRunLoop::waitAndDispatch(int64_t timeoutNs) {
    struct Entry {
        uint64_t id;
        std::shared_ptr<std::function<void(short)>> callback;
    };
    std::vector<pollfd> fds;
    std::vector<Entry> entries;
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, w] : watchers_) {
            fds.push_back(pollfd{w.fd, w.events, 0});
            entries.push_back(Entry{id, w.callback});
        }
    }
    timespec ts{};
    if (timeoutNs > 0) {
        ts.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
        ts.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
    }
    // A negative timeout waits without limit, 0 returns at once and a positive one waits that
    // long. An error or a timeout dispatches nothing.
    int rc = ::ppoll(fds.data(), fds.size(), timeoutNs < 0 ? nullptr : &ts, nullptr);
    if (rc <= 0) return 0;
    if (fds[0].revents & POLLIN) {
        uint64_t value;
        // The read resets the eventfd counter to zero.
        ssize_t n = ::read(wakeFd_, &value, sizeof value);
        (void)n;
        // After the read: a wake-up from now on writes again, and work queued
        // before it (its write skipped) is found by the pass that follows.
        wakeWritten_.store(false);
    }
    size_t ran = 0;
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        {
            // Removed by an earlier callback of this round: not called again.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!watchers_.count(entries[i - 1].id)) continue;
        }
        short revents = fds[i].revents;
        // The copy in entries keeps the callback alive even if its watcher is removed while it
        // runs.
        auto& cb = *entries[i - 1].callback;
        runGuarded([&] { cb(revents); }, "descriptor watcher");
        ++ran;
        if (stopRequested_.load()) break;
    }
    return ran;
}

bool ThreadRunLoop::runInternal(Clock::time_point deadline, const std::function<bool()>* predicate) {
    if (!isOwnThread()) {
        Log::warn("RunLoop", "run called from a thread that does not own the loop; ignored");
        // From another thread nothing runs; the answer is only the predicate's current value.
        return predicate && (*predicate)();
    }
    // A stop() requested before this call does not end this run.
    stopRequested_.store(false);
    bool satisfied = false;
    for (;;) {
        if (predicate && (*predicate)()) {
            satisfied = true;
            break;
        }
        size_t ran = turn(predicate, &satisfied);
        if (satisfied || stopRequested_.load()) break;
        // The deadline is checked against the steady clock, also on the virtual main clock.
        auto now = Clock::now();
        if (now >= deadline) break;
        // Work that ran may have queued more; the descriptors are still
        // looked at (without waiting), so steady work cannot starve them.
        bool pending = ran > 0;
        if (!pending) {
            std::lock_guard<std::mutex> lock(mutex_);
            pending = !posted_.empty();
        }
        if (!pending && isMain_) pending = mainQueue().hasRunnableWork();
        int64_t timeoutNs = 0;
        if (!pending) {
            // On the virtual clock, timers wait for the clock to move, which wakes us.
            auto nextTimer = isMain_ && gVirtualClock.load() ? Clock::time_point::max() : nextTimerDate();
            auto until = std::min(deadline, nextTimer);
            if (until == Clock::time_point::max()) {
                timeoutNs = -1;
            } else {
                // A date already passed gives a negative difference, which is raised to 1 ns. 0
                // stays reserved for pending work.
                timeoutNs = std::max<int64_t>(
                    1, std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count());
            }
        }
        // A predicate may depend on other threads, which do not wake us:
        // look at it again every few milliseconds.
        constexpr int64_t kPredicatePollNs = 5000000;
        // E.g. no timer and no deadline (-1) becomes a 5 ms wait, while a 2 ms wait is kept.
        if (predicate && (timeoutNs < 0 || timeoutNs > kPredicatePollNs)) timeoutNs = kPredicatePollNs;
        waitAndDispatch(timeoutNs);
        if (stopRequested_.load()) break;
        if (predicate && (*predicate)()) {
            satisfied = true;
            break;
        }
    }
    // Cleared on exit, so the stop() that ended this run does not also end the next one.
    stopRequested_.store(false);
    // Checked once more, so a predicate that became true as the run stopped still counts as
    // satisfied.
    return satisfied || (predicate && (*predicate)());
}

}  // namespace lumora

/*
 * Runs view animations as immediate changes and defers their completions through one process-wide
 * queue of timed tasks on the main run loop. schedule files each task under its due time plus a
 * sequence number and asks the run loop to wake after the delay; each wake runs whatever is due,
 * and flush runs everything regardless of time. settlingTimeOf points a global at a local maximum,
 * so each animation begun inside its work records delay + duration there. The begin/commit calls
 * fill one global pending record that commitAnimations consumes and clears.
 */
#include "ui/kit/UIViewAnimation.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "platform/runloop/RunLoop.h"
#include "ui/kit/CurlUpTransition.h"

namespace lumora {

namespace {

using Clock = RunLoop::Clock;

// The bits of an option set that name its transition.
constexpr unsigned kTransitionMask = 7u << 20;

// The sequence number breaks ties: the map sorts by time, then by sequence, so two tasks due at
// the same instant run in scheduling order.
struct Queue {
    // (due time, sequence) → task
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> tasks;
    uint64_t next = 0;
};

Queue& queue() {
    static Queue q;
    return q;
}

void runDue(bool all) {
    Queue& q = queue();
    for (;;) {
        if (q.tasks.empty()) return;
        auto it = q.tasks.begin();
        // With all false this stops at the first task not yet due; the map is sorted, so nothing
        // after it is due either.
        if (!all && it->first.first > RunLoop::main().now()) return;
        // The task is moved out and erased before it runs, so a task that schedules or flushes
        // more work sees a consistent queue. A wake whose task was already run by flush or by an
        // earlier wake finds nothing due and does nothing.
        auto task = std::move(it->second);
        q.tasks.erase(it);
        if (task) task();
    }
}

struct Pending {
    bool open = false;
    std::string id;
    double duration = 0.2;
    double delay = 0;
    std::function<void(const std::string&, bool)> didStop;
};
Pending gPending;

// The longest animation begun while settlingTimeOf runs its work, or null.
double* gSettling = nullptr;

// Negative parts count as zero: delay -1 with duration 0.3 records 0.3.
void noteAnimation(double delay, double duration) {
    if (gSettling) *gSettling = std::max(*gSettling, std::max(0.0, delay) + std::max(0.0, duration));
}

}  // namespace

void UIViewAnimation::schedule(double seconds, std::function<void()> task) {
    if (seconds < 0) seconds = 0;
    // A task for 0.25 s is converted to the clock's own duration unit, and the wake-up below waits
    // exactly that long.
    auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Queue& q = queue();
    q.tasks.emplace(std::make_pair(RunLoop::main().now() + delay, q.next++), std::move(task));
    RunLoop::main().performAfterDelay(std::chrono::duration_cast<std::chrono::nanoseconds>(delay),
                                      [] { runDue(false); });
}

void UIViewAnimation::flush() { runDue(true); }

size_t UIViewAnimation::pendingCount() { return queue().tasks.size(); }

double UIViewAnimation::settlingTimeOf(const std::function<void()>& work) {
    double longest = 0;
    double* outer = gSettling;
    gSettling = &longest;
    // The outer pointer comes back even when work throws, so a nested call never leaves gSettling
    // pointing at a dead local.
    struct Restore {
        double*& slot;
        double* before;
        ~Restore() { slot = before; }
    } restore{gSettling, outer};
    if (work) work();
    // With nesting, an outer call that had seen 0.2 and an inner one that found 0.5 leaves the
    // outer at 0.5.
    if (outer) *outer = std::max(*outer, longest);
    return longest;
}

void UIViewAnimation::animateWithDuration(double duration, double delay, unsigned, const std::function<void()>& animations,
                                          Completion completion) {
    // options are ignored here. The animation block runs at once, and the completion always
    // reports true after delay + duration; a negative sum runs it at the next wake.
    noteAnimation(delay, duration);
    if (animations) animations();
    if (completion) schedule(delay + duration, [completion] { completion(true); });
}

void UIViewAnimation::animateWithDuration(double duration, const std::function<void()>& animations,
                                          Completion completion) {
    animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void UIViewAnimation::transitionWithView(UIView* view, double duration, unsigned options,
                                         const std::function<void()>& animations, Completion completion) {
    // The curl is drawn from the view's picture before the change.
    if ((options & kTransitionMask) == UIViewAnimationOptionTransitionCurlUp) CurlUpTransition::begin(view, duration);
    animateWithDuration(duration, 0, options, animations, std::move(completion));
}

void UIViewAnimation::beginAnimations(const std::string& animationId) {
    // Starting again discards an uncommitted block, including any duration, delay or handler set
    // before this call.
    gPending = Pending{};
    gPending.open = true;
    gPending.id = animationId;
}

void UIViewAnimation::setAnimationDuration(double seconds) { gPending.duration = seconds; }
void UIViewAnimation::setAnimationDelay(double seconds) { gPending.delay = seconds; }
void UIViewAnimation::setAnimationDidStop(std::function<void(const std::string&, bool)> handler) {
    gPending.didStop = std::move(handler);
}

void UIViewAnimation::commitAnimations() {
    if (!gPending.open) return;
    // Copied and reset before scheduling, so a did-stop handler that begins a new block does not
    // disturb this one; the handler is captured by value.
    Pending p = gPending;
    gPending = Pending{};
    noteAnimation(p.delay, p.duration);
    if (p.didStop) schedule(p.delay + p.duration, [p] { p.didStop(p.id, true); });
}

double CACurrentMediaTime() {
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

}  // namespace lumora

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/link/ReconnectPause.h"

namespace lumora {

class Device;
class DeviceReturns;

// The automatic restarts of one session's view after a lost link (codes
// 1003 and 1005): at most kMaxRestarts quick restarts in a row, spaced by a
// growing pause (ReconnectPause). When those are spent the view is not given
// up: it keeps trying with spaced, jittered attempts (KeepTryingPause) until
// the device is back or the view is stopped. A link that stands up ends the
// quick restarts in a row; a stream that arrives ends the keeping on trying.
//
// The pane hears once per series that the view reconnects, at the first
// loss (before any restart): that the link was lost, or for a view never
// reached since the user started it that the device does not answer at its
// address (the quick restarts go on under that text). A device that breaks
// the protocol before any video is told when the view starts keeping on
// trying. Pictures end the series.
//
// A tap on the pane (tryNow) makes an attempt at once, besides the schedule;
// a tap while an attempt is under way joins it, and an attempt that falls due
// while a tapped one is under way does not cut it off. A tapped attempt that
// fails (the device may still be starting and refuse) is said to the pane at
// once, with what it met, and the view then tries again on the quick
// schedule, as one the user just started: the quick restarts, then the
// spaced attempts from their first stretch; the attempt that waited for its
// slow pause goes. A link that stands up voids the waiting attempt.
//
// When another view of the same device logs in again, or the device's
// pre-connection reaches it (DeviceReturns), the waiting attempt goes after
// a short stagger instead, unless its own time comes sooner.
//
// Threads: any queue; restarts and attempts run on the global queue, never
// on a link's queue. The handlers are called on those queues; only
// `generation` (a plain read) is asked under this object's lock.
//
// Lifetime: a member of its session, which it reaches through the handlers.
// Queued restarts and attempts hold the session (`owner`) weakly and end
// quietly once it is gone. Every one of them belongs to the view it was
// queued for: once viewStopped() or viewStarted() returns, none queued
// before calls a handler. One already calling `start` when the view stops
// is not waited for (a start blocks while it connects, and the stop is what
// ends that connect): its `expected` generation lets the session end it.
// The destructor waits for a call in progress on another thread.
class ViewRestarts {
public:
    using Clock = std::chrono::steady_clock;

    // Restarts in a row after drops with code 1003 or 1005.
    static constexpr int kMaxRestarts = 5;

    // Why a link was lost, for what the pane is told.
    enum class Cause {
        kLost,       // the device did not answer, or the link broke
        kNoNetwork,  // not tried: the machine has no network (the pane says so)
        kNoRelay,    // a device reached by its UID: the relay/look-up servers did not answer
    };

    struct Handlers {
        // The view's generation now; every start and stop moves it on.
        std::function<uint64_t()> generation;
        // Starts the view of `channel` of `device` again, unless its
        // generation moved on from `expected`.
        std::function<void(const std::shared_ptr<Device>& device, int channel, uint64_t expected)> start;
        // The pane is told that the view keeps trying (a Localization key).
        std::function<void(const char* key)> reconnecting;
    };

    // The clock and the delayed work of the restarts and attempts, and the
    // list that tells the views of a device that it is back. By default the
    // steady clock, the global queue and DeviceReturns::shared(); tests put
    // them on a virtual clock.
    struct Timing {
        std::function<Clock::time_point()> now;
        std::function<void(std::chrono::nanoseconds delay, std::function<void()> work)> after;
        DeviceReturns* returns = nullptr;
    };

    explicit ViewRestarts(Handlers handlers);
    ViewRestarts(Handlers handlers, Timing timing);
    ~ViewRestarts();
    ViewRestarts(const ViewRestarts&) = delete;
    ViewRestarts& operator=(const ViewRestarts&) = delete;

    // The user started a view: restarts start with a short pause again.
    // Called before the session's start moves the generation on.
    void viewStarted();
    // Called before the session's stop moves the generation on.
    void viewStopped();
    // A link of the view stood up.
    void linkUp();
    // The link of a view that stood was dropped and the peer-to-peer client
    // reopens it by itself: the pane hears at once that the view reconnects.
    void linkDropped();
    // Video arrived: the view works again, so a later loss starts with
    // quick restarts.
    void streamUp();
    // The view's link stands and gives media, but no video: the pane hears
    // that the channel has none (kNoVideoKey, once), and the view waits on
    // that link. Its video, when it comes, ends the text (streamUp); a loss
    // of the link is told as any other.
    void noVideo();
    static constexpr const char* kNoVideoKey = "NOVIDEO_STATUS";

    // The link of the view of `channel` of device `deviceId` was lost with
    // code 1003 or 1005: a quick restart, or once those are spent the next
    // spaced attempt (none when one already waits: a tapped attempt failed).
    // While the view keeps trying, a cause other than the one the pane was
    // told is told too.
    void linkLost(const std::weak_ptr<void>& owner, int32_t deviceId, int channel, Cause cause = Cause::kLost);
    // The link was ended because the device broke the protocol before any
    // video came (no login reply in time, a stream that cannot be read), or
    // its stream gave no picture: quick restarts would only meet the same
    // device, so the view keeps trying at the spaced pace at once (from its
    // first stretch after a tapped attempt), and the pane hears so.
    void linkFailed(const std::weak_ptr<void>& owner, int32_t deviceId, int channel);
    // Restarts the view on the global queue after the next restart pause.
    void restartLater(const std::weak_ptr<void>& owner, int32_t deviceId, int channel);
    // A tap: while the view keeps trying, an attempt at once on the global
    // queue (or, when an attempt is under way, that one is joined); the
    // waiting attempt stays as it is until the attempt is heard of. Should it
    // fail, the pane hears what it met and the quick schedule follows. False
    // when the view does not keep trying.
    bool tryNow(const std::weak_ptr<void>& owner, const std::shared_ptr<Device>& device, int channel);

    // Another view of the same device found it back: the attempt that waits
    // goes after `delay`, unless it falls due sooner. False when no attempt
    // waits (none is scheduled, or one is under way) or it was kept.
    bool deviceBack(std::chrono::nanoseconds delay);
    // This view logged in to device `deviceId`: the other views of the
    // device that wait to try again try now (DeviceReturns::deviceBack).
    void loggedIn(int32_t deviceId);
    // When the attempt that waits falls due, if this view waits to try
    // device `deviceId` again; none otherwise.
    std::optional<Clock::time_point> waitingAttemptFor(int32_t deviceId) const;

    int recontimes() const { return recontimes_; }
    // The quick restarts are spent and the view keeps trying (spaced).
    bool isKeepTrying() const { return keepTrying_; }
    // The pane was told in this series that the view reconnects (no picture
    // came since): a caption must not cover that text.
    bool isReconnectingTold() const { return told_.load() != nullptr; }
    // When the attempt that waits for its pause falls due; none while no
    // attempt waits.
    std::optional<Clock::time_point> nextAttemptDue() const;
    // An attempt (a tapped or a scheduled one) was started and its link
    // neither stood up nor was lost yet.
    bool isAttemptUnderWay() const;
    // Attempts made while keeping on trying, since the session was made,
    // and those of them a tap asked for.
    int keepTryingAttempts() const { return keepTryingAttempts_; }
    int tappedAttempts() const { return tappedAttempts_; }
    // Automatic restarts begun since the session was made.
    int restartsMade() const { return restartsMade_; }

private:
    // A link of the view was lost or never stood up: the pane hears it now, once per series.
    void tellLost();
    // The view keeps trying: the pane hears it once per series, the next
    // attempt follows after a KeepTryingPause unless one already waits.
    void keepTrying(const std::weak_ptr<void>& owner, int32_t deviceId, int channel);
    // A tapped attempt was lost: the pane hears it, the quick schedule follows.
    void tappedAttemptLost(const std::weak_ptr<void>& owner, int32_t deviceId, int channel);
    // What the pane is told of a loss, by its cause and whether the view was reached.
    const char* lostKey() const;
    // Schedules the waiting attempt after `pause` (under the lock).
    void scheduleAttemptLocked(const std::weak_ptr<void>& owner, int32_t deviceId, int channel,
                               std::chrono::nanoseconds pause);
    // The waiting attempt `slot` of view `view` fell due.
    void attemptDue(const std::weak_ptr<void>& owner, uint64_t view, uint64_t slot, int32_t deviceId, int channel);
    // Voids the waiting attempt and forgets the one under way (under the lock).
    void clearAttemptsLocked();
    // One attempt while keeping on trying: counted, then the view starts
    // (after beginCallLocked).
    void attempt(const std::shared_ptr<Device>& device, int channel, uint64_t generation, bool tapped);
    // Calls the session's start from queued work that passed beginCallLocked.
    void callStart(const std::shared_ptr<Device>& device, int channel, uint64_t generation);
    // Queued work of view `view` may call the handlers: false when the view
    // was stopped or started anew since (under the lock). Every true is
    // followed by endCall() once the handler returned.
    bool beginCallLocked(uint64_t view);
    void endCall();

    const Handlers handlers_;
    const Timing timing_;
    std::atomic<int> recontimes_{0};
    std::atomic<int> restartsMade_{0};
    ReconnectPause restartPause_;  // spaces the automatic restarts of a view
    KeepTryingPause keepTryingPause_;  // spaces the attempts once those are spent
    std::atomic<bool> reached_{false};     // a link stood up since the user started (or tapped) the view
    std::atomic<bool> keepTrying_{false};  // the quick restarts are spent
    std::atomic<bool> announce_{false};    // tell the pane again at the next drop
    std::atomic<Cause> cause_{Cause::kLost};  // of the last loss
    std::atomic<const char*> told_{nullptr};  // the key the pane was told last in this series
    std::atomic<int> keepTryingAttempts_{0};
    std::atomic<int> tappedAttempts_{0};

    mutable std::mutex mutex_;  // the fields below
    std::condition_variable callEnded_;
    int calling_ = 0;     // queued work calling a handler now
    uint64_t view_ = 0;   // moved on by every start and stop of the user's view
    uint64_t slot_ = 0;   // names the waiting attempt; moved on when it is voided
    std::optional<Clock::time_point> due_;  // the waiting attempt falls due then
    bool underWay_ = false;  // an attempt started and has not been heard of
    bool tapped_ = false;    // a tap asked for the attempt under way (or the link it gave)
    // What the waiting attempt starts, kept for a move by deviceBack.
    std::weak_ptr<void> waitingOwner_;
    int32_t waitingDevice_ = -1;
    int waitingChannel_ = 0;
};

}  // namespace lumora

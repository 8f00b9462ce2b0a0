#include "base/link/ViewRestarts.h"

#include <string_view>
#include <utility>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DeviceReturns.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/Log.h"

namespace lumora {

namespace {

ViewRestarts::Timing completed(ViewRestarts::Timing t) {
    if (!t.now) t.now = [] { return ViewRestarts::Clock::now(); };
    if (!t.after)
        t.after = [](std::chrono::nanoseconds delay, std::function<void()> work) {
            DispatchQueue::global()->after(delay, std::move(work));
        };
    if (!t.returns) t.returns = &DeviceReturns::shared();
    return t;
}

// The ViewRestarts whose queued work calls a handler on this thread.
thread_local const ViewRestarts* tCalling = nullptr;

}  // namespace

ViewRestarts::ViewRestarts(Handlers handlers) : ViewRestarts(std::move(handlers), Timing{}) {}

ViewRestarts::ViewRestarts(Handlers handlers, Timing timing)
    : handlers_(std::move(handlers)),
      timing_(completed(std::move(timing))),
      restartPause_(ReconnectPolicy{}, timing_.now),
      keepTryingPause_(KeepTryingPolicy{}, timing_.now) {
    timing_.returns->add(this);
}

ViewRestarts::~ViewRestarts() {
    timing_.returns->remove(this);
    std::unique_lock<std::mutex> g(mutex_);
    ++view_;
    // A call on another thread still uses this object: it ends first. One
    // on this thread cannot be waited for (its owner, which the call holds,
    // never lets it be destroyed from inside its own handler).
    const int own = tCalling == this ? 1 : 0;
    callEnded_.wait(g, [&] { return calling_ <= own; });
}

bool ViewRestarts::beginCallLocked(uint64_t view) {
    if (view_ != view) return false;  // stopped or started anew since it was queued
    ++calling_;
    return true;
}

void ViewRestarts::endCall() {
    std::lock_guard<std::mutex> g(mutex_);
    --calling_;
    callEnded_.notify_all();
}

void ViewRestarts::clearAttemptsLocked() {
    due_.reset();
    ++slot_;
    underWay_ = false;
}

void ViewRestarts::viewStarted() {
    restartPause_.reset();  // a new view: restarts start with a short pause again
    keepTryingPause_.reset();
    reached_ = false;
    keepTrying_ = false;
    announce_ = false;
    told_ = nullptr;
    cause_ = Cause::kLost;
    std::lock_guard<std::mutex> g(mutex_);
    ++view_;
    clearAttemptsLocked();
    tapped_ = false;
}

void ViewRestarts::viewStopped() {
    restartPause_.reset();
    keepTryingPause_.reset();
    keepTrying_ = false;
    told_ = nullptr;
    std::lock_guard<std::mutex> g(mutex_);
    ++view_;
    clearAttemptsLocked();
    tapped_ = false;
}

void ViewRestarts::linkUp() {
    recontimes_ = 0;
    reached_ = true;
    restartPause_.linkUp();
    // The attempt that waits would cut this link off: the login decides now.
    std::lock_guard<std::mutex> g(mutex_);
    clearAttemptsLocked();
}

void ViewRestarts::streamUp() {
    keepTrying_ = false;
    told_ = nullptr;  // the pane shows pictures again: a later loss is told anew
    keepTryingPause_.reset();
    std::lock_guard<std::mutex> g(mutex_);
    clearAttemptsLocked();
    tapped_ = false;
}

void ViewRestarts::tellLost() {
    // While it keeps trying the view says so already. Otherwise the pane
    // hears at once what the loss was, also for a view never reached (a
    // wrong address or port is refused at the first attempt): the quick
    // restarts go on under the text, and a device that was only starting
    // clears it with its pictures.
    if (keepTrying_) return;
    const char* key = lostKey();
    // Told once per series, and again when what the pane was told no longer
    // holds (the device answered after all, the network came back, the
    // link that gave no video was lost).
    const char* prior = told_.load();
    if (prior && std::string_view(prior) == key) return;
    if (!told_.compare_exchange_strong(prior, key)) return;
    handlers_.reconnecting(key);
}

void ViewRestarts::noVideo() {
    // The link stands and works: the view is reached, as with a stream.
    reached_ = true;
    keepTrying_ = false;
    announce_ = false;
    keepTryingPause_.reset();
    {
        std::lock_guard<std::mutex> g(mutex_);
        clearAttemptsLocked();
        tapped_ = false;
    }
    const char* prior = told_.exchange(kNoVideoKey);
    if (prior && std::string_view(prior) == kNoVideoKey) return;
    handlers_.reconnecting(kNoVideoKey);
}

void ViewRestarts::linkDropped() { tellLost(); }

void ViewRestarts::linkLost(const std::weak_ptr<void>& owner, int32_t deviceId, int channel, Cause cause) {
    cause_ = cause;
    bool tapped;
    {
        std::lock_guard<std::mutex> g(mutex_);
        underWay_ = false;  // the attempt under way, if any, ended so
        tapped = std::exchange(tapped_, false);
    }
    if (tapped) {
        tappedAttemptLost(owner, deviceId, channel);
        return;
    }
    // The pane says so at once, whatever the restarts then do.
    tellLost();
    // Counted before the restart runs, so a restart that fails at once
    // cannot start another one without counting.
    int tries = recontimes_.load();
    if (keepTrying_) {
        // Still away: the next spaced attempt.
        keepTrying(owner, deviceId, channel);
    } else if (tries < kMaxRestarts) {
        recontimes_ = tries + 1;
        restartLater(owner, deviceId, channel);
    } else {
        // The quick restarts are spent: the device is away for longer
        // than a glitch (a reboot, a network down). The view stays and
        // keeps trying at a pace that does not flood the device.
        recontimes_ = 0;
        keepTryingPause_.begin();
        keepTrying_ = true;
        announce_ = told_.load() == nullptr;  // told at the loss already: the text stands
        keepTrying(owner, deviceId, channel);
    }
}

void ViewRestarts::linkFailed(const std::weak_ptr<void>& owner, int32_t deviceId, int channel) {
    cause_ = Cause::kLost;
    bool tapped;
    {
        std::lock_guard<std::mutex> g(mutex_);
        tapped = std::exchange(tapped_, false);
        // The attempt the user asked for met a broken device: the next one
        // follows on the quick stretch of the series, not after a slow pause.
        if (tapped) clearAttemptsLocked();
    }
    if (tapped) keepTryingPause_.begin();
    if (!keepTrying_) {
        recontimes_ = 0;
        keepTryingPause_.begin();
        keepTrying_ = true;
        announce_ = told_.load() == nullptr;
    }
    keepTrying(owner, deviceId, channel);
}

void ViewRestarts::tappedAttemptLost(const std::weak_ptr<void>& owner, int32_t deviceId, int channel) {
    // The user asked for this attempt, most likely because the device is
    // back or about to be (a camera still starting refuses connections for
    // a few seconds): the pane says what the attempt met, and the view tries
    // again on the quick schedule, as one the user just started: the quick
    // restarts, then the spaced attempts from their first stretch. The
    // waiting attempt of the slow pace goes.
    keepTrying_ = false;
    restartPause_.reset();
    recontimes_ = 1;
    {
        std::lock_guard<std::mutex> g(mutex_);
        clearAttemptsLocked();
    }
    const char* key = lostKey();
    told_ = key;
    announce_ = false;
    handlers_.reconnecting(key);
    restartLater(owner, deviceId, channel);
}

const char* ViewRestarts::lostKey() const {
    // No network: the device was not even tried. Else, never reached since
    // the user started the view (or tapped it): most likely a wrong address
    // or port, or a device still starting; else the link was lost.
    const Cause cause = cause_;
    return cause == Cause::kNoNetwork ? "MSG_NONET"
           : cause == Cause::kNoRelay ? "MSG_NORELAY"
           : reached_                 ? "MSG_RECONNECTING"
                                      : "MSG_UNREACHABLE";
}

void ViewRestarts::restartLater(const std::weak_ptr<void>& owner, int32_t deviceId, int channel) {
    uint64_t view;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(mutex_);
        view = view_;
        generation = handlers_.generation();
    }
    // Restarts are spaced by a growing pause: the budget of restarts then
    // covers a device that is away for a few seconds instead of being spent
    // within milliseconds. A stop or a new view meanwhile voids the restart.
    // The session owns this object: while it is held, so is this.
    timing_.after(restartPause_.next(), [this, owner, view, generation, deviceId, channel] {
        auto session = owner.lock();
        if (!session) return;
        auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
        if (!device) return;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!beginCallLocked(view)) return;
        }
        ++restartsMade_;
        Log::info("DataController", "view of \"%s\" channel %d restarting", device->name.value().c_str(), channel + 1);
        callStart(device, channel, generation);
    });
}

void ViewRestarts::keepTrying(const std::weak_ptr<void>& owner, int32_t deviceId, int channel) {
    const char* key = lostKey();
    // Told once per series, and again when the reason changes (the network
    // came back but the device is still away, or went).
    const bool announce = announce_.exchange(false);
    const char* told = told_.load();
    if (announce || (told && std::string_view(told) != key)) {
        told_ = key;
        handlers_.reconnecting(key);
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (due_) return;  // one waits already
    scheduleAttemptLocked(owner, deviceId, channel, keepTryingPause_.next());
}

void ViewRestarts::scheduleAttemptLocked(const std::weak_ptr<void>& owner, int32_t deviceId, int channel,
                                         std::chrono::nanoseconds pause) {
    const uint64_t view = view_;
    const uint64_t slot = ++slot_;
    due_ = timing_.now() + pause;
    waitingOwner_ = owner;
    waitingDevice_ = deviceId;
    waitingChannel_ = channel;
    timing_.after(pause, [this, owner, view, slot, deviceId, channel] {
        if (owner.expired()) return;
        attemptDue(owner, view, slot, deviceId, channel);
    });
}

void ViewRestarts::attemptDue(const std::weak_ptr<void>& owner, uint64_t view, uint64_t slot, int32_t deviceId,
                              int channel) {
    auto session = owner.lock();
    if (!session) return;
    auto device = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Stopped, started anew, or a link stood up meanwhile.
        if (view_ != view || slot_ != slot) return;
        due_.reset();
        if (!device) return;
        // A tapped attempt is still under way: it is not cut off. Should it
        // be lost, the quick schedule that follows comes sooner than this.
        if (underWay_) return;
        underWay_ = true;
        // Read under the lock: a stop or a new view moves the view on first,
        // then the generation, so the start ends quietly after either.
        generation = handlers_.generation();
        ++calling_;  // as beginCallLocked: the view was asked above
    }
    attempt(device, channel, generation, false);
}

bool ViewRestarts::tryNow(const std::weak_ptr<void>& owner, const std::shared_ptr<Device>& device, int channel) {
    uint64_t view;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!keepTrying_) return false;
        // The pane hears what this attempt meets should it fail; the view
        // counts as not reached since the tap.
        announce_ = true;
        tapped_ = true;
        reached_ = false;
        if (underWay_) return true;  // an attempt is being made: the tap joins it
        underWay_ = true;
        view = view_;
        generation = handlers_.generation();
    }
    // Besides the schedule: the attempt that waits keeps its time.
    timing_.after(std::chrono::nanoseconds(0), [this, owner, device, channel, view, generation] {
        auto session = owner.lock();
        if (!session) return;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!beginCallLocked(view)) return;
        }
        attempt(device, channel, generation, true);
    });
    return true;
}

bool ViewRestarts::deviceBack(std::chrono::nanoseconds delay) {
    std::lock_guard<std::mutex> g(mutex_);
    // An attempt under way is joined: it meets the device as it is now.
    if (!keepTrying_ || !due_ || underWay_) return false;
    if (*due_ <= timing_.now() + delay) return false;  // its own time comes sooner
    // A new slot: the attempt scheduled before ends quietly when it falls due.
    scheduleAttemptLocked(waitingOwner_, waitingDevice_, waitingChannel_, delay);
    return true;
}

void ViewRestarts::loggedIn(int32_t deviceId) { timing_.returns->deviceBack(deviceId, this); }

std::optional<ViewRestarts::Clock::time_point> ViewRestarts::waitingAttemptFor(int32_t deviceId) const {
    std::lock_guard<std::mutex> g(mutex_);
    if (!keepTrying_ || underWay_ || waitingDevice_ != deviceId) return std::nullopt;
    return due_;
}

std::optional<ViewRestarts::Clock::time_point> ViewRestarts::nextAttemptDue() const {
    std::lock_guard<std::mutex> g(mutex_);
    return due_;
}

bool ViewRestarts::isAttemptUnderWay() const {
    std::lock_guard<std::mutex> g(mutex_);
    return underWay_;
}

void ViewRestarts::attempt(const std::shared_ptr<Device>& device, int channel, uint64_t generation, bool tapped) {
    ++keepTryingAttempts_;
    if (tapped) ++tappedAttempts_;
    Log::info("DataController", "view of \"%s\" channel %d: trying the device again%s", device->name.value().c_str(),
              channel + 1, tapped ? " (tapped)" : "");
    callStart(device, channel, generation);
}

void ViewRestarts::callStart(const std::shared_ptr<Device>& device, int channel, uint64_t generation) {
    const ViewRestarts* outer = std::exchange(tCalling, this);
    handlers_.start(device, channel, generation);
    tCalling = outer;
    endCall();
}

}  // namespace lumora

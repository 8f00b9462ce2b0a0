#include "base/link/LinkDeadlines.h"

#include <algorithm>
#include <utility>

#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"

namespace lumora {

LinkDeadlines::LinkDeadlines(Handler handler, std::function<Clock::time_point()> now)
    : handler_(std::move(handler)), now_(std::move(now)) {}

void LinkDeadlines::setOwner(std::weak_ptr<void> owner) {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = std::move(owner);
}

void LinkDeadlines::loginSent(int link) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        loginDue_ = now_() + Config::shared().scaled(kLogin);
        loginLink_ = link;
        if (messageLink_ != link) messageDue_.reset();
        if (pictureLink_ != link) pictureDue_.reset();
    }
    arm();
}

void LinkDeadlines::loginAnswered() {
    std::lock_guard<std::mutex> g(mutex_);
    loginDue_.reset();
}

void LinkDeadlines::received(int link, size_t offered, int32_t used) {
    const size_t kept = used < 0 || static_cast<size_t>(used) >= offered ? 0 : offered - static_cast<size_t>(used);
    bool later = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        largestWaiting_ = std::max(largestWaiting_, kept);
        const bool sameMessage = used == 0 && messageDue_ && messageLink_ == link;
        if (kept == 0) {
            messageDue_.reset();
        } else if (!sameMessage || kept > messageKept_) {
            // The start of a message (whole ones were taken, or none was
            // waiting), or more bytes of the waiting one: the rest is due
            // from now.
            messageDue_ = now_() + Config::shared().scaled(kMessage);
            messageLink_ = link;
            later = true;
        }
        // Otherwise no new bytes of the waiting message: its deadline stays.
        messageKept_ = kept;
    }
    if (later) arm();
}

void LinkDeadlines::watchPictures(int link) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        pictureDue_ = now_() + Config::shared().scaled(kPicture);
        pictureLink_ = link;
    }
    arm();
}

void LinkDeadlines::pictureDecoded() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!pictureDue_) return;
    // The timer armed for the older deadline looks again when it fires.
    pictureDue_ = now_() + Config::shared().scaled(kPicture);
}

void LinkDeadlines::stop() {
    std::lock_guard<std::mutex> g(mutex_);
    loginDue_.reset();
    messageDue_.reset();
    pictureDue_.reset();
}

std::optional<LinkDeadlines::Passed> LinkDeadlines::passed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return passedLocked(now_());
}

size_t LinkDeadlines::largestWaiting() const {
    std::lock_guard<std::mutex> g(mutex_);
    return largestWaiting_;
}

std::optional<LinkDeadlines::Passed> LinkDeadlines::passedLocked(Clock::time_point now) const {
    if (loginDue_ && *loginDue_ <= now) return Passed{Kind::kLogin, loginLink_};
    if (messageDue_ && *messageDue_ <= now) return Passed{Kind::kMessage, messageLink_};
    if (pictureDue_ && *pictureDue_ <= now) return Passed{Kind::kPicture, pictureLink_};
    return std::nullopt;
}

std::optional<LinkDeadlines::Clock::time_point> LinkDeadlines::nextDueLocked() const {
    std::optional<Clock::time_point> next;
    for (const std::optional<Clock::time_point>& due : {loginDue_, messageDue_, pictureDue_})
        if (due && (!next || *due < *next)) next = due;
    return next;
}

void LinkDeadlines::arm() {
    std::weak_ptr<void> owner;
    uint64_t token;
    Clock::duration wait;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (owner_.expired()) return;
        const std::optional<Clock::time_point> due = nextDueLocked();
        // A timer already fires by then: it looks again when it does.
        if (!due || (timerAt_ && *timerAt_ <= *due)) return;
        timerAt_ = due;
        token = ++timerToken_;
        owner = owner_;
        wait = std::max(Clock::duration::zero(), *due - now_());
    }
    // The session owns this object: while the owner is held, so is this.
    DispatchQueue::global()->after(wait, [this, owner, token] {
        auto session = owner.lock();
        if (!session) return;
        fire(token);
    });
}

void LinkDeadlines::fire(uint64_t token) {
    std::optional<Passed> passed;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (token != timerToken_) return;  // a sooner timer took over
        timerAt_.reset();
        passed = passedLocked(now_());
        // Told once: the deadline that passed is over.
        if (passed && passed->kind == Kind::kLogin) loginDue_.reset();
        if (passed && passed->kind == Kind::kMessage) messageDue_.reset();
        if (passed && passed->kind == Kind::kPicture) pictureDue_.reset();
    }
    if (passed) {
        if (handler_) handler_(*passed);
    }
    arm();
}

}  // namespace lumora

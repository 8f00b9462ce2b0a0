#include "base/link/LinkDeadlines.h"

#include <algorithm>
#include <utility>

#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"

namespace lumora {

LinkDeadlines::LinkDeadlines(Handler handler, std::function<Clock::time_point()> now)
    : handler_(std::move(handler)), now_(std::move(now)) {}

std::string LinkDeadlines::describe(Kind kind) {
    switch (kind) {
        case Kind::kLogin: return "no login reply within " + std::to_string(kLogin.count()) + " s";
        case Kind::kMessage: return "a packet stopped arriving for " + std::to_string(kMessage.count()) + " s";
        case Kind::kPicture: return "no picture decoded for " + std::to_string(kPicture.count()) + " s";
        case Kind::kNoVideo: return "audio but no video for " + std::to_string(kPicture.count()) + " s";
    }
    return {};
}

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
        if (pictureLink_ != link) {
            pictureDue_.reset();
            noVideo_ = false;
        }
    }
    arm();
}

void LinkDeadlines::loginAnswered() {
    std::lock_guard<std::mutex> g(mutex_);
    loginDue_.reset();
}

void LinkDeadlines::received(int link, size_t offered, int32_t used, std::optional<size_t> gathering) {
    const size_t kept = used < 0 || static_cast<size_t>(used) >= offered ? 0 : offered - static_cast<size_t>(used);
    bool later = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        const Clock::time_point now = now_();
        largestWaiting_ = std::max(largestWaiting_, kept);
        const bool sameMessage = used == 0 && messageDue_ && messageLink_ == link;
        if (kept == 0) {
            messageDue_.reset();
        } else if (!sameMessage || kept > messageKept_) {
            // The start of a message (whole ones were taken, or none was
            // waiting), or more bytes of the waiting one: the rest is due
            // from now.
            messageDue_ = now + Config::shared().scaled(kMessage);
            messageLink_ = link;
            later = true;
        }
        // Otherwise no new bytes of the waiting message: its deadline stays.
        messageKept_ = kept;
        followArrivalLocked(link, offered, kept, used != 0, gathering, now);
    }
    if (later) arm();
}

void LinkDeadlines::followArrivalLocked(int link, size_t offered, size_t kept, bool newMessage,
                                        std::optional<size_t> gathering, Clock::time_point now) {
    if (link != arrivalLink_) {
        arrivalLink_ = link;
        arrivalSince_.reset();
        arrivalGathering_ = false;
        carried_ = 0;
        linkBytes_ = 0;
        byteCounts_.clear();
    }
    // The link offers again what it kept last time, and what came since.
    linkBytes_ += offered >= carried_ ? offered - carried_ : offered;
    carried_ = kept;
    // Counts closer together than a hundredth of the window are one (a
    // link read a thousand times a second keeps a short list): the count
    // at a time is then at most that much too high, which holds off less.
    const auto window = Config::shared().scaled(kArrivalWindow);
    if (!byteCounts_.empty() && now - byteCounts_.back().first < window / 100)
        byteCounts_.back().second = linkBytes_;
    else
        byteCounts_.emplace_back(now, linkBytes_);
    const Clock::time_point windowStart = now - window;
    while (byteCounts_.size() >= 2 && byteCounts_[1].first <= windowStart) byteCounts_.pop_front();
    if (gathering && link == pictureLink_) videoSeen_ = true;
    // A frame is under way while a packet's start is kept or a frame's
    // fragments are being gathered. It is the same frame while its packet
    // keeps growing, or while the gathered frame does (a packet that
    // completes into the gathered frame, an audio packet between two
    // fragments); a packet taken whole ends it.
    const bool underWay = kept > 0 || gathering.has_value();
    bool same = false;
    if (underWay && arrivalSince_)
        same = gathering ? !arrivalGathering_ || *gathering >= arrivalGathered_ : !arrivalGathering_ && !newMessage;
    if (!underWay && arrivalSince_ && pictureDue_ && pictureHeldLocked(now)) {
        // A frame that arrived at a working rate came whole: its picture
        // is on its way to the decoder.
        const Config& config = Config::shared();
        const Clock::time_point decoded =
            std::min(now + config.scaled(kFrameDecode), pictureSince_ + config.scaled(kPictureHoldLimit));
        if (decoded > *pictureDue_) pictureDue_ = decoded;
    }
    if (!underWay)
        arrivalSince_.reset();
    else if (!same)
        arrivalSince_ = now;
    arrivalGathering_ = gathering.has_value();
    arrivalGathered_ = gathering.value_or(0);
}

void LinkDeadlines::watchPictures(int link) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        const Clock::time_point now = now_();
        pictureDue_ = now + Config::shared().scaled(kPicture);
        pictureLink_ = link;
        pictureSince_ = now;
        pictureLook_.reset();
        videoSeen_ = false;
        audioFrames_ = 0;
        noVideo_ = false;
    }
    arm();
}

void LinkDeadlines::pictureDecoded() {
    std::lock_guard<std::mutex> g(mutex_);
    if (!pictureDue_) return;
    // The timer armed for the older deadline looks again when it fires.
    const Clock::time_point now = now_();
    pictureDue_ = now + Config::shared().scaled(kPicture);
    pictureSince_ = now;
    pictureLook_.reset();
}

void LinkDeadlines::videoFrame() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        videoSeen_ = true;
        if (!noVideo_) return;
        // The channel that had no video has some now: its pictures are due.
        noVideo_ = false;
        const Clock::time_point now = now_();
        pictureDue_ = now + Config::shared().scaled(kPicture);
        pictureSince_ = now;
        pictureLook_.reset();
    }
    arm();
}

void LinkDeadlines::audioFrame() {
    std::lock_guard<std::mutex> g(mutex_);
    ++audioFrames_;
}

void LinkDeadlines::stop() {
    std::lock_guard<std::mutex> g(mutex_);
    loginDue_.reset();
    messageDue_.reset();
    pictureDue_.reset();
    pictureLook_.reset();
    noVideo_ = false;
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
    if (pictureDue_ && *pictureDue_ <= now && !(pictureLook_ && now < *pictureLook_) && !pictureHeldLocked(now)) {
        if (!videoSeen_ && audioFrames_ >= kNoVideoAudioFrames) return Passed{Kind::kNoVideo, pictureLink_};
        return Passed{Kind::kPicture, pictureLink_};
    }
    return std::nullopt;
}

bool LinkDeadlines::pictureHeldLocked(Clock::time_point now) const {
    if (!arrivalSince_ || arrivalLink_ != pictureLink_) return false;
    const Config& config = Config::shared();
    if (now >= pictureSince_ + config.scaled(kPictureHoldLimit)) return false;
    const Clock::time_point windowStart = now - config.scaled(kArrivalWindow);
    if (*arrivalSince_ > windowStart) return false;
    // The rate is in deployment time: the window's bytes are what the
    // deployment's window would bring.
    const uint64_t came = linkBytes_ - bytesAtLocked(windowStart);
    return came >= static_cast<uint64_t>(kWorkingRate) * static_cast<uint64_t>(kArrivalWindow.count());
}

uint64_t LinkDeadlines::bytesAtLocked(Clock::time_point t) const {
    // None that old: the oldest count kept, which says fewer came since.
    uint64_t bytes = byteCounts_.empty() ? linkBytes_ : byteCounts_.front().second;
    for (const auto& [at, count] : byteCounts_) {
        if (at > t) break;
        bytes = count;
    }
    return bytes;
}

std::optional<LinkDeadlines::Clock::time_point> LinkDeadlines::nextDueLocked() const {
    std::optional<Clock::time_point> picture = pictureDue_;
    if (picture && pictureLook_ && *pictureLook_ > *picture) picture = pictureLook_;
    std::optional<Clock::time_point> next;
    for (const std::optional<Clock::time_point>& due : {loginDue_, messageDue_, picture})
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
        const Clock::time_point now = now_();
        passed = passedLocked(now);
        // Told once: the deadline that passed is over.
        if (passed && passed->kind == Kind::kLogin) loginDue_.reset();
        if (passed && passed->kind == Kind::kMessage) messageDue_.reset();
        if (passed && (passed->kind == Kind::kPicture || passed->kind == Kind::kNoVideo)) {
            pictureDue_.reset();
            pictureLook_.reset();
            // No video: no picture is due until a video frame comes.
            noVideo_ = passed->kind == Kind::kNoVideo;
        }
        // A frame still arriving at a working rate: looked at again soon,
        // and at the latest when pictures may be held off no longer.
        if (pictureDue_ && *pictureDue_ <= now && pictureHeldLocked(now))
            pictureLook_ = std::min(now + Config::shared().scaled(kHoldLook),
                                    pictureSince_ + Config::shared().scaled(kPictureHoldLimit));
    }
    if (passed) {
        if (handler_) handler_(*passed);
    }
    arm();
}

}  // namespace lumora

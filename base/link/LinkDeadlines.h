#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumora {

// Holds the device links of one session to deadlines that a link's read
// time-out cannot enforce:
//  - The login: its reply within kLogin of the login request (which goes out
//    as the link stands up), however its bytes trickle in. A login reply is
//    a few hundred bytes; a device that sends the start of one and then a
//    byte now and then would otherwise hold a view for ever.
//  - A message: once the first bytes of a packet are in, more of it within
//    kMessage of the last bytes that came. A packet that keeps arriving,
//    however slowly (a device on a poor link), is waited for to its end;
//    one that stops is not.
//  - Pictures (live views, once watchPictures was called): a decoded
//    picture within kPicture of the login answer or of the last one,
//    whatever arrives meanwhile. A device that trickles its stream, sends
//    well-formed packets of records that yield no picture, or whole frames
//    that do not decode would otherwise freeze the view for ever; a slow but
//    working link brings a key frame well within it.
// All are in deployment time, scaled by Config timeScale. When one passes,
// the handler hears which, and on which link (its tag), once.
//
// Threads: any (one lock, never held while calling out). The timer runs on
// the global queue; it holds the session (`owner`) weakly and ends quietly
// once it is gone. Without an owner no timer runs and the deadlines are read
// through passed() alone.
class LinkDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    // A device answers a login within a few seconds; a packet (at most about
    // 200 kB) arrives whole within a fraction of a second on any link that
    // can carry video at all.
    static constexpr std::chrono::seconds kLogin{10};
    static constexpr std::chrono::seconds kMessage{10};
    // Several key-frame intervals of any camera, and longer than a key
    // frame of a few hundred kilobytes takes on a link of 8 kB/s.
    static constexpr std::chrono::seconds kPicture{20};

    enum class Kind { kLogin, kMessage, kPicture };
    struct Passed {
        Kind kind;
        int link;  // the tag of the link that missed it
    };
    // Called on the global queue when a deadline passed.
    using Handler = std::function<void(const Passed&)>;

    explicit LinkDeadlines(Handler handler, std::function<Clock::time_point()> now = Clock::now);
    LinkDeadlines(const LinkDeadlines&) = delete;
    LinkDeadlines& operator=(const LinkDeadlines&) = delete;

    void setOwner(std::weak_ptr<void> owner);

    // The login request went out on link `link`: its reply is due. A message
    // still waiting from an earlier link is forgotten.
    void loginSent(int link);
    // The login was answered (accepted or refused).
    void loginAnswered();
    // The consumer of link `link` was offered `offered` bytes and answered
    // `used` (the link's consumer contract: above 0 that many taken, 0 all
    // kept, below 0 all dropped). Bytes kept are the start of a message:
    // more of it is due kMessage after the last bytes came; a message taken
    // ends its deadline.
    void received(int link, size_t offered, int32_t used);
    // The live view on link `link` logged in: a decoded picture is due
    // within kPicture.
    void watchPictures(int link);
    // A picture was decoded: the next one is due within kPicture.
    void pictureDecoded();
    // No deadline any more (the view stopped, the link ended).
    void stop();

    // The deadline that has passed, if one has.
    std::optional<Passed> passed() const;
    // The most bytes of an unfinished message a link kept waiting.
    size_t largestWaiting() const;

private:
    std::optional<Passed> passedLocked(Clock::time_point now) const;
    std::optional<Clock::time_point> nextDueLocked() const;
    // Makes sure a timer fires by the next deadline (lock not held).
    void arm();
    void fire(uint64_t token);

    const Handler handler_;
    const std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::weak_ptr<void> owner_;
    std::optional<Clock::time_point> loginDue_;
    int loginLink_ = -1;
    std::optional<Clock::time_point> messageDue_;
    int messageLink_ = -1;
    size_t messageKept_ = 0;  // bytes of the waiting message so far
    std::optional<Clock::time_point> pictureDue_;
    int pictureLink_ = -1;
    size_t largestWaiting_ = 0;
    std::optional<Clock::time_point> timerAt_;  // when the pending timer fires
    uint64_t timerToken_ = 0;                   // the pending timer's; older ones end quietly
};

}  // namespace lumora

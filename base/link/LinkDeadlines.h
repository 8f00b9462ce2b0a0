#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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
//    that do not decode would otherwise freeze the view for ever.
//    Two things are not such a failure:
//     - A frame still arriving at a working rate (a large key frame on a
//       slow link): when the deadline passes while a frame (a packet, or a
//       frame gathered from fragments) has been arriving for the last
//       kArrivalWindow at kWorkingRate or more, the deadline is held off,
//       and looked at again every kHoldLook, up to kPictureHoldLimit after
//       the login answer or the last picture. Once such a frame is whole,
//       its picture is due within kFrameDecode (the decoder's queue and the
//       decoding of a large key frame take a moment), within the same
//       limit. A trickle, or a stream of whole frames that do not decode,
//       is not held off.
//     - A link that gives media but no video at all (a channel without a
//       picture that sends its audio): when the deadline passes on a link
//       that brought kNoVideoAudioFrames audio frames or more and no video
//       frame, the handler hears kNoVideo instead, and no picture is due
//       until a video frame comes (then within kPicture of it).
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
    // frame of a hundred kilobytes takes on a link of 8 kB/s.
    static constexpr std::chrono::seconds kPicture{20};
    // A frame arriving at this rate or more holds the picture deadline off
    // (bytes a second of deployment time): a slow link that still carries
    // video is well above it, a trickle (1-100 B/s) is well below.
    static constexpr size_t kWorkingRate = 1000;
    // The span over which that rate is measured, during which the frame
    // must have been arriving, and how often a held deadline is looked at.
    static constexpr std::chrono::seconds kArrivalWindow{2};
    static constexpr std::chrono::seconds kHoldLook{1};
    // No longer than this without a picture however the frame arrives: a
    // key frame of 400 kB at 8 kB/s still makes it.
    static constexpr std::chrono::seconds kPictureHoldLimit{60};
    // How long a frame that came whole at a working rate has to yield its
    // picture.
    static constexpr std::chrono::seconds kFrameDecode{5};
    // Audio frames that make a link without video one that works (the
    // channel has no picture) rather than a broken one.
    static constexpr int kNoVideoAudioFrames = 5;

    enum class Kind { kLogin, kMessage, kPicture, kNoVideo };
    struct Passed {
        Kind kind;
        int link;  // the tag of the link that missed it
    };
    // Called on the global queue when a deadline passed.
    using Handler = std::function<void(const Passed&)>;

    // What a deadline that passed means, for the log ("no login reply
    // within 10 s").
    static std::string describe(Kind kind);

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
    // ends its deadline. `gathering`: the bytes so far of a video frame the
    // link announced and has not completed (a frame sent in fragments,
    // whole packets each); none when no frame is being gathered.
    void received(int link, size_t offered, int32_t used, std::optional<size_t> gathering = std::nullopt);
    // The live view on link `link` logged in: a decoded picture is due
    // within kPicture.
    void watchPictures(int link);
    // A picture was decoded: the next one is due within kPicture.
    void pictureDecoded();
    // A whole video frame, or an audio frame, came on the link whose
    // pictures are watched.
    void videoFrame();
    void audioFrame();
    // No deadline any more (the view stopped, the link ended).
    void stop();

    // The deadline that has passed, if one has.
    std::optional<Passed> passed() const;
    // The most bytes of an unfinished message a link kept waiting.
    size_t largestWaiting() const;

private:
    std::optional<Passed> passedLocked(Clock::time_point now) const;
    // A frame has been arriving on the watched link for the last
    // kArrivalWindow at a working rate, within kPictureHoldLimit.
    bool pictureHeldLocked(Clock::time_point now) const;
    // The link's byte count at `t` (the last count taken at or before it).
    uint64_t bytesAtLocked(Clock::time_point t) const;
    // Follows the frame under way on a link after a read: `offered` and
    // `kept` as received() has them, `newMessage`: packets were taken.
    void followArrivalLocked(int link, size_t offered, size_t kept, bool newMessage,
                             std::optional<size_t> gathering, Clock::time_point now);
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

    // The watched link's stream since watchPictures (or the last picture).
    Clock::time_point pictureSince_{};  // pictures are held off at most kPictureHoldLimit from here
    std::optional<Clock::time_point> pictureLook_;  // a held deadline is looked at again then
    bool videoSeen_ = false;  // a video frame came (or is being gathered)
    int audioFrames_ = 0;
    bool noVideo_ = false;  // kNoVideo was told: no picture is due until video comes
    // The frame arriving on the link that was read last: since when, and its reads.
    int arrivalLink_ = -1;
    std::optional<Clock::time_point> arrivalSince_;
    bool arrivalGathering_ = false;
    size_t arrivalGathered_ = 0;
    size_t carried_ = 0;  // bytes the link's last read kept (offered again)
    uint64_t linkBytes_ = 0;  // bytes that came on the link
    // (time, linkBytes_) after each read, the oldest at or before the window.
    std::deque<std::pair<Clock::time_point, uint64_t>> byteCounts_;
};

}  // namespace lumora

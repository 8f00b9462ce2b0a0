/*
 * Drives movie playback on the main thread and hands the decoding to a MoviePlayerEngine on a
 * serial queue, or inline when engineOnMain_ is set. load opens the engine on that queue and posts
 * the result back to loaded. A repeating run-loop timer then calls tick, which asks for the next
 * picture through request, and pictureArrived shows it. Callers ask for a picture only while
 * inFlight_ is clear. generation_ drops results that belong to an earlier content URL, and
 * sequence_ with discardUpTo_ and seekTime_ drops pictures asked for before a seek or stop. The
 * alive_ token keeps posted callbacks from touching a destroyed player.
 */
#include "base/utilities/MPMoviePlayerController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/utilities/FFmpegMovieEngine.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/storage/PropertyList.h"

namespace lumora {

namespace {

constexpr double kEpsilon = 1e-6;
// Lower bound on the timer interval, so a tiny frame interval or time scale cannot make the timer
// fire back to back.
constexpr auto kShortestTick = std::chrono::microseconds(100);

// These are the states in which the clock advances and tick asks for pictures.
bool moving(int state) {
    return state == MPMoviePlaybackStatePlaying || state == MPMoviePlaybackStateSeekingForward ||
           state == MPMoviePlaybackStateSeekingBackward;
}

// Returns -1 for any character that is not a hexadecimal digit in either case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Held through a shared_ptr so a queued task keeps the engine alive after the player has dropped
// it. The serial queue closes it only after the earlier tasks on it.
struct MPMoviePlayerController::Engine {
    std::unique_ptr<MoviePlayerEngine> engine;
};

MPMoviePlayerController::MPMoviePlayerController(const Rect& frame, std::shared_ptr<RenderThread> renderThread,
                                                 MoviePlayerEngineFactory engines)
    : view_(std::make_unique<QvGLView>(frame, std::move(renderThread))),
      engines_(std::move(engines)),
      queue_(DispatchQueue::createSerial(kQueueLabel)),
      loop_(&RunLoop::current()) {
    // An empty factory falls back to the FFmpeg engine, so engines_ is never empty.
    if (!engines_) engines_ = [] { return std::make_unique<FFmpegMovieEngine>(); };
}

MPMoviePlayerController::~MPMoviePlayerController() {
    stopTimer();
    // Expiring alive_ makes every main-queue callback already posted with this player skip its
    // work. The engine is then closed on its queue, after any work queued before it.
    alive_.reset();
    if (engine_) onEngineQueue([e = std::move(engine_)] { e->engine->close(); });
}

// ---------------------------------------------------------------- URLs

std::string MPMoviePlayerController::fileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string::npos) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

std::string MPMoviePlayerController::urlScheme(const std::string& url) {
    const size_t colon = url.find(':');
    // A colon at the start, or no colon at all, means there is no scheme.
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::isalpha(static_cast<unsigned char>(scheme[0])) ? scheme : std::string();
}

std::string MPMoviePlayerController::filePath(const std::string& url) {
    if (urlScheme(url) != "file") return {};
    // The scheme is compared without regard to case, so the first five characters are "file:" in
    // whatever case they were written.
    std::string rest = url.substr(5);  // after "file:"
    if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        // An authority other than empty or "localhost" is not this machine.
        const size_t slash = rest.find('/');
        if (slash == std::string::npos) return {};
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return {};
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // %XX is decoded only when two hex digits follow; a '%' without them stays literal. So
        // "/a%20b" gives "/a b" and "/a%zz" stays as it is.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            const char c = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            if (c == '\0') return {};  // no path holds a NUL
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

// ---------------------------------------------------------------- state

void MPMoviePlayerController::setPlaybackState(int state) {
    // Posts only on a change, so setting the same state twice notifies once.
    if (state == playbackState_) return;
    playbackState_ = state;
    NotificationCenter::defaultCenter().post(MPMoviePlayerPlaybackStateDidChangeNotification, this);
}

void MPMoviePlayerController::setLoadState(int state) {
    // Like the playback state, a repeated load state posts nothing.
    if (state == loadState_) return;
    loadState_ = state;
    NotificationCenter::defaultCenter().post(MPMoviePlayerLoadStateDidChangeNotification, this);
}

int MPMoviePlayerController::stateForRate(double rate) const {
    // Rates from 0 to 1 count as playing, so 0.5 plays slowly in state 1 and 2 is seeking forward.
    // Callers handle rate 0 before calling this.
    if (rate > 1.0) return MPMoviePlaybackStateSeekingForward;
    if (rate < 0.0) return MPMoviePlaybackStateSeekingBackward;
    return MPMoviePlaybackStatePlaying;
}

void MPMoviePlayerController::setContentURL(const std::string& url) {
    stopTimer();
    // The new generation makes any pending load or picture result for the old content return
    // without effect.
    ++generation_;
    inFlight_ = false;
    seekTime_.reset();
    loading_ = false;
    playRequested_ = false;
    // The old engine is closed on its queue after the work already queued for it.
    if (engine_) onEngineQueue([e = std::move(engine_)] { e->engine->close(); });
    engine_.reset();
    contentURL_ = url;
    currentTime_ = 0;
    duration_ = 0;
    info_ = MovieInfo{};
    rate_ = 0;
    shown_.reset();
    view_->renderClear();
    setPlaybackState(MPMoviePlaybackStateStopped);
    setLoadState(MPMovieLoadStateUnknown);
}

// ---------------------------------------------------------------- loading

void MPMoviePlayerController::prepareToPlay() { load(); }

void MPMoviePlayerController::onEngineQueue(std::function<void()> work) {
    // With engineOnMain_ set, the work runs inline before this returns; otherwise it runs later on
    // the serial queue, in order of submission.
    if (engineOnMain_)
        work();
    else
        queue_->async(std::move(work));
}

void MPMoviePlayerController::load() {
    // Runs once per content: a load in progress, or a playable load state, returns at once.
    if (loading_ || isPreparedToPlay()) return;
    const std::string path = filePath(contentURL_);
    if (path.empty()) return;  // not a local file: never loads
    loading_ = true;
    // The engine is made on the main thread but opened on the queue. The task carries the
    // generation so that loaded can tell a stale result.
    engine_ = std::make_shared<Engine>(Engine{engines_()});
    std::weak_ptr<bool> alive = alive_;
    onEngineQueue([this, alive, e = engine_, gen = generation_, path] {
        MovieInfo info;
        std::string error;
        const bool ok = e->engine && e->engine->open(path, info, error);
        // A factory that returns null gives a failed load with this message.
        if (!e->engine) error = "no movie engine";
        DispatchQueue::main()->async([this, alive, gen, ok, info, error] {
            if (alive.lock()) loaded(gen, ok, info, error);
        });
    });
}

void MPMoviePlayerController::loaded(uint64_t generation, bool ok, MovieInfo info, std::string error) {
    if (generation != generation_) return;
    loading_ = false;
    // The test is written negated so NaN also fails, and a movie that opens with no length counts
    // as an error too.
    if (!ok || !(info.duration > 0) || !(info.frameDuration > 0)) {
        finish(MPMovieFinishReasonPlaybackError, ok ? "the movie has no length" : error);
        return;
    }
    info_ = info;
    duration_ = info.duration;
    // A time set before loading is kept within the movie, so 30 s on a 12 s movie becomes 12.
    currentTime_ = std::clamp(currentTime_, 0.0, duration_);
    setLoadState(MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
    NotificationCenter::defaultCenter().post(MPMovieDurationAvailableNotification, this);
    if (generation != generation_) return;  // an observer changed the content
    // A play asked for during loading starts here.
    if (playRequested_)
        beginPlaying();
    else if (!inFlight_)
        request(currentTime_);  // a prepared player shows its first picture
}

// ---------------------------------------------------------------- playing

void MPMoviePlayerController::play() {
    if (contentURL_.empty()) return;
    playRequested_ = true;
    rate_ = 1.0;
    // When unprepared, the request is kept in playRequested_ and loaded starts playing.
    if (!isPreparedToPlay()) {
        load();
        return;
    }
    beginPlaying();
}

void MPMoviePlayerController::beginPlaying() {
    // At the end, playing starts over: a move like a seek's.
    if (currentTime_ >= duration_ - kEpsilon) moveTo(0);
    // A nonzero rate set earlier, such as 2 through setCurrentPlaybackRate, is kept.
    if (rate_ == 0) rate_ = 1.0;
    setPlaybackState(stateForRate(rate_));
    if (!moving(playbackState_)) return;  // an observer paused or stopped it
    startTimer();
    // A picture is asked for only when none is in flight and the shown one was not asked for at
    // this time. Otherwise the picture on its way, the queued seek or the next tick brings it.
    if (!inFlight_ && (!shown_ || std::fabs(shownFor_ - currentTime_) > kEpsilon)) request(currentTime_);
}

void MPMoviePlayerController::pause() {
    // Cleared even when not moving, so a load in progress does not start playing when it finishes.
    playRequested_ = false;
    if (!moving(playbackState_)) return;
    stopTimer();
    rate_ = 0;
    setPlaybackState(MPMoviePlaybackStatePaused);
}

void MPMoviePlayerController::stop() {
    playRequested_ = false;
    stopTimer();
    rate_ = 0;
    // A picture being decoded now is not shown.
    if (inFlight_) discardUpTo_ = sequence_;
    seekTime_.reset();
    // Only the time goes back to 0. No picture is asked for, so the last picture stays on the view
    // and the engine stays open.
    currentTime_ = 0;
    setPlaybackState(MPMoviePlaybackStateStopped);
}

void MPMoviePlayerController::setCurrentPlaybackRate(double rate) {
    // NaN and infinities are ignored.
    if (!std::isfinite(rate)) return;
    if (rate == 0) {
        pause();
        return;
    }
    rate_ = rate;
    // Before loading, the rate is stored and a load with a play request is started; without a URL
    // the rate is only stored.
    if (!isPreparedToPlay()) {
        if (!contentURL_.empty()) {
            playRequested_ = true;
            load();
        }
        return;
    }
    // When already moving, the timer runs on and the next tick uses the new rate_; only the state
    // follows the rate.
    if (moving(playbackState_))
        setPlaybackState(stateForRate(rate));
    else
        beginPlaying();
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    // Negative times become 0 here. The upper bound is applied below when prepared and by loaded
    // otherwise, so 15 on a 12 s movie moves to 12.
    currentTime_ = std::max(0.0, seconds);
    if (!isPreparedToPlay()) return;  // taken as the start when the movie loads
    moveTo(std::min(currentTime_, duration_));
    // With a request in flight, moveTo has already queued the new time in seekTime_ instead.
    if (!inFlight_) request(currentTime_);
}

void MPMoviePlayerController::moveTo(double time) {
    currentTime_ = time;
    // A picture on its way was asked for the old place: it is not shown,
    // and the new place is asked for when it is back. Whatever was to come
    // then (an earlier move's place) is superseded.
    if (inFlight_) {
        discardUpTo_ = sequence_;
        seekTime_ = time;
    } else {
        seekTime_.reset();
    }
}

void MPMoviePlayerController::setScalingMode(int mode) {
    if (mode == scalingMode_) return;
    scalingMode_ = mode;
    if (shown_) draw(*shown_);
}

// ---------------------------------------------------------------- the clock

void MPMoviePlayerController::startTimer() {
    // A running timer is kept, so repeated starts do not stack timers.
    if (timer_ && timer_->isValid()) return;
    // One tick per frame interval, scaled by Config and never below kShortestTick; 0.04 s gives 40
    // ms before scaling.
    const auto interval = std::max<std::chrono::nanoseconds>(
        Config::shared().scaled(std::chrono::duration<double>(info_.frameDuration)), kShortestTick);
    std::weak_ptr<bool> alive = alive_;
    timer_ = RunLoopTimer::scheduled(*loop_, interval, true, [this, alive](RunLoopTimer&) {
        if (alive.lock()) tick();
    });
}

void MPMoviePlayerController::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void MPMoviePlayerController::tick() {
    // The clock waits while a picture is being decoded.
    if (!moving(playbackState_) || inFlight_) return;
    // Advances one interval times the rate: at 1.00 s with 0.04 s pictures and rate 2, next is
    // 1.08.
    double next = currentTime_ + info_.frameDuration * rate_;
    // Forward play finishes, without asking for a picture, once the next time reaches the end
    // within kEpsilon. At 11.96 on a 12 s movie, the next time of 12.00 finishes.
    if (rate_ > 0 && next >= duration_ - kEpsilon) {
        finish(MPMovieFinishReasonPlaybackEnded, {});
        return;
    }
    // Backward play stops at 0, and pictureArrived then switches to playing.
    if (rate_ < 0 && next < 0) next = 0;
    request(next);
}

void MPMoviePlayerController::request(double time) {
    // Without an engine (nothing loaded), nothing is asked for and inFlight_ stays as it was.
    if (!engine_) return;
    inFlight_ = true;
    const uint64_t sequence = ++sequence_;
    std::weak_ptr<bool> alive = alive_;
    // The engine is captured shared so the task keeps it even if the content changes. The answer
    // goes back to the main queue with the request's generation and sequence.
    onEngineQueue([this, alive, e = engine_, gen = generation_, sequence, time] {
        MoviePicture picture;
        std::string error;
        const bool ok = e->engine->pictureAt(time, picture, error);
        DispatchQueue::main()->async(
            [this, alive, gen, sequence, time, ok, picture = std::move(picture), error]() mutable {
                if (alive.lock()) pictureArrived(gen, sequence, time, ok, std::move(picture), error);
            });
    });
}

void MPMoviePlayerController::pictureArrived(uint64_t generation, uint64_t sequence, double time, bool ok,
                                             MoviePicture picture, std::string error) {
    // A result for older content returns early, since setContentURL already cleared inFlight_ for
    // it.
    if (generation != generation_) return;
    inFlight_ = false;
    if (sequence <= discardUpTo_) {
        // Asked for before a seek or a stop: the seek's picture comes instead.
        if (seekTime_) {
            const double t = *seekTime_;
            seekTime_.reset();
            request(t);
        }
        return;
    }
    // A failed decode ends playback with reason 1 and the engine's message.
    if (!ok) {
        finish(MPMovieFinishReasonPlaybackError, error);
        return;
    }
    // The playback time becomes the asked time, not the picture's own stamp.
    currentTime_ = time;
    show(std::move(picture), time);
    if (playbackState_ == MPMoviePlaybackStateSeekingBackward && time <= 0) {
        // Back at the start: play on from there.
        rate_ = 1.0;
        setPlaybackState(MPMoviePlaybackStatePlaying);
    }
}

void MPMoviePlayerController::show(MoviePicture picture, double requestedFor) {
    shown_ = std::move(picture);
    // shownFor_ lets beginPlaying skip asking again for the time already shown.
    shownFor_ = requestedFor;
    draw(*shown_);
    // The handler sees the picture after the view has been given it.
    if (pictureHandler_) pictureHandler_(*shown_);
}

void MPMoviePlayerController::draw(const MoviePicture& p) {
    switch (scalingMode_) {
        case MPMovieScalingModeAspectFill:
            view_->renderAspectFill(p.yuv, p.width, p.height);
            break;
        case MPMovieScalingModeFill:
            view_->renderOnFullScreen(p.yuv, p.width, p.height);
            break;
        default:  // aspect fit; "none" too, as the picture's natural size is not kept by the view
            view_->render(p.yuv, p.width, p.height);
            break;
    }
}

void MPMoviePlayerController::finish(int reason, const std::string& error) {
    stopTimer();
    playRequested_ = false;
    rate_ = 0;
    // At the end the time sits at the duration, so a later play starts over through beginPlaying.
    if (reason == MPMovieFinishReasonPlaybackEnded) currentTime_ = duration_;
    if (!error.empty()) Log::warn("MPMoviePlayerController", "%s", error.c_str());
    // The state change is posted before did-finish. It posts nothing when already stopped, as
    // after a failed load.
    setPlaybackState(MPMoviePlaybackStateStopped);
    PropertyList info = PropertyList::makeDictionary();
    info.set(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, PropertyList::makeInteger(reason));
    // The error key is present only when a message was given.
    if (!error.empty()) info.set(MPMoviePlayerPlaybackDidFinishErrorUserInfoKey, PropertyList::makeString(error));
    NotificationCenter::defaultCenter().post(Notification{MPMoviePlayerPlaybackDidFinishNotification, this, info});
}

}  // namespace lumora

#include "base/decoder/QvVideoDecoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

#include "base/decoder/MediaFrame.h"
#include "base/decoder/QvYuv2RGB.h"
#include "platform/Log.h"
#include "platform/graphics/Screen.h"

namespace lumora {

namespace {

// Frames the codec may still hold back for reordering are remembered by tag;
// H.264 holds at most 16, so anything older is gone for good.
constexpr size_t kMaxFramesInCodec = 32;
// Longest timer period accepted, so absurd intervals cannot overflow.
constexpr double kMaxIntervalMs = 3600.0 * 1000.0;

}  // namespace

std::shared_ptr<QvVideoDecoder> QvVideoDecoder::create() { return create({}, nullptr); }

std::shared_ptr<QvVideoDecoder> QvVideoDecoder::create(std::weak_ptr<QvVideoDecoderDelegate> delegate,
                                                       DispatchQueuePtr decoderQueue) {
    std::shared_ptr<QvVideoDecoder> made(new QvVideoDecoder(std::move(delegate), std::move(decoderQueue)));
    std::weak_ptr<QvVideoDecoder> weak = made;
    made->handOver_ = PictureHandOver::create(kLiveHandOver, [weak](PictureHandOver::Passing& passing) {
        if (auto self = weak.lock()) self->receive(passing);
    });
    return made;
}

QvVideoDecoder::QvVideoDecoder(std::weak_ptr<QvVideoDecoderDelegate> delegate, DispatchQueuePtr queue)
    : delegate_(std::move(delegate)),
      queue_(queue ? std::move(queue) : DispatchQueue::createSerial(kQueueLabel)) {}

QvVideoDecoder::~QvVideoDecoder() {
    // Nothing else can run on the decoder now: ticks and queued tasks hold a
    // strong reference while they run. The timer only holds a weak one.
    cancelTimer();
}

void QvVideoDecoder::runSync(const std::function<void()>& task) const { queue_->sync(task); }

void QvVideoDecoder::setClock(std::function<Clock::time_point()> now) {
    handOver_->setClock(now);
    std::lock_guard<std::mutex> lock(clockMutex_);
    clock_ = std::move(now);
}

QvVideoDecoder::Clock::time_point QvVideoDecoder::now() const {
    std::lock_guard<std::mutex> lock(clockMutex_);
    return clock_ ? clock_() : Clock::now();
}

void QvVideoDecoder::runAsync(std::function<void(QvVideoDecoder&)> task) {
    if (queue_->isCurrent()) {
        task(*this);
        return;
    }
    std::weak_ptr<QvVideoDecoder> weak = weak_from_this();
    queue_->async([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

// ---- set-up and tear-down -------------------------------------------------

bool QvVideoDecoder::setupDecoder(double intervalMs, int outputFormat, int livePreference) {
    bool ok = false;
    runSync([&] { ok = setupOnQueue(intervalMs, outputFormat, livePreference); });
    return ok;
}

bool QvVideoDecoder::setupOnQueue(double intervalMs, int outputFormat, int livePreference) {
    isDecoding_ = true;
    decodeTimeThreshold_ = intervalMs;
    callCount_ = 0;
    totalCost_ = averageCost_ = 0;
    bufferReady_ = false;
    bufferSize_ = 0;
    outputFormat_ = outputFormat;
    // A second set-up replaces the first timer, never adds one.
    cancelTimer();

    if (!(intervalMs > 0) || !std::isfinite(intervalMs)) {
        Log::warn("QvVideoDecoder", "frame interval %g ms is not positive; not decoding", intervalMs);
        setupFailed_ = true;
        return false;
    }
    if (!codec_.open()) {
        Log::warn("QvVideoDecoder", "%s", codec_.lastError().c_str());
        setupFailed_ = true;
        return false;
    }
    setupFailed_ = false;
    shouldDropFrame_ = false;
    inCodec_.clear();
    // A new stream: what waited from the one before never reaches the
    // reopened codec, and its frame numbers start again.
    {
        std::lock_guard<std::mutex> lock(videoLock_);
        frameList_.clear();
    }
    held_.clear();
    run_ = std::make_shared<std::atomic<bool>>(false);
    shownFromTag_ = nextTag_;
    stallHold_.reset();
    lastframe_ = 0;
    draining_ = false;
    drained_ = nullptr;
    frameInterval_ =
        std::chrono::nanoseconds(std::max<int64_t>(1, std::llround(std::min(intervalMs, kMaxIntervalMs) * 1e6)));

    const double interval = std::min(intervalMs, kMaxIntervalMs);
    double periodMs = interval;
    // The 640 x 960 screen mode draws a little slower; tick 5 ms early, as
    // long as that leaves a period.
    if (Screen::main().currentModeSize() == Screen::Size{640, 960} && interval - 5.0 > 0) periodMs = interval - 5.0;
    timerPeriod_ = std::chrono::nanoseconds(std::max<int64_t>(1, std::llround(periodMs * 1e6)));

    const double seconds = livePreference == 0 ? 1.0 : 5.0;
    const double door = seconds * 1000.0 / intervalMs + bufferSize_;
    jumpDoor_ = door >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(door);

    if (outputFormat_ != 0) QvYuv2RGB::setupDitherTable();
    pacing_.start(frameInterval_, kMaxLiveBacklog);
    // The jump door's time: a live picture older than that is never shown.
    liveEdge_.start(frameInterval_, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::duration<double>(seconds)));

    decodeTimer_ = DispatchSource::makeTimer(queue_);
    std::weak_ptr<QvVideoDecoder> weak = weak_from_this();
    // On the YUV path pictures are shown at their time (see LivePacing):
    // frames are decoded as they come, and the timer only looks again at
    // what waits, when pacing asks it to (scheduleWake), so it never shows a
    // picture on a phase of its own. It stays quiet while nothing waits: a
    // live view whose frames come on time costs no wake-up between them.
    decodeTimer_->setEventHandler([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->outputFormat_ != 0) {
            self->decodeOneFrameToRGB();
            return;
        }
        self->wakeAt_.reset();
        self->paceLive(false);
    });
    wakeAt_.reset();
    timerArmed_ = false;
    if (outputFormat_ != 0)
        decodeTimer_->setTimer(std::chrono::nanoseconds(0), timerPeriod_, std::chrono::nanoseconds(0));
    else
        decodeTimer_->setTimer(DispatchSource::kForever, timerPeriod_, std::chrono::nanoseconds(0));
    decodeTimer_->resume();
    return true;
}

void QvVideoDecoder::cancelTimer() {
    if (decodeTimer_) {
        decodeTimer_->cancel();
        decodeTimer_.reset();
    }
    timerPeriod_ = std::chrono::nanoseconds(0);
    wakeAt_.reset();
    timerArmed_ = false;
}

void QvVideoDecoder::destroy() {
    isDecoding_ = false;
    handOver_->cut();
    runSync([this] { destroyOnQueue(); });
}

void QvVideoDecoder::destroyOnQueue() {
    // A tick that ran while destroy() waited for the queue may have handed
    // its picture over after the cut destroy() made: drop that too.
    handOver_->cut();
    cancelTimer();
    {
        std::lock_guard<std::mutex> lock(videoLock_);
        frameList_.clear();
    }
    held_.clear();
    codec_.close();
    inCodec_.clear();
    pacing_.stop();
    liveEdge_.stop();
    draining_ = false;
    drained_ = nullptr;
    picturePool_.clear();
    decodeTimeThreshold_ = kDefaultThresholdMs;
    callCount_ = 0;
    totalCost_ = averageCost_ = 0;
    dropFrameIfNeeded_ = false;
    showEveryPicture_ = false;
    bufferReady_ = false;
}

// ---- frame list -----------------------------------------------------------

void QvVideoDecoder::decodeFrame(FramePtr frame) {
    if (!frame) return;
    // Stamped here, on the caller's thread: the decoder queue may be busy.
    const auto arrived = now();
    runAsync([frame = std::move(frame), arrived](QvVideoDecoder& self) mutable {
        self.appendFrame(std::move(frame), arrived);
    });
}

void QvVideoDecoder::decodeFrame(const MediaFrame& frame) { decodeFrame(std::make_shared<const MediaFrame>(frame)); }

void QvVideoDecoder::appendFrame(FramePtr frame, std::chrono::steady_clock::time_point arrived) {
    // Nobody would ever decode these: set-up failed, or destroy() ran.
    if (setupFailed_ || !isDecoding_) return;
    const int64_t position = liveEdge_.arrive(arrived, frame->frameIndex);
    {
        std::lock_guard<std::mutex> lock(videoLock_);
        frameList_.push_back({std::move(frame), arrived, position});
    }
    // Decoded right away when due; posted, so frames handed in together
    // are all listed before pacing looks at them.
    if (outputFormat_ == 0 && decodeTimer_) postPacing();
}

void QvVideoDecoder::removeAllFrame() {
    runSync([this] {
        {
            std::lock_guard<std::mutex> lock(videoLock_);
            frameList_.clear();
        }
        held_.clear();
        stallHold_.reset();
    });
    std::this_thread::sleep_for(std::chrono::microseconds(10));
}

QvVideoDecoder::FramePtr QvVideoDecoder::getFirstFrame() {
    FramePtr first;
    runSync([&] {
        if (!frameList_.empty()) first = frameList_.front().frame;
    });
    return first;
}

void QvVideoDecoder::removeFirstFrame() {
    runSync([this] {
        std::lock_guard<std::mutex> lock(videoLock_);
        if (!frameList_.empty()) frameList_.pop_front();
    });
}

void QvVideoDecoder::removeToLastIFrame() {
    runSync([this] {
        {
            std::lock_guard<std::mutex> lock(videoLock_);
            auto newestKey = std::find_if(frameList_.rbegin(), frameList_.rend(),
                                          [](const Waiting& w) { return w.frame->keyFrame; });
            if (newestKey == frameList_.rend() || std::next(newestKey) == frameList_.rend()) return;
            frameList_.erase(frameList_.begin(), std::prev(newestKey.base()));
        }
        passOverDecoded();
    });
}

void QvVideoDecoder::passOverDecoded() {
    // The view jumps to the key frame now first in the list: no picture
    // decoded before it is shown any more, wherever it is on its way.
    run_->store(true, std::memory_order_release);
    run_ = std::make_shared<std::atomic<bool>>(false);
    held_.clear();
    stallHold_.reset();
    shownFromTag_ = nextTag_;  // nor one the codec still holds back
    handOver_->dropPassedOver();
    ++jumps_;
}

// ---- ticks ----------------------------------------------------------------

void QvVideoDecoder::timerTick() {
    runSync([this] {
        if (outputFormat_ != 0) {
            decodeOneFrameToRGB();
            return;
        }
        paceLive(true);
    });
}

void QvVideoDecoder::postPacing() {
    std::weak_ptr<QvVideoDecoder> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->paceLive(false);
    });
}

LivePacing::Frame QvVideoDecoder::pacingFrame(size_t at) const {
    const Waiting& w = frameList_[at];
    return {w.arrived, w.frame->frameIndex};
}

void QvVideoDecoder::paceLive(bool tick) {
    if (!isDecoding_ || outputFormat_ != 0 || !decodeTimer_) return;
    if (frameList_.size() > static_cast<size_t>(std::max(jumpDoor_, 0))) removeToLastIFrame();
    if (tick) {
        const auto at = now();
        const LivePacing::Decision show{LivePacing::Step::Show, at, false};
        if (!held_.empty()) {
            Held picture = std::move(held_.front());
            held_.pop_front();
            deliverYuv(std::move(picture.frame), std::move(picture.yuv));
            pacing_.taken(at, picture.pacing, show);
        } else if (!frameList_.empty()) {
            const LivePacing::Frame first = pacingFrame(0);
            decodeFirstToYUV(true);
            pacing_.taken(at, first, show);
        }
    }
    while (!tick && isDecoding_ && (!held_.empty() || !frameList_.empty())) {
        const auto now = this->now();
        if (keepsEveryPicture() && waitingPictures() >= kPlaybackReadAhead) {
            // The main thread is behind: read no further ahead; look again
            // a frame interval on.
            scheduleWake(now + timerPeriod_);
            return;
        }
        // What waits, in order: a picture decoded ahead, then the frames.
        const LivePacing::Frame first = held_.empty() ? pacingFrame(0) : held_[0].pacing;
        std::optional<LivePacing::Frame> second;
        if (held_.size() > 1)
            second = held_[1].pacing;
        else if (held_.size() == 1 && !frameList_.empty())
            second = pacingFrame(0);
        else if (held_.empty() && frameList_.size() > 1)
            second = pacingFrame(1);
        LivePacing::Decision decision =
            pacing_.decide(now, first, second ? &*second : nullptr, held_.size() + frameList_.size(),
                           draining_ || showEveryPicture_);
        if (decision.stalled && !keepsEveryPicture()) {
            // The first frame after a stall waits half an interval, decoded
            // meanwhile: the frames sent during the stall mostly come right
            // behind it (a backlog), and the jump past them then drops its
            // picture unseen instead of showing it seconds old.
            if (!stallHold_) stallHold_ = now + frameInterval_ / 2;
            if (now < *stallHold_) decision = {LivePacing::Step::Wait, *stallHold_};
        }
        if (decision.step == LivePacing::Step::Show && !keepsEveryPicture()) {
            // Too old to be shown by now (sent before a stall, come late
            // as its backlog): decoded, never shown.
            const int64_t position = held_.empty() ? frameList_.front().position : held_.front().position;
            if (liveEdge_.isStale(position, now)) decision.step = LivePacing::Step::Skip;
        }
        if (decision.step != LivePacing::Step::Wait) stallHold_.reset();
        if (decision.step == LivePacing::Step::Wait) {
            if (held_.empty()) {
                // Decoded now, while it waits: a long decode (a key frame
                // on a busy machine) does not make its picture late.
                holding_ = true;
                decodeFirstToYUV(true);
                holding_ = false;
                // No picture of its own came out (stale, withheld, still in
                // the codec): the frame is done with.
                if (held_.empty()) pacing_.taken(now, first, {LivePacing::Step::Skip, now, false});
                continue;
            }
            scheduleWake(decision.at);
            return;
        }
        const bool show = decision.step == LivePacing::Step::Show;
        if (!held_.empty()) {
            Held picture = std::move(held_.front());
            held_.pop_front();
            if (show) deliverYuv(std::move(picture.frame), std::move(picture.yuv));
        } else {
            // A picture not shown is not even copied out of the codec.
            decodeFirstToYUV(show);
        }
        pacing_.taken(now, first, decision);
    }
    if (frameList_.empty() && held_.empty()) {
        // Nothing waits: the timer need not look again.
        if (timerArmed_) quietTimer();
        if (draining_) finishDrain();
    }
}

void QvVideoDecoder::scheduleWake(std::chrono::steady_clock::time_point at) {
    // A look-again already asked for by then serves.
    if (wakeAt_ && *wakeAt_ <= at) return;
    wakeAt_ = at;
    const auto delay = std::max<std::chrono::nanoseconds>(at - now(), std::chrono::nanoseconds(0));
    // At `at`, and every period after while pictures wait (pacing asks
    // again each time it looks, so only a look that asks nothing relies on
    // the period).
    decodeTimer_->setTimer(delay, timerPeriod_, std::chrono::nanoseconds(0));
    timerArmed_ = true;
}

void QvVideoDecoder::quietTimer() {
    wakeAt_.reset();
    timerArmed_ = false;
    decodeTimer_->setTimer(DispatchSource::kForever, timerPeriod_, std::chrono::nanoseconds(0));
}

void QvVideoDecoder::finishStream(std::function<void()> done) {
    if (!done) done = [] {};
    std::weak_ptr<QvVideoDecoder> weak = weak_from_this();
    queue_->async([weak, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!self->isDecoding_) return;  // destroyed: nothing more is delivered
        if (self->setupFailed_ || !self->decodeTimer_ || self->outputFormat_ != 0) {
            DispatchQueue::main()->async(std::move(done));
            return;
        }
        self->draining_ = true;
        self->drained_ = std::move(done);
        self->paceLive(false);
    });
}

void QvVideoDecoder::finishDrain() {
    std::function<void()> done = std::move(drained_);
    drained_ = nullptr;
    // Still draining while the held-back pictures come out: every one is
    // kept in the hand-over.
    if (codec_.isOpen()) {
        std::shared_ptr<QvVideoDecoderDelegate> d = delegate();
        const bool wanted = d && d->implementsDecoderDidDecodeFrameToYUV();
        d.reset();
        codec_.flush([&](const AVFrame& picture, int64_t pictureTag) {
            FramePtr own = recall(pictureTag, nullptr);
            if (!own) return;
            showYuv(picture, own, wanted && pictureTag >= shownFromTag_);
        });
        inCodec_.clear();
    }
    draining_ = false;
    // After the pictures just handed over; dropped like them after destroy().
    if (done) deliverDone(std::move(done));
}

std::shared_ptr<std::vector<uint8_t>> QvVideoDecoder::pictureBuffer() {
    // Every buffer handed out stays in the pool, so buffers are made and
    // freed here, on the decoder's queue: whoever lets go of a picture last
    // (the main thread, or a view's render thread) only drops a reference.
    // A buffer only the pool still holds has been shown and let go.
    for (const auto& buffer : picturePool_) {
        if (buffer.use_count() != 1) continue;
        // The last holder's reads of the bytes come before our writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return buffer;
    }
    auto fresh = std::make_shared<std::vector<uint8_t>>();
    picturePool_.push_back(fresh);
    return fresh;
}

void QvVideoDecoder::trimPictureBuffers(size_t keep) {
    size_t spare = 0;
    for (auto it = picturePool_.begin(); it != picturePool_.end();) {
        if (it->use_count() == 1 && ++spare > keep) {
            // The last holder's reads of the bytes come before the free.
            std::atomic_thread_fence(std::memory_order_acquire);
            it = picturePool_.erase(it);
            continue;
        }
        ++it;
    }
}

QvVideoDecoder::Clock::time_point QvVideoDecoder::staleAt(int64_t position) const {
    return keepsEveryPicture() ? Clock::time_point::max() : liveEdge_.staleAt(position);
}

void QvVideoDecoder::showYuv(const AVFrame& picture, const FramePtr& own, bool wanted,
                             std::chrono::steady_clock::time_point arrived, int64_t position) {
    if (shouldDropFrame_ && !own->keyFrame) return;  // still waiting for a key frame
    shouldDropFrame_ = false;
    if (auto d = delegate()) d->decoderDidDecodePicture(*this);
    if (!wanted) return;
    // Too old to be shown already: not even copied out of the codec.
    const Clock::time_point stale = staleAt(position);
    if (now() >= stale) return;
    // The codec's own picture, shared; a picture in another format, or one
    // behind more waiting pictures than the codec should keep for us, is
    // packed into a buffer of the pool.
    std::shared_ptr<YuvPicture> yuv;
    // (Live, the hand-over itself keeps no more than kLiveHandOver.)
    static_assert(kLiveHandOver <= kSharedPicturesOnTheirWay);
    if (!keepsEveryPicture() || waitingPictures() < kSharedPicturesOnTheirWay) {
        yuv = H264Decoder::shareYuv420(picture);
        // What a wait on the main thread needed is given back once it ended.
        if (yuv && picturePool_.size() > kSparePictureBuffers) trimPictureBuffers(kSparePictureBuffers);
    }
    if (!yuv) {
        std::shared_ptr<std::vector<uint8_t>> packed = pictureBuffer();
        if (!codec_.packYuv420(picture, *packed)) return;
        yuv = YuvPicture::sharedPacked(std::move(packed), picture.width, picture.height);
        if (!yuv) return;
    }
    yuv->passedOver = run_;  // set should the view jump past it
    yuv->staleAt = stale;    // not shown from then on, wherever it is
    auto described = own->described(picture.width, picture.height);
    if (holding_) {
        const int32_t index = described->frameIndex;
        held_.push_back({std::move(described), std::move(yuv), {arrived, index}, position});
        return;
    }
    deliverYuv(std::move(described), std::move(yuv));
}

int64_t QvVideoDecoder::remember(const FramePtr& frame, std::chrono::steady_clock::time_point arrived,
                                 int64_t position) {
    const int64_t tag = nextTag_++;
    inCodec_.emplace(tag, InCodec{frame, arrived, position});
    while (inCodec_.size() > kMaxFramesInCodec) inCodec_.erase(inCodec_.begin());
    return tag;
}

QvVideoDecoder::FramePtr QvVideoDecoder::recall(int64_t tag, const FramePtr& fallback,
                                                std::chrono::steady_clock::time_point* arrived, int64_t* position) {
    auto it = inCodec_.find(tag);
    if (it == inCodec_.end()) return fallback;
    FramePtr f = std::move(it->second.frame);
    if (arrived) *arrived = it->second.arrived;
    if (position) *position = it->second.position;
    inCodec_.erase(it);
    return f;
}

void QvVideoDecoder::decodeOneFrameToYUV() {
    runSync([this] { decodeFirstToYUV(true); });
}

void QvVideoDecoder::decodeFirstToYUV(bool show) {
    ++callCount_;
    // Nothing to show: the queue stays free for the next frame.
    if (frameList_.empty()) return;
    const Waiting first = frameList_.front();
    const FramePtr& frame = first.frame;
    removeFirstFrame();
    if (frame->frameIndex <= lastframe_ && frame->frameIndex != 0) {
        shouldDropFrame_ = true;  // stale: not decoded, and the pictures after it need a key frame
        return;
    }
    lastframe_ = frame->frameIndex;
    if (!codec_.isOpen()) {
        shouldDropFrame_ = true;
        return;
    }
    std::shared_ptr<QvVideoDecoderDelegate> d = show ? delegate() : nullptr;
    const bool wanted = d && d->implementsDecoderDidDecodeFrameToYUV();
    d.reset();
    const int64_t tag = remember(frame, first.arrived, first.position);
    auto result = codec_.decode(frame->buffer.data(), frame->buffer.size(), tag,
                                [&](const AVFrame& picture, int64_t pictureTag) {
                                    auto arrived = first.arrived;
                                    int64_t position = first.position;
                                    FramePtr own = recall(pictureTag, frame, &arrived, &position);
                                    // A picture of a frame from before the jump stays unseen.
                                    showYuv(picture, own, wanted && pictureTag >= shownFromTag_, arrived, position);
                                });
    if (result == H264Decoder::Result::Failed) {
        inCodec_.erase(tag);
        shouldDropFrame_ = true;
    }
}

bool QvVideoDecoder::checkIfDecodingNeeded() {
    bool needed = false;
    runSync([&] {
        if (frameList_.empty()) {
            bufferReady_ = false;
            return;
        }
        if (frameList_.size() >= bufferSize_) bufferReady_ = true;
        if (dropFrameIfNeeded_ && averageCost_ > decodeTimeThreshold_ && !frameList_.front().frame->keyFrame) {
            removeFirstFrame();  // decoding is too slow: skip a frame nothing refers back past
            return;
        }
        needed = true;
    });
    return needed;
}

void QvVideoDecoder::decodeOneFrameToRGB() {
    runSync([this] {
        if (!checkIfDecodingNeeded()) return;
        ++callCount_;
        FramePtr frame = getFirstFrame();
        if (codec_.isOpen()) {
            std::shared_ptr<QvVideoDecoderDelegate> d = delegate();
            const bool wanted = d && d->implementsDecoderDidDecodeFrameToRGB();
            d.reset();
            const auto start = std::chrono::steady_clock::now();
            const int64_t tag = remember(frame, {}, 0);
            auto result = codec_.decode(frame->buffer.data(), frame->buffer.size(), tag,
                                        [&](const AVFrame& picture, int64_t pictureTag) {
                                            FramePtr own = recall(pictureTag, frame);
                                            if (auto d = delegate()) d->decoderDidDecodePicture(*this);
                                            if (!wanted) return;
                                            // Converted straight into the picture handed on.
                                            auto rgb = std::make_shared<std::vector<uint8_t>>();
                                            if (!codec_.convertToRgb32(picture, *rgb)) return;
                                            deliverRgb(own->described(picture.width, picture.height), std::move(rgb));
                                        });
            if (result == H264Decoder::Result::Failed) inCodec_.erase(tag);
            const double elapsed =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            totalCost_ += elapsed;
            averageCost_ = totalCost_ / callCount_;
        }
        removeFirstFrame();
    });
}

void QvVideoDecoder::deliverYuv(FramePtr frame, std::shared_ptr<const YuvPicture> picture) {
    // Grown too old while it was held for its time.
    if (picture && picture->isStaleAt(now())) return;
    handOver_->put({std::move(frame), std::move(picture), nullptr, nullptr}, keepsEveryPicture());
}

void QvVideoDecoder::deliverRgb(FramePtr frame, std::shared_ptr<const std::vector<uint8_t>> picture) {
    handOver_->put({std::move(frame), nullptr, std::move(picture), nullptr}, keepsEveryPicture());
}

void QvVideoDecoder::deliverDone(std::function<void()> done) {
    handOver_->put({nullptr, nullptr, nullptr, std::move(done)}, true);
}

void QvVideoDecoder::receive(PictureHandOver::Passing& next) {
    if (next.done) {
        next.done();
        return;
    }
    std::shared_ptr<QvVideoDecoderDelegate> d = delegate();
    if (!d) return;
    if (next.yuv) {
        if (d->implementsDecoderDidDecodeFrameToYUV()) d->decoderDidDecodeSharedFrameToYUV(*this, *next.frame, next.yuv);
    } else if (next.rgb) {
        if (d->implementsDecoderDidDecodeFrameToRGB()) d->decoderDidDecodeFrameToRGB(*this, *next.frame, *next.rgb);
    }
}

// ---- properties -----------------------------------------------------------

std::shared_ptr<QvVideoDecoderDelegate> QvVideoDecoder::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_.lock();
}

void QvVideoDecoder::setDelegate(std::weak_ptr<QvVideoDecoderDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

unsigned QvVideoDecoder::bufferSize() const {
    unsigned v = 0;
    runSync([&] { v = bufferSize_; });
    return v;
}

void QvVideoDecoder::setBufferSize(unsigned size) {
    runAsync([size](QvVideoDecoder& self) { self.bufferSize_ = size; });
}

bool QvVideoDecoder::dropFrameIfNeeded() const {
    bool v = false;
    runSync([&] { v = dropFrameIfNeeded_; });
    return v;
}

void QvVideoDecoder::setDropFrameIfNeeded(bool drop) {
    runAsync([drop](QvVideoDecoder& self) { self.dropFrameIfNeeded_ = drop; });
}

void QvVideoDecoder::setShowEveryPicture(bool every) {
    runAsync([every](QvVideoDecoder& self) { self.showEveryPicture_ = every; });
}

int QvVideoDecoder::pictureWidth() const {
    int v = 0;
    runSync([&] { v = codec_.width(); });
    return v;
}

int QvVideoDecoder::pictureHeight() const {
    int v = 0;
    runSync([&] { v = codec_.height(); });
    return v;
}

int QvVideoDecoder::jumpDoor() const {
    int v = 0;
    runSync([&] { v = jumpDoor_; });
    return v;
}

std::chrono::nanoseconds QvVideoDecoder::timerPeriod() const {
    std::chrono::nanoseconds v{0};
    runSync([&] { v = timerPeriod_; });
    return v;
}

size_t QvVideoDecoder::waitingPictures() const { return handOver_->waitingPictures(); }

uint64_t QvVideoDecoder::jumpCount() const {
    uint64_t v = 0;
    runSync([&] { v = jumps_; });
    return v;
}

size_t QvVideoDecoder::pictureBuffers() const {
    size_t v = 0;
    runSync([&] { v = picturePool_.size(); });
    return v;
}

size_t QvVideoDecoder::frameCount() const {
    size_t v = 0;
    runSync([&] { v = frameList_.size() + held_.size(); });
    return v;
}

int32_t QvVideoDecoder::lastframe() const {
    int32_t v = 0;
    runSync([&] { v = lastframe_; });
    return v;
}

}  // namespace lumora

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/decoder/H264Decoder.h"
#include "base/decoder/LiveEdge.h"
#include "base/decoder/LivePacing.h"
#include "base/decoder/PictureHandOver.h"
#include "base/decoder/QvVideoDecoderDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSource.h"

namespace lumora {

class MediaFrame;

// Decodes the H.264 frames of one live stream at the stream's frame pace.
//
// Frames handed in with decodeFrame() wait in a list; the decoder's serial
// queue ("com.lumora.decoder") decodes them at the frame pace and hands each
// picture to the delegate on the main queue, as planar YUV 4:2:0 (output
// format 0) or as 32-bit RGB (any other format). When more than jumpDoor()
// frames wait (a backlog, as after a stall of the network), the YUV path
// first jumps: it drops everything before the newest key frame, so live
// video stays close to real time, and passes over every picture decoded
// before the jump. Those waiting for their time are dropped; those already
// on their way to the screen carry a mark the jump sets
// (YuvPicture::passedOver), so that neither the hand-over to the main queue
// nor a view's render thread shows one.
//
// No live picture older than the jump door's time (one second of frames,
// five with the live preference) is shown: LiveEdge tells how long ago the
// device sent each frame, by its number against the stream's live edge.
// A frame whose picture is older than that when its time comes is decoded
// (the frames after it refer to it) but not shown, and every picture
// handed on carries the moment it grows too old (YuvPicture::staleAt), so
// that neither the hand-over nor a view's render thread shows one that aged
// while it waited there. So after a stall the view goes from the picture it
// shows to pictures younger than the door's time, whether the frames sent
// during the stall come at once or at the link's rate (a run of a few, then
// a large key frame), and however many views share the main thread. The
// frame that ends a stall (later than any jitter buffer would wait) is
// shown, when young enough, half a frame interval after it came, decoded
// meanwhile: the frames sent during the stall mostly come right behind it.
// A played recording (setShowEveryPicture) and the end of a stream keep
// every picture, whatever its age.
//
// On the YUV path LivePacing, a display clock, says when each frame's
// picture is shown: at its time, one frame interval after the one before by
// the device's frame numbers, the clock following the frames' arrivals with
// a short jitter buffer that grows with the jitter the path adds and
// shrinks away when there is none (frames that come on time are decoded and
// shown as they come). A frame that has to wait is decoded at once and its
// picture waits, so a long decode does not make it late. No two pictures
// are shown less than half an interval apart: frames that fell a little
// behind catch up half an interval apart, all shown; frames far behind (a
// stall) whose successor is due already are decoded without being shown,
// so the newest are shown soon; no more than kMaxLiveBacklog frames are
// kept waiting ahead of their time. Frames are paced as they are handed
// in; the timer only looks again at what waits, at the moment pacing names
// and every timer period after while something waits, and is quiet while
// nothing does: frames that come on time cost no timer wake-up.
//
// Pictures reach the main queue through a hand-over (PictureHandOver),
// which asks for one turn of the main queue at a time, shared with the
// pictures of every other stream given within the same display frame
// (DisplayFrameTurns): a main thread held up (a busy screen) finds the
// newest picture of a live view waiting, not a picture per frame interval
// it was away (nor, once it is back, codec buffers kept for pictures nobody
// will see). A played recording (setShowEveryPicture) keeps every picture
// instead and stops decoding while kPlaybackReadAhead wait.
//
// Each set-up starts a new stream: the list is emptied and the stale-frame
// test starts again, so a device that numbers its frames from 1 after a
// new login is not taken for an old one.
//
// Lifetime: made with create() and owned through shared_ptr. The timer and
// every posted delivery hold only weak references: once the owner lets go of
// the decoder, or after destroy(), nothing more is delivered. The delegate is
// held weakly and read when a delivery runs, so a delegate cleared (or gone)
// in the meantime receives nothing.
//
// Where the decoding runs: on the decoder's queue, whose work drains where
// its owner points it (DispatchQueue::setTarget). The session controller
// points it at the socket queue of a TCP link ("com.lumora.socket") while
// that link hands in the frames: the frames a read parsed are all listed
// before pacing looks at them, and decoding them wakes no worker of its
// own, as it runs on that queue right behind the read. A UDT link's receive
// loop holds its queue ("com.lumora.udt") for as long as the link runs, so
// nothing queued behind it would ever run there: a UDT link's decoder
// drains on a worker of its own, as does a decoder nobody points anywhere.
//
// Threads: every operation may be called from any thread. Getters (but
// delegate(), waitingPictures() and decoderQueue(), which answer at once),
// set-up, destroy(), removeAllFrame() and the list steps wait for the
// decoder queue; setters and decodeFrame() do not. Called on the decoder
// queue itself, they act at once.
class QvVideoDecoder : public std::enable_shared_from_this<QvVideoDecoder> {
public:
    using FramePtr = std::shared_ptr<const MediaFrame>;
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kQueueLabel = "com.lumora.decoder";
    static constexpr double kDefaultThresholdMs = 50.0;
    // Frames a live view keeps waiting ahead of their time at most; beyond,
    // they are decoded at once and shown only when half an interval passed
    // since the last picture.
    static constexpr size_t kMaxLiveBacklog = 4;
    // Pictures waiting for the main thread (the hand-over to the delegate).
    // Live video keeps the newest only: a newer picture replaces the one
    // waiting (a view shows the newest anyway), so a busy main thread costs
    // neither memory (each waiting picture holds a buffer of the codec's,
    // whose pool keeps what it made until the stream ends) nor, once it is
    // back, more than that picture of delay.
    static constexpr size_t kLiveHandOver = 1;
    // A played recording keeps every picture: while this many wait, it
    // decodes no further (its frames wait, compressed, and catch up after).
    static constexpr size_t kPlaybackReadAhead = 8;
    // Waiting pictures that may be the codec's own; beyond, a picture is a
    // packed copy in a buffer of the decoder's, so the codec's buffer pool
    // (which keeps what it ever made until the stream ends) does not grow
    // with what waits.
    static constexpr size_t kSharedPicturesOnTheirWay = 3;
    // Packed-picture buffers kept for reuse once nothing waits any more;
    // the others a wait needed are freed.
    static constexpr size_t kSparePictureBuffers = 2;

    // A decoder without delegate on its own new queue.
    static std::shared_ptr<QvVideoDecoder> create();
    // `decoderQueue` may be null: the decoder then makes its own serial queue.
    static std::shared_ptr<QvVideoDecoder> create(std::weak_ptr<QvVideoDecoderDelegate> delegate,
                                                  DispatchQueuePtr decoderQueue);
    ~QvVideoDecoder();
    QvVideoDecoder(const QvVideoDecoder&) = delete;
    QvVideoDecoder& operator=(const QvVideoDecoder&) = delete;

    // Opens the codec and sets the pacing timer's period to `intervalMs` (5
    // ms less on a 640 x 960 screen mode): the RGB path's timer ticks at it,
    // the YUV path's looks again at least that often while pictures wait.
    // The jump door is one second of frames, or five when `livePreference`
    // (the application's live preference, as the caller reads it for this
    // set-up) is not 0. False when the interval is not a positive number or
    // the codec cannot be opened; the decoder then starts no timer and drops
    // the frames it is given until a set-up succeeds.
    bool setupDecoder(double intervalMs, int outputFormat, int livePreference);

    // Queues one frame (a null frame is ignored). The frame is shared, not
    // copied; the caller must not change it afterwards.
    void decodeFrame(FramePtr frame);
    void decodeFrame(const MediaFrame& frame);  // queues a copy

    // The stream ends (a recording played from the device reached its end):
    // the waiting frames are still decoded at their pace, then the pictures
    // the codec holds back are delivered, and then `done` runs on the main
    // queue, after the last picture. Not called when destroy() comes first,
    // nor without a working set-up (then `done` runs at once, on the main
    // queue).
    void finishStream(std::function<void()> done);

    // Empties the frame list (and drops the pictures waiting for their time).
    void removeAllFrame();
    // Stops decoding: cancels the timer, empties the list and closes the
    // codec. Pictures already posted to the main queue are not delivered.
    void destroy();

    std::shared_ptr<QvVideoDecoderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QvVideoDecoderDelegate> delegate);
    unsigned bufferSize() const;
    void setBufferSize(unsigned size);
    bool dropFrameIfNeeded() const;
    void setDropFrameIfNeeded(bool drop);
    // A recording played from the device: every picture is shown. Frames
    // that fell behind (a busy machine) catch up half an interval apart
    // instead of being passed over, and a burst waits for its time; only
    // the jump door still drops frames. Off after each destroy().
    void setShowEveryPicture(bool every);
    // Size of the stream's pictures as the codec knows it; 0 before set-up.
    int pictureWidth() const;
    int pictureHeight() const;

    // The frame count above which the YUV tick jumps to the newest key frame.
    int jumpDoor() const;
    // The pacing timer's period; 0 while no timer runs.
    std::chrono::nanoseconds timerPeriod() const;
    // Frames waiting: not decoded yet, or decoded with their picture
    // waiting for its time.
    size_t frameCount() const;
    // Pictures handed over to the main queue and not taken yet.
    size_t waitingPictures() const;
    // Jumps to the newest key frame so far (removeToLastIFrame that dropped frames).
    uint64_t jumpCount() const;
    // Buffers of packed pictures the decoder keeps (in use or spare).
    size_t pictureBuffers() const;
    int32_t lastframe() const;
    const DispatchQueuePtr& decoderQueue() const { return queue_; }

    // The steps of a tick, each run on the decoder queue (tests drive them
    // one by one).
    FramePtr getFirstFrame();
    void removeFirstFrame();
    // Drops every frame before the newest key frame (the jump); a list
    // without a key frame stays as it is. Every picture decoded before the
    // jump is passed over: those waiting for their time are dropped, and
    // those on their way to the screen are marked (YuvPicture::passedOver),
    // so that neither the hand-over nor a view's render thread shows one.
    void removeToLastIFrame();
    // RGB gate: whether this tick decodes.
    bool checkIfDecodingNeeded();
    void decodeOneFrameToYUV();
    void decodeOneFrameToRGB();
    // One frame-pace tick, for tests that step the decoder: decodes the
    // first waiting frame and shows its picture, whatever its time, unless
    // it is too old to be shown (the RGB path: one frame, as its timer
    // does).
    void timerTick();
    // The clock frames are stamped, paced and aged by, the hand-over's too
    // (tests move one by hand; the timer still waits on the steady clock for
    // what pacing names, and a view's render thread ages pictures on the
    // steady clock). An empty function restores the steady clock.
    void setClock(std::function<Clock::time_point()> now);

private:
    QvVideoDecoder(std::weak_ptr<QvVideoDecoderDelegate> delegate, DispatchQueuePtr queue);

    void runSync(const std::function<void()>& task) const;
    Clock::time_point now() const;
    // The live YUV path: decodes what came and shows what is due; `tick`
    // decodes the first frame and shows it whatever its time, and nothing
    // else.
    void paceLive(bool tick);
    void postPacing();
    // Arms the timer to look again at `at` (YUV path).
    void scheduleWake(std::chrono::steady_clock::time_point at);
    // Nothing waits: the YUV path's timer stops until pacing asks again.
    void quietTimer();
    LivePacing::Frame pacingFrame(size_t at) const;
    // Decodes the first waiting frame; its picture, when `show`, is posted,
    // or held in held_ while holding_ is set.
    void decodeFirstToYUV(bool show);
    void finishDrain();
    void showYuv(const AVFrame& picture, const FramePtr& own, bool wanted,
                 std::chrono::steady_clock::time_point arrived = {}, int64_t position = 0);
    // When a live picture of the frame at `position` grows too old to be
    // shown (never, for pictures all of which are kept).
    Clock::time_point staleAt(int64_t position) const;
    std::shared_ptr<std::vector<uint8_t>> pictureBuffer();
    void runAsync(std::function<void(QvVideoDecoder&)> task);

    bool setupOnQueue(double intervalMs, int outputFormat, int livePreference);
    void destroyOnQueue();
    void appendFrame(FramePtr frame, std::chrono::steady_clock::time_point arrived);
    void cancelTimer();
    int64_t remember(const FramePtr& frame, std::chrono::steady_clock::time_point arrived, int64_t position);
    // The frame of a picture the codec gave out (and when it was handed in,
    // and its place in the stream).
    FramePtr recall(int64_t tag, const FramePtr& fallback, std::chrono::steady_clock::time_point* arrived = nullptr,
                    int64_t* position = nullptr);
    // Hand a picture to the delegate on the main queue through the
    // hand-over (dropped after destroy(), and when it is too old already).
    void deliverYuv(FramePtr frame, std::shared_ptr<const YuvPicture> picture);
    void deliverRgb(FramePtr frame, std::shared_ptr<const std::vector<uint8_t>> picture);
    // Runs `done` on the main queue after every picture handed over before.
    void deliverDone(std::function<void()> done);
    // Main queue: what the hand-over passes on, to the delegate.
    void receive(PictureHandOver::Passing& next);
    // The jump: every picture decoded so far is passed over.
    void passOverDecoded();
    // Frees the packed-picture buffers nobody holds beyond `keep`.
    void trimPictureBuffers(size_t keep);
    // A played recording (or the end of a stream): every picture is kept.
    bool keepsEveryPicture() const { return showEveryPicture_ || draining_; }

    // Not owned; read under delegateMutex_ (deliveries run on the main queue).
    mutable std::mutex delegateMutex_;
    std::weak_ptr<QvVideoDecoderDelegate> delegate_;

    DispatchQueuePtr queue_;
    mutable std::mutex clockMutex_;
    std::function<Clock::time_point()> clock_;  // empty: the steady clock
    // Everything below is touched on queue_ only, except the atomics.
    DispatchSourcePtr decodeTimer_;
    std::chrono::nanoseconds timerPeriod_{0};
    std::mutex videoLock_;  // around changes of the frame list
    struct Waiting {
        FramePtr frame;
        std::chrono::steady_clock::time_point arrived;  // handed in
        int64_t position = 0;                           // in the stream (LiveEdge)
    };
    std::deque<Waiting> frameList_;
    H264Decoder codec_;
    double decodeTimeThreshold_ = kDefaultThresholdMs;
    int outputFormat_ = 0;
    unsigned callCount_ = 0;
    double totalCost_ = 0;
    double averageCost_ = 0;
    unsigned bufferSize_ = 0;
    bool bufferReady_ = false;
    bool dropFrameIfNeeded_ = false;
    bool showEveryPicture_ = false;
    bool shouldDropFrame_ = false;
    bool setupFailed_ = false;
    int32_t lastframe_ = 0;
    int jumpDoor_ = 0;
    // Frames handed to the codec whose picture may still come out, by tag.
    struct InCodec {
        FramePtr frame;
        std::chrono::steady_clock::time_point arrived;
        int64_t position = 0;
    };
    std::map<int64_t, InCodec> inCodec_;
    int64_t nextTag_ = 0;
    // YUV pacing.
    std::chrono::nanoseconds frameInterval_{0};
    LivePacing pacing_;
    // How old each frame is: a live picture older than the jump door's
    // time is never shown.
    LiveEdge liveEdge_;
    // Live YUV path: a picture decoded ahead of its time waits here for it
    // (one, but for reordered pictures).
    struct Held {
        FramePtr frame;  // with the picture's size
        std::shared_ptr<const YuvPicture> yuv;
        LivePacing::Frame pacing;
        int64_t position = 0;  // in the stream (LiveEdge)
    };
    std::deque<Held> held_;
    bool holding_ = false;  // showYuv() holds pictures instead of posting them
    // The mark of the pictures decoded since the last jump (set at the next).
    std::shared_ptr<std::atomic<bool>> run_ = std::make_shared<std::atomic<bool>>(false);
    // Pictures of frames handed to the codec before the last jump (tags
    // below this) are not shown.
    int64_t shownFromTag_ = 0;
    uint64_t jumps_ = 0;
    // The first frame after a stall is shown no earlier than this (set
    // while it waits).
    std::optional<Clock::time_point> stallHold_;
    // YUV path: the look-again the timer is armed for, if any (unset: the
    // timer is quiet, or it fired and looks now).
    std::optional<std::chrono::steady_clock::time_point> wakeAt_;
    bool timerArmed_ = false;  // YUV path: the timer will fire
    // finishStream(): drain the list, flush the codec, then run drained_.
    bool draining_ = false;
    std::function<void()> drained_;
    // Buffers of converted pictures (a stream not in 8-bit 4:2:0) handed to
    // the main queue, reused once every holder let go (see pictureBuffer()).
    // Other pictures are the codec's own, shared.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> picturePool_;

    std::atomic<bool> isDecoding_{true};
    // The pictures on their way to the main queue (cut by destroy()).
    std::shared_ptr<PictureHandOver> handOver_;
};

}  // namespace lumora

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

#include "base/decoder/MediaFrame.h"
#include "base/decoder/QvVideoDecoder.h"
#include "platform/dispatch/DisplayFrameTurns.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/graphics/Screen.h"
#include "platform/runloop/RunLoop.h"
#include "support/H264Clip.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

using namespace lumora;
using namespace std::chrono_literals;

#define SKIP_WITHOUT_FFMPEG()                                                             \
    if (!test::haveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program is missing (scripts/install-deps installs it)"

namespace {

struct Picture {
    int32_t frameIndex;
    int width, height;
    bool key;
    std::string md5;
    size_t bytes;
};

// Records what reaches it; runs on the main queue only.
class Recorder : public QvVideoDecoderDelegate {
public:
    bool wantYuv = true;
    bool wantRgb = false;
    std::vector<Picture> pictures;

    bool implementsDecoderDidDecodeFrameToYUV() const override { return wantYuv; }
    void decoderDidDecodeFrameToYUV(QvVideoDecoder&, const MediaFrame& f, const std::vector<uint8_t>& yuv) override {
        EXPECT_TRUE(RunLoop::isMainThread());
        EXPECT_TRUE(f.buffer.empty()) << "a picture's frame carries its size, not its compressed bytes";
        pictures.push_back({f.frameIndex, f.width, f.height, f.keyFrame != 0, test::md5Hex(yuv.data(), yuv.size()),
                            yuv.size()});
    }
    // Every shared picture, kept: what a view drawing later holds.
    std::vector<std::shared_ptr<const YuvPicture>> kept;
    // With a clock (ms): each shared picture's frame and when it came.
    const std::atomic<int64_t>* clockMs = nullptr;
    std::vector<std::pair<int32_t, int64_t>> shownAt;
    void decoderDidDecodeSharedFrameToYUV(QvVideoDecoder& d, const MediaFrame& f,
                                          const std::shared_ptr<const YuvPicture>& yuv) override {
        if (clockMs) shownAt.emplace_back(f.frameIndex, clockMs->load());
        kept.push_back(yuv);
        QvVideoDecoderDelegate::decoderDidDecodeSharedFrameToYUV(d, f, yuv);
    }
    // Decoder queue: once armed, the next picture decoded holds the decoder
    // there until released (a decode that takes long), saying so.
    std::atomic<bool> holdNext{false}, holding{false}, release{false};
    void decoderDidDecodePicture(QvVideoDecoder&) override {
        if (!holdNext.exchange(false)) return;
        holding = true;
        test::waitFor([&] { return release.load(); });
    }
    bool implementsDecoderDidDecodeFrameToRGB() const override { return wantRgb; }
    void decoderDidDecodeFrameToRGB(QvVideoDecoder&, const MediaFrame& f, const std::vector<uint8_t>& rgb) override {
        EXPECT_TRUE(RunLoop::isMainThread());
        EXPECT_TRUE(f.buffer.empty()) << "a picture's frame carries its size, not its compressed bytes";
        pictures.push_back({f.frameIndex, f.width, f.height, f.keyFrame != 0, test::md5Hex(rgb.data(), rgb.size()),
                            rgb.size()});
    }
};

std::shared_ptr<const MediaFrame> frameOf(const test::AccessUnit& u, int32_t index) {
    auto f = std::make_shared<MediaFrame>();
    f->buffer.assign(u.bytes.begin(), u.bytes.end());
    f->frameLength = static_cast<uint32_t>(u.bytes.size());
    f->keyFrame = u.key ? 1 : 0;
    f->frameIndex = index;
    return f;
}

// A small clip, made once per test process.
const std::vector<test::AccessUnit>& clip(int gop) {
    static std::map<int, std::vector<test::AccessUnit>> clips;
    auto& units = clips[gop];
    if (units.empty()) {
        test::TempDir dir;
        const std::string path = dir.file("c.h264");
        EXPECT_TRUE(test::makeClip(path, test::ClipOptions(176, 144, 60, gop, false)));
        units = test::splitAccessUnits(test::readFile(path));
        EXPECT_EQ(units.size(), 60u);
    }
    return units;
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();  // this thread drains the main queue
        Screen::main().reset();
        recorder = std::make_shared<Recorder>();
        decoder = QvVideoDecoder::create(recorder, nullptr);
    }
    void TearDown() override {
        if (decoder) decoder->destroy();
        Screen::main().reset();
    }

    // Runs `steps` on the decoder queue right after a set-up at 40 ms, so the
    // pacing timer cannot tick in between: the steps decide every tick. Every
    // picture is kept (as for a played recording), however many the steps
    // hand over before the main queue runs.
    void onQueueAfterSetup(const std::function<void()>& steps, int outputFormat = 0) {
        decoder->decoderQueue()->sync([&] {
            ASSERT_TRUE(decoder->setupDecoder(40.0, outputFormat, 0));
            decoder->setShowEveryPicture(true);
            steps();
        });
    }
    void tickUntilEmpty() {
        for (int guard = 0; decoder->frameCount() > 0 && guard < 1000; ++guard) decoder->timerTick();
    }
    // Waits until `n` pictures arrived, then a little longer for strays.
    void drainMain(size_t n) {
        RunLoop::main().runUntil([&] { return recorder->pictures.size() >= n; }, 20s);
        RunLoop::main().runFor(50ms);
    }
    // Hands the frames in one by one, each once the one before was taken
    // and its picture handed to the main thread, as a device sending at the
    // stream's pace to a main thread that keeps up would. The decoder's
    // clock reads each frame's sending time as it is handed in: however
    // slowly a busy machine decodes, no frame comes late, so none is too
    // old to be shown. Returns that clock (nanoseconds since the first
    // frame), for the frames handed in after.
    std::shared_ptr<std::atomic<int64_t>> feedPaced(const std::vector<test::AccessUnit>& units, size_t from,
                                                    size_t to, std::chrono::nanoseconds interval) {
        auto sent = std::make_shared<std::atomic<int64_t>>(0);
        const auto start = std::chrono::steady_clock::now();
        decoder->setClock([sent, start] { return start + std::chrono::nanoseconds(sent->load()); });
        for (size_t i = from; i < to; ++i) {
            sent->store(static_cast<int64_t>(i) * interval.count());
            decoder->decodeFrame(frameOf(units[i], static_cast<int32_t>(i + 1)));
            EXPECT_TRUE(RunLoop::main().runUntil(
                [&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; }, 20s))
                << "frame " << i;
        }
        return sent;
    }
    std::vector<int32_t> indices() const {
        std::vector<int32_t> v;
        for (auto& p : recorder->pictures) v.push_back(p.frameIndex);
        return v;
    }

    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<QvVideoDecoder> decoder;
};

std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST_F(DecoderTest, TimerPeriodAndJumpDoorFollowIntervalScreenAndPreference) {
    struct Case {
        double interval;
        Screen::Size screen;
        int preference;
        std::chrono::nanoseconds period;
        int door;
    } cases[] = {
        {40.0, {1920, 1080}, 0, 40ms, 25},
        {40.0, {1920, 1080}, 1, 40ms, 125},
        {40.0, {640, 960}, 0, 35ms, 25},
        {40.0, {960, 640}, 0, 40ms, 25},
        {100.0 / 3, {1920, 1080}, 1, 33333333ns, 150},
        {4.0, {640, 960}, 0, 4ms, 250},  // the early tick never makes the period 0 or less
        {5.0, {640, 960}, 0, 5ms, 200},
    };
    for (const Case& c : cases) {
        Screen::main().setCurrentModeSize(c.screen);
        auto d = QvVideoDecoder::create();
        ASSERT_TRUE(d->setupDecoder(c.interval, 0, c.preference));
        EXPECT_EQ(d->timerPeriod(), c.period) << c.interval << " ms";
        EXPECT_EQ(d->jumpDoor(), c.door) << c.interval << " ms";
        EXPECT_EQ(d->bufferSize(), 0u);
        d->destroy();
        EXPECT_EQ(d->timerPeriod(), 0ns);
    }
}

TEST_F(DecoderTest, FailedSetupDropsFramesInsteadOfQueueingThem) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    // Before set-up, frames wait for it.
    decoder->decodeFrame(frameOf(units[0], 1));
    decoder->decodeFrame(nullptr);
    EXPECT_EQ(decoder->frameCount(), 1u);
    for (double bad : {0.0, -40.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(decoder->setupDecoder(bad, 0, 0)) << bad;
        EXPECT_EQ(decoder->timerPeriod(), 0ns);
        decoder->decodeFrame(frameOf(units[1], 2));
        decoder->removeAllFrame();
        decoder->decodeFrame(frameOf(units[2], 3));
        EXPECT_EQ(decoder->frameCount(), 0u) << bad;
    }
    // A good set-up decodes again.
    ASSERT_TRUE(decoder->setupDecoder(5.0, 0, 0));
    decoder->decodeFrame(frameOf(units[0], 10));
    drainMain(1);
    EXPECT_EQ(indices(), std::vector<int32_t>{10});
}

// Key frames every 10 frames; the door is 25 frames at 40 ms.
TEST_F(DecoderTest, JumpDoorCutsOnlyBeyondTheDoorAndOnlyToAKeyFrame) {
    SKIP_WITHOUT_FFMPEG();
    struct Case {
        const char* what;
        int gop;
        int queued;                    // frames 1..queued, before the first tick
        std::vector<int32_t> shown;
    } cases[] = {
        {"exactly the door", 10, 25, range(1, 25)},
        {"one more: newest key frame first", 10, 26, range(21, 26)},
        {"far beyond: newest key frame first", 10, 45, range(41, 45)},
        {"no key frame to cut to", 60, 40, range(1, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto& units = clip(c.gop);
        onQueueAfterSetup([&] {
            if (c.gop == 60) {
                // The only key frame goes first; the backlog behind it has none.
                decoder->decodeFrame(frameOf(units[0], 1));
                decoder->timerTick();
                for (int i = 1; i < c.queued; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
            } else {
                for (int i = 0; i < c.queued; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
            }
            tickUntilEmpty();
        });
        drainMain(c.shown.size());
        EXPECT_EQ(indices(), c.shown);
        for (auto& p : recorder->pictures) {
            EXPECT_EQ(p.width, 176);
            EXPECT_EQ(p.height, 144);
            EXPECT_EQ(p.bytes, 176u * 144 * 3 / 2);
        }
        decoder->destroy();
    }
}

TEST_F(DecoderTest, StaleIndicesAreDroppedAndWaitForAKeyFrame) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(5);  // key frames at units 0, 5, 10
    onQueueAfterSetup([&] {
        decoder->decodeFrame(frameOf(units[0], 1));
        decoder->decodeFrame(frameOf(units[1], 2));
        decoder->decodeFrame(frameOf(units[2], 3));
        decoder->decodeFrame(frameOf(units[3], 3));  // same index as the last decoded: stale
        decoder->decodeFrame(frameOf(units[3], 4));  // decodes, but waits for a key frame
        decoder->decodeFrame(frameOf(units[4], 5));
        decoder->decodeFrame(frameOf(units[5], 6));  // key frame: shown, the wait ends
        decoder->decodeFrame(frameOf(units[6], 7));
        decoder->decodeFrame(frameOf(units[7], 2));  // older index: stale
        decoder->decodeFrame(frameOf(units[10], 11));
        tickUntilEmpty();
        EXPECT_EQ(decoder->lastframe(), 11);
    });
    drainMain(6);
    EXPECT_EQ(indices(), (std::vector<int32_t>{1, 2, 3, 6, 7, 11}));
}

TEST_F(DecoderTest, IndexZeroIsNeverStale) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    onQueueAfterSetup([&] {
        for (int i = 0; i < 8; ++i) decoder->decodeFrame(frameOf(units[i], 0));
        tickUntilEmpty();
    });
    drainMain(8);
    EXPECT_EQ(indices(), std::vector<int32_t>(8, 0));
}

TEST_F(DecoderTest, FailedDecodeHidesPicturesUntilTheNextKeyFrame) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(5);
    test::AccessUnit garbage;
    garbage.bytes = {0, 0, 0, 1, 0x41, 0xff, 0x13, 0x77, 0x00, 0x42, 0x99};
    onQueueAfterSetup([&] {
        decoder->decodeFrame(frameOf(units[0], 1));
        decoder->decodeFrame(frameOf(units[1], 2));
        decoder->decodeFrame(frameOf(garbage, 3));
        for (int i = 2; i < 8; ++i) decoder->decodeFrame(frameOf(units[i], i + 2));  // units 5 (index 7) is key
        tickUntilEmpty();
    });
    drainMain(5);
    EXPECT_EQ(indices(), (std::vector<int32_t>{1, 2, 7, 8, 9}));
    EXPECT_TRUE(recorder->pictures[2].key);
}

// The whole road at the stream's pace: B-frames (the codec asks for more
// input before its first picture) must not start a wait for a key frame, and
// every picture is the one ffmpeg decodes.
TEST_F(DecoderTest, PacedDecodingDeliversFfmpegsPicturesOnTheMainQueue) {
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    struct Case {
        int w, h;
        bool b;
    } cases[] = {{704, 576, true}, {854, 480, true}, {1920, 1080, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SetUp();
        const std::string path = dir.file("p.h264");
        ASSERT_TRUE(test::makeClip(path, test::ClipOptions(c.w, c.h, 20, 10, c.b)));
        auto units = test::splitAccessUnits(test::readFile(path));
        auto md5 = test::referenceMd5(path);
        ASSERT_EQ(units.size(), 20u);
        ASSERT_TRUE(decoder->setupDecoder(2.0, 0, 0));
        feedPaced(units, 0, units.size(), 2ms);
        if (HasFailure()) return;
        const size_t expected = c.b ? units.size() - 2 : units.size();  // reordering keeps the last ones
        drainMain(expected);
        ASSERT_GE(recorder->pictures.size(), expected);
        for (size_t i = 0; i < recorder->pictures.size(); ++i) {
            EXPECT_EQ(recorder->pictures[i].md5, md5[i]) << "picture " << i;
            EXPECT_EQ(recorder->pictures[i].width, c.w);
            EXPECT_EQ(recorder->pictures[i].height, c.h);
        }
        EXPECT_EQ(decoder->pictureWidth(), c.w);
        EXPECT_EQ(decoder->pictureHeight(), c.h);
        decoder->destroy();
        decoder.reset();
        // The shared pictures are the codec's own: held on, they stay as
        // they came out while it decoded on, and after it is gone.
        ASSERT_EQ(recorder->kept.size(), recorder->pictures.size());
        for (size_t i = 0; i < recorder->kept.size(); ++i) {
            std::vector<uint8_t> packed;
            recorder->kept[i]->packTo(packed);
            EXPECT_EQ(test::md5Hex(packed.data(), packed.size()), md5[i]) << "picture " << i << " kept";
        }
    }
}

TEST_F(DecoderTest, RgbOutputFollowsPictureSize) {
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    ASSERT_TRUE(test::makeClip(dir.file("a.h264"), test::ClipOptions(352, 288, 2, 2, false)));
    ASSERT_TRUE(test::makeClip(dir.file("b.h264"), test::ClipOptions(176, 144, 2, 2, false)));
    auto a = test::splitAccessUnits(test::readFile(dir.file("a.h264")));
    auto b = test::splitAccessUnits(test::readFile(dir.file("b.h264")));
    recorder->wantYuv = false;
    recorder->wantRgb = true;
    onQueueAfterSetup(
        [&] {
            int32_t index = 1;
            for (auto* units : {&a, &b, &a})
                for (auto& u : *units) decoder->decodeFrame(frameOf(u, index++));
            tickUntilEmpty();
        },
        1);
    drainMain(6);
    ASSERT_EQ(recorder->pictures.size(), 6u);
    const int sizes[6][2] = {{352, 288}, {352, 288}, {176, 144}, {176, 144}, {352, 288}, {352, 288}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(recorder->pictures[i].width, sizes[i][0]);
        EXPECT_EQ(recorder->pictures[i].bytes, static_cast<size_t>(sizes[i][0]) * sizes[i][1] * 4);
        const std::vector<uint8_t> blank(recorder->pictures[i].bytes, 0);
        EXPECT_NE(recorder->pictures[i].md5, test::md5Hex(blank.data(), blank.size())) << "picture " << i;
    }
    // The same pictures decoded again come out the same.
    EXPECT_EQ(recorder->pictures[0].md5, recorder->pictures[4].md5);
    EXPECT_EQ(recorder->pictures[1].md5, recorder->pictures[5].md5);
}

TEST_F(DecoderTest, ClearedOrGoneDelegateAndDestroyedDecoderReceiveNothing) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    auto decodeAll = [&] {
        onQueueAfterSetup([&] {
            for (int i = 0; i < 10; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
            tickUntilEmpty();
        });
    };
    // Cleared while the pictures wait on the main queue.
    decodeAll();
    decoder->setDelegate({});
    RunLoop::main().runFor(100ms);
    EXPECT_TRUE(recorder->pictures.empty());

    // Destroyed while they wait.
    decoder->setDelegate(recorder);
    decodeAll();
    decoder->destroy();
    RunLoop::main().runFor(100ms);
    EXPECT_TRUE(recorder->pictures.empty());

    // Released while they wait (a tick may hold it a moment longer).
    decodeAll();
    std::weak_ptr<QvVideoDecoder> gone = decoder;
    decoder.reset();
    ASSERT_TRUE(test::waitFor([&] { return gone.expired(); }));
    RunLoop::main().runFor(100ms);
    EXPECT_TRUE(recorder->pictures.empty());

    // The delegate itself went away.
    decoder = QvVideoDecoder::create(recorder, nullptr);
    decodeAll();
    std::weak_ptr<Recorder> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    RunLoop::main().runFor(100ms);
}

// Frames keep arriving from another thread while the timer ticks fast; the
// decoder is destroyed and released in the middle of it (run under ASan).
TEST_F(DecoderTest, DestroyWhileTicking) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    for (int round = 0; round < 3; ++round) {
        decoder = QvVideoDecoder::create(recorder, nullptr);
        ASSERT_TRUE(decoder->setupDecoder(1.0, round % 2, 0));
        recorder->wantRgb = true;
        std::atomic<bool> stop{false};
        std::weak_ptr<QvVideoDecoder> weak = decoder;
        std::thread feeder([&, weak] {
            for (int32_t i = 0; !stop; ++i) {
                auto d = weak.lock();
                if (!d) break;
                d->decodeFrame(frameOf(units[i % 60], i + 1));
                std::this_thread::sleep_for(500us);
            }
        });
        RunLoop::main().runFor(std::chrono::milliseconds(60 + 30 * round));
        if (round != 2) decoder->destroy();
        decoder.reset();
        stop = true;
        feeder.join();
        // Released: gone once the feeder and a running tick let go of it.
        ASSERT_TRUE(test::waitFor([&] { return weak.expired(); }));
        const size_t before = recorder->pictures.size();
        RunLoop::main().runFor(50ms);
        EXPECT_EQ(recorder->pictures.size(), before) << "nothing after destroy or release";
    }
}

// destroy() called while a tick is in the middle of decoding: the picture of
// that tick is posted after destroy() began, and must not reach the delegate
// once destroy() returned.
TEST_F(DecoderTest, PictureOfATickRunningDuringDestroyIsNotDelivered) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    // Holds the tick (on the decoder queue) until released.
    class Holding : public Recorder {
    public:
        mutable std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        bool implementsDecoderDidDecodeFrameToYUV() const override {
            if (!RunLoop::isMainThread() && !entered.exchange(true)) {
                while (!release.load()) std::this_thread::sleep_for(1ms);
            }
            return true;
        }
    };
    auto holding = std::make_shared<Holding>();
    recorder = holding;
    decoder = QvVideoDecoder::create(recorder, nullptr);
    ASSERT_TRUE(decoder->setupDecoder(40.0, 0, 0));
    decoder->decodeFrame(frameOf(units[0], 1));
    ASSERT_TRUE(test::waitFor([&] { return holding->entered.load(); }));
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        decoder->destroy();
        destroyed = true;
    });
    // Let destroy() begin and wait for the queue, then let the tick finish.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed.load());
    holding->release = true;
    destroyer.join();
    RunLoop::main().runFor(100ms);
    EXPECT_TRUE(recorder->pictures.empty());
}

// A device numbers the frames of every stream from 1. A second set-up (the
// stream format after a new login) starts a new stream: frames left from the
// old one are not decoded, and the new numbers are not taken as stale.
TEST_F(DecoderTest, ASecondSetUpStartsANewStream) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    onQueueAfterSetup([&] {
        for (int i = 0; i < 20; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
        for (int i = 0; i < 10; ++i) decoder->decodeOneFrameToYUV();
        ASSERT_EQ(decoder->lastframe(), 10);
        ASSERT_EQ(decoder->frameCount(), 10u);  // frames of the old stream still wait
        ASSERT_TRUE(decoder->setupDecoder(40.0, 0, 0));
        EXPECT_EQ(decoder->frameCount(), 0u);
        EXPECT_EQ(decoder->lastframe(), 0);
        for (int i = 0; i < 5; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
        tickUntilEmpty();
    });
    drainMain(15);
    std::vector<int32_t> expected = range(1, 10);
    for (int32_t i = 1; i <= 5; ++i) expected.push_back(i);
    EXPECT_EQ(indices(), expected);
}

// Pacing starts with the first frame, not with the timer: at an interval of
// an hour the first frame is still shown as it arrives, and frames arriving
// faster than the interval never wait more than kMaxLiveBacklog deep: those
// beyond are decoded at once, but not shown so soon after the first picture.
TEST_F(DecoderTest, TheFirstFrameIsShownAtOnceAndTheBacklogStaysSmall) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    ASSERT_TRUE(decoder->setupDecoder(3600.0 * 1000.0, 0, 0));
    RunLoop::main().runFor(20ms);  // the timer's first tick finds nothing
    decoder->decodeFrame(frameOf(units[0], 1));
    drainMain(1);
    EXPECT_EQ(indices(), (std::vector<int32_t>{1}));
    for (int i = 1; i < 8; ++i) decoder->decodeFrame(frameOf(units[i], i + 1));
    // The frames beyond the bound are decoded as they come (and the first
    // waiting one ahead of its time), and the bound's worth wait.
    const auto rest = static_cast<int32_t>(8 - QvVideoDecoder::kMaxLiveBacklog);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return decoder->lastframe() >= rest && decoder->frameCount() == QvVideoDecoder::kMaxLiveBacklog; },
        20s));
    RunLoop::main().runFor(50ms);
    EXPECT_EQ(indices(), (std::vector<int32_t>{1}));
    EXPECT_EQ(decoder->frameCount(), QvVideoDecoder::kMaxLiveBacklog);
}

// The main thread is held (its queue not run) while a stream comes at its
// pace, then released, and a few more frames come. Live video keeps only the
// newest picture waiting (the newest shown once the main thread is
// back); a played recording keeps every picture, reading no further ahead
// than its bound while the main thread is away, the pictures beyond the
// codec's share packed into the decoder's buffers. Either way, once the
// wait is over, the decoder keeps no more buffers than its spares.
TEST_F(DecoderTest, AHeldMainThreadCostsABoundedHandOverAndItsBuffersComeBack) {
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const std::string path = dir.file("b.h264");
    ASSERT_TRUE(test::makeClip(path, test::ClipOptions(176, 144, 30, 10, false)));
    auto units = test::splitAccessUnits(test::readFile(path));
    auto md5 = test::referenceMd5(path);
    ASSERT_EQ(units.size(), 30u);
    auto& mainQueue = static_cast<MainQueue&>(*DispatchQueue::main());
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "played recording" : "live");
        SetUp();
        ASSERT_TRUE(decoder->setupDecoder(2.0, 0, 0));
        decoder->setShowEveryPicture(recording);
        const size_t queuedBefore = mainQueue.queuedCount();
        // Held: the frames come one per interval, the main queue is not run.
        for (size_t i = 0; i < units.size(); ++i) {
            decoder->decodeFrame(frameOf(units[i], static_cast<int32_t>(i + 1)));
            std::this_thread::sleep_for(2ms);
        }
        if (recording) {
            ASSERT_TRUE(test::waitFor([&] { return decoder->waitingPictures() == QvVideoDecoder::kPlaybackReadAhead; }));
            std::this_thread::sleep_for(50ms);  // 25 intervals more: nothing further is decoded
            EXPECT_EQ(decoder->waitingPictures(), QvVideoDecoder::kPlaybackReadAhead);
            EXPECT_GT(decoder->frameCount(), 0u);
            EXPECT_GT(decoder->pictureBuffers(), 0u) << "beyond the codec's share, pictures are packed";
        } else {
            ASSERT_TRUE(test::waitFor([&] { return decoder->lastframe() == 30 && decoder->frameCount() == 0; }));
            EXPECT_LE(decoder->waitingPictures(), QvVideoDecoder::kLiveHandOver);
            EXPECT_EQ(decoder->pictureBuffers(), 0u) << "live pictures waiting are the codec's own";
        }
        EXPECT_LE(mainQueue.queuedCount(), queuedBefore + 1) << "one turn of the main queue asked for at a time";
        // Released.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; }, 20s));
        if (recording) {
            ASSERT_EQ(indices(), range(1, 30));
            for (size_t i = 0; i < 30; ++i) EXPECT_EQ(recorder->pictures[i].md5, md5[i]) << "picture " << i;
        } else {
            ASSERT_FALSE(recorder->pictures.empty());
            EXPECT_LE(recorder->pictures.size(), QvVideoDecoder::kLiveHandOver);
            EXPECT_EQ(recorder->pictures.back().frameIndex, 30) << "the newest picture is shown";
            for (auto& p : recorder->pictures) EXPECT_EQ(p.md5, md5[p.frameIndex - 1]) << "picture " << p.frameIndex;
        }
        // The view lets go of what it was shown; a few more frames at the pace.
        recorder->kept.clear();
        const size_t shown = recorder->pictures.size();
        for (int32_t i = 0; i < 3; ++i) {
            decoder->decodeFrame(frameOf(units[10 + i], 31 + i));
            // Each taken before the next comes (a live view keeps the newest only).
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; }, 20s));
        }
        drainMain(shown + 3);
        EXPECT_EQ(recorder->pictures.size(), shown + 3);
        EXPECT_LE(decoder->pictureBuffers(), QvVideoDecoder::kSparePictureBuffers);
        for (auto& kept : recorder->kept) EXPECT_FALSE(kept->isPacked()) << "the codec's own again";
        decoder->destroy();
    }
}

// The end of a stream: every frame still waiting is decoded, the pictures
// the codec holds back for reordering come out, and only then is the owner
// told; the last picture is the clip's last picture. The frames come at the
// stream's pace, the last one still waiting when the stream ends.
TEST_F(DecoderTest, FinishingAStreamShowsEveryPictureThenTellsTheOwner) {
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    for (bool bFrames : {false, true}) {
        SCOPED_TRACE(bFrames ? "with B-frames" : "without B-frames");
        SetUp();
        const std::string path = dir.file("e.h264");
        ASSERT_TRUE(test::makeClip(path, test::ClipOptions(176, 144, 30, 10, bFrames)));
        auto units = test::splitAccessUnits(test::readFile(path));
        auto md5 = test::referenceMd5(path);
        ASSERT_EQ(units.size(), 30u);
        ASSERT_EQ(md5.size(), 30u);
        ASSERT_TRUE(decoder->setupDecoder(20.0, 0, 0));
        auto sent = feedPaced(units, 0, units.size() - 1, 20ms);
        sent->store(static_cast<int64_t>(units.size() - 1) * std::chrono::nanoseconds(20ms).count());
        decoder->decodeFrame(frameOf(units.back(), static_cast<int32_t>(units.size())));
        size_t picturesWhenDone = 0;
        bool done = false;
        decoder->finishStream([&] {
            done = true;
            picturesWhenDone = recorder->pictures.size();
        });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 20s));
        RunLoop::main().runFor(50ms);
        ASSERT_EQ(recorder->pictures.size(), 30u);
        EXPECT_EQ(picturesWhenDone, 30u);
        for (size_t i = 0; i < 30; ++i) EXPECT_EQ(recorder->pictures[i].md5, md5[i]) << "picture " << i;
        decoder->destroy();
    }
}

// A stall of the network: a stream comes at its pace, then nothing for
// three seconds, then the frames sent meanwhile in three reads: a few, a few
// more, and the rest, beyond the jump door, which makes the decoder jump to
// its newest key frame. No picture of the first reads is shown at all,
// whether the reads come right behind one another (the newest frame of a
// read waits half an interval, the frames behind it come first) or further
// apart, when each first read's newest would be due as it comes: they are
// three seconds old, older than the jump door's second. The main queue runs
// while the decoder works on the frames after the jump, and receives
// nothing. After the jump, what is shown is from its key frame on. Time is
// a clock moved by hand; every read comes on the decoder's queue at once.
TEST_F(DecoderTest, AfterAStallNoPictureFromBeforeTheJumpIsShown) {
    SKIP_WITHOUT_FFMPEG();
    test::TempDir dir;
    const struct {
        const char* what;
        bool bFrames;
        bool readsApart;  // the first reads' pictures are shown before the rest comes
    } cases[] = {
        {"reads right behind one another", false, false},
        {"reads right behind one another, with B-frames", true, false},
        {"reads apart", false, true},
        {"reads apart, with B-frames", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string path = dir.file("s.h264");
        ASSERT_TRUE(test::makeClip(path, test::ClipOptions(176, 144, 60, 10, c.bFrames)));
        const auto units = test::splitAccessUnits(test::readFile(path));
        ASSERT_EQ(units.size(), 60u);
        const auto unitOf = [&](int32_t index) -> const test::AccessUnit& {
            return units[static_cast<size_t>(index - 1) % units.size()];
        };
        const auto start = std::chrono::steady_clock::now();
        std::atomic<int64_t> clockMs{0};
        decoder->setClock([&] { return start + std::chrono::milliseconds(clockMs.load()); });
        ASSERT_TRUE(decoder->setupDecoder(40.0, 0, 0));
        ASSERT_EQ(decoder->jumpDoor(), 25);
        const auto read = [&](int32_t from, int32_t to) {
            decoder->decoderQueue()->sync([&] {
                for (int32_t i = from; i <= to; ++i) decoder->decodeFrame(frameOf(unitOf(i), i));
            });
        };
        // Everything read is decoded, and at most `held` pictures wait for their time.
        const auto decoded = [&](size_t held) {
            return test::waitFor([&] { return decoder->frameCount() <= held; });
        };

        // Frames 1 to 20 at their pace, each shown as it comes.
        for (int32_t i = 1; i <= 20; ++i) {
            clockMs = (i - 1) * 40;
            read(i, i);
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; }, 20s))
                << "frame " << i;
        }
        const size_t beforeTheStall = recorder->pictures.size();
        ASSERT_GT(beforeTheStall, 0u);
        // Three seconds later, frames 21 to 23 and 24 to 26.
        clockMs = 19 * 40 + 3000;
        read(21, 23);
        ASSERT_TRUE(decoded(1));
        if (c.readsApart) {
            // Its newest is due, but too old to be shown.
            clockMs += 40;
            ASSERT_TRUE(decoded(0));
            RunLoop::main().runFor(20ms);
            EXPECT_EQ(recorder->pictures.size(), beforeTheStall);
            EXPECT_EQ(decoder->waitingPictures(), 0u);
            clockMs += 40;
        } else {
            clockMs += 5;
        }
        read(24, 26);
        ASSERT_TRUE(decoded(1));
        if (c.readsApart) {
            // So is this one's.
            clockMs += 40;
            ASSERT_TRUE(decoded(0));
            EXPECT_EQ(decoder->waitingPictures(), 0u);
        } else {
            EXPECT_EQ(decoder->waitingPictures(), 0u) << "the newest frames wait for the ones behind them";
            clockMs += 5;
        }
        const size_t before = recorder->pictures.size();
        EXPECT_EQ(decoder->jumpCount(), 0u);

        // The rest, 69 frames: the jump. The main queue runs while the
        // decoder is held on the first picture after it.
        int32_t key = 95;
        while (!unitOf(key).key) --key;
        ASSERT_GT(key, 26);
        recorder->holdNext = true;
        read(27, 95);
        ASSERT_TRUE(test::waitFor([&] { return recorder->holding.load(); }));
        RunLoop::main().runFor(50ms);
        EXPECT_EQ(recorder->pictures.size(), before) << "no picture waiting for the main thread is shown";
        recorder->release = true;
        // Time goes on until every picture came out.
        for (int step = 0; step < 100 && (decoder->frameCount() > 0 || decoder->waitingPictures() > 0); ++step) {
            clockMs += 10;
            RunLoop::main().runUntil([&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; },
                                     50ms);
        }
        ASSERT_EQ(decoder->frameCount(), 0u);
        RunLoop::main().runFor(50ms);

        EXPECT_EQ(decoder->jumpCount(), 1u);
        ASSERT_EQ(recorder->kept.size(), recorder->pictures.size());
        ASSERT_GT(recorder->pictures.size(), before) << "pictures after the jump are shown";
        for (size_t i = beforeTheStall; i < recorder->pictures.size(); ++i) {
            const int32_t index = recorder->pictures[i].frameIndex;
            SCOPED_TRACE("picture of frame " + std::to_string(index));
            if (i < before) {
                EXPECT_TRUE(recorder->kept[i]->isPassedOver()) << "decoded before the jump";
            } else {
                EXPECT_FALSE(recorder->kept[i]->isPassedOver());
                EXPECT_GE(index, key) << "shown after the jump";
            }
        }
        EXPECT_EQ(before, beforeTheStall) << "nothing from before the jump is shown";
        decoder->setClock(nullptr);
        decoder->destroy();
    }
}

// A stall of the network as a view lives it: the device sends a frame every
// 40 ms; from its 26th frame on the link gives nothing for three seconds,
// then what it held, while the device sends on: at once, or at the link's
// rate (frames of 10 kB and key frames of 75 kB on a 10 Mbit/s link: 8 ms
// a frame, 60 ms a key frame, so the backlog takes seconds to drain and
// comes in runs of a few frames, a key frame behind each). One view or sixteen (each
// its own decoder, as each pane has), and with sixteen a main thread that
// is held up for a third of a second as the backlog comes (a busy screen),
// so pictures wait in the hand-over meanwhile. No view is ever handed a
// picture whose frame was sent more than the jump door's second before
// (counted from when it would have come: the path's own delay is not
// age), and every view shows the live pictures again once the backlog is
// through. Time is a clock moved by hand, the decoders' and their
// hand-overs' alike; each step's frames come on a decoder's queue at once.
TEST_F(DecoderTest, AfterAStallNoViewIsHandedAPictureOlderThanTheJumpDoorsSecond) {
    SKIP_WITHOUT_FFMPEG();
    const auto& units = clip(10);
    constexpr int32_t kFrames = 150;
    constexpr int32_t kStallFrom = 26;  // the first frame the link holds
    constexpr int64_t kInterval = 40, kStall = 3000, kLimit = 1000, kStep = 5;
    const auto sentAt = [](int32_t index) { return (index - 1) * kInterval; };
    const int64_t stallEnd = sentAt(kStallFrom) + kStall;
    const struct {
        const char* what;
        int64_t linkMsPerFrame;  // a key frame six times that; 0: the backlog comes at once
        size_t views;
        int64_t mainHeldMs;  // from the end of the stall on
    } cases[] = {
        {"one view, the backlog at once", 0, 1, 0},
        {"one view, the backlog at the link's rate", 8, 1, 0},
        {"sixteen views, the backlog at once", 0, 16, 330},
        {"sixteen views, the backlog at the link's rate", 8, 16, 330},
    };
    const auto isKey = [&](int32_t index) { return units[static_cast<size_t>(index - 1) % units.size()].key; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // When each frame comes.
        std::vector<int64_t> arrival(kFrames + 1, 0);
        int64_t linkFree = 0;
        for (int32_t i = 1; i <= kFrames; ++i) {
            int64_t at = std::max(sentAt(i), linkFree);
            if (i >= kStallFrom && at < stallEnd) at = stallEnd;
            arrival[i] = linkFree = at + c.linkMsPerFrame * (isKey(i) ? 6 : 1);
        }
        ASSERT_FALSE(isKey(kFrames));
        ASSERT_EQ(arrival[kFrames], sentAt(kFrames) + c.linkMsPerFrame) << "the backlog drained";

        const auto start = std::chrono::steady_clock::now();
        std::atomic<int64_t> clockMs{0};
        std::vector<std::shared_ptr<Recorder>> recorders;
        std::vector<std::shared_ptr<QvVideoDecoder>> decoders;
        for (size_t v = 0; v < c.views; ++v) {
            recorders.push_back(std::make_shared<Recorder>());
            recorders.back()->clockMs = &clockMs;
            decoders.push_back(QvVideoDecoder::create(recorders.back(), nullptr));
            decoders.back()->setClock([&] { return start + std::chrono::milliseconds(clockMs.load()); });
            ASSERT_TRUE(decoders.back()->setupDecoder(static_cast<double>(kInterval), 0, 0));
            ASSERT_EQ(decoders.back()->jumpDoor(), static_cast<int>(kLimit / kInterval));
        }
        int32_t next = 1;
        for (int64_t t = 0; t <= arrival[kFrames] + 500; t += kStep) {
            clockMs = t;
            int32_t upTo = next;
            while (upTo <= kFrames && arrival[upTo] <= t) ++upTo;
            for (auto& decoder : decoders) {
                decoder->decoderQueue()->sync([&] {
                    for (int32_t i = next; i < upTo; ++i)
                        decoder->decodeFrame(frameOf(units[static_cast<size_t>(i - 1) % units.size()], i));
                });
            }
            next = upTo;
            if (t >= stallEnd && t < stallEnd + c.mainHeldMs)
                std::this_thread::sleep_for(2ms);  // the main thread is busy elsewhere
            else
                RunLoop::main().runFor(2ms);
        }
        for (auto& decoder : decoders) {
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] { return decoder->frameCount() == 0 && decoder->waitingPictures() == 0; }, 20s));
        }
        for (size_t v = 0; v < c.views; ++v) {
            SCOPED_TRACE("view " + std::to_string(v));
            const auto& shown = recorders[v]->shownAt;
            ASSERT_FALSE(shown.empty());
            bool afterTheStall = false;
            for (const auto& [index, at] : shown) {
                // A frame's own time on the link is the path's delay.
                const int64_t age = at - sentAt(index) - c.linkMsPerFrame;
                EXPECT_LT(age, kLimit) << "frame " << index << " shown at " << at << " ms";
                if (index >= kStallFrom) afterTheStall = true;
            }
            EXPECT_TRUE(afterTheStall);
            EXPECT_GE(shown.back().first, kFrames - 2) << "live again";
            decoders[v]->setClock(nullptr);
            decoders[v]->destroy();
        }
    }
}

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "base/decoder/FFmpegLog.h"
#include "base/decoder/H264Decoder.h"
#include "platform/Log.h"
#include "support/H264Clip.h"

using namespace lumora;

namespace {

struct LevelGuard {
    Log::Level saved = Log::level();
    ~LevelGuard() { Log::setLevel(saved); }
};

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A context as FFmpeg's own objects start: with their class.
struct Speaker {
    const AVClass* cls;
};
const AVClass kSpeakerClass = [] {
    AVClass c{};
    c.class_name = "h264";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}();

}  // namespace

// Each of FFmpeg's levels lands one step lower in the log, under the
// component "FFmpeg" and the name of FFmpeg's part; the log's level decides
// what is written, as for the program's own lines.
TEST(FFmpegLog, LevelsMapOneStepLowerAndTheLogsLevelDecides) {
    LevelGuard guard;
    FFmpegLog::install();
    Speaker speaker{&kSpeakerClass};
    const struct {
        int ffmpeg;
        const char* written;  // the log's level name as written; nullptr: never written
    } levels[] = {
        {AV_LOG_PANIC, "error  "}, {AV_LOG_FATAL, "error  "},  {AV_LOG_ERROR, "warning"}, {AV_LOG_WARNING, "info   "},
        {AV_LOG_INFO, "debug  "},  {AV_LOG_VERBOSE, "trace  "}, {AV_LOG_DEBUG, "trace  "}, {AV_LOG_TRACE, nullptr},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE(l.ffmpeg);
        Log::setLevel(Log::Level::Trace);
        Log::takeHeld();
        av_log(&speaker, l.ffmpeg, "message at %d\n", l.ffmpeg);
        const std::string held = Log::takeHeld();
        if (!l.written) {
            EXPECT_EQ(held, "");
            continue;
        }
        EXPECT_NE(held.find(std::string(l.written) + " FFmpeg: h264: message at " + std::to_string(l.ffmpeg) + "\n"),
                  std::string::npos)
            << held;
    }
    // --quiet: errors only. FFmpeg's own "error" (one damaged picture) is
    // not one; its fatal ones are.
    Log::setLevel(Log::Level::Error);
    Log::takeHeld();
    av_log(&speaker, AV_LOG_ERROR, "one picture is damaged\n");
    av_log(&speaker, AV_LOG_WARNING, "a warning\n");
    av_log(nullptr, AV_LOG_FATAL, "out of memory\n");
    const std::string quiet = Log::takeHeld();
    EXPECT_NE(quiet.find("error   FFmpeg: out of memory\n"), std::string::npos) << quiet;
    EXPECT_EQ(countOf(quiet, "\n"), 1u) << quiet;
    Log::setLevel(Log::Level::Off);
    av_log(nullptr, AV_LOG_PANIC, "silenced\n");
    EXPECT_EQ(Log::takeHeld(), "");
}

// A line FFmpeg gives in pieces is one line of the log.
TEST(FFmpegLog, ALineGivenInPiecesIsOneLine) {
    LevelGuard guard;
    FFmpegLog::install();
    Log::setLevel(Log::Level::Warn);
    Log::takeHeld();
    Speaker speaker{&kSpeakerClass};
    av_log(&speaker, AV_LOG_ERROR, "first part, ");
    av_log(&speaker, AV_LOG_ERROR, "%s, ", "second part");
    av_log(&speaker, AV_LOG_ERROR, "end\n");
    const std::string held = Log::takeHeld();
    EXPECT_NE(held.find("warning FFmpeg: h264: first part, second part, end\n"), std::string::npos) << held;
    EXPECT_EQ(countOf(held, "\n"), 1u) << held;
}

// A stream whose pictures do not decode: FFmpeg's complaints reach the log
// (never standard error on their own), counted by the repeat rule instead
// of written several times a picture; with --quiet none are written.
TEST(FFmpegLog, AnUndecodableStreamsMessagesFollowTheLevelAndTheRepeatRule) {
    LevelGuard guard;
    const auto units = test::splitAccessUnits(test::readFile(std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264"));
    ASSERT_FALSE(units.empty());
    ASSERT_TRUE(units[0].key);
    // The key frame's parameter sets and slice header start, then noise
    // (no zero bytes, so no start code appears inside it).
    std::vector<uint8_t> broken = units[0].bytes;
    size_t slice = 0;
    for (size_t i = 0; i + 4 < broken.size(); ++i)
        if (broken[i] == 0 && broken[i + 1] == 0 && broken[i + 2] == 1 && (broken[i + 3] & 0x1f) == 5) slice = i + 3;
    ASSERT_GT(slice, 0u);
    std::mt19937 noise(7);
    for (size_t i = slice + 4; i < broken.size(); ++i) broken[i] = static_cast<uint8_t>(1 + noise() % 255);

    H264Decoder decoder;
    ASSERT_TRUE(decoder.open());
    const int kFrames = 50;
    const auto decodeAll = [&] {
        for (int i = 0; i < kFrames; ++i) decoder.decode(broken.data(), broken.size(), i, nullptr);
    };
    Log::setLevel(Log::Level::Warn);
    Log::takeHeld();
    decodeAll();
    Log::writeOpenRepeats();
    std::string held = Log::takeHeld();
    const size_t lines = countOf(held, "FFmpeg: h264: ");
    EXPECT_GT(lines, 0u) << held;
    EXPECT_LT(lines, static_cast<size_t>(kFrames)) << held;
    EXPECT_GT(countOf(held, "more like this held back"), 0u) << held;

    Log::setLevel(Log::Level::Error);
    decodeAll();
    Log::writeOpenRepeats();
    held = Log::takeHeld();
    EXPECT_EQ(countOf(held, "FFmpeg"), 0u) << held;
}

namespace {

// The clip's frames as a device sends them whose pictures do not decode:
// whole and in order, every slice's bytes after its header random (no zero
// bytes, so no start code appears inside).
std::vector<std::vector<uint8_t>> undecodableFrames(unsigned seed) {
    const auto units = test::splitAccessUnits(test::readFile(std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264"));
    std::mt19937 noise(seed);
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& unit : units) {
        std::vector<uint8_t> bytes = unit.bytes;
        bool inSlice = false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i + 3 < bytes.size() && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                const int type = bytes[i + 3] & 0x1f;
                inSlice = type >= 1 && type <= 5;
                i += 3;  // the header byte stays
                continue;
            }
            if (inSlice) bytes[i] = static_cast<uint8_t>(1 + noise() % 255);
        }
        frames.push_back(std::move(bytes));
    }
    return frames;
}

struct RepeatClockGuard {
    ~RepeatClockGuard() { Log::setRepeatClock(nullptr); }
};

}  // namespace

// Ten seconds of a stream whose frames do not decode, 25 a second, on the
// repeat rule's clock moved by hand: at the default level FFmpeg's
// complaints of one stream are one kind (about a line a second, each with
// the count held back before it, the last count with the last text), while
// at info level every complaint is written (the detail). The limit is the
// process's: sixteen streams at once (sixteen panes of one device of
// sixteen channels) still write about a line a second, not one per stream.
TEST(FFmpegLog, AnUndecodableStreamWritesAboutALineASecondAtTheDefaultLevel) {
    LevelGuard guard;
    RepeatClockGuard clockGuard;
    const auto frames = undecodableFrames(11);
    ASSERT_FALSE(frames.empty());
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    Log::setRepeatClock([&now] { return now; });
    constexpr int kFramesPerSecond = 25;
    constexpr int kSeconds = 10;
    const auto stream = [&](Log::Level level, int streams) {
        Log::setLevel(level);
        Log::takeHeld();
        std::vector<std::unique_ptr<H264Decoder>> decoders;
        for (int s = 0; s < streams; ++s) {
            decoders.push_back(std::make_unique<H264Decoder>());
            EXPECT_TRUE(decoders.back()->open());
        }
        for (int i = 0; i < kFramesPerSecond * kSeconds; ++i) {
            now = start + std::chrono::milliseconds(1000 / kFramesPerSecond) * i;
            Log::writeDueRepeats();
            const auto& frame = frames[static_cast<size_t>(i) % frames.size()];
            for (auto& d : decoders) d->decode(frame.data(), frame.size(), i, nullptr);
        }
        Log::writeOpenRepeats();
        return Log::takeHeld();
    };

    const std::string one = stream(Log::Level::Warn, 1);
    const size_t lines = countOf(one, "\n");
    EXPECT_GE(lines, static_cast<size_t>(kSeconds)) << one;
    EXPECT_LE(lines, static_cast<size_t>(kSeconds + 2)) << one;
    EXPECT_EQ(countOf(one, "warning FFmpeg: "), lines) << one;
    EXPECT_GE(countOf(one, " more like this held back"), static_cast<size_t>(kSeconds - 1)) << one;
    EXPECT_GE(countOf(one, "the last: h264: "), static_cast<size_t>(kSeconds - 1)) << one;

    const std::string detail = stream(Log::Level::Info, 1);
    EXPECT_GT(countOf(detail, "\n"), 3 * lines) << detail;

    const std::string sixteen = stream(Log::Level::Warn, 16);
    const size_t all = countOf(sixteen, "\n");
    EXPECT_GE(all, static_cast<size_t>(kSeconds)) << sixteen;
    EXPECT_LE(all, static_cast<size_t>(kSeconds + 2)) << sixteen;
    EXPECT_EQ(countOf(sixteen, "warning FFmpeg: "), all) << sixteen;
}

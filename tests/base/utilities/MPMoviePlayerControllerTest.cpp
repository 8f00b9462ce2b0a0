/*
 * Tests MPMoviePlayerController: URL parsing, playing and seeking a recording made with
 * QvVideoRecorder, refusing anything but local files, finishing with an error, pause, stop and new
 * content driven by FakeMovieEngine, and engine answers that arrive after the player has been
 * moved. EventLog turns every notification the player posts into text, so the order of load,
 * duration, state and finish events can be compared as a list. The fixture runs the player clock a
 * hundred times faster through Config::timeScale and restores it afterwards. Pictures are compared
 * by the MD5 of their YUV bytes against reference hashes from the ffmpeg program, and tests that
 * need that program are skipped without it.
 */
#include "base/utilities/MPMoviePlayerController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/decoder/MediaFrame.h"
#include "base/decoder/QvVideoRecorder.h"
#include "base/utilities/FFmpegMovieEngine.h"
#include "base/utilities/FakeMovieEngine.h"
#include "platform/Config.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/graphics/GLContext.h"
#include "platform/storage/PropertyList.h"
#include "support/H264Clip.h"
#include "support/TempDir.h"

using namespace lumora;

namespace {

// Raw H.264 access units, the source for every recording made here.
const std::string kClip = std::string(LUMORA_TEST_DATA_DIR) + "/clip.h264";

// The test clip recorded by the project's recorder, as a phone would keep it.
bool recordClip(const std::string& path) {
    QvVideoRecorder recorder;
    if (!recorder.start(path, 320, 240, 40)) return false;
    int64_t t = 0;
    for (const auto& unit : test::splitAccessUnits(test::readFile(kClip))) {
        MediaFrame f(unit.bytes);
        f.keyFrame = unit.key ? 1 : 0;
        f.timestamp = t += 40;
        recorder.addFrame(f);
    }
    return recorder.stop();
}

// Every notification of the player, in order, with the state it reported.
class EventLog {
public:
    // Each observer is registered with &player as sender, so only this player's notifications are
    // recorded. The handlers read the player's state at the moment the notification is posted.
    explicit EventLog(MPMoviePlayerController& player) : player_(player) {
        auto& c = NotificationCenter::defaultCenter();
        ids_.push_back(c.addObserver(MPMoviePlayerLoadStateDidChangeNotification, &player, [this](const Notification&) {
            events.push_back("load " + std::to_string(player_.loadState()));
        }));
        ids_.push_back(c.addObserver(MPMovieDurationAvailableNotification, &player, [this](const Notification&) {
            // to_string gives six decimals, so 2.0 becomes "2.000000" and the first four
            // characters give "2.00".
            events.push_back("duration " + std::to_string(player_.duration()).substr(0, 4));
        }));
        ids_.push_back(
            c.addObserver(MPMoviePlayerPlaybackStateDidChangeNotification, &player, [this](const Notification&) {
                events.push_back("state " + std::to_string(player_.playbackState()));
            }));
        // Records the finish reason from the userInfo PropertyList: "?" when there is no info or
        // no reason key, -1 when the reason is not an integer.
        ids_.push_back(c.addObserver(MPMoviePlayerPlaybackDidFinishNotification, &player, [this](const Notification& n) {
            const auto* info = std::any_cast<PropertyList>(&n.userInfo);
            const PropertyList* reason = info ? info->find(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey) : nullptr;
            events.push_back("finish " + (reason ? std::to_string(reason->asInteger().value_or(-1)) : std::string("?")));
            ++finished;
        }));
    }
    // Removes every observer, so no handler that uses this log runs after it is gone.
    ~EventLog() {
        for (auto id : ids_) NotificationCenter::defaultCenter().removeObserver(id);
    }
    std::vector<std::string> events;
    int finished = 0;

private:
    // A reference to the player, so an EventLog has to be declared after its player and destroyed
    // before it.
    MPMoviePlayerController& player_;
    std::vector<NotificationCenter::ObserverId> ids_;
};

// Pumps the main run loop until done holds, for at most 30 s.
bool runUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, std::chrono::seconds(30)); }

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main();
        Config::shared().resourceDir = LUMORA_RESOURCE_DIR;
        Config::shared().timeScale = 0.01;  // a 40 ms tick lasts 0.4 ms
    }
    // Restores real time, so later tests are not left at the faster clock.
    void TearDown() override { Config::shared().timeScale = 1.0; }
};

// One MD5 hex string per picture, in the same order as the pictures.
std::vector<std::string> md5s(const std::vector<MoviePicture>& pictures) {
    std::vector<std::string> out;
    for (const auto& p : pictures) out.push_back(test::md5Hex(p.yuv.data(), p.yuv.size()));
    return out;
}

// A fake movie of the given length. fakeMovie(0.4) gives ten pictures, indexes 0 to 9, as the
// main-thread test expects.
MovieInfo fakeMovie(double seconds) { return MovieInfo{seconds, 0.04, 16, 16}; }

// The FFmpeg engine with its answers held at a gate that the test opens:
// a picture is on its way (asked for, not yet back) for as long as the test
// likes, while the player is told to seek, pause and play.
class HeldEngine final : public MoviePlayerEngine {
public:
    // State shared by the test and the engine's calling thread, always accessed under lock. open
    // counts the answers still allowed through, and 1 << 30 stands for no limit. held counts the
    // answers now waiting.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        int open = 1 << 30;  // answers that may go now
        int held = 0;        // answers waiting at the gate

        // From now on every answer waits.
        void close() {
            std::lock_guard<std::mutex> g(lock);
            open = 0;
        }
        // Every answer goes, the held ones too.
        void openWide() {
            std::lock_guard<std::mutex> g(lock);
            open = 1 << 30;
            changed.notify_all();
        }
        // Whether an answer waits at the gate now.
        bool holds() {
            std::lock_guard<std::mutex> g(lock);
            return held > 0;
        }
    };

    explicit HeldEngine(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    // Every engine the factory makes shares the same gate, so one close() or openWide() controls
    // them all.
    static MoviePlayerEngineFactory factory(std::shared_ptr<Gate> gate) {
        return [gate] { return std::make_unique<HeldEngine>(gate); };
    }
    bool open(const std::string& path, MovieInfo& info, std::string& error) override {
        return engine_.open(path, info, error);
    }
    // Blocks the caller before decoding: held is raised and waiters are woken so holds() can see
    // it, then the call waits until open is positive and uses up one slot. The lock is released
    // before the real decode runs.
    bool pictureAt(double time, MoviePicture& out, std::string& error) override {
        {
            std::unique_lock<std::mutex> g(gate_->lock);
            ++gate_->held;
            gate_->changed.notify_all();
            gate_->changed.wait(g, [&] { return gate_->open > 0; });
            --gate_->open;
            --gate_->held;
        }
        return engine_.pictureAt(time, out, error);
    }
    void close() override { engine_.close(); }

private:
    std::shared_ptr<Gate> gate_;
    FFmpegMovieEngine engine_;
};

}  // namespace

TEST(MoviePlayerURL, FileURLsRoundTripAndOtherSchemesHaveNoPath) {
    // Paths with spaces, a percent sign and non-ASCII characters have to survive the trip to a URL
    // and back, with no raw space left in the URL.
    for (const std::string path : {"/tmp/a.mp4", "/data/Records/my cam/0/2024 05 01%.mp4", "/ü/ß.mp4"}) {
        const std::string url = MPMoviePlayerController::fileURL(path);
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
        EXPECT_EQ(MPMoviePlayerController::urlScheme(url), "file");
        EXPECT_EQ(MPMoviePlayerController::filePath(url), path);
    }
    // The scheme is matched without regard to case. Only file URLs with no host or localhost give
    // a path, and a percent-encoded NUL gives none.
    struct Case {
        const char* url;
        const char* scheme;
        const char* path;
    } cases[] = {
        {"FILE:///x.mp4", "file", "/x.mp4"},
        {"file://localhost/x.mp4", "file", "/x.mp4"},
        {"file:/x.mp4", "file", "/x.mp4"},
        {"file://otherhost/x.mp4", "file", ""},  // not this machine
        {"file:///a%00b.mp4", "file", ""},       // no path holds a NUL
        {"http://cam/x.mp4", "http", ""},
        {"rtsp://cam/live", "rtsp", ""},
        {"/x.mp4", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MPMoviePlayerController::urlScheme(c.url), c.scheme) << c.url;
        EXPECT_EQ(MPMoviePlayerController::filePath(c.url), c.path) << c.url;
    }
}

TEST_F(MoviePlayerTest, PlaysARecordingToItsEndShowingEveryDecodedPicture) {
    if (!test::haveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program gives the reference pictures";
    test::TempDir dir;
    const std::string path = dir.file("rec 1.mp4");
    ASSERT_TRUE(recordClip(path));
    const auto reference = test::referenceMd5(path);
    // The recording has 50 pictures, so duration is 2.0 s at 40 ms a picture.
    ASSERT_EQ(reference.size(), 50u);

    MPMoviePlayerController player(Rect{0, 0, 160, 120});
    EventLog log(player);
    std::vector<MoviePicture> shown;
    player.setPictureHandler([&](const MoviePicture& p) { shown.push_back(p); });
    player.setContentURL(MPMoviePlayerController::fileURL(path));
    EXPECT_EQ(player.loadState(), MPMovieLoadStateUnknown);
    EXPECT_EQ(player.duration(), 0);
    player.play();
    ASSERT_TRUE(runUntil([&] { return log.finished > 0; }));

    // The digits are the enum values the player reported, in the order it posted them.
    EXPECT_EQ(log.events, (std::vector<std::string>{"load 3", "duration 2.00", "state 1", "state 0", "finish 0"}));
    EXPECT_DOUBLE_EQ(player.duration(), 2.0);
    EXPECT_EQ(player.naturalWidth(), 320);
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateStopped);
    EXPECT_DOUBLE_EQ(player.currentPlaybackTime(), 2.0);
    EXPECT_EQ(md5s(shown), reference);
    // Every decoded picture is shown, so its index equals its position in the list.
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].index, long(i));

    // The view shows the last picture as a view drawing it itself would.
    std::string why;
    // Without a GL context the comparison of drawn pixels is skipped.
    if (!GLContext::available(&why)) return;
    player.view().waitUntilDrawn();
    QvGLView reference_view(Rect{0, 0, 160, 120});
    ASSERT_TRUE(reference_view.render(shown.back().yuv, 320, 240));
    EXPECT_EQ(player.view().layer().contents().pixels, reference_view.layer().contents().pixels);

    // Playing again after the end starts over.
    shown.clear();
    // A second play after the end starts again from picture 0 and shows the same 50 pictures.
    player.play();
    ASSERT_TRUE(runUntil([&] { return log.finished > 1; }));
    EXPECT_EQ(md5s(shown), reference);
}

TEST_F(MoviePlayerTest, SeeksByTimeAndByRate) {
    if (!test::haveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program gives the reference pictures";
    test::TempDir dir;
    const std::string path = dir.file("rec.mp4");
    ASSERT_TRUE(recordClip(path));
    const auto reference = test::referenceMd5(path);
    ASSERT_EQ(reference.size(), 50u);

    MPMoviePlayerController player(Rect{0, 0, 160, 120});
    EventLog log(player);
    std::vector<MoviePicture> shown;
    player.setPictureHandler([&](const MoviePicture& p) { shown.push_back(p); });
    player.setContentURL(MPMoviePlayerController::fileURL(path));
    player.prepareToPlay();
    // prepareToPlay on its own shows the first picture and leaves the player stopped.
    ASSERT_TRUE(runUntil([&] { return shown.size() == 1; }));  // a prepared player shows its first picture
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateStopped);

    // By time, paused: forward past a key frame, then back before it.
    struct Seek {
        double time;
        long index;
    } seeks[] = {{1.0, 25}, {1.5, 37}, {0.2, 5}, {1.99, 49}, {7.0, 49}, {-3.0, 0}};
    for (const Seek& s : seeks) {
        const size_t before = shown.size();
        player.setCurrentPlaybackTime(s.time);
        ASSERT_TRUE(runUntil([&] { return shown.size() == before + 1; })) << s.time;
        EXPECT_EQ(shown.back().index, s.index) << s.time;
        EXPECT_EQ(md5s({shown.back()})[0], reference[s.index]) << s.time;
    }

    // By rate: 3 seeks forward three pictures a tick.
    player.setCurrentPlaybackTime(0.4);
    ASSERT_TRUE(runUntil([&] { return shown.back().index == 10; }));
    log.events.clear();
    shown.clear();
    player.setCurrentPlaybackRate(3.0);
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateSeekingForward);
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 4; }));
    player.pause();
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStatePaused);
    EXPECT_EQ(player.currentPlaybackRate(), 0.0);
    ASSERT_GE(shown.size(), 4u);
    for (size_t i = 0; i < shown.size(); ++i) {
        // From picture 10 at rate 3 the pictures shown are 13, 16, 19 and so on, three pictures
        // per tick.
        EXPECT_EQ(shown[i].index, long(13 + 3 * i));
        EXPECT_EQ(md5s({shown[i]})[0], reference[shown[i].index]);
    }

    // -3 seeks backward to the start, then plays on from there.
    shown.clear();
    player.setCurrentPlaybackRate(-3.0);
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateSeekingBackward);
    ASSERT_TRUE(runUntil([&] { return player.playbackState() == MPMoviePlaybackStatePlaying; }));
    ASSERT_GE(shown.size(), 2u);
    // Each step goes back three pictures and stops at 0. Once at the start the player plays
    // forward at rate 1.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].index, std::max(0L, shown[i - 1].index - 3));
    EXPECT_EQ(shown.back().index, 0);
    EXPECT_EQ(md5s({shown.back()})[0], reference[0]);
    EXPECT_EQ(player.currentPlaybackRate(), 1.0);
    player.stop();
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
    // The state changes for seeking forward, pausing, seeking backward, playing and stopping, in
    // the order they happened.
    EXPECT_EQ(log.events, (std::vector<std::string>{"state 4", "state 2", "state 5", "state 1", "state 0"}));
}

TEST_F(MoviePlayerTest, OnlyLocalFilesLoad) {
    auto engines = std::make_shared<FakeMovieEngine::Log>();
    MPMoviePlayerController player(Rect{0, 0, 32, 32}, nullptr, FakeMovieEngine::factory(fakeMovie(1), {}, engines));
    EventLog log(player);
    // A remote scheme, a bare path and a file URL with another host. No play, prepare or rate
    // change may load any of them.
    for (const char* url : {"http://cam.example/rec.mp4", "rtsp://cam/live", "/no/scheme.mp4", "file://far/x.mp4"}) {
        player.setContentURL(url);
        player.play();
        player.prepareToPlay();
        player.setCurrentPlaybackRate(3.0);
        RunLoop::main().runFor(std::chrono::milliseconds(30));
        EXPECT_EQ(player.loadState(), MPMovieLoadStateUnknown) << url;
        EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateStopped) << url;
        EXPECT_EQ(player.duration(), 0) << url;
    }
    EXPECT_TRUE(log.events.empty());
    // No engine was ever asked to open a file.
    EXPECT_TRUE(engines->opened.empty());
}

TEST_F(MoviePlayerTest, FilesThatDoNotPlayFinishWithAnError) {
    test::TempDir dir;
    const std::string notMovie = dir.file("note.mp4");
    { std::ofstream(notMovie) << "not a movie at all"; }
    std::vector<std::string> errors;
    // A missing file, a text file and raw H.264 that is not MP4.
    for (const std::string& path : {dir.file("missing.mp4"), notMovie, kClip /* raw H.264, not MP4 */}) {
        MPMoviePlayerController player(Rect{0, 0, 32, 32});
        EventLog log(player);
        const auto id = NotificationCenter::defaultCenter().addObserver(
            MPMoviePlayerPlaybackDidFinishNotification, &player, [&](const Notification& n) {
                const auto* info = std::any_cast<PropertyList>(&n.userInfo);
                const PropertyList* e = info ? info->find(MPMoviePlayerPlaybackDidFinishErrorUserInfoKey) : nullptr;
                errors.push_back(e ? e->asString().value_or("") : "");
            });
        player.setContentURL(MPMoviePlayerController::fileURL(path));
        player.play();
        ASSERT_TRUE(runUntil([&] { return log.finished > 0; })) << path;
        NotificationCenter::defaultCenter().removeObserver(id);
        // Each file ends with a single finish event of reason 1 and no load or state event before
        // it.
        EXPECT_EQ(log.events, (std::vector<std::string>{"finish 1"})) << path;
        EXPECT_EQ(player.loadState(), MPMovieLoadStateUnknown);
        EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateStopped);
    }
    ASSERT_EQ(errors.size(), 3u);
    // Every failed finish carries a non-empty error string.
    for (const auto& e : errors) EXPECT_FALSE(e.empty());
}

TEST_F(MoviePlayerTest, FakeEngineDrivesPauseStopAndNewContent) {
    auto engines = std::make_shared<FakeMovieEngine::Log>();
    MPMoviePlayerController player(Rect{0, 0, 32, 32}, nullptr,
                                   FakeMovieEngine::factory(fakeMovie(0.4), {"/gone.mp4"}, engines));
    EventLog log(player);
    std::vector<long> shown;
    player.setPictureHandler([&](const MoviePicture& p) {
        shown.push_back(p.index);
        EXPECT_EQ(p.yuv[0], FakeMovieEngine::pictureLuma(p.index));
    });
    player.setContentURL("file:///a.mp4");
    // 0.2 s at 0.04 s a picture makes index 5 the first picture shown.
    player.setCurrentPlaybackTime(0.2);  // before loading: the start
    player.play();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 2; }));
    player.pause();
    const size_t paused = shown.size();
    RunLoop::main().runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(shown.size(), paused);  // no ticks while paused
    EXPECT_EQ(shown.front(), 5);
    // After the pause the next picture follows the last one shown, with no repeat.
    player.play();  // resumes without showing the same picture again
    ASSERT_TRUE(runUntil([&] { return log.finished == 1; }));
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i - 1] + 1);
    EXPECT_EQ(shown.back(), 9);

    // New content while playing: the old movie is stopped and forgotten.
    shown.clear();
    log.events.clear();
    player.play();
    ASSERT_TRUE(runUntil([&] { return shown.size() >= 2; }));
    player.setContentURL("file:///gone.mp4");
    EXPECT_EQ(player.duration(), 0);
    player.play();
    ASSERT_TRUE(runUntil([&] { return log.finished == 2; }));
    // The old movie's stop comes first, then the new content's failed load and its finish.
    EXPECT_EQ(log.events, (std::vector<std::string>{"state 1", "state 0", "load 0", "finish 1"}));
    EXPECT_EQ(engines->opened, (std::vector<std::string>{"/a.mp4", "/gone.mp4"}));

    // Stop rewinds; scaling modes and control styles are kept.
    player.setContentURL("file:///a.mp4");
    player.setScalingMode(MPMovieScalingModeAspectFill);
    player.setControlStyle(MPMovieControlStyleEmbedded);
    player.play();
    // Waits until playback has moved past 0.1 s, so the stop has something to rewind.
    ASSERT_TRUE(runUntil([&] { return player.currentPlaybackTime() > 0.1; }));
    player.stop();
    EXPECT_EQ(player.currentPlaybackTime(), 0.0);
    EXPECT_EQ(player.playbackState(), MPMoviePlaybackStateStopped);
    EXPECT_EQ(player.scalingMode(), MPMovieScalingModeAspectFill);
    EXPECT_EQ(player.controlStyle(), MPMovieControlStyleEmbedded);
}

TEST_F(MoviePlayerTest, PlayerGoneWithWorkQueuedDeliversNothing) {
    int events = 0;
    // A nullptr sender observes load changes from any player.
    const auto id = NotificationCenter::defaultCenter().addObserver(
        MPMoviePlayerLoadStateDidChangeNotification, nullptr, [&](const Notification&) { ++events; });
    {
        // The player is destroyed while the load it started is still queued. The 50 ms run
        // afterwards has to deliver no notification from it.
        MPMoviePlayerController player(Rect{0, 0, 32, 32}, nullptr, FakeMovieEngine::factory(fakeMovie(1)));
        player.setContentURL("file:///a.mp4");
        player.play();
    }
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    NotificationCenter::defaultCenter().removeObserver(id);
    EXPECT_EQ(events, 0);
}

TEST_F(MoviePlayerTest, EngineOnTheMainThreadPlaysByTheRunLoopAlone) {
    auto engines = std::make_shared<FakeMovieEngine::Log>();
    MPMoviePlayerController player(Rect{0, 0, 32, 32}, nullptr, FakeMovieEngine::factory(fakeMovie(0.4), {}, engines));
    player.setEngineRunsOnMainThread(true);
    EventLog log(player);
    std::vector<long> shown;
    player.setPictureHandler([&](const MoviePicture& p) { shown.push_back(p.index); });
    player.setContentURL("file:///a.mp4");
    player.play();
    ASSERT_TRUE(runUntil([&] { return log.finished == 1; }));
    EXPECT_EQ(shown, (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"load 3", "duration 0.40", "state 1", "state 0", "finish 0"}));
    // With the engine on the main thread, every engine call came from this thread.
    for (auto id : engines->threads) EXPECT_EQ(id, std::this_thread::get_id());
    // One request for each of the ten pictures.
    EXPECT_EQ(engines->asked.size(), 10u);
}

// Pictures held back for reordering come out in presentation order, the
// last ones at the end of the file, and seeking back lands on the right one.
TEST_F(MoviePlayerTest, PlaysARecordingWithBFrames) {
    if (!test::haveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program makes the clip";
    test::TempDir dir;
    const std::string clip = dir.file("b.h264"), path = dir.file("b.mp4");
    // The clip is made by the ffmpeg program, and its last option asks for B-frames.
    ASSERT_TRUE(test::makeClip(clip, test::ClipOptions(320, 240, 30, 10, true)));
    QvVideoRecorder recorder;
    ASSERT_TRUE(recorder.start(path, 320, 240, 40));
    for (const auto& unit : test::splitAccessUnits(test::readFile(clip))) {
        MediaFrame f(unit.bytes);
        f.keyFrame = unit.key ? 1 : 0;
        recorder.addFrame(f);
    }
    ASSERT_TRUE(recorder.stop());
    const auto reference = test::referenceMd5(path);
    ASSERT_EQ(reference.size(), 30u);

    MPMoviePlayerController player(Rect{0, 0, 64, 48});
    EventLog log(player);
    std::vector<MoviePicture> shown;
    player.setPictureHandler([&](const MoviePicture& p) { shown.push_back(p); });
    player.setContentURL(MPMoviePlayerController::fileURL(path));
    player.play();
    ASSERT_TRUE(runUntil([&] { return log.finished > 0; }));
    EXPECT_EQ(log.events.back(), "finish 0");
    EXPECT_EQ(md5s(shown), reference);
    for (double t : {0.6, 0.2, 1.1}) {
        const size_t before = shown.size();
        player.setCurrentPlaybackTime(t);
        ASSERT_TRUE(runUntil([&] { return shown.size() == before + 1; }));
        // 0.6 gives 15, 0.2 gives 5 and 1.1 gives 27. The 1e-9 keeps a quotient such as 0.6/0.04,
        // which can come out just under 15 in floating point, from dropping to 14.
        const long index = static_cast<long>(std::floor(t / 0.04 + 1e-9));  // the last picture due by then
        EXPECT_EQ(shown.back().index, index) << t;
        EXPECT_EQ(md5s({shown.back()})[0], reference[index]) << t;
    }
}

// A picture asked for before the player was moved (a seek, a pause and a
// play, a play that starts over at the end) comes back after it: the player
// goes on from where it was moved to, never from where that picture was.
// The real engine on a recording, its answers held while the player is moved.
TEST_F(MoviePlayerTest, APictureOnItsWayNeverTakesThePlayerBackToWhereItWasAskedFor) {
    test::TempDir dir;
    const std::string path = dir.file("rec.mp4");
    ASSERT_TRUE(recordClip(path));
    // The recording's length in seconds: 50 pictures at 40 ms.
    const double end = 2.0;
    enum class Start { AtTheStart, Playing, AtTheEnd };
    struct Case {
        const char* what;
        Start start;
        // Asks for the picture that is held (nothing: the clock's next one).
        std::function<void(MPMoviePlayerController&)> ask;
        // Done while it is held.
        std::function<void(MPMoviePlayerController&)> meanwhile;
        // Worked from the case: a seek to 1.0 gives 1.0/0.04 = 25, a seek to 0.4 gives 10, and a
        // play from the end starts over at 0.
        long next;  // the first picture shown once it may come
    };
    const Case cases[] = {
        {"a seek to the end, then play", Start::AtTheStart,
         [&](MPMoviePlayerController& p) { p.setCurrentPlaybackTime(end); },
         [](MPMoviePlayerController& p) { p.play(); }, 0},
        {"playing: a seek to the end, a pause, a play", Start::Playing, nullptr,
         [&](MPMoviePlayerController& p) {
             p.setCurrentPlaybackTime(end);
             p.pause();
             p.play();
         },
         0},
        {"playing: a seek, a pause, a play", Start::Playing, nullptr,
         [](MPMoviePlayerController& p) {
             p.setCurrentPlaybackTime(1.0);
             p.pause();
             p.play();
         },
         25},
        {"playing: a pause, a seek back, a play", Start::Playing, nullptr,
         [](MPMoviePlayerController& p) {
             p.pause();
             p.setCurrentPlaybackTime(0.4);
             p.play();
         },
         10},
        {"at the end: play, which starts over, then a seek", Start::AtTheEnd,
         [](MPMoviePlayerController& p) { p.play(); },
         [](MPMoviePlayerController& p) { p.setCurrentPlaybackTime(1.0); }, 25},
        {"at the end: play, a pause, a play", Start::AtTheEnd, [](MPMoviePlayerController& p) { p.play(); },
         [](MPMoviePlayerController& p) {
             p.pause();
             p.play();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<HeldEngine::Gate>();
        MPMoviePlayerController player(Rect{0, 0, 64, 48}, nullptr, HeldEngine::factory(gate));
        EventLog log(player);
        std::vector<long> shown;
        player.setPictureHandler([&](const MoviePicture& p) { shown.push_back(p.index); });
        player.setContentURL(MPMoviePlayerController::fileURL(path));
        player.prepareToPlay();
        ASSERT_TRUE(runUntil([&] { return shown.size() == 1; }));
        if (c.start == Start::Playing) {
            player.play();
            ASSERT_TRUE(runUntil([&] { return shown.size() >= 4; }));
        } else if (c.start == Start::AtTheEnd) {
            player.setCurrentPlaybackTime(end);
            // Waits until the last picture, index 49, is on screen, so the player is at the end.
            ASSERT_TRUE(runUntil([&] { return shown.back() == 49; }));
        }
        // From here every engine answer waits at the gate.
        gate->close();
        if (c.ask) c.ask(player);
        // Waits until the engine is blocked on a picture request, so the moves below happen while
        // that answer is on its way.
        ASSERT_TRUE(runUntil([&] { return gate->holds(); }));
        c.meanwhile(player);
        const size_t before = shown.size();
        const int finished = log.finished;
        // Releases the held answer and all later ones.
        gate->openWide();
        // Stops at the fourth picture after the release, or at an earlier finish, which the next
        // check fails.
        ASSERT_TRUE(runUntil([&] { return shown.size() >= before + 4 || log.finished > finished; }));
        EXPECT_EQ(log.finished, finished) << "nothing ends";
        std::vector<long> next(shown.begin() + long(before), shown.end());
        next.resize(std::min<size_t>(next.size(), 4));
        // The four pictures after the release have to run on from where the player was moved to.
        EXPECT_EQ(next, (std::vector<long>{c.next, c.next + 1, c.next + 2, c.next + 3}));
        EXPECT_EQ(player.playbackState(), MPMoviePlaybackStatePlaying);
        player.stop();
    }
}

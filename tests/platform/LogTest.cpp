#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Log.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace lumora;

namespace {

// Restores the test run's level after a case changes it.
struct LevelGuard {
    Log::Level saved = Log::level();
    ~LevelGuard() { Log::setLevel(saved); }
};

}  // namespace

TEST(Log, LevelNamesParseInAnyCaseAndNothingElseDoes) {
    struct Case {
        const char* text;
        bool ok;
        Log::Level level;
    } cases[] = {
        {"trace", true, Log::Level::Trace}, {"DEBUG", true, Log::Level::Debug}, {"Info", true, Log::Level::Info},
        {"warn", true, Log::Level::Warn},   {"warning", true, Log::Level::Warn}, {"error", true, Log::Level::Error},
        {"off", true, Log::Level::Off},     {"", false, Log::Level::Info},      {"verbose", false, Log::Level::Info},
        {"3", false, Log::Level::Info},     {"info ", false, Log::Level::Info},
    };
    for (const auto& c : cases) {
        Log::Level out = Log::Level::Info;
        EXPECT_EQ(Log::parseLevel(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.level) << c.text;
    }
}

TEST(Log, LinesBelowTheLevelAreDroppedAndOthersNameLevelAndComponent) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    Log::takeHeld();
    Log::info("Quiet", "not shown %d", 1);
    Log::debug("Quiet", "not shown either");
    Log::warn("Store", "cannot read %s", "/tmp/x");
    Log::error("Store", "line with newline\n");
    std::string held = Log::takeHeld();
    EXPECT_EQ(held.find("not shown"), std::string::npos);
    EXPECT_NE(held.find("warning Store: cannot read /tmp/x\n"), std::string::npos) << held;
    EXPECT_NE(held.find("error   Store: line with newline\n"), std::string::npos) << held;
    EXPECT_EQ(held.find("\n\n"), std::string::npos);
    EXPECT_FALSE(Log::enabled(Log::Level::Info));
    EXPECT_TRUE(Log::enabled(Log::Level::Error));
    Log::setLevel(Log::Level::Off);
    Log::error("Store", "silenced");
    EXPECT_EQ(Log::takeHeld(), "");
}

TEST(Log, LongMessagesAreWrittenWhole) {
    std::string big(5000, 'x');
    Log::takeHeld();
    Log::warn("Big", "%s|end", big.c_str());
    EXPECT_NE(Log::takeHeld().find(big + "|end"), std::string::npos);
}

TEST(Log, EnvironmentSetsTheLevelAndABadValueIsRefused) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    setenv("LUMORA_LOG", "debug", 1);
    EXPECT_TRUE(Log::configureFromEnvironment());
    EXPECT_EQ(Log::level(), Log::Level::Debug);
    setenv("LUMORA_LOG", "loud", 1);
    EXPECT_FALSE(Log::configureFromEnvironment());
    EXPECT_EQ(Log::level(), Log::Level::Debug);
    unsetenv("LUMORA_LOG");
    EXPECT_TRUE(Log::configureFromEnvironment());
    EXPECT_EQ(Log::level(), Log::Level::Debug);
}

namespace {

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A clock the test moves by hand for the repeat window; restored after.
struct RepeatClock {
    Log::Clock::time_point t{};
    RepeatClock() {
        Log::setRepeatClock([this] { return t; });
    }
    ~RepeatClock() { Log::setRepeatClock({}); }
};

}  // namespace

// A warning repeated 25 times a second from one place (its arguments vary)
// costs a line a second with a count, not 25 lines; other lines are not
// held back, and a count left open is written once its window ended.
TEST(Log, RepeatedWarningsAreCountedNotWrittenEachTime) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Info);
    RepeatClock clock;
    Log::takeHeld();
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < 25; ++i) {
            Log::warn("Parser", "record %d claims %d bytes", second * 100 + i, i);
            Log::info("Parser", "progress %d", i);  // below warnings: never held back
            clock.t += std::chrono::milliseconds(40);
        }
    }
    Log::warn("Parser", "a different warning");  // also writes the count left open
    std::string held = Log::takeHeld();
    EXPECT_EQ(countOf(held, "record "), 4u) << held;
    EXPECT_NE(held.find("Parser: 24 more like this held back, the last: record 224 claims 24 bytes\n"),
              std::string::npos)
        << held;
    EXPECT_NE(held.find("record 0 claims 0 bytes\n"), std::string::npos) << held;
    EXPECT_NE(held.find("record 100 claims 0 bytes [24 more like this held back]\n"), std::string::npos) << held;
    EXPECT_NE(held.find("record 200 claims 0 bytes [24 more like this held back]\n"), std::string::npos) << held;
    EXPECT_EQ(countOf(held, "progress "), 75u);
    EXPECT_EQ(countOf(held, "a different warning"), 1u);

    // The flood stops: its last count comes out with the next line written
    // after the window.
    Log::warn("Parser", "record %d claims %d bytes", 300, 1);
    Log::warn("Parser", "record %d claims %d bytes", 301, 2);
    clock.t += std::chrono::seconds(2);
    Log::error("Store", "something else");
    held = Log::takeHeld();
    EXPECT_NE(held.find("Parser: 1 more like this held back, the last: record 301 claims 2 bytes\n"),
              std::string::npos)
        << held;
    EXPECT_NE(held.find("Store: something else"), std::string::npos) << held;
}

// Lines about devices, from one place: each device's are counted apart, so
// the count a line carries (or a count written on its own) is always of its
// own device, while one device's flood is still held to a line a window.
TEST(Log, LinesAboutOneDeviceAreNeverCountedIntoAnothersLine) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    RepeatClock clock;
    Log::takeHeld();
    for (int i = 0; i < 10; ++i) {
        Log::writeDueRepeats();  // as the log's own thread does at the end of a window
        for (const char* device : {"Porch", "Garden", "Gate"})
            Log::writeAbout(Log::Level::Warn, "TolvClient", device, "\"%s\": link lost %d", device, i);
        clock.t += std::chrono::milliseconds(150);  // the second window starts at i = 7
    }
    Log::writeDueRepeats();
    clock.t += std::chrono::seconds(2);
    Log::writeDueRepeats();
    const std::string held = Log::takeHeld();
    for (const std::string device : {"Porch", "Garden", "Gate"}) {
        SCOPED_TRACE(device);
        EXPECT_NE(held.find("\"" + device + "\": link lost 0\n"), std::string::npos) << held;
        EXPECT_NE(held.find("TolvClient: 6 more like this held back, the last: \"" + device + "\": link lost 6\n"),
                  std::string::npos)
            << held;
        EXPECT_NE(held.find("TolvClient: 3 more like this held back, the last: \"" + device + "\": link lost 9\n"),
                  std::string::npos)
            << held;
        EXPECT_EQ(countOf(held, "\"" + device + "\""), 3u) << held;
    }
    EXPECT_EQ(countOf(held, "\n"), 9u) << held;
}

// A flood that stops with nothing written after it: its count comes out on
// its own once its window ended, not before, and only once; at exit every
// count still open comes out, whether or not its window ended.
TEST(Log, ACountWithNothingAfterItIsWrittenAtTheEndOfItsWindowOrAtExit) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    RepeatClock clock;
    Log::takeHeld();
    for (int i = 0; i < 5; ++i) {
        Log::warn("Decoder", "frame %d does not decode", i);
        clock.t += std::chrono::milliseconds(100);
    }
    Log::writeDueRepeats();  // 0.5 s: the window is still open
    EXPECT_EQ(countOf(Log::held(), "held back"), 0u) << Log::held();
    clock.t += std::chrono::milliseconds(500);
    Log::writeDueRepeats();
    Log::writeDueRepeats();
    std::string held = Log::takeHeld();
    EXPECT_EQ(countOf(held, "Decoder: 4 more like this held back, the last: frame 4 does not decode\n"), 1u) << held;
    EXPECT_EQ(countOf(held, "held back"), 1u) << held;

    Log::warn("Decoder", "frame %d does not decode", 10);
    Log::warn("Decoder", "frame %d does not decode", 11);
    Log::error("Store", "cannot write %s", "a");
    Log::error("Store", "cannot write %s", "b");
    Log::writeOpenRepeats();
    held = Log::takeHeld();
    EXPECT_NE(held.find("warning Decoder: 1 more like this held back, the last: frame 11 does not decode\n"),
              std::string::npos)
        << held;
    EXPECT_NE(held.find("error   Store: 1 more like this held back, the last: cannot write b\n"), std::string::npos)
        << held;
}

// A flood that goes on while the log's thread writes each count at the end
// of its window: the count is the kind's line of that window, so what comes
// within the next one is counted in turn. A line a second, each but the
// first a count with the last text; a kind that comes again only after a
// quiet window is written at once.
TEST(Log, AFloodWhoseCountsComeOnTheirOwnCostsALineAWindow) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    RepeatClock clock;
    Log::takeHeld();
    for (int i = 0; i < 100; ++i) {  // four seconds, 25 a second
        Log::writeDueRepeats();
        Log::warn("Decoder", "frame %d does not decode", i);
        clock.t += std::chrono::milliseconds(40);
    }
    clock.t += std::chrono::seconds(1);
    Log::writeDueRepeats();
    std::string held = Log::takeHeld();
    EXPECT_EQ(countOf(held, "\n"), 5u) << held;
    EXPECT_NE(held.find("Decoder: frame 0 does not decode\n"), std::string::npos) << held;
    EXPECT_NE(held.find("Decoder: 24 more like this held back, the last: frame 24 does not decode\n"),
              std::string::npos)
        << held;
    EXPECT_EQ(countOf(held, "Decoder: 25 more like this held back, the last: frame "), 3u) << held;
    EXPECT_NE(held.find("the last: frame 99 does not decode\n"), std::string::npos) << held;

    Log::warn("Decoder", "frame %d does not decode", 100);
    clock.t += std::chrono::seconds(3);
    Log::warn("Decoder", "frame %d does not decode", 101);
    held = Log::takeHeld();
    EXPECT_NE(held.find("Decoder: frame 100 does not decode\n"), std::string::npos) << held;
    EXPECT_NE(held.find("Decoder: frame 101 does not decode\n"), std::string::npos) << held;
}

// Lines formatted elsewhere (another library's) follow the level and the
// repeat rule; their kind tells them apart as a format does.
TEST(Log, TextFromElsewhereFollowsTheLevelAndTheRepeatRule) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    RepeatClock clock;
    Log::takeHeld();
    static const char kOne[] = "one kind";
    static const char kOther[] = "another kind";
    Log::writeText(Log::Level::Info, "Lib", kOne, "below the level");
    for (int i = 0; i < 3; ++i) Log::writeText(Log::Level::Warn, "Lib", kOne, "first " + std::to_string(i) + "\n");
    Log::writeText(Log::Level::Warn, "Lib", kOther, "second");
    clock.t += std::chrono::seconds(1);
    Log::writeDueRepeats();
    const std::string held = Log::takeHeld();
    EXPECT_EQ(held.find("below the level"), std::string::npos) << held;
    EXPECT_NE(held.find("warning Lib: first 0\n"), std::string::npos) << held;
    EXPECT_NE(held.find("warning Lib: second\n"), std::string::npos) << held;
    EXPECT_NE(held.find("Lib: 2 more like this held back, the last: first 2\n"), std::string::npos) << held;
    EXPECT_EQ(countOf(held, "\n"), 3u) << held;
}

// On the steady clock the log's own thread writes a count left open once
// its window ended (about a second), with no other line to carry it.
TEST(Log, TheLogsThreadWritesACountLeftOpen) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Warn);
    Log::takeHeld();
    Log::warn("Relay", "no answer from %s", "a");
    Log::warn("Relay", "no answer from %s", "b");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Log::held().find("held back") == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(Log::takeHeld().find("Relay: 1 more like this held back, the last: no answer from b\n"),
              std::string::npos);
}

// A process that ends right after a flood still says how much it held back.
TEST(Log, AProcessThatExitsWritesTheCountsStillOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Log::setHolding(false);
            Log::setLevel(Log::Level::Warn);
            for (int i = 0; i < 4; ++i) Log::warn("Parser", "record %d is short", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Parser: 3 more like this held back, the last: record 3 is short");
}

// Names and texts from outside reach the terminal written out: an escape
// sequence, a right-to-left override, a line feed or bytes that are not
// UTF-8 cannot steer it or forge a line.
TEST(Log, ControlCharactersInALineAreWrittenOut) {
    LevelGuard guard;
    Log::setLevel(Log::Level::Info);
    Log::takeHeld();
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"Gate\x1b[2J\x1b[31m", "Gate\\x1b[2J\\x1b[31m"},
        {"Yard\xe2\x80\xae" "gnp.exe", "Yard\\u202egnp.exe"},
        {"Door\n12:00:00.000 error   forged", "Door\\n12:00:00.000 error   forged"},
        {"Bad\xff" "byte", "Bad\\xffbyte"},
        {"Caf\xc3\xa9 \xe9\x97\xa8", "Caf\xc3\xa9 \xe9\x97\xa8"},  // plain text stays as it is
    };
    for (const auto& c : cases) {
        Log::info("device", "\"%s\" is online", c.name);
        const std::string held = Log::takeHeld();
        EXPECT_NE(held.find(std::string("device: \"") + c.shown + "\" is online\n"), std::string::npos) << held;
        EXPECT_EQ(countOf(held, "\n"), 1u) << held;
    }
}

namespace {

// A child made by fork() (a death test's, say) while another thread writes
// lines can still log: the log's locks are never held by a thread the child
// does not have. Before, a child now and then waited for ever on a lock the
// writing thread held at the fork.
TEST(Log, AChildForkedWhileAnotherThreadWritesCanLog) {
    Log::setHolding(true);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (unsigned i = 0; !stop; ++i) {
            // A new component each line: none is held back as a repeat.
            Log::warn(("writer" + std::to_string(i % 4096)).c_str(), "a line");
            if (i % 256 == 0) Log::takeHeld();
        }
    });
    int stuck = 0;
    for (int i = 0; i < 40 && stuck == 0; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Log::warn("child", "a line from the child");
            _exit(0);
        }
        // A guard against a child that never ends, not a measure of speed.
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 600 && !ended; ++wait) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ++stuck;
        }
    }
    stop = true;
    writer.join();
    Log::setHolding(false);
    Log::takeHeld();
    EXPECT_EQ(stuck, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Log.h"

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

#include "base/link/LinkFailureLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Config.h"

using namespace lumora;
using namespace std::chrono_literals;
using Level = Log::Level;

namespace {

// A device failing now and then, another one beside it: the level of each
// failure line, and the failures held at info level that a warning counts.
TEST(LinkFailureLogTest, OneWarningPerDeviceAndMinuteTheRestAtInfoLevel) {
    Config::shared().timeScale = 1.0;
    LinkFailureLog::Clock::time_point now{};
    LinkFailureLog log([&] { return now; });
    struct Step {
        std::chrono::milliseconds at;  // from the start
        const char* device;
        Level level;
        int held;  // failures at info level since the warning before
    };
    const std::vector<Step> steps = {
        {0ms, "\"Porch\"", Level::Warn, 0},      // the first failure of a device
        {0ms, "\"Porch\"", Level::Info, 1},      // the second line of the same attempt
        {100ms, "\"Porch\"", Level::Info, 2},    // the quick restarts
        {300ms, "\"Porch\"", Level::Info, 3},
        {200ms, "\"Garden\"", Level::Warn, 0},   // another device: its own minute
        {30s, "\"Porch\"", Level::Info, 4},
        {59999ms, "\"Porch\"", Level::Info, 5},
        {60s, "\"Porch\"", Level::Warn, 5},      // a minute after the warning: the next one, with the count
        {61s, "\"Garden\"", Level::Warn, 0},
        {62s, "\"Porch\"", Level::Info, 1},
        {10min, "\"Porch\"", Level::Warn, 1},    // back after a long while
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.device) + " at " + std::to_string(s.at.count()) + " ms");
        now = LinkFailureLog::Clock::time_point{} + s.at;
        int held = -1;
        EXPECT_EQ(log.next(s.device, &held), s.level);
        EXPECT_EQ(held, s.held);
    }
}

TEST(LinkFailureLogTest, TheMinuteFollowsTheTimeScale) {
    Config::shared().timeScale = 0.01;  // a minute becomes 600 ms
    LinkFailureLog::Clock::time_point now{};
    LinkFailureLog log([&] { return now; });
    EXPECT_EQ(log.next("a"), Level::Warn);
    now += 599ms;
    EXPECT_EQ(log.next("a"), Level::Info);
    now += 1ms;
    EXPECT_EQ(log.next("a"), Level::Warn);
    Config::shared().timeScale = 1.0;
}

// What is written: the device and the failure; a warning that follows held
// failures says how many.
TEST(LinkFailureLogTest, AWarningSaysHowManyFailuresWereHeldAtInfoLevel) {
    Config::shared().timeScale = 1.0;
    const Level saved = Log::level();
    Log::setLevel(Level::Warn);
    LinkFailureLog::Clock::time_point now{};
    LinkFailureLog log([&] { return now; });
    Log::takeHeld();
    log.write("TolvClient", "\"Porch\"", "connection refused");
    log.write("TolvClient", "\"Porch\"", "device link lost");
    now += 1min;
    log.write("TolvClient", "\"Porch\"", "connection refused");
    const std::string held = Log::takeHeld();
    Log::setLevel(saved);
    EXPECT_NE(held.find("warning TolvClient: \"Porch\": connection refused\n"), std::string::npos) << held;
    EXPECT_EQ(held.find("device link lost"), std::string::npos) << held;
    EXPECT_NE(held.find("\"Porch\": connection refused (1 more failure lines at info level since the last warning)"),
              std::string::npos)
        << held;
}

}  // namespace

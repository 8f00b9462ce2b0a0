#include "app/core/LinkFailureLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Config.h"

using namespace lumora;
using namespace std::chrono_literals;
using Level = Log::Level;

namespace {

// A device failing now and then, another one beside it with a record of
// its own: the level of each failure line, and the failures held at info
// level that a warning counts.
TEST(LinkFailureLogTest, OneWarningPerDeviceAndMinuteTheRestAtInfoLevel) {
    Config::shared().timeScale = 1.0;
    LinkFailureLog::Clock::time_point now{};
    LinkFailureLog porch([&] { return now; });
    LinkFailureLog garden([&] { return now; });
    struct Step {
        std::chrono::milliseconds at;  // from the start
        LinkFailureLog* device;
        Level level;
        int held;  // failures at info level since the warning before
    };
    const std::vector<Step> steps = {
        {0ms, &porch, Level::Warn, 0},      // the first failure of a device
        {0ms, &porch, Level::Info, 1},      // the second line of the same attempt
        {100ms, &porch, Level::Info, 2},    // the quick restarts
        {300ms, &porch, Level::Info, 3},
        {200ms, &garden, Level::Warn, 0},   // another device: its own minute
        {30s, &porch, Level::Info, 4},
        {59999ms, &porch, Level::Info, 5},
        {60s, &porch, Level::Warn, 5},      // a minute after the warning: the next one, with the count
        {61s, &garden, Level::Warn, 0},
        {62s, &porch, Level::Info, 1},
        {10min, &porch, Level::Warn, 1},    // back after a long while
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.device == &porch ? "Porch" : "Garden") + " at " + std::to_string(s.at.count()) +
                     " ms");
        now = LinkFailureLog::Clock::time_point{} + s.at;
        int held = -1;
        EXPECT_EQ(s.device->next(&held), s.level);
        EXPECT_EQ(held, s.held);
    }
}

TEST(LinkFailureLogTest, TheMinuteFollowsTheTimeScale) {
    Config::shared().timeScale = 0.01;  // a minute becomes 600 ms
    LinkFailureLog::Clock::time_point now{};
    LinkFailureLog log([&] { return now; });
    EXPECT_EQ(log.next(), Level::Warn);
    now += 599ms;
    EXPECT_EQ(log.next(), Level::Info);
    now += 1ms;
    EXPECT_EQ(log.next(), Level::Warn);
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

// Devices that fail in the same moment (the views of a router's cameras when
// it goes away): each device's warning is written whole, none is held back
// by the log's repeat rule into another device's count.
TEST(LinkFailureLogTest, DevicesFailingTogetherEachWriteTheirOwnWarning) {
    Config::shared().timeScale = 1.0;
    const Level saved = Log::level();
    Log::setLevel(Level::Warn);
    Log::takeHeld();
    const std::vector<std::string> names = {"\"Porch\"", "\"Garden\"", "\"Gate\"", "\"Shed\""};
    std::vector<std::unique_ptr<LinkFailureLog>> devices;
    for (size_t i = 0; i < names.size(); ++i) devices.push_back(std::make_unique<LinkFailureLog>());
    for (int attempt = 0; attempt < 3; ++attempt)
        for (size_t i = 0; i < names.size(); ++i) devices[i]->write("TolvClient", names[i], "connection refused");
    Log::writeOpenRepeats();
    const std::string held = Log::takeHeld();
    Log::setLevel(saved);
    for (const std::string& name : names)
        EXPECT_NE(held.find("warning TolvClient: " + name + ": connection refused\n"), std::string::npos) << held;
    EXPECT_EQ(held.find("held back"), std::string::npos) << held;
    size_t lines = 0;
    for (char c : held) lines += c == '\n';
    EXPECT_EQ(lines, names.size()) << held;
}

}  // namespace

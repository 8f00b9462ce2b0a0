#include "platform/dispatch/DisplayFrameTurns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"

using namespace lumora;
using namespace std::chrono_literals;

// Pictures of many views given within one display frame, from several
// threads, reach the main queue in one turn, in the order given per thread;
// a task given from inside a turn waits for the next turn.
TEST(DisplayFrameTurns, WhatIsGivenWithinAFrameRunsInOneTurnOfTheMainQueue) {
    RunLoop::main();  // this thread drains the main queue
    DisplayFrameTurns& turns = DisplayFrameTurns::shared();
    std::vector<std::pair<int, uint64_t>> ran;  // task, turn it ran in (main thread only)
    auto task = [&](int i) { return [&, i] { ran.push_back({i, turns.turnCount()}); }; };
    turns.async(task(0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran.size() == 1; }, 10s));

    // Sixteen views' pictures, four threads, while the main queue is not run.
    std::vector<std::thread> givers;
    for (int t = 0; t < 4; ++t)
        givers.emplace_back([&, t] {
            for (int k = 0; k < 4; ++k) turns.async(task(1 + t * 4 + k));
        });
    for (auto& g : givers) g.join();
    turns.async([&] {
        ran.push_back({100, turns.turnCount()});
        turns.async(task(200));  // given inside a turn
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran.size() == 19; }, 10s));

    const uint64_t turn = ran[1].second;
    EXPECT_EQ(turn, ran[0].second + 1);
    for (size_t i = 1; i <= 17; ++i) EXPECT_EQ(ran[i].second, turn) << "task " << ran[i].first;
    for (int t = 0; t < 4; ++t) {
        std::vector<int> mine;
        for (size_t i = 1; i <= 16; ++i)
            if ((ran[i].first - 1) / 4 == t) mine.push_back(ran[i].first);
        EXPECT_EQ(mine, (std::vector<int>{1 + t * 4, 2 + t * 4, 3 + t * 4, 4 + t * 4}));
    }
    EXPECT_EQ(ran[17].first, 100);
    EXPECT_EQ(ran[18], (std::pair<int, uint64_t>{200, turn + 1}));
}

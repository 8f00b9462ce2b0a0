#include "platform/graphics/RenderThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/GLContext.h"
#include "support/WaitFor.h"

using namespace lumora;

TEST(RenderThread, RunsTasksInOrderOffTheCallingThreadWithItsContextCurrent) {
    auto t = RenderThread::create("test.render");
    EXPECT_EQ(t->name(), "test.render");
    std::vector<int> order;
    std::thread::id where;
    for (int i = 0; i < 50; ++i) t->async([&order, i] { order.push_back(i); });
    bool current = false;
    t->sync([&] {
        where = std::this_thread::get_id();
        EXPECT_TRUE(t->isCurrent());
        // sync from the thread itself runs inline instead of waiting on itself.
        t->sync([&] { current = t->context() == nullptr || GLContext::currentContext() == t->context(); });
    });
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_FALSE(t->isCurrent());
    EXPECT_TRUE(current);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    std::string why;
    if (GLContext::available(&why)) {
        EXPECT_NE(t->context(), nullptr);
    }
}

// What drawings leave for the end of their batch (their reports to the
// main thread) runs once, after the tasks queued behind them (or once the
// batch went on for kLongestBatch), and before a task anyone waits for.
TEST(RenderThread, WorkForTheBatchEndRunsOnceNothingIsQueuedOrBeforeAWaitedTask) {
    EXPECT_FALSE(RenderThread::atBatchEnd([] {})) << "not a render thread";
    auto t = RenderThread::create("test.render");
    std::vector<std::string> order;  // the render thread's, read after a wait
    std::atomic<bool> go{false};
    auto hold = [&] {
        go = false;
        t->async([&] {
            while (!go) std::this_thread::yield();
        });
    };
    auto draw = [&](const std::string& name) {
        t->async([&, name] {
            order.push_back(name);
            EXPECT_TRUE(RenderThread::atBatchEnd([&, name] { order.push_back("end of " + name); }));
        });
    };
    hold();
    draw("a");
    draw("b");
    t->async([&] { order.push_back("c"); });
    go = true;
    t->flush();
    // After the batch (or, on a machine slow enough, after kLongestBatch
    // within it), each once.
    auto at = [&](const std::string& what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
    ASSERT_EQ(order.size(), 5u);
    EXPECT_LT(at("a"), at("b"));
    EXPECT_LT(at("b"), at("c"));
    EXPECT_LT(at("a"), at("end of a"));
    EXPECT_LT(at("b"), at("end of b"));
    EXPECT_LT(at("end of a"), at("end of b"));
    EXPECT_EQ(std::count(order.begin(), order.end(), "end of a"), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), "end of b"), 1);

    order.clear();
    hold();
    draw("d");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go = true;
    });
    t->sync([&] { order.push_back("waited"); });
    release.join();
    EXPECT_EQ(order, (std::vector<std::string>{"d", "end of d", "waited"}));
}

TEST(RenderThread, QueuedTasksRunBeforeTheThreadEnds) {
    std::atomic<int> ran{0};
    {
        auto t = RenderThread::create("test.render");
        for (int i = 0; i < 20; ++i) t->async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 20);
}

TEST(RenderThread, SharedThreadsAreFewAndSpreadByUse) {
    std::vector<std::shared_ptr<RenderThread>> users;
    for (int i = 0; i < 16; ++i) users.push_back(RenderThread::shared());
    std::vector<RenderThread*> distinct;
    for (auto& u : users)
        if (std::find(distinct.begin(), distinct.end(), u.get()) == distinct.end()) distinct.push_back(u.get());
    EXPECT_EQ(distinct.size(), RenderThread::sharedCount());
    for (RenderThread* d : distinct)
        EXPECT_EQ(std::count_if(users.begin(), users.end(), [d](auto& u) { return u.get() == d; }),
                  long(16 / distinct.size()));
    for (auto& u : users) RenderThread::release(u);
}

// TCP device connections against the device emulator on loopback.
#include "base/link/PUConnection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/core/Device.h"
#include "base/link/OWSPMessageBuilder.h"
#include "base/network/GCDAsyncSocket.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "tests/support/WaitFor.h"
#include "tools/device-emulator/DeviceEmulator.h"

using namespace lumora;
using namespace lumora::devemu;
using namespace std::chrono_literals;

namespace {

// Records each delegate callback under m and wakes waiters through cv; the consumer's reply to
// each received message is set by answer_.
class TcpRecorder : public PUConnectionDelegate {
public:
    // answer 0 keeps every byte, -1 clears, 1 asks for more than was offered: a 300-byte buffer
    // gets the reply 400.
    explicit TcpRecorder(int answer) : answer_(answer) {}
    void connectionDidConnectToHost(PUConnection&, const std::string&, uint16_t) override { bump(connects); }
    void connectionDidReciveDatalength(PUConnection&, int length) override {
        std::lock_guard<std::mutex> l(m);
        total += length;
    }
    // Each entry of seen pairs the buffer size offered with the bytes counted so far, so a test
    // can tell whether the connection kept earlier bytes.
    int connectionDidReceiveMessage(PUConnection&, const std::vector<uint8_t>& buffer) override {
        std::lock_guard<std::mutex> l(m);
        seen.push_back({buffer.size(), total});
        cv.notify_all();
        return answer_ == 1 ? int(buffer.size()) + 100 : answer_;
    }
    void connectionDidDisconnect(PUConnection&, const Error& error) override {
        std::lock_guard<std::mutex> l(m);
        ++disconnects;
        lastError = error;
        cv.notify_all();
    }
    // The predicate is checked with m held. The length callback does not notify, so a change to
    // total is seen on the next message, connect or disconnect.
    template <class P>
    bool waitFor(P pred, std::chrono::milliseconds t = 10s) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, t, [&] { return pred(); });
    }
    std::mutex m;
    std::condition_variable cv;
    int connects = 0, disconnects = 0;
    long total = 0;
    std::vector<std::pair<size_t, long>> seen;
    Error lastError;

private:
    void bump(int& n) {
        std::lock_guard<std::mutex> l(m);
        ++n;
        cv.notify_all();
    }
    int answer_;
};

// A failed start is only an expectation, so the test goes on with the emulator it gets back.
std::unique_ptr<DeviceEmulator> startTcp(EmulatorOptions o) {
    o.pace = Pace::Fast;
    o.audio = false;
    auto e = std::make_unique<DeviceEmulator>(o);
    std::string error;
    EXPECT_TRUE(e->start(error)) << error;
    return e;
}

std::vector<uint8_t> login(PUConnection& c) {
    Device d;
    d.userName = "admin";
    d.password = "admin";
    return OWSPMessageBuilder::buildLoginRequestExtend(d, 0, &c);
}

}  // namespace

TEST(PUConnectionTcpTest, ConsumerContract) {
    // A fresh emulator, recorder and connection for each answer, so no bytes carry over between
    // rounds.
    for (int answer : {0, 1, -1}) {  // keep all, more than the buffer, clear
        SCOPED_TRACE(answer);
        auto emu = startTcp({});
        auto rec = std::make_shared<TcpRecorder>(answer);
        auto c = PUConnection::create(PUConnection::kTCP, rec);
        // Port 0 is refused, and the connection can still be opened afterwards.
        EXPECT_FALSE(c->openPort("127.0.0.2", 0));
        ASSERT_TRUE(c->openPort("127.0.0.2", emu->tcpPort()));
        EXPECT_FALSE(c->openPort("127.0.0.2", emu->tcpPort()));  // already started
        ASSERT_TRUE(rec->waitFor([&] { return rec->connects == 1; }));
        c->sendMessage(login(*c));
        // More than 20000 bytes over at least three offers, enough to see how the connection
        // treats kept bytes.
        ASSERT_TRUE(rec->waitFor([&] { return rec->total > 20000 && rec->seen.size() >= 3; }));
        c->close();
        // The lock keeps callbacks that are still under way from changing seen while it is
        // checked.
        std::lock_guard<std::mutex> l(rec->m);
        long before = 0;
        for (auto [offered, total] : rec->seen) {
            // With totals 5000, 12000 and 21000, answer 0 expects offers of 5000, 12000 and 21000,
            // and the other answers expect 5000, 7000 and 9000.
            EXPECT_EQ(long(offered), answer == 0 ? total : total - before);
            before = total;
        }
    }
}

TEST(PUConnectionTcpTest, SilentLinkClosesWithReadTimeOut) {
    Config::shared().timeScale = 0.02;  // 10 s read time-out becomes 200 ms
    EmulatorOptions o;
    o.forcedLoginResult = 2;  // answers once, then silence
    auto emu = startTcp(o);
    auto rec = std::make_shared<TcpRecorder>(1);
    auto c = PUConnection::create(PUConnection::kTCP, rec);
    ASSERT_TRUE(c->openPort("127.0.0.2", emu->tcpPort()));
    c->sendMessage(login(*c));
    // After the one reply the emulator stays silent, so the disconnect comes from the scaled read
    // time-out and not from close().
    ASSERT_TRUE(rec->waitFor([&] { return rec->disconnects == 1; }));
    std::lock_guard<std::mutex> l(rec->m);
    EXPECT_EQ(rec->lastError.domain, errors::kGCDAsyncSocketErrorDomain);
    EXPECT_EQ(rec->lastError.code, 4);
}

TEST(PUConnectionTcpTest, UserCloseReportsNoError) {
    auto emu = startTcp({});
    auto rec = std::make_shared<TcpRecorder>(1);
    auto c = PUConnection::create(PUConnection::kTCP, rec);
    ASSERT_TRUE(c->openPort("127.0.0.2", emu->tcpPort()));
    ASSERT_TRUE(rec->waitFor([&] { return rec->connects == 1; }));
    c->sendMessage(login(*c));
    ASSERT_TRUE(rec->waitFor([&] { return rec->total > 0; }));
    c->close();
    EXPECT_FALSE(c->connected());
    ASSERT_TRUE(rec->waitFor([&] { return rec->disconnects == 1; }));
    std::lock_guard<std::mutex> l(rec->m);
    // A close asked for by the user is reported with an empty error.
    EXPECT_TRUE(rec->lastError.empty());
}

// Whoever lets go of a connection last, it is never destroyed on its own
// queue: let go there, it is destroyed elsewhere once that queue's task
// ended (its destructor closes the socket, which runs on that queue and so
// waits for it).
TEST(PUConnectionTcpTest, LetGoLastOnItsQueueItIsDestroyedElsewhere) {
    auto emu = startTcp({});
    auto rec = std::make_shared<TcpRecorder>(1);
    auto c = PUConnection::create(PUConnection::kTCP, rec);
    ASSERT_TRUE(c->openPort("127.0.0.2", emu->tcpPort()));
    ASSERT_TRUE(rec->waitFor([&] { return rec->connects == 1; }));
    // The weak pointer watches when the socket dies without keeping it alive.
    std::weak_ptr<GCDAsyncSocket> socket = c->socket();
    DispatchQueuePtr queue = c->socketQueue();
    std::atomic<bool> ran{false}, socketLivedOn{false};
    // The connection is moved into the task, so the reset inside it drops the last reference while
    // the socket's own queue is running.
    queue->async([c = std::move(c), socket, &ran, &socketLivedOn]() mutable {
        c.reset();  // the last reference
        // The sleep gives a destruction on this queue time to happen before the check.
        std::this_thread::sleep_for(50ms);
        socketLivedOn = !socket.expired();
        ran = true;
    });
    ASSERT_TRUE(test::waitFor([&] { return ran.load(); }));
    EXPECT_TRUE(socketLivedOn.load()) << "destroyed on its own queue";
    // Once the task has ended, the socket is destroyed off that queue.
    EXPECT_TRUE(test::waitFor([&] { return socket.expired(); }));
}

/*
 * Tests for the relay-server connection object and the manager that keeps one connection per host.
 * Repeated or concurrent requests for a host must return the same connection, and the newest
 * delegate takes over its callbacks, which arrive on the main run loop. Other cases cover what
 * happens with no network, reconnection after drops and retries after refusals, which errors wait
 * the long pause, and the blocking per-server sockets. The manager, the configuration and the
 * network status are shared singletons, so SetUp resets all three before each case and TearDown
 * closes every connection afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <netdb.h>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "base/link/ConnetTolvServer.h"
#include "base/link/RkMessageBuilder.h"
#include "base/link/RkMessageParser.h"
#include "base/link/TxConManager.h"
#include "base/network/NETStatusObj.h"
#include "base/network/SocketFunctions.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/runloop/RunLoop.h"
#include "RelayTestSupport.h"

using namespace lumora;
using namespace lumora::relayemu;
using namespace std::chrono_literals;

namespace {

// SetUp registers this UID on server 0, and every status query in these tests is built for it.
const char* kUid = "LUMORA-RELAY-CONN-0001";

// Collects every delegate callback. data is appended to rather than replaced, so a reply split
// across several reads still adds up, and onMain stays true only if every callback so far ran on
// the main thread.
struct Recorder : ConnectTolvServerDelegate {
    std::atomic<int> connects{0};
    std::vector<uint8_t> data;
    std::vector<Error> errors;
    bool onMain = true;
    void connectTolvServerDidConnectToHost(ConnetTolvServer&, const std::string&, uint16_t) override {
        onMain = onMain && RunLoop::isMainThread();
        ++connects;
    }
    void connectTolvServerDidReadData(ConnetTolvServer&, const std::vector<uint8_t>& d, long tag) override {
        onMain = onMain && RunLoop::isMainThread();
        // Every read these connections issue is expected to carry tag 1.
        EXPECT_EQ(tag, 1);
        data.insert(data.end(), d.begin(), d.end());
    }
    void connectTolvServerWithError(ConnetTolvServer&, const Error& e) override {
        onMain = onMain && RunLoop::isMainThread();
        errors.push_back(e);
    }
};

// Callbacks are checked in the predicate between run-loop turns, so the main loop must be driven
// here, not slept on; server-side counts use test::waitFor instead.
bool runMainUntil(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 30s); }

class ConnetTolvServerTest : public ::testing::Test {
protected:
    // Each case counts the manager's connections from none: what earlier
    // tests left kept is closed first, and this one's closed after it.
    void SetUp() override {
        TxConManager::sharedInstance().closeAll();
        // Shrinks the connection timers: the long pause of 0.6 s noted below corresponds to 0.6 /
        // 0.01 = 60 s at full scale.
        Config::shared().timeScale = 0.01;
        // Turned back on for every case because the no-network cases switch the shared status off.
        NETStatusObj::sharedInstance().setIsHaveNet(true);
        ASSERT_TRUE(servers.start());
        RelayTcpEmulator::Device d;
        d.status = 1;
        servers[0].registerDevice(kUid, d);
    }
    void TearDown() override { TxConManager::sharedInstance().closeAll(); }
    test::RelayServers servers;
};

TEST_F(ConnetTolvServerTest, AskingTwiceGivesTheSameConnectionWithTheSecondDelegate) {
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    auto& mgr = TxConManager::sharedInstance();
    auto a = mgr.createConTolvSer(servers.host(0), servers.port, first);
    auto b = mgr.createConTolvSer(servers.host(0), servers.port, second);
    // The second request for the same host must return the existing connection, not open another.
    ASSERT_EQ(a, b);
    EXPECT_EQ(mgr.getConServerWithserverIP(servers.host(0)), a);
    EXPECT_EQ(mgr.getConServerWithserverIP(servers.host(1)), nullptr);
    EXPECT_EQ(mgr.tolvServerConArr().size(), 1u);
    // The second request replaces the delegate, so only `second` gets callbacks from here on.
    EXPECT_EQ(a->delegate(), second);
    ASSERT_TRUE(runMainUntil([&] { return second->connects > 0; }));
    EXPECT_TRUE(a->connected());
    EXPECT_EQ(first->connects, 0);
    EXPECT_TRUE(test::waitFor([&] { return servers[0].accepted() == 1; }));

    // A status query goes out and its answer comes back whole to the last delegate.
    a->sendMessage(RkMessageBuilder::buildMsgForQueryVSStatusRequest(RkMessageBuilder::deviceIdForUid(kUid)));
    ASSERT_TRUE(runMainUntil([&] { return second->data.size() >= 40; }));
    RkMessageParser parser;
    // A return of 40 means the buffer holds exactly one complete message, with nothing short or
    // left over.
    EXPECT_EQ(parser.parseMsgData(second->data, "", 0), 40);
    EXPECT_EQ(second->data[0], 0x06);
    EXPECT_EQ(second->data[1], 0xA0);
    EXPECT_TRUE(first->data.empty());
    EXPECT_TRUE(second->onMain);
}

TEST_F(ConnetTolvServerTest, NoNetworkReportsNetErrWithADelegateAndStillSendsWithoutOne) {
    auto rec = std::make_shared<Recorder>();
    auto c = TxConManager::sharedInstance().createConTolvSer(servers.host(0), servers.port, rec);
    ASSERT_TRUE(runMainUntil([&] { return rec->connects > 0; }));
    auto query = RkMessageBuilder::buildMsgForQueryVSStatusRequest(RkMessageBuilder::deviceIdForUid(kUid));

    NETStatusObj::sharedInstance().setIsHaveNet(false);
    c->sendMessage(query);
    // With the network marked down and a delegate set, the send is reported as an error instead of
    // reaching the server.
    ASSERT_TRUE(runMainUntil([&] { return !rec->errors.empty(); }));
    EXPECT_EQ(rec->errors[0].domain, errors::kNetErr);
    EXPECT_EQ(rec->errors[0].code, 1003);

    c->setDelegate(nullptr);
    c->sendMessage(query);
    // Only this second send arrives: the first never reached the server, so the count is exactly
    // 1.
    ASSERT_TRUE(runMainUntil([&] { return servers[0].requests(kStatusRequest) == 1; }));
    // Runs a little longer to show that no late copy of either send turns up.
    RunLoop::main().runFor(50ms);
    EXPECT_EQ(servers[0].requests(kStatusRequest), 1);
    // The detached recorder gets no error for the send made after it was removed.
    EXPECT_EQ(rec->errors.size(), 1u);
}

TEST_F(ConnetTolvServerTest, ADroppedLinkIsReconnectedEveryTime) {
    auto rec = std::make_shared<Recorder>();
    auto c = TxConManager::sharedInstance().createConTolvSer(servers.host(1), servers.port, rec);
    ASSERT_TRUE(runMainUntil([&] { return rec->connects == 1; }));
    for (int drop = 1; drop <= 3; ++drop) {
        // The server may see the connection a moment after the client does.
        ASSERT_TRUE(test::waitFor([&] { return servers[1].openConnections() == 1; }));
        servers[1].dropConnections();
        ASSERT_TRUE(runMainUntil([&] { return rec->connects == drop + 1; })) << "drop " << drop;
    }
    // 4 accepts = the first connect plus one reconnect after each of the 3 drops.
    EXPECT_TRUE(test::waitFor([&] { return servers[1].accepted() == 4; }));
    EXPECT_TRUE(c->connected());
    // Drops are handled by reconnecting, not reported to the delegate as errors.
    EXPECT_TRUE(rec->errors.empty());
}

TEST_F(ConnetTolvServerTest, ARefusingServerIsTriedAgainUntilItListens) {
    // Nothing listens on server 3 at first: refused, retried after the long
    // pause (0.6 s here) until a listener appears.
    servers.server[2].reset();
    auto rec = std::make_shared<Recorder>();
    auto c = TxConManager::sharedInstance().createConTolvSer(servers.host(2), servers.port, rec);
    // The refusal starts the long pause (0.6 s here), so after 100 ms there is still no
    // connection.
    RunLoop::main().runFor(100ms);
    EXPECT_EQ(rec->connects, 0);
    EXPECT_FALSE(c->connected());
    // A new listener on the same host and port; the pending retry must find it within
    // runMainUntil's 30 s.
    servers.server[2] = std::make_unique<RelayTcpEmulator>(servers.host(2), servers.port);
    ASSERT_TRUE(servers[2].ok());
    ASSERT_TRUE(runMainUntil([&] { return rec->connects == 1; }));
    EXPECT_TRUE(c->connected());
}

// Calls the static classifier directly, so no fixture or server is needed.
TEST(ConnetTolvServerPauseTest, ErrorsThatWaitTheLongPause) {
    struct Case {
        Error error;
        bool longPause;
    } cases[] = {
        {Error::posix(ECONNREFUSED), true},
        {Error::resolver(EAI_NONAME), true},
        {Error::resolver(EAI_AGAIN), true},  // no name server: fails at once, every time
        {Error(errors::kGCDAsyncSocketErrorDomain, errors::kGCDAsyncSocketOtherError), true},
        {Error(errors::kGCDAsyncSocketErrorDomain, errors::kGCDAsyncSocketWriteTimeoutError), false},
        {Error(errors::kGCDAsyncSocketErrorDomain, errors::kGCDAsyncSocketClosedError), false},
        {Error::posix(ECONNRESET), false},
        {Error::posix(8), false},  // a number alone means nothing across systems
    };
    // The error's text is printed on failure to show which case broke.
    for (const Case& c : cases) EXPECT_EQ(ConnetTolvServer::isLongPauseError(c.error), c.longPause) << c.error.toString();
}

TEST_F(ConnetTolvServerTest, BlockingSocketsAreKeptPerServer) {
    auto& mgr = TxConManager::sharedInstance();
    NETStatusObj::sharedInstance().setIsHaveNet(false);
    // With no network the manager hands out 0 without trying to connect.
    EXPECT_EQ(mgr.getConFDFromTolvSer(servers.host(0)), 0);
    NETStatusObj::sharedInstance().setIsHaveNet(true);

    int fd1 = mgr.getConFDFromTolvSer(servers.host(0));
    ASSERT_GT(fd1, 0);
    // A second request for the same host reuses the stored descriptor.
    EXPECT_EQ(mgr.getConFDFromTolvSer(servers.host(0)), fd1);
    EXPECT_EQ(mgr.serverFD(0), fd1);
    int fd4 = mgr.getConFDFromTolvSer(servers.host(3));
    ASSERT_GT(fd4, 0);
    EXPECT_NE(fd4, fd1);
    EXPECT_EQ(mgr.serverFD(3), fd4);
    ASSERT_TRUE(test::waitFor([&] { return servers[0].accepted() == 1 && servers[3].accepted() == 1; }));

    // The socket carries look-ups synchronously.
    auto query = RkMessageBuilder::buildMsgForQueryVSStatusRequest(RkMessageBuilder::deviceIdForUid(kUid));
    // The status query is 36 bytes and its reply 40, the same exchange the asynchronous test
    // makes.
    ASSERT_EQ(tcpSocketSendTimeout(fd1, query.data(), query.size(), 2000), 36);
    uint8_t buf[64];
    EXPECT_EQ(tcpSocketRecvTimeout(fd1, buf, sizeof buf, 5000), 40);

    // Nothing listening: five tries, then 0.
    servers.server[1].reset();
    // With the listener gone, connectServer gives up and returns 0; no descriptor is stored for
    // that server afterwards.
    EXPECT_EQ(mgr.connectServer(servers.host(1)), 0);
    EXPECT_EQ(mgr.getConFDFromTolvSer(servers.host(1)), 0);
    EXPECT_EQ(mgr.serverFD(1), 0);
}

}  // namespace

namespace {

// Callers that ask at the same moment for a host nobody asked for before must
// all get the one connection the manager keeps for it.
TEST_F(ConnetTolvServerTest, CallersRacingForANewHostShareOneConnection) {
    auto& mgr = TxConManager::sharedInstance();
    auto rec = std::make_shared<Recorder>();
    // Each round uses a fresh host, so every round is the first request for that host.
    constexpr int kRounds = 150;
    constexpr int kCallers = 4;
    for (int round = 0; round < kRounds; ++round) {
        // Nothing listens there: the connections only retry, on loopback.
        const std::string host = "127.0.1." + std::to_string(round + 1);
        std::atomic<int> ready{0};
        std::array<std::shared_ptr<ConnetTolvServer>, kCallers> got;
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i)
            callers.emplace_back([&, i] {
                // A start barrier: each thread spins until all four have arrived, so their create
                // calls overlap.
                ++ready;
                while (ready.load() < kCallers) std::this_thread::yield();
                // Each thread writes only its own slot, so the threads share no result.
                got[static_cast<size_t>(i)] = mgr.createConTolvSer(host, servers.port, rec);
            });
        for (auto& t : callers) t.join();
        for (int i = 1; i < kCallers; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], got[0]) << host;
        ASSERT_EQ(mgr.getConServerWithserverIP(host), got[0]);
    }
    // One connection per round: 150 in all, which holds only because SetUp emptied the manager
    // first.
    EXPECT_EQ(mgr.tolvServerConArr().size(), static_cast<size_t>(kRounds));
}

}  // namespace

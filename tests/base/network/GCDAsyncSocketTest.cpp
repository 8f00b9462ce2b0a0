/*
 * Exercises the socket class against plain blocking BSD peers on loopback, checking what reaches
 * the delegate and what reaches the wire. Listener supplies the accepting end, and sendAll,
 * recvBytes and peerSeesClose drive that end from the test thread. Recorder stores every delegate
 * callback under one mutex; tests block on waitFor with long time-outs and then inspect copies of
 * the stored events. settle drains the socket queue and the delegate queue, so later counts also
 * cover callbacks that were still in flight. The Connected fixture opens a connected pair before
 * each body runs, and TearDown disconnects the socket and then closes the peer.
 */
#include "base/network/GCDAsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorCodes.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Both helpers copy byte for byte with no encoding step, so each test can compare wire data as
// text.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------------ peers

// A plain blocking BSD listener on loopback; the test is its only user.
class Listener {
public:
    // Leaving the port at zero in the zeroed sockaddr_storage makes the kernel pick a free port,
    // and getsockname reads it back afterwards. rcvbuf is set before listen, so connections this
    // listener accepts start with that small receive buffer; the big-write tests depend on this.
    Listener(int family, int backlog = 16, int rcvbuf = 0) : family_(family) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        } else {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        }
        // The constructor never throws; ok_ is true only when both bind and listen succeeded, and
        // callers, including ipv6Available, check it.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) == 0 && ::listen(fd_, backlog) == 0;
        // len still holds the family's address size from the bind branch; it must be reset to the
        // full storage capacity before getsockname fills it in.
        len = sizeof ss;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
        port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    }
    // Only the listening descriptor is owned here; descriptors returned by accept belong to the
    // caller, who must close them.
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // The returned text must match the host that the socket's connect callback and connectedHost
    // report, because the tests compare the two strings directly.
    std::string host() const { return family_ == AF_INET ? "127.0.0.1" : "::1"; }

    // The next connection, or -1 after the time-out.
    int accept(std::chrono::milliseconds timeout = 10s, uint16_t* peerPort = nullptr) {
        // Polling first bounds the wait, so accept4 runs only when a connection is ready. A
        // time-out, or a poll error, gives -1.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        // The peer port is the connecting socket's local port. It is written only when accept
        // succeeded and the caller passed a pointer, which the interface-binding test uses to see
        // which port was bound.
        if (c >= 0 && peerPort) {
            *peerPort = ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                                : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
        }
        return c;
    }

private:
    int family_;
    int fd_ = -1;
    uint16_t port_ = 0;
    bool ok_ = false;
};

// The function-local static probes once per process: it builds a temporary IPv6 listener, keeps
// whether it succeeded, and closes it straight away.
bool ipv6Available() {
    static const bool available = Listener(AF_INET6).ok();
    return available;
}

// send may take fewer bytes than offered, so the loop continues from the offset reached.
// MSG_NOSIGNAL turns a broken pipe into an error return instead of SIGPIPE. A failed send records
// a fatal failure and returns from this helper only.
void sendAll(int fd, const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// Reads until n bytes arrived, the peer closed, or the time-out passed.
Bytes recvBytes(int fd, size_t n, std::chrono::milliseconds timeout = 10s) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        // The remaining time is recomputed on each round, so the whole call stays within the
        // time-out no matter how many polls it takes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buf[65536];
        // The request is capped at what is still missing, so bytes beyond n stay in the kernel for
        // a later call. For example, with n = 10 and 4 bytes already held, at most 6 are asked
        // for.
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // Zero means end of stream and a negative value means an error; either way the bytes
        // gathered so far are returned, so a short result tells the caller the peer closed.
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// True when the peer's side reads end of stream (or a reset) within the time-out.
bool peerSeesClose(int fd, std::chrono::milliseconds timeout = 10s) {
    // The loop polls in 100 ms slices and reads and discards any data that is still arriving. Only
    // a recv of zero or an error counts as seeing the close.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[4096];
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return true;
    }
    return false;
}

// ------------------------------------------------------------------ delegate

struct Event {
    // There is one kind for each delegate callback the Recorder overrides, and each callback
    // stores exactly one Event.
    enum Kind { Connect, Read, PartialRead, Write, PartialWrite, CloseRead, Disconnect } kind;
    Bytes data;
    // tag is filled for read and write events, length for partial reports, error for disconnects,
    // and host and port for connects; unused fields stay at their defaults.
    long tag = 0;
    size_t length = 0;
    Error error;
    std::string host;
    uint16_t port = 0;
};

// Records every callback; tests wait on it with generous time-outs.
class Recorder : public GCDAsyncSocketDelegate {
public:
    void socketDidConnectToHost(const SocketPtr&, const std::string& host, uint16_t port) override {
        add({Event::Connect, {}, 0, 0, {}, host, port});
    }
    // The event is stored before onRead runs, so a waiter can wake before the follow-up read that
    // onRead queues has been issued.
    void socketDidReadData(const SocketPtr& sock, Bytes data, long tag) override {
        add({Event::Read, std::move(data), tag, 0, {}, {}, 0});
        if (onRead) onRead(sock);
    }
    void socketDidReadPartialDataOfLength(const SocketPtr&, size_t length, long tag) override {
        add({Event::PartialRead, {}, tag, length, {}, {}, 0});
    }
    void socketDidWriteDataWithTag(const SocketPtr&, long tag) override { add({Event::Write, {}, tag, 0, {}, {}, 0}); }
    void socketDidWritePartialDataOfLength(const SocketPtr&, size_t length, long tag) override {
        add({Event::PartialWrite, {}, tag, length, {}, {}, 0});
    }
    void socketDidCloseReadStream(const SocketPtr&) override { add({Event::CloseRead, {}, 0, 0, {}, {}, 0}); }
    void socketDidDisconnect(const SocketPtr&, const Error& err) override {
        add({Event::Disconnect, {}, 0, 0, err, {}, 0});
    }

    // The extension hook is advertised only when a test set readExtension; otherwise the
    // forwarding method below would call an empty std::function.
    bool implementsShouldTimeoutRead() const override { return static_cast<bool>(readExtension); }
    double socketShouldTimeoutReadWithTag(const SocketPtr&, long tag, double elapsed, size_t done) override {
        return readExtension(tag, elapsed, done);
    }

    std::function<void(const SocketPtr&)> onRead;
    std::function<double(long, double, size_t)> readExtension;

    // The predicate is checked under the lock before any sleep, so events recorded before the call
    // count too. n counts every event of that kind since the Recorder was made, not only new ones,
    // so a second connect waits for 2. The result is false on time-out.
    bool waitFor(Event::Kind kind, size_t n = 1, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return countLocked(kind) >= n; });
    }
    size_t count(Event::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        return countLocked(kind);
    }
    std::vector<Event> events(Event::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event> out;
        for (const Event& e : events_)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // When no event of that kind exists, a blank one is returned instead of touching an empty
    // vector. This lets failure messages read .error without indexing.
    Event first(Event::Kind kind) {
        auto all = events(kind);
        return all.empty() ? Event{kind, {}, 0, 0, {}, {}, 0} : all.front();
    }
    // Returns the order of all callbacks, which the big-write test uses to check that the
    // completion came last.
    std::vector<Event::Kind> kinds() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event::Kind> out;
        for (const Event& e : events_) out.push_back(e.kind);
        return out;
    }

private:
    void add(Event e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
        // Waking every waiter is needed because tests may wait on different kinds at once.
        cv_.notify_all();
    }
    size_t countLocked(Event::Kind kind) const {
        size_t n = 0;
        for (const Event& e : events_) n += e.kind == kind;
        return n;
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

bool isSocketError(const Error& e, long code) {
    // Both the domain and the code must match, so a POSIX error that happens to carry the same
    // number does not pass.
    return e.domain == errors::kGCDAsyncSocketErrorDomain && e.code == code;
}

// Waits on the delegate queue for everything queued so far, then a short
// while longer for anything still on its way from the socket queue.
void settle(const DispatchQueuePtr& q, const GCDAsyncSocketPtr& sock) {
    // An empty block on each queue lets everything queued there before it run first. The sleep and
    // the second round catch callbacks that the socket queue hands to the delegate queue after the
    // first round.
    sock->performBlock([] {});
    q->sync([] {});
    std::this_thread::sleep_for(100ms);
    sock->performBlock([] {});
    q->sync([] {});
}

// A socket connected to a plain peer, with the peer's descriptor.
class Connected : public ::testing::Test {
protected:
    // Order matters here: the listener exists before the connect, accept runs after connectToHost
    // returned, and the body starts only once the Connect callback has arrived.
    void open(int family = AF_INET) {
        listener = std::make_unique<Listener>(family);
        ASSERT_TRUE(listener->ok());
        sock = GCDAsyncSocket::create(recorder, delegateQueue);
        Error err;
        ASSERT_TRUE(sock->connectToHost(listener->host(), listener->port(), 5.0, &err)) << err.toString();
        peer = listener->accept();
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(recorder->waitFor(Event::Connect));
    }
    // The null and -1 checks let the read-timeout loop call TearDown itself and then reset sock
    // and peer, so gtest's own later call closes nothing twice.
    void TearDown() override {
        if (sock) sock->disconnect();
        if (peer >= 0) ::close(peer);
    }

    // Tests may swap this Recorder before open or drop it; the fixture holds its only owning
    // reference.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    DispatchQueuePtr delegateQueue = DispatchQueue::createSerial("test.delegate");
    std::unique_ptr<Listener> listener;
    GCDAsyncSocketPtr sock;
    int peer = -1;
};

// ------------------------------------------------------------------ connecting

TEST(GCDAsyncSocketConnect, ConnectsOverIPv4AndIPv6) {
    for (int family : {AF_INET, AF_INET6}) {
        // IPv6 is skipped when no IPv6 loopback listener could be built.
        if (family == AF_INET6 && !ipv6Available()) continue;
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        Listener listener(family);
        ASSERT_TRUE(listener.ok());
        auto recorder = std::make_shared<Recorder>();
        auto q = DispatchQueue::createSerial("test.delegate");
        auto sock = GCDAsyncSocket::create(recorder, q);
        EXPECT_TRUE(sock->isDisconnected());
        Error err;
        ASSERT_TRUE(sock->connectToHost(listener.host(), listener.port(), 5.0, &err)) << err.toString();
        EXPECT_FALSE(sock->isDisconnected());
        int peer = listener.accept();
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(recorder->waitFor(Event::Connect));
        Event e = recorder->first(Event::Connect);
        EXPECT_EQ(e.host, listener.host());
        EXPECT_EQ(e.port, listener.port());
        EXPECT_TRUE(sock->isConnected());
        EXPECT_EQ(sock->isIPv6(), family == AF_INET6);
        EXPECT_EQ(sock->connectedHost(), listener.host());
        EXPECT_EQ(sock->connectedPort(), listener.port());
        EXPECT_NE(sock->localPort(), 0);
        // Off the socket queue the descriptor reads as -1; inside performBlock it is the live
        // descriptor, as the big-write tests use.
        EXPECT_EQ(sock->socketFD(), -1);  // socket queue only

        sock->writeData(bytes("ping"), 5.0, 3);
        EXPECT_EQ(text(recvBytes(peer, 4)), "ping");
        ASSERT_TRUE(recorder->waitFor(Event::Write));
        EXPECT_EQ(recorder->first(Event::Write).tag, 3);

        sock->disconnect();
        EXPECT_TRUE(sock->isDisconnected());
        ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
        // A disconnect the user asked for is reported with an empty error.
        EXPECT_TRUE(recorder->first(Event::Disconnect).error.empty());
        EXPECT_TRUE(peerSeesClose(peer));
        ::close(peer);
    }
}

// Each case builds a socket and tries a connect that must fail at once. The failure must carry the
// expected code in the socket domain, come with a description, and leave the socket disconnected.
TEST(GCDAsyncSocketConnect, MisuseIsRefusedWithCodes) {
    Listener listener(AF_INET);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    struct Case {
        const char* name;
        std::function<GCDAsyncSocketPtr()> make;
        std::function<bool(GCDAsyncSocket&, Error*)> connect;
        long code;
    };
    // Aiming at a real listener means that any failure comes from configuration or arguments, not
    // from the network.
    auto plainConnect = [&](GCDAsyncSocket& s, Error* e) { return s.connectToHost("127.0.0.1", listener.port(), 5.0, e); };
    const Case cases[] = {
        {"no delegate", [&] { return GCDAsyncSocket::create(); }, plainConnect, 1},
        {"no delegate queue", [&] { return GCDAsyncSocket::create(recorder, nullptr); }, plainConnect, 1},
        {"both families disabled",
         [&] {
             // Socket with both address families turned off, which the table expects to refuse
             // with code 1.
             auto s = GCDAsyncSocket::create(recorder, q);
             s->setIPv4Enabled(false);
             s->setIPv6Enabled(false);
             return s;
         },
         plainConnect, 1},
        {"empty host", [&] { return GCDAsyncSocket::create(recorder, q); },
         [](GCDAsyncSocket& s, Error* e) { return s.connectToHost("", 80, e); }, 2},
        {"unknown interface", [&] { return GCDAsyncSocket::create(recorder, q); },
         [&](GCDAsyncSocket& s, Error* e) {
             // An interface argument naming no existing interface, which the table expects to
             // refuse with code 2.
             return s.connectToHost("127.0.0.1", listener.port(), "nosuchif0", 5.0, e);
         },
         2},
        {"address of 15 bytes", [&] { return GCDAsyncSocket::create(recorder, q); },
         [](GCDAsyncSocket& s, Error* e) { return s.connectToAddress(Bytes(15, 0), e); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sock = c.make();
        Error err;
        EXPECT_FALSE(c.connect(*sock, &err));
        EXPECT_TRUE(isSocketError(err, c.code)) << err.toString();
        EXPECT_FALSE(err.description.empty());
        EXPECT_TRUE(sock->isDisconnected());
    }
    // The fresh socket only supplies a queue to run on; q->sync and the sleep flush the delegate
    // queue, so the count afterwards shows that no refused call delivered a Disconnect.
    settle(q, GCDAsyncSocket::create());
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
}

TEST(GCDAsyncSocketConnect, ConnectWhileStartedFailsAndLeavesAttemptRunning) {
    Listener listener(AF_INET);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    // First attempt started; the second connect below must fail with code 1 without disturbing it.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port(), 5.0));
    Error err;
    EXPECT_FALSE(sock->connectToHost("127.0.0.1", listener.port(), 5.0, &err));
    EXPECT_TRUE(isSocketError(err, 1)) << err.toString();
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    sock->writeData(bytes("still here"), 5.0, 0);
    EXPECT_EQ(text(recvBytes(peer, 10)), "still here");
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
    // No connection arrives within 200 ms, so the refused call did not open a second one.
    EXPECT_EQ(listener.accept(200ms), -1);  // the second call opened nothing
    sock->disconnect();
    ::close(peer);
}

TEST(GCDAsyncSocketConnect, TimeoutAgainstFullBacklogIgnoresLateResult) {
    // A backlog of 0 together with the fillers below leaves no room for further handshakes.
    Listener listener(AF_INET, 0);
    ASSERT_TRUE(listener.ok());
    // Fill the accept queue so that further handshakes stall.
    std::vector<int> fillers;
    // The fillers are nonblocking, so each connect returns at once whether or not its handshake
    // finished.
    for (int i = 0; i < 8; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(listener.port());
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    // Gives the kernel time to process the fillers' handshakes before the socket under test tries.
    std::this_thread::sleep_for(200ms);

    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    // A 0.3 s connect time-out, which the stalled handshake must exceed, so the close carries code
    // 3.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port(), 0.3));
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    Event closed = recorder->first(Event::Disconnect);
    // If this kernel finished the handshake anyway, the time-out path never ran and the test
    // cannot check it.
    if (recorder->count(Event::Connect) > 0) GTEST_SKIP() << "this kernel completes handshakes past the backlog";
    EXPECT_TRUE(isSocketError(closed.error, 3)) << closed.error.toString();
    EXPECT_TRUE(sock->isDisconnected());

    // Let every stalled handshake complete now: nothing may reach the socket.
    while (true) {
        // Draining the accept queue lets stalled handshakes, possibly including the abandoned
        // attempt's, complete, until 300 ms pass with none left.
        int c = listener.accept(300ms);
        if (c < 0) break;
        ::close(c);
    }
    settle(q, sock);
    // Exactly one Disconnect and no Connect: a late completion of the abandoned attempt reached no
    // callback.
    EXPECT_EQ(recorder->count(Event::Connect), 0u);
    EXPECT_EQ(recorder->count(Event::Disconnect), 1u);

    // The socket connects again normally afterwards.
    Listener other(AF_INET);
    // The same socket object starts a new attempt after the timed-out one.
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", other.port(), 5.0));
    int peer = other.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    sock->disconnect();
    ::close(peer);
    for (int f : fillers) ::close(f);
}

TEST(GCDAsyncSocketConnect, LoopbackNamesNeverGoToTheResolver) {
    // "loopback" is unknown to the system resolver here, and "localhost" maps
    // to IPv4 only: both work only through the built-in shortcut.
    Listener listener4(AF_INET);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    Error err;
    // The name goes through the built-in shortcut; the listener is IPv4, which default preference
    // picks.
    ASSERT_TRUE(sock->connectToHost("loopback", listener4.port(), 5.0, &err)) << err.toString();
    int peer = listener4.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    EXPECT_EQ(recorder->first(Event::Connect).host, "127.0.0.1");  // IPv4 preferred
    sock->disconnect();
    ::close(peer);

    if (!ipv6Available()) return;
    Listener listener6(AF_INET6);
    // With IPv4 no longer preferred, "localhost" must give ::1 to reach the IPv6-only listener.
    sock->setPreferIPv4OverIPv6(false);
    ASSERT_TRUE(sock->connectToHost("localhost", listener6.port(), 5.0, &err)) << err.toString();
    peer = listener6.accept();
    ASSERT_GE(peer, 0);
    // Counts accumulate, so the second connection is the second Connect, and back() is its event.
    ASSERT_TRUE(recorder->waitFor(Event::Connect, 2));
    EXPECT_EQ(recorder->events(Event::Connect).back().host, "::1");
    sock->disconnect();
    ::close(peer);
}

TEST(GCDAsyncSocketConnect, DisabledFamilyIsNeverUsed) {
    if (!ipv6Available()) GTEST_SKIP() << "no IPv6 loopback";
    Listener listener6(AF_INET6);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    // "localhost" yields both families; with IPv4 off the IPv6 one is used
    // even though IPv4 is preferred.
    sock->setIPv4Enabled(false);
    // With IPv4 off, only the IPv6 listener can be reached.
    ASSERT_TRUE(sock->connectToHost("localhost", listener6.port(), 5.0));
    int peer = listener6.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    EXPECT_TRUE(sock->isIPv6());
    sock->disconnect();
    ::close(peer);

    // With IPv6 off and only an IPv6 result the close carries code 8.
    sock->setIPv4Enabled(true);
    sock->setIPv6Enabled(false);
    // A literal IPv6 address while IPv6 is disabled; the connect call itself still returns true,
    // and the failure arrives as a Disconnect.
    ASSERT_TRUE(sock->connectToHost("::1", listener6.port(), 5.0));
    // The first Disconnect came from the disconnect call above, so the failed attempt's one is the
    // second.
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect, 2));
    Error e = recorder->events(Event::Disconnect).back().error;
    EXPECT_TRUE(isSocketError(e, 8)) << e.toString();
}

TEST(GCDAsyncSocketConnect, RefusedConnectionIsAPosixError) {
    int port;
    {
        // The listener is bound and then destroyed at the end of the block, leaving a port that is
        // very likely unbound and so refuses connections.
        Listener gone(AF_INET);
        port = gone.port();
    }
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", static_cast<uint16_t>(port), 5.0));
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    Error e = recorder->first(Event::Disconnect).error;
    EXPECT_TRUE(e.isPosix()) << e.toString();
    EXPECT_EQ(e.meaning(), ErrorMeaning::Refused) << e.toString();
}

TEST(GCDAsyncSocketConnect, BindsToTheGivenInterfaceAndPort) {
    Listener listener(AF_INET);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    // A connection from `iface`; the peer's end, or -1 when none came.
    auto connectFrom = [&](const std::string& iface, uint16_t* peerPort) {
        auto sock = GCDAsyncSocket::create(recorder, q);
        Error err;
        if (!sock->connectToHost("127.0.0.1", listener.port(), iface, 5.0, &err)) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << iface << ": " << err.toString();
            return -1;
        }
        // peerPort receives the source port the socket connected from.
        int peer = listener.accept(10s, peerPort);
        sock->disconnect();
        return peer;
    };
    uint16_t peerPort = 0;
    // Binding by interface name.
    int peer = connectFrom("lo", &peerPort);
    ASSERT_GE(peer, 0);
    ::close(peer);
    // The port is borrowed free and given back: another test's connection
    // may take it before the bind, so a few borrowed ports are tried.
    bool bound = false;
    // Up to 5 tries, since the borrowed port can be taken between the probe closing and the bind.
    for (int attempt = 0; attempt < 5 && !bound; ++attempt) {
        uint16_t localPort;
        {
            // The probe listener makes the kernel choose a free port and releases it when the
            // block ends.
            Listener probe(AF_INET);
            localPort = probe.port();
        }
        SCOPED_TRACE(localPort);
        // The "address:port" form must bind both, so the peer sees exactly the borrowed port as
        // its source.
        peer = connectFrom("127.0.0.1:" + std::to_string(localPort), &peerPort);
        if (peer < 0) continue;
        EXPECT_EQ(peerPort, localPort);
        ::close(peer);
        bound = true;
    }
    EXPECT_TRUE(bound);
}

TEST(GCDAsyncSocketConnect, ReadsAndWritesQueuedBeforeConnectAreDropped) {
    Listener listener(AF_INET);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    // Queued before any connect was started; the peer must never see "early", and no event may
    // carry tag 1.
    sock->writeData(bytes("early"), 5.0, 1);
    sock->readDataWithTimeout(5.0, 1);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port(), 5.0));
    sock->writeData(bytes("late"), 5.0, 2);
    sock->readDataWithTimeout(5.0, 2);
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // Exactly 4 bytes are asked for; if "early" had been sent, the first four bytes would be
    // "earl".
    EXPECT_EQ(text(recvBytes(peer, 4)), "late");
    sendAll(peer, bytes("answer"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    EXPECT_EQ(recorder->first(Event::Read).tag, 2);
    // first returns the earliest write, so tag 2 here means no write with tag 1 completed.
    EXPECT_EQ(recorder->first(Event::Write).tag, 2);
    sock->disconnect();
    ::close(peer);
}

// ------------------------------------------------------------------ reads

using GCDAsyncSocketRead = Connected;

TEST_F(GCDAsyncSocketRead, ExactReadArrivingInTwoSegments) {
    open();
    // An exact read of 10 bytes with tag 7.
    sock->readDataToLength(10, 5.0, 7);
    sendAll(peer, bytes("abcd"));
    ASSERT_TRUE(recorder->waitFor(Event::PartialRead));
    // The first 4 bytes give a partial report of 4 but no completed read.
    EXPECT_EQ(recorder->first(Event::PartialRead).length, 4u);
    EXPECT_EQ(recorder->first(Event::PartialRead).tag, 7);
    EXPECT_EQ(recorder->count(Event::Read), 0u);
    sendAll(peer, bytes("efghij"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    EXPECT_EQ(text(recorder->first(Event::Read).data), "abcdefghij");
    EXPECT_EQ(recorder->first(Event::Read).tag, 7);
}

TEST_F(GCDAsyncSocketRead, TerminatorSplitAcrossArrivalsAndLeftoverBytes) {
    open();
    // CRLF terminator, tag 1.
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 1);
    sendAll(peer, bytes("ab\r"));
    // No terminator match yet, so all 3 bytes, including the lone carriage return, are reported as
    // partial progress.
    ASSERT_TRUE(recorder->waitFor(Event::PartialRead));  // the first part was taken alone
    EXPECT_EQ(recorder->first(Event::PartialRead).length, 3u);
    sendAll(peer, bytes("\ncd"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    // The read ends at the terminator and includes it; the c and d after it stay buffered in the
    // socket.
    EXPECT_EQ(text(recorder->first(Event::Read).data), "ab\r\n");
    // c, d wait in the socket and come with the next read without new bytes.
    sock->readDataWithTimeout(5.0, 2);
    ASSERT_TRUE(recorder->waitFor(Event::Read, 2));
    EXPECT_EQ(text(recorder->events(Event::Read)[1].data), "cd");
}

TEST_F(GCDAsyncSocketRead, SeveralLinesInOneArrival) {
    open();
    sendAll(peer, bytes("one\ntwo\nthree\n"));
    // Lets all three lines arrive before any read is queued, so every line is already waiting when
    // the reads start.
    std::this_thread::sleep_for(100ms);
    // Three reads are queued at once; each must take exactly one line, in order.
    for (int i = 0; i < 3; ++i) sock->readDataToData(GCDAsyncSocket::LFData(), 5.0, i);
    ASSERT_TRUE(recorder->waitFor(Event::Read, 3));
    auto reads = recorder->events(Event::Read);
    EXPECT_EQ(text(reads[0].data), "one\n");
    EXPECT_EQ(text(reads[1].data), "two\n");
    EXPECT_EQ(text(reads[2].data), "three\n");
    EXPECT_EQ(reads[2].tag, 2);
}

TEST_F(GCDAsyncSocketRead, AvailableReadTakesEverythingWaiting) {
    open();
    Bytes payload(3000);
    // i * 7 wraps modulo 256, giving 3000 bytes that are not all equal, so reordering shows up.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    sendAll(peer, payload);
    // Waits until all 3000 bytes are likely buffered, so that one read takes everything that is
    // there.
    std::this_thread::sleep_for(200ms);
    sock->readDataWithTimeout(5.0, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    EXPECT_EQ(recorder->first(Event::Read).data, payload);
    EXPECT_EQ(recorder->count(Event::Read), 1u);
}

TEST_F(GCDAsyncSocketRead, TerminatorNotFoundWithinMaximumClosesWithCode6) {
    open();
    // The four-argument form bounds how far the search for CRLF may go. The expected result is a
    // close with code 6 and no Read for the 12 bytes sent.
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 8, 0);
    sendAll(peer, bytes("0123456789\r\n"));
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    Error e = recorder->first(Event::Disconnect).error;
    EXPECT_TRUE(isSocketError(e, 6)) << e.toString();
    EXPECT_EQ(recorder->count(Event::Read), 0u);
}

TEST_F(GCDAsyncSocketRead, AvailableReadStopsAtItsMaximum) {
    open();
    auto buffer = std::make_shared<Bytes>(bytes("head"));
    sendAll(peer, bytes("0123456789"));
    std::this_thread::sleep_for(100ms);
    // The caller's buffer, offset 4, at most 6 bytes, tag 1: "012345" lands after "head", and the
    // delegate gets only the 6 new bytes.
    sock->readDataWithTimeout(5.0, buffer, 4, 6, 1);
    sock->readDataWithTimeout(5.0, 2);
    ASSERT_TRUE(recorder->waitFor(Event::Read, 2));
    auto reads = recorder->events(Event::Read);
    EXPECT_EQ(text(reads[0].data), "012345");
    EXPECT_EQ(text(*buffer), "head012345");
    // The four bytes left over from the capped read complete the next read without new data from
    // the peer.
    EXPECT_EQ(text(reads[1].data), "6789");
}

TEST_F(GCDAsyncSocketRead, CallerBufferBoundsAndOwnedResult) {
    open();
    auto full = std::make_shared<Bytes>(100, 'x');
    // The offset 101 lies beyond the 100-byte buffer, so this read is refused and tag 1 never
    // appears.
    sock->readDataToLength(3, 5.0, std::make_shared<Bytes>(100, 'x'), 101, 1);  // offset past the end: dropped
    sock->readDataToLength(3, 5.0, full, 100, 2);                              // offset at the end: accepted
    sendAll(peer, bytes("abc"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    Event e = recorder->first(Event::Read);
    EXPECT_EQ(e.tag, 2);
    // Offset 100 appends after the existing bytes: 100 + 3 = 103.
    ASSERT_EQ(full->size(), 103u);
    EXPECT_EQ(text(Bytes(full->begin() + 100, full->end())), "abc");
    // The delegate's bytes do not change with the caller's buffer.
    full->assign(3, 'z');
    // The caller's buffer is overwritten and shrunk; the recorded bytes must stay "abc", which
    // shows the delegate got its own bytes.
    full->shrink_to_fit();
    EXPECT_EQ(text(e.data), "abc");
    EXPECT_EQ(recorder->count(Event::Read), 1u);
}

TEST_F(GCDAsyncSocketRead, ZeroTimeoutClosesWithCode4AndNegativeNeverTimesOut) {
    open();
    // A negative time-out: no close may follow even after 500 ms of silence.
    sock->readDataWithTimeout(-1, 1);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
    sendAll(peer, bytes("late"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));

    // A zero time-out expires at once and closes with code 4.
    sock->readDataWithTimeout(0.0, 2);
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    Error e = recorder->first(Event::Disconnect).error;
    EXPECT_TRUE(isSocketError(e, 4)) << e.toString();
}

// Reads in a row, each held to its own time-out whatever the one before
// had: a short one after a long one still times out, a long one after a
// short one does not time out at the short one's time.
TEST_F(GCDAsyncSocketRead, EachReadInARowKeepsToItsOwnTimeout) {
    struct Case {
        double first, second;
        bool secondTimesOut;
    } cases[] = {{60.0, 0.1, true}, {0.1, 60.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " s, then " + std::to_string(c.second) + " s");
        // A fresh Recorder for each case makes the counts and first start from zero; open picks it
        // up when it builds the socket.
        recorder = std::make_shared<Recorder>();
        open();
        sock->readDataWithTimeout(c.first, 1);
        sendAll(peer, bytes("one"));
        ASSERT_TRUE(recorder->waitFor(Event::Read));
        sock->readDataWithTimeout(c.second, 2);
        if (c.secondTimesOut) {
            ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
            EXPECT_TRUE(isSocketError(recorder->first(Event::Disconnect).error, 4));
        } else {
            std::this_thread::sleep_for(300ms);  // well past the first read's time-out
            sendAll(peer, bytes("two"));
            ASSERT_TRUE(recorder->waitFor(Event::Read, 2));
            EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
        }
        // TearDown is run by hand, then sock and peer are reset, so the next open starts clean and
        // gtest's final TearDown does nothing.
        TearDown();
        sock.reset();
        peer = -1;
    }
}

TEST_F(GCDAsyncSocketRead, TimeoutExtensionKeepsTheReadAlive) {
    std::atomic<int> asked{0};
    // The hook must see tag 5 and the 2 bytes read so far. It grants 60 s on the first question
    // and 0 on any later one.
    recorder->readExtension = [&](long tag, double elapsed, size_t done) {
        EXPECT_EQ(tag, 5);
        EXPECT_EQ(done, 2u);
        // The post-increment makes only the first call see 0.
        if (asked++ == 0) {
            // The question comes when the 0.1 s time-out expires, and elapsed equals that time-out
            // exactly.
            EXPECT_NEAR(elapsed, 0.1, 1e-9);
            return 60.0;  // plenty: the read finishes long before
        }
        return 0.0;
    };
    open();
    sock->performBlock([&] {
        // The bytes are reported before the read starts its 0.1 s timer, so
        // the question always sees them, however slow the machine.
        sendAll(peer, bytes("ab"));
        std::this_thread::sleep_for(100ms);
        sock->readDataToLength(4, 0.1, 5);
    });
    ASSERT_TRUE(recorder->waitFor(Event::PartialRead));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (asked == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Exactly one question: the 60 s extension means no second one comes during the test.
    ASSERT_EQ(asked.load(), 1);
    // The last 2 bytes complete the 4-byte read within the extension.
    sendAll(peer, bytes("cd"));
    ASSERT_TRUE(recorder->waitFor(Event::Read));
    EXPECT_EQ(text(recorder->first(Event::Read).data), "abcd");
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
}

TEST_F(GCDAsyncSocketRead, EndOfStreamWithNothingQueuedClosesWithCode7) {
    open();
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    Error e = recorder->first(Event::Disconnect).error;
    EXPECT_TRUE(isSocketError(e, 7)) << e.toString();
}

TEST_F(GCDAsyncSocketRead, BytesBeforeEndOfStreamAreStillRead) {
    open();
    sendAll(peer, bytes("last words"));
    ::shutdown(peer, SHUT_WR);
    // Data and end of stream both arrive before the read is queued.
    std::this_thread::sleep_for(100ms);
    sock->readDataToLength(10, 5.0, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    ASSERT_EQ(recorder->count(Event::Read), 1u);
    EXPECT_EQ(text(recorder->first(Event::Read).data), "last words");
    // The read is delivered before the close, and the close still carries code 7.
    EXPECT_TRUE(isSocketError(recorder->first(Event::Disconnect).error, 7));
}

TEST_F(GCDAsyncSocketRead, HalfDuplexKeepsWritingAfterPeerClosedItsSide) {
    open();
    // With auto-disconnect off, the peer's end of stream gives a CloseRead callback instead of a
    // close.
    sock->setAutoDisconnectOnClosedReadStream(false);
    EXPECT_FALSE(sock->autoDisconnectOnClosedReadStream());
    ::shutdown(peer, SHUT_WR);
    ASSERT_TRUE(recorder->waitFor(Event::CloseRead));
    sock->writeData(bytes("goodbye"), 5.0, 0);
    EXPECT_EQ(text(recvBytes(peer, 7)), "goodbye");
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
}

TEST_F(GCDAsyncSocketRead, StaleReadinessIsNotEndOfStream) {
    open();
    sock->readDataToLength(4, 5.0, 1);
    sock->performBlock([] {});  // the read is current and waits for bytes
    sock->performBlock([&] {
        // While the socket queue is held: the bytes arrive (their readiness
        // report queues behind this block), then the next read is queued
        // behind that report. The exact read leaves 6 bytes; the next read
        // takes them before the report that came for them is handled.
        sendAll(peer, bytes("0123456789"));
        std::this_thread::sleep_for(100ms);
        sock->readDataWithTimeout(5.0, 2);
    });
    ASSERT_TRUE(recorder->waitFor(Event::Read, 2));
    // settle makes sure any close caused by the late readiness report has already been delivered
    // before the count.
    settle(delegateQueue, sock);
    auto reads = recorder->events(Event::Read);
    EXPECT_EQ(text(reads[0].data), "0123");
    EXPECT_EQ(text(reads[1].data), "456789");
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u) << recorder->first(Event::Disconnect).error.toString();
    EXPECT_TRUE(sock->isConnected());
}

// ------------------------------------------------------------------ writes

using GCDAsyncSocketWrite = Connected;

TEST_F(GCDAsyncSocketWrite, WritesGoOutInOrderWithTheirTags) {
    open();
    sock->writeData(bytes("first,"), 5.0, 1);
    // An empty write gives no callback, so tag 9 never appears and exactly two Write events
    // remain.
    sock->writeData(Bytes(), 5.0, 9);  // empty: no callback at all
    sock->writeData(bytes("second"), 5.0, 2);
    EXPECT_EQ(text(recvBytes(peer, 12)), "first,second");
    ASSERT_TRUE(recorder->waitFor(Event::Write, 2));
    // Waits for in-flight callbacks, so a stray third Write would be counted.
    settle(delegateQueue, sock);
    auto writes = recorder->events(Event::Write);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].tag, 1);
    EXPECT_EQ(writes[1].tag, 2);
}

TEST(GCDAsyncSocketBigWrite, OneMiBToASlowPeer) {
    // The 4096-byte receive buffer passes to the accepted peer and keeps the transfer slow.
    Listener listener(AF_INET, 16, 4096);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port(), 5.0));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    // The descriptor is valid only on the socket queue, so the send buffer is shrunk there.
    sock->performBlock([&] {
        int small = 4096;
        ::setsockopt(sock->socketFD(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    });

    Bytes payload(1 << 20);
    // A 251-byte cycle does not line up with the power-of-two chunk sizes, so a lost or repeated
    // chunk changes the bytes compared.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 251);
    sock->writeData(payload, 60.0, 4);

    Bytes got;
    while (got.size() < payload.size()) {
        Bytes part = recvBytes(peer, std::min<size_t>(8192, payload.size() - got.size()), 10s);
        ASSERT_FALSE(part.empty());
        got.insert(got.end(), part.begin(), part.end());
        // A short pause on each of the first 256 KiB keeps the buffers full and forces partial
        // writes.
        if (got.size() < 256 * 1024) std::this_thread::sleep_for(1ms);  // slow at first
    }
    EXPECT_EQ(got, payload);
    ASSERT_TRUE(recorder->waitFor(Event::Write));
    settle(q, sock);
    auto partials = recorder->events(Event::PartialWrite);
    EXPECT_GE(partials.size(), 1u);
    size_t sum = 0;
    for (const Event& e : partials) {
        sum += e.length;
        EXPECT_EQ(e.tag, 4);
    }
    // The partial reports together cover less than the payload, and only one completion arrives.
    EXPECT_LT(sum, payload.size());
    EXPECT_EQ(recorder->count(Event::Write), 1u);
    // The completion comes after every partial report.
    auto kinds = recorder->kinds();
    // The index of the first Write plus one equals the number of events, so the Write is the last
    // callback recorded.
    EXPECT_EQ(std::find(kinds.begin(), kinds.end(), Event::Write) - kinds.begin() + 1,
              static_cast<long>(kinds.size()));
    sock->disconnect();
    ::close(peer);
}

TEST(GCDAsyncSocketBigWrite, TimeoutFiresWhileBytesStillFlow) {
    Listener listener(AF_INET, 16, 4096);
    auto recorder = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(recorder, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port(), 5.0));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(recorder->waitFor(Event::Connect));
    sock->performBlock([&] {
        int small = 4096;
        ::setsockopt(sock->socketFD(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    });
    // 64 << 20 is 64 MiB with a 0.5 s time-out; the slow peer cannot take it all in time.
    sock->writeData(Bytes(64 << 20), 0.5, 0);

    // The peer keeps reading slowly: progress does not restart the timer.
    size_t received = 0;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (recorder->count(Event::Disconnect) == 0 && std::chrono::steady_clock::now() < deadline) {
        // At most 2048 bytes per 50 ms slice, so bytes keep flowing while the time-out runs.
        received += recvBytes(peer, 2048, 50ms).size();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(recorder->count(Event::Disconnect), 1u);
    Error e = recorder->first(Event::Disconnect).error;
    // The write time-out closes with code 5 even though partial progress was reported.
    EXPECT_TRUE(isSocketError(e, 5)) << e.toString();
    EXPECT_GT(received, 0u);
    EXPECT_GE(recorder->count(Event::PartialWrite), 1u);
    EXPECT_EQ(recorder->count(Event::Write), 0u);
    ::close(peer);
}

TEST_F(GCDAsyncSocketWrite, PeerResetClosesWithAnErrorAndNoSignal) {
    // With the default SIGPIPE disposition, any write that does not suppress the signal would end
    // the process, so reaching the assertions shows none was raised.
    std::signal(SIGPIPE, SIG_DFL);  // a broken pipe would kill this test
    open();
    // Linger on with a zero time makes close send a reset instead of a normal close.
    linger hard{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(peer);
    // The peer is already closed, so TearDown must not close it again.
    peer = -1;
    // The reset shows only on a write after it arrived, so up to 20 writes of 64 KiB are tried
    // until the close comes.
    for (int i = 0; i < 20 && recorder->count(Event::Disconnect) == 0; ++i) {
        sock->writeData(Bytes(65536, 1), 5.0, i);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    EXPECT_FALSE(recorder->first(Event::Disconnect).error.empty());
}

TEST_F(GCDAsyncSocketWrite, DisconnectAfterWritingFlushesFirst) {
    open();
    sock->writeData(Bytes(200000, 'q'), 5.0, 1);
    sock->disconnectAfterWriting();
    sock->writeData(bytes("refused"), 5.0, 2);  // after the request: dropped
    // 200007 bytes are asked for, which would include "refused". The peer gets exactly 200000
    // bytes and then end of stream, which stops recvBytes early.
    Bytes got = recvBytes(peer, 200007, 10s);
    EXPECT_EQ(got.size(), 200000u);
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    EXPECT_TRUE(recorder->first(Event::Disconnect).error.empty());
    // Only the first write completes; the write queued after disconnectAfterWriting gets no
    // callback.
    EXPECT_EQ(recorder->count(Event::Write), 1u);
}

// ------------------------------------------------------------------ lifetime

using GCDAsyncSocketLifetime = Connected;

TEST_F(GCDAsyncSocketLifetime, ClearingTheDelegateSilencesTheClose) {
    open();
    // A Disconnect is recorded here because a delegate is set.
    sock->disconnect();  // a never-started socket stays silent too
    ASSERT_TRUE(recorder->waitFor(Event::Disconnect));
    auto quiet = GCDAsyncSocket::create(recorder, delegateQueue);
    // A never-started socket disconnecting adds nothing, so the count stays at 1.
    quiet->disconnect();

    Listener listener2(AF_INET);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener2.port(), 5.0));
    int peer2 = listener2.accept();
    // Counts accumulate, so this connection is the second Connect.
    ASSERT_TRUE(recorder->waitFor(Event::Connect, 2));
    sock->setDelegate(nullptr);
    sock->disconnect();
    settle(delegateQueue, sock);
    // With the delegate cleared first, the second close adds no Disconnect, yet the peer still
    // sees the connection close.
    EXPECT_EQ(recorder->count(Event::Disconnect), 1u);
    EXPECT_TRUE(peerSeesClose(peer2));
    ::close(peer2);
}

TEST_F(GCDAsyncSocketLifetime, DestroyingAnOpenSocketClosesWithoutCallbacks) {
    open();
    sock->readDataWithTimeout(-1, 0);
    // Dropping the only reference closes the connection; the peer must see it, while the delegate
    // gets no Disconnect.
    sock.reset();
    EXPECT_TRUE(peerSeesClose(peer));
    std::this_thread::sleep_for(100ms);
    // Flushes the delegate queue, so a Disconnect already queued would be counted.
    delegateQueue->sync([] {});
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
}

TEST_F(GCDAsyncSocketLifetime, DelegateDyingWithCallbacksInFlight) {
    open();
    // Hold the delegate queue so callbacks pile up behind it.
    std::mutex gate;
    gate.lock();
    // The block waits on the locked mutex and holds the serial delegate queue, so callbacks pile
    // up behind it.
    delegateQueue->async([&] { std::lock_guard<std::mutex> wait(gate); });
    for (int i = 0; i < 20; ++i) sock->writeData(bytes("x"), 5.0, i);
    sock->readDataWithTimeout(5.0, 0);
    sendAll(peer, bytes("data"));
    // Waits until all 20 written bytes reached the peer, so their Write callbacks are queued.
    recvBytes(peer, 20);
    sock->performBlock([] {});
    std::this_thread::sleep_for(100ms);
    sock->disconnect();

    std::weak_ptr<Recorder> weak = recorder;
    recorder.reset();  // the only owner: the delegate is gone now
    // Expired right after the reset: the socket held no owning reference to the delegate.
    EXPECT_TRUE(weak.expired());
    gate.unlock();
    // The queued callbacks run now and find the delegate gone.
    delegateQueue->sync([] {});  // every queued callback ran (and found no delegate)
    std::weak_ptr<GCDAsyncSocket> weakSock = sock;
    sock.reset();
    delegateQueue->sync([] {});
    // Once the queue is flushed, nothing queued keeps the socket alive after its last reference is
    // dropped.
    EXPECT_TRUE(weakSock.expired());
}

TEST_F(GCDAsyncSocketLifetime, ReplacedDelegateGetsNoCallbacksMeantForTheOldOne) {
    open();
    std::mutex gate;
    gate.lock();
    // The delegate queue is held while the tag-1 Write callback is queued for the first Recorder.
    delegateQueue->async([&] { std::lock_guard<std::mutex> wait(gate); });
    sock->writeData(bytes("x"), 5.0, 1);
    recvBytes(peer, 1);
    sock->performBlock([] {});
    auto second = std::make_shared<Recorder>();
    // The delegate is replaced while that callback is still pending.
    sock->setDelegate(second);
    gate.unlock();
    sock->writeData(bytes("y"), 5.0, 2);
    ASSERT_TRUE(second->waitFor(Event::Write));
    settle(delegateQueue, sock);
    // Neither Recorder gets tag 1: the callback queued for the old delegate reached no one.
    EXPECT_EQ(recorder->count(Event::Write), 0u);
    EXPECT_EQ(second->count(Event::Write), 1u);
    EXPECT_EQ(second->first(Event::Write).tag, 2);
}

TEST_F(GCDAsyncSocketLifetime, ReadsQueuedFromInsideCallbacks) {
    // The users' pattern: read again from every read callback.
    recorder->onRead = [](const GCDAsyncSocketPtr& s) { s->readDataWithTimeout(5.0, 0); };
    open();
    sock->readDataWithTimeout(5.0, 0);
    Bytes sent;
    for (int i = 0; i < 50; ++i) {
        // Each of the 50 chunks holds 100 copies of its own index, so a lost, repeated or
        // reordered chunk changes the bytes compared.
        Bytes chunk(100, static_cast<uint8_t>(i));
        sendAll(peer, chunk);
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(2ms);
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    size_t total = 0;
    // Sums the read lengths until all 5000 bytes arrived or the deadline passed.
    while (std::chrono::steady_clock::now() < deadline) {
        total = 0;
        for (const Event& e : recorder->events(Event::Read)) total += e.data.size();
        if (total >= sent.size()) break;
        std::this_thread::sleep_for(10ms);
    }
    Bytes got;
    for (const Event& e : recorder->events(Event::Read)) got.insert(got.end(), e.data.begin(), e.data.end());
    EXPECT_EQ(got, sent);  // every byte, in order, nothing left behind
    EXPECT_EQ(recorder->count(Event::Disconnect), 0u);
}

// ------------------------------------------------------------------ helpers

TEST(GCDAsyncSocketAddress, ParsesOnlyWholeAddresses) {
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(8080);
    ::inet_pton(AF_INET, "10.1.2.3", &a4.sin_addr);
    // The full sockaddr_in image, passed by value as bytes.
    Bytes v4(reinterpret_cast<uint8_t*>(&a4), reinterpret_cast<uint8_t*>(&a4) + sizeof a4);
    std::string host;
    uint16_t port = 0;
    EXPECT_TRUE(GCDAsyncSocket::getHost(&host, &port, v4));
    EXPECT_EQ(host, "10.1.2.3");
    EXPECT_EQ(port, 8080);
    // Null output pointers are accepted, and the call still reports success.
    EXPECT_TRUE(GCDAsyncSocket::getHost(nullptr, nullptr, v4));
    // Truncating the IPv4 address to 15 bytes makes getHost fail.
    EXPECT_FALSE(GCDAsyncSocket::getHost(&host, &port, Bytes(v4.begin(), v4.begin() + 15)));

    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(443);
    a6.sin6_addr = in6addr_loopback;
    Bytes v6(reinterpret_cast<uint8_t*>(&a6), reinterpret_cast<uint8_t*>(&a6) + sizeof a6);
    EXPECT_EQ(GCDAsyncSocket::hostFromAddress(v6), "::1");
    EXPECT_EQ(GCDAsyncSocket::portFromAddress(v6), 443);
    // A 20-byte prefix of the IPv6 address is refused too.
    EXPECT_FALSE(GCDAsyncSocket::getHost(&host, &port, Bytes(v6.begin(), v6.begin() + 20)));
    // Three bytes are too short for any address, so the port reads as 0.
    EXPECT_EQ(GCDAsyncSocket::portFromAddress(Bytes(3, 0)), 0);
}

TEST(GCDAsyncSocketConfig, SettersFromAnotherQueueAreSeenInOrder) {
    auto sock = GCDAsyncSocket::create();
    EXPECT_TRUE(sock->isIPv4Enabled());
    EXPECT_TRUE(sock->isIPv6Enabled());
    EXPECT_TRUE(sock->isIPv4PreferredOverIPv6());
    EXPECT_TRUE(sock->autoDisconnectOnClosedReadStream());
    sock->setIPv6Enabled(false);
    sock->setPreferIPv4OverIPv6(false);
    // Setters made off the socket queue are visible at once when read back from the same thread.
    EXPECT_FALSE(sock->isIPv6Enabled());
    EXPECT_FALSE(sock->isIPv4PreferredOverIPv6());
    auto data = std::make_shared<int>(5);
    sock->setUserData(data);
    EXPECT_EQ(sock->userData(), data);
    EXPECT_FALSE(sock->enableBackgroundingOnSocket());
    Error err;
    // Accepting without a delegate fails with code 1.
    EXPECT_FALSE(sock->acceptOnPort(0, &err));  // no delegate yet
    EXPECT_TRUE(isSocketError(err, 1));
}

}  // namespace
}  // namespace lumora

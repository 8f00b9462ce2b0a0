// Listening, accepting, the stream pair and TLS of GCDAsyncSocket, over
// loopback only. Test certificates are made at test time with the openssl
// command in a temporary folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/network/GCDAsyncSocket.h"
#include "platform/ErrorCodes.h"
#include "support/TempDir.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Settings = std::map<std::string, std::string>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool isSocketError(const Error& e, long code) {
    return e.domain == errors::kGCDAsyncSocketErrorDomain && e.code == code;
}

// ------------------------------------------------------------------ plain BSD peers

int connectRaw(int family, uint16_t port) {
    // connectRaw returns a blocking descriptor connected to the loopback address of the given
    // family, or -1. The caller closes it. If socket() fails, fd is -1, connect fails too, and the
    // function still returns -1.
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    // len is set in both branches to the size of that family's address struct, so connect reads
    // only the filled part of the storage.
    socklen_t len;
    // Any family other than AF_INET takes the IPv6 branch.
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    }
    // This is a blocking connect. Over loopback, a refused connection returns quickly, so -1 here
    // means nothing is listening on that port; the refusal loop in the first test relies on this.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The probe runs once, and the function-local static caches the result for later calls. It binds
// ::1 with a zeroed port, so any free port does. Tests skip their IPv6 parts when the bind fails.
bool ipv6Loopback() {
    static const bool ok = [] {
        int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) ::close(fd);
        return bound;
    }();
    return ok;
}

// A plain listener on 127.0.0.1 for a socket to connect to.
struct RawListener {
    // fd stays -1 and port stays 0 until the constructor has bound.
    int fd = -1;
    uint16_t port = 0;
    // Binding to port 0 lets the kernel pick a free port, and getsockname then reads back the
    // chosen one. The return values of bind, listen and getsockname are not checked.
    RawListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Only the listening descriptor is closed. Descriptors returned by accept belong to the
    // caller.
    ~RawListener() { ::close(fd); }
    // Waits up to 10 seconds for a pending connection and returns -1 on timeout or poll failure,
    // so a test whose socket never connects fails instead of hanging.
    int accept() {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// Collects up to n bytes before the deadline. Polling in 100 ms slices lets the deadline be
// checked between waits. It stops early on end of stream or error, so the result can be shorter
// than n. Example: with n=4, a peer sending "po" then "ng" yields two recv calls and "pong".
Bytes recvBytes(int fd, size_t n, std::chrono::milliseconds timeout = 10s) {
    Bytes out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[4096];
        // Capping each recv at the bytes still wanted leaves anything the peer sent beyond n in
        // the socket.
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Returns true once recv reports end of stream or an error. Data that arrives first is read and
// thrown away, and waiting continues until the deadline.
bool peerSeesClose(int fd, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[4096];
        if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

// ------------------------------------------------------------------ delegate

// Records callbacks; keeps accepted sockets unless told not to.
class Recorder : public GCDAsyncSocketDelegate {
public:
    void socketDidAcceptNewSocket(const SocketPtr&, const SocketPtr& newSocket) override {
        // What the test set up for a new connection (starting TLS, say) is
        // queued before the test can see the connection and queue more.
        if (onAccept) onAccept(newSocket);
        {
            // With keepAccepted false, the recorder keeps no reference to the new socket; the
            // accept test that expects the peer to see a close depends on this.
            std::lock_guard<std::mutex> lock(mutex_);
            if (keepAccepted) accepted.push_back(newSocket);
            ++acceptCount;
        }
        cv_.notify_all();
    }
    // Peer addresses are kept as raw bytes in accept order, matching the index of accepted. The
    // queue returned is childQueue, which stays null unless a test sets it.
    DispatchQueuePtr newSocketQueueForConnectionFromAddress(const Bytes& address, const SocketPtr&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        peerAddresses.push_back(address);
        return childQueue;
    }
    // The connect is counted before onConnect runs, so a waiter may wake before the hook has
    // finished.
    void socketDidConnectToHost(const SocketPtr& sock, const std::string&, uint16_t) override {
        bump(connects);
        if (onConnect) onConnect(sock);
    }
    // Reads are keyed by the raw socket pointer and keep their tag, so several sockets can share
    // one recorder; each socket's list is in delivery order.
    void socketDidReadData(const SocketPtr& sock, Bytes data, long tag) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reads[sock.get()].push_back({tag, std::move(data)});
        }
        cv_.notify_all();
    }
    void socketDidWriteDataWithTag(const SocketPtr&, long) override { bump(writes); }
    // The socket is recorded as secured before onSecure runs.
    void socketDidSecure(const SocketPtr& sock) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            secured.push_back(sock.get());
        }
        if (onSecure) onSecure(sock);
        cv_.notify_all();
    }
    void socketDidCloseReadStream(const SocketPtr&) override { bump(closeReads); }
    // Each disconnect is stored with its socket and error, so a test can pick out one socket's
    // report among several.
    void socketDidDisconnect(const SocketPtr& sock, const Error& err) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            disconnects.push_back({sock.get(), err});
        }
        cv_.notify_all();
    }

    // std::condition_variable::wait_for evaluates cond with mutex_ held, so predicates may read
    // the public fields directly. They must not call readsOf, disconnectsOf or securedCount, which
    // lock the same non-recursive mutex. The return value is cond's value when waiting ends, so it
    // is false on timeout.
    bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, timeout, cond);
    }
    // Returns copies of the data without tags. Operator[] creates an empty entry for a socket
    // never seen, which then makes reads non-empty.
    std::vector<Bytes> readsOf(GCDAsyncSocket* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Bytes> out;
        for (auto& r : reads[s]) out.push_back(r.second);
        return out;
    }
    // Counts the reports for s. If last is given, it receives the error of the latest matching
    // report and is left untouched when there is none.
    size_t disconnectsOf(GCDAsyncSocket* s, Error* last = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto& d : disconnects) {
            if (d.first != s) continue;
            ++n;
            if (last) *last = d.second;
        }
        return n;
    }
    // Counts socketDidSecure calls for s, so a duplicate report shows up as 2.
    size_t securedCount(GCDAsyncSocket* s) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto* p : secured) n += p == s;
        return n;
    }

    // The mutex is public so that the TLS fixture can lock it while taking the accepted sockets
    // out.
    std::mutex mutex_;
    std::condition_variable cv_;
    bool keepAccepted = true;
    DispatchQueuePtr childQueue;
    std::function<void(const SocketPtr&)> onAccept, onConnect, onSecure;
    std::vector<SocketPtr> accepted;
    // Each counter is raised by bump under mutex_ and read by waitUntil predicates under the same
    // lock.
    size_t acceptCount = 0, connects = 0, writes = 0, closeReads = 0;
    std::vector<Bytes> peerAddresses;
    std::map<GCDAsyncSocket*, std::vector<std::pair<long, Bytes>>> reads;
    std::vector<GCDAsyncSocket*> secured;
    std::vector<std::pair<GCDAsyncSocket*, Error>> disconnects;

private:
    // The increment happens under the lock, and notify_all is called after the lock is released.
    void bump(size_t& counter) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++counter;
        }
        cv_.notify_all();
    }
};

// The port getters run on the socket's queue through performBlock. port is written by reference
// and returned right after, which relies on performBlock having run the block by the time it
// returns.
uint16_t listeningPort(const GCDAsyncSocketPtr& s, int family) {
    uint16_t port = 0;
    s->performBlock([&] { port = family == AF_INET ? s->localPort4() : s->localPort6(); });
    return port;
}

// ------------------------------------------------------------------ listening

TEST(GCDAsyncSocketAccept, IPv4AndIPv6ClientsOnOneSystemChosenPort) {
    // acceptOnPort(0) asks the system for a port, and the checks below expect the IPv6 listener,
    // when present, on that same number.
    auto rec = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    rec->childQueue = DispatchQueue::createSerial("test.child");
    auto server = GCDAsyncSocket::create(rec, q);
    Error err;
    ASSERT_TRUE(server->acceptOnPort(0, &err)) << err.toString();
    uint16_t port4 = listeningPort(server, AF_INET);
    ASSERT_NE(port4, 0);
    if (ipv6Loopback()) {
        EXPECT_EQ(listeningPort(server, AF_INET6), port4);
    }

    std::vector<int> families{AF_INET};
    if (ipv6Loopback()) families.push_back(AF_INET6);
    // Index i addresses both accepted and peerAddresses. This holds because each client waits for
    // its own accept before the next one connects.
    for (size_t i = 0; i < families.size(); ++i) {
        SCOPED_TRACE(families[i] == AF_INET ? "IPv4" : "IPv6");
        int client = connectRaw(families[i], port4);
        ASSERT_GE(client, 0);
        ASSERT_TRUE(rec->waitUntil([&] { return rec->accepted.size() == i + 1; }));
        // GCDAsyncSocketPtr and SocketPtr are used interchangeably here, as the same shared
        // pointer type.
        GCDAsyncSocketPtr child = rec->accepted[i];
        EXPECT_TRUE(child->isConnected());
        EXPECT_EQ(child->isIPv6(), families[i] == AF_INET6);
        EXPECT_EQ(child->socketQueue(), rec->childQueue);
        // The address bytes handed to newSocketQueueForConnectionFromAddress must convert to the
        // same host string the child reports.
        EXPECT_EQ(GCDAsyncSocket::hostFromAddress(rec->peerAddresses[i]), child->connectedHost());
        // The accepted socket reads and writes like a connected one.
        child->readDataToLength(4, 5.0, 7);
        ASSERT_EQ(::send(client, "ping", 4, MSG_NOSIGNAL), 4);
        ASSERT_TRUE(rec->waitUntil([&] { return rec->reads[child.get()].size() == 1; }));
        EXPECT_EQ(text(rec->readsOf(child.get())[0]), "ping");
        child->writeData(bytes("pong"), 5.0, 0);
        EXPECT_EQ(text(recvBytes(client, 4)), "pong");
        ::close(client);
    }
    // Waiting for the server's own disconnect report, not a child's, marks the listener as torn
    // down.
    server->disconnect();
    ASSERT_TRUE(rec->waitUntil([&] {
        for (auto& d : rec->disconnects) {
            if (d.first == server.get()) return true;
        }
        return false;
    }));
    // Nothing listens any more, once the listening descriptors closed.
    bool refused = false;
    // Closing the listening descriptors may lag behind the report, so connecting is retried up to
    // 200 times with 20 ms pauses, about 4 seconds. Each connection that still succeeds is closed
    // before the next try.
    for (int i = 0; i < 200 && !refused; ++i) {
        int late = connectRaw(AF_INET, port4);
        refused = late < 0;
        if (late >= 0) {
            ::close(late);
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_TRUE(refused);
}

TEST(GCDAsyncSocketAccept, AcceptedSocketNobodyKeepsIsClosed) {
    auto rec = std::make_shared<Recorder>();
    // No reference to accepted sockets is kept, so each child is released right after the accept
    // callback.
    rec->keepAccepted = false;
    auto q = DispatchQueue::createSerial("test.delegate");
    auto server = GCDAsyncSocket::create(rec, q);
    ASSERT_TRUE(server->acceptOnInterface("127.0.0.1", 0));
    int client = connectRaw(AF_INET, listeningPort(server, AF_INET));
    ASSERT_GE(client, 0);
    // acceptCount still counts children that were not kept.
    ASSERT_TRUE(rec->waitUntil([&] { return rec->acceptCount == 1; }));
    EXPECT_TRUE(peerSeesClose(client));
    ::close(client);
    // The listener itself keeps listening.
    int second = connectRaw(AF_INET, listeningPort(server, AF_INET));
    EXPECT_GE(second, 0);
    ASSERT_TRUE(rec->waitUntil([&] { return rec->acceptCount == 2; }));
    if (second >= 0) ::close(second);
}

// One listener, busy, serves both as the "already accepting" case and as the holder of the port
// for the "port taken" case.
TEST(GCDAsyncSocketAccept, MisuseIsRefusedWithCodes) {
    auto rec = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto busy = GCDAsyncSocket::create(rec, q);
    ASSERT_TRUE(busy->acceptOnInterface("127.0.0.1", 0));
    uint16_t busyPort = listeningPort(busy, AF_INET);

    struct Case {
        const char* name;
        std::function<GCDAsyncSocketPtr()> make;
        std::string interface;
        uint16_t port;
        std::string domain;
        long code;  // 0: any POSIX error
    };
    // plain gives a socket with a delegate and queue and both families left at their defaults.
    auto plain = [&] { return GCDAsyncSocket::create(rec, q); };
    const std::string sockDomain = errors::kGCDAsyncSocketErrorDomain;
    // The first four cases expect code 1 and the two interface cases expect code 2, all in the
    // socket error domain. Only the taken port yields a POSIX error.
    const Case cases[] = {
        {"no delegate", [] { return GCDAsyncSocket::create(); }, "", 0, sockDomain, 1},
        {"no delegate queue", [&] { return GCDAsyncSocket::create(rec, nullptr); }, "", 0, sockDomain, 1},
        {"both families disabled",
         [&] {
             auto s = plain();
             s->setIPv4Enabled(false);
             s->setIPv6Enabled(false);
             return s;
         },
         "", 0, sockDomain, 1},
        {"already accepting", [&] { return busy; }, "", 0, sockDomain, 1},
        {"unknown interface", plain, "nosuchif0", 0, sockDomain, 2},
        {"IPv6 disabled on an IPv6-only interface",
         [&] {
             auto s = plain();
             s->setIPv6Enabled(false);
             return s;
         },
         "::1", 0, sockDomain, 2},
        {"port taken", plain, "127.0.0.1", busyPort, Error::kPosixDomain, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.make();
        Error err;
        // An empty interface with port 0 leaves only the socket's own state to refuse the call.
        EXPECT_FALSE(s->acceptOnInterface(c.interface, c.port, &err));
        EXPECT_EQ(err.domain, c.domain) << err.toString();
        // For the POSIX case, the check uses err.meaning() instead of a number, because
        // address-in-use numbers differ between systems.
        if (c.code) {
            EXPECT_EQ(err.code, c.code) << err.toString();
        } else {
            EXPECT_EQ(err.meaning(), ErrorMeaning::AddressInUse) << err.toString();
        }
    }
    EXPECT_FALSE(busy->isDisconnected());  // the refused second call left it listening
}

// ------------------------------------------------------------------ stream pair

TEST(GCDAsyncSocketStreams, PeerEndClosesTheSocketOnce) {
    // A plain BSD listener is the peer here, so only the socket under test reports through the
    // recorder.
    RawListener listener;
    auto rec = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(rec, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port, 5.0));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(rec->waitUntil([&] { return rec->connects == 1; }));
    // The pair stands once the connect was reported.
    bool haveStreams = false;
    // The stream is checked on the socket queue up to 100 times, 20 ms apart (about 2 seconds),
    // because it may open slightly after the connect report.
    for (int i = 0; i < 100 && !haveStreams; ++i) {
        sock->performBlock([&] { haveStreams = sock->readStream() && sock->readStream()->status() == SocketStream::Status::Open; });
        if (!haveStreams) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(haveStreams);
    ::shutdown(peer, SHUT_RDWR);
    // The peer's shutdown is the only cause of a disconnect in this test.
    ASSERT_TRUE(rec->waitUntil([&] { return rec->disconnects.size() == 1; }));
    std::this_thread::sleep_for(200ms);  // room for a second report, which must not come
    Error err;
    EXPECT_EQ(rec->disconnectsOf(sock.get(), &err), 1u);
    // Code 7 is also what the TLS test expects when the client closes, so an end of stream from
    // the peer maps to the same code with or without TLS.
    EXPECT_TRUE(isSocketError(err, 7)) << err.toString();
    ::close(peer);
}

// Both backgrounding calls must return false, both off and on the socket queue, without disturbing
// the connection.
TEST(GCDAsyncSocketStreams, BackgroundingIsRefusedOnThisPlatform) {
    RawListener listener;
    auto rec = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(rec, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port, 5.0));
    int peer = listener.accept();
    ASSERT_TRUE(rec->waitUntil([&] { return rec->connects == 1; }));
    // Called from the test thread, which is not the socket queue.
    EXPECT_FALSE(sock->enableBackgroundingOnSocket());  // not on the socket queue
    EXPECT_FALSE(sock->enableBackgroundingOnSocketWithCaveat());
    bool onQueue = true, onQueueCaveat = true;
    sock->performBlock([&] {
        onQueue = sock->enableBackgroundingOnSocket();
        onQueueCaveat = sock->enableBackgroundingOnSocketWithCaveat();
    });
    EXPECT_FALSE(onQueue);
    EXPECT_FALSE(onQueueCaveat);
    EXPECT_TRUE(sock->isConnected());  // refusing it changed nothing
    ::close(peer);
}

// ------------------------------------------------------------------ TLS

// A test CA, and a server certificate it signed for localhost, 127.0.0.1
// and ::1.
class TLSFixture : public ::testing::Test {
protected:
    // Certificates are made once per suite in one temporary folder. A failure is stored in made
    // instead of asserted here, so every test fails in SetUp with a readable message.
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        std::string d = dir->path();
        std::string cmd =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Lumora Test CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj '/CN=localhost' && "
            "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf";
        // Output is discarded. std::system returns 0 only if the subshell exits 0, and the &&
        // chain makes any failed openssl step nonzero.
        made = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Tests assert here rather than in SetUpTestSuite, where a failed assertion would not stop the
    // tests from running.
    void SetUp() override { ASSERT_TRUE(made) << "openssl could not make the test certificates"; }
    // Stops listening and closes every accepted connection before the
    // certificates go: nothing may still use them, or the TLS library,
    // once the test is over.
    void TearDown() override {
        // server is null when listen never ran, for example after SetUp failed. TearDown still
        // runs in that case. The sync waits for work already queued on the server queue.
        if (server) server->disconnect();
        serverQueue->sync([] {});
        // Taking the children out under the lock and disconnecting them afterwards keeps mutex_
        // free for any delegate callback those disconnects cause.
        std::vector<GCDAsyncSocketPtr> children;
        {
            std::lock_guard<std::mutex> lock(serverRec->mutex_);
            children.swap(serverRec->accepted);
        }
        for (auto& c : children) c->disconnect();
        // The second sync lets the children's disconnect work drain before the fixture's queues,
        // recorders and certificates go.
        serverQueue->sync([] {});
    }

    // "1" marks the side as TLS server. The certificate and key come from the suite's folder.
    static Settings serverSettings() {
        return {{GCDAsyncSocket::kTLSSettingIsServer, "1"},
                {GCDAsyncSocket::kTLSSettingCertificateFile, dir->file("server.pem")},
                {GCDAsyncSocket::kTLSSettingPrivateKeyFile, dir->file("server.key")}};
    }
    // Trusts only the test CA file, so chain checks succeed only for the server certificate it
    // signed.
    static Settings trustingClient() { return {{GCDAsyncSocket::kTLSSettingTrustedCertificatesFile, dir->file("ca.pem")}}; }

    // A listening socket whose accepted connections start TLS as servers.
    void listen(Settings settings = serverSettings()) {
        // settings is captured by value because onAccept runs on the server queue after listen has
        // returned. It is set before create so the very first accept already starts TLS.
        serverRec->onAccept = [settings](const GCDAsyncSocketPtr& child) { child->startTLS(settings); };
        server = GCDAsyncSocket::create(serverRec, serverQueue);
        Error err;
        ASSERT_TRUE(server->acceptOnInterface("127.0.0.1", 0, &err)) << err.toString();
        port = listeningPort(server, AF_INET);
    }
    // The first accepted connection, once there.
    GCDAsyncSocketPtr waitChild() {
        // Returns nullptr after waitUntil's 20 second default. Tests using it connect one client,
        // so front is that client's peer.
        if (!serverRec->waitUntil([&] { return !serverRec->accepted.empty(); })) return nullptr;
        std::lock_guard<std::mutex> lock(serverRec->mutex_);
        return serverRec->accepted.front();
    }

    // These statics are shared by every test of the suite, while the members below are rebuilt for
    // each test, since gtest makes a new fixture per test.
    static inline test::TempDir* dir = nullptr;
    static inline bool made = false;
    std::shared_ptr<Recorder> serverRec = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> clientRec = std::make_shared<Recorder>();
    DispatchQueuePtr serverQueue = DispatchQueue::createSerial("test.server");
    DispatchQueuePtr clientQueue = DispatchQueue::createSerial("test.client");
    GCDAsyncSocketPtr server;
    uint16_t port = 0;
};

using GCDAsyncSocketTLS = TLSFixture;

TEST_F(GCDAsyncSocketTLS, ClientAndServerExchangeDataBothWays) {
    listen();
    // A 1 MiB pattern. The i / 4096 term shifts each 4096-byte block, so a misplaced block would
    // differ. Example: byte 0 is 0, while byte 4096 is (28672 + 1) mod 256 = 1.
    Bytes big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    // The server answers once secure; its read was queued before that.
    serverRec->onAccept = [&](const GCDAsyncSocketPtr& c) {
        c->startTLS(serverSettings());
        c->readDataToLength(5, 10.0, 1);
        c->readDataToLength(big.size(), 20.0, 2);
        c->writeData(bytes("hello from server"), 10.0, 0);
        c->writeData(big, 20.0, 0);
    };
    auto client = GCDAsyncSocket::create(clientRec, clientQueue);
    ASSERT_TRUE(client->connectToHost("127.0.0.1", port, 5.0));
    // Everything below is queued before the handshake can have finished.
    client->startTLS(trustingClient());
    // 17 is the length of "hello from server". Tags 1 and 2 tell the two reads apart.
    client->readDataToLength(17, 10.0, 1);
    client->readDataToLength(big.size(), 20.0, 2);
    client->writeData(bytes("hello"), 10.0, 0);
    client->writeData(big, 20.0, 0);

    // Both client reads must complete; the message after the assertion only adds counts for
    // diagnosis.
    ASSERT_TRUE(clientRec->waitUntil([&] { return clientRec->reads[client.get()].size() == 2; }))
        << clientRec->reads[client.get()].size() << " reads, " << clientRec->secured.size() << " secured, "
        << clientRec->writes << " writes, " << clientRec->disconnects.size() << " closes; server "
        << serverRec->reads.size() << " " << serverRec->secured.size() << " " << serverRec->writes;
    auto clientReads = clientRec->readsOf(client.get());
    EXPECT_EQ(text(clientReads[0]), "hello from server");
    EXPECT_TRUE(clientReads[1] == big);
    GCDAsyncSocketPtr child = waitChild();
    ASSERT_TRUE(child);
    ASSERT_TRUE(serverRec->waitUntil([&] { return serverRec->reads[child.get()].size() == 2; }));
    auto serverReads = serverRec->readsOf(child.get());
    EXPECT_EQ(text(serverReads[0]), "hello");
    EXPECT_TRUE(serverReads[1] == big);

    // Exactly one socketDidSecure per side, with no repeat after the data has flowed.
    EXPECT_EQ(clientRec->securedCount(client.get()), 1u);
    EXPECT_EQ(serverRec->securedCount(child.get()), 1u);
    EXPECT_TRUE(client->isSecure());
    EXPECT_TRUE(child->isSecure());
    EXPECT_EQ(clientRec->disconnectsOf(client.get()), 0u);

    // A secure close reaches the other side as the end of the stream.
    client->disconnect();
    // The child's end of stream after a TLS close carries the same code 7 as a plain close.
    ASSERT_TRUE(serverRec->waitUntil([&] { return serverRec->disconnects.size() == 1; }));
    Error err;
    EXPECT_EQ(serverRec->disconnectsOf(child.get(), &err), 1u);
    EXPECT_TRUE(isSocketError(err, 7)) << err.toString();
}

TEST_F(GCDAsyncSocketTLS, SecondStartTLSIsDropped) {
    listen();
    auto client = GCDAsyncSocket::create(clientRec, clientQueue);
    // Connecting by the name "localhost" gives a peer name that the certificate's subject names
    // cover.
    ASSERT_TRUE(client->connectToHost("localhost", port, 5.0));  // peer name "localhost"
    client->startTLS(trustingClient());
    client->startTLS(trustingClient());
    // The write is queued after both startTLS calls, so it can only arrive if the second call did
    // not disturb the first handshake.
    client->writeData(bytes("after"), 10.0, 0);
    GCDAsyncSocketPtr child = waitChild();
    ASSERT_TRUE(child);
    child->readDataToLength(5, 10.0, 0);
    ASSERT_TRUE(serverRec->waitUntil([&] { return serverRec->reads[child.get()].size() == 1; }));
    EXPECT_EQ(text(serverRec->readsOf(child.get())[0]), "after");
    // Gives room for a late second secure report or a disconnect, either of which would fail the
    // checks below.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clientRec->securedCount(client.get()), 1u);
    EXPECT_EQ(clientRec->disconnectsOf(client.get()), 0u);
}

TEST_F(GCDAsyncSocketTLS, UntrustedOrMisnamedServerFailsTheHandshake) {
    struct Case {
        const char* name;
        Settings client;
    };
    // The first case trusts only the system store, which does not hold the test CA. The second
    // trusts the test CA but expects a name the certificate does not cover.
    const Case cases[] = {
        {"system trust store only", {}},
        {"trusted, but another name",
         {{GCDAsyncSocket::kTLSSettingTrustedCertificatesFile, dir->file("ca.pem")},
          {GCDAsyncSocket::kTLSSettingPeerName, "camera.example"}}},
    };
    listen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder per case starts the counts at zero, while clientQueue is shared across
        // cases.
        auto rec = std::make_shared<Recorder>();
        auto client = GCDAsyncSocket::create(rec, clientQueue);
        ASSERT_TRUE(client->connectToHost("127.0.0.1", port, 5.0));
        client->startTLS(c.client);
        // The read and write are queued before the handshake, so writes staying 0 shows that
        // nothing was sent after the failed handshake.
        client->readDataToLength(1, 10.0, 0);
        client->writeData(bytes("secret"), 10.0, 0);
        ASSERT_TRUE(rec->waitUntil([&] { return rec->disconnects.size() == 1; }));
        Error err;
        rec->disconnectsOf(client.get(), &err);
        EXPECT_EQ(err.domain, errors::kStreamErrorDomainSSL) << err.toString();
        EXPECT_EQ(rec->securedCount(client.get()), 0u);
        EXPECT_EQ(rec->writes, 0u);
        EXPECT_FALSE(client->isSecure());
    }
    // No server side ever saw the handshake through, nor the secret.
    ASSERT_TRUE(serverRec->waitUntil([&] { return serverRec->disconnects.size() == 2; }));
    EXPECT_TRUE(serverRec->secured.empty());
    EXPECT_TRUE(serverRec->reads.empty());
}

TEST_F(GCDAsyncSocketTLS, VerificationCanBeSwitchedOff) {
    listen();
    auto client = GCDAsyncSocket::create(clientRec, clientQueue);
    ASSERT_TRUE(client->connectToHost("127.0.0.1", port, 5.0));
    // With chain validation off and no trusted file, the handshake must still succeed.
    client->startTLS({{GCDAsyncSocket::kTLSSettingValidatesCertificateChain, "0"}});
    ASSERT_TRUE(clientRec->waitUntil([&] { return clientRec->secured.size() == 1; }));
    EXPECT_TRUE(client->isSecure());
}

TEST_F(GCDAsyncSocketTLS, UnusableSettingsCloseWithCode8) {
    listen();
    // Each case holds one setting; none gives a usable TLS setup.
    const Settings cases[] = {
        {{"NoSuchSetting", "1"}},
        {{GCDAsyncSocket::kTLSSettingIsServer, "maybe"}},
        {{GCDAsyncSocket::kTLSSettingIsServer, "1"}},  // a server without a certificate
        {{GCDAsyncSocket::kTLSSettingTrustedCertificatesFile, dir->file("missing.pem")}},
    };
    for (const Settings& settings : cases) {
        // std::map keeps keys sorted, and each case has a single key, so begin() names that case's
        // setting.
        SCOPED_TRACE(settings.begin()->first);
        auto rec = std::make_shared<Recorder>();
        auto client = GCDAsyncSocket::create(rec, clientQueue);
        ASSERT_TRUE(client->connectToHost("127.0.0.1", port, 5.0));
        client->startTLS(settings);
        client->writeData(bytes("secret"), 10.0, 0);
        ASSERT_TRUE(rec->waitUntil([&] { return rec->disconnects.size() == 1; }));
        Error err;
        rec->disconnectsOf(client.get(), &err);
        // All four cases close with code 8 and the same description, and nothing gets written.
        EXPECT_TRUE(isSocketError(err, 8)) << err.toString();
        EXPECT_EQ(err.description, "Error in CFStreamSetProperty");
        EXPECT_EQ(rec->writes, 0u);
    }
}

TEST(GCDAsyncSocketTLSTransition, BytesAlreadyReadAheadRefuseTheUpgrade) {
    RawListener listener;
    auto rec = std::make_shared<Recorder>();
    auto q = DispatchQueue::createSerial("test.delegate");
    auto sock = GCDAsyncSocket::create(rec, q);
    ASSERT_TRUE(sock->connectToHost("127.0.0.1", listener.port, 5.0));
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // Six bytes: "ab", CRLF, "cd".
    ASSERT_EQ(::send(peer, "ab\r\ncd", 6, MSG_NOSIGNAL), 6);
    // The delimiter read returns "ab\r\n", while the socket has already pulled "cd" into its own
    // buffer.
    sock->readDataToData(GCDAsyncSocket::CRLFData(), 5.0, 0);  // leaves "cd" read ahead
    ASSERT_TRUE(rec->waitUntil([&] { return rec->reads[sock.get()].size() == 1; }));
    // startTLS with those buffered bytes closes the socket with code 8 instead of starting a
    // handshake.
    sock->startTLS();
    ASSERT_TRUE(rec->waitUntil([&] { return rec->disconnects.size() == 1; }));
    Error err;
    rec->disconnectsOf(sock.get(), &err);
    EXPECT_TRUE(isSocketError(err, 8));
    EXPECT_EQ(err.description, "Invalid TLS transition. Handshake has already been read from socket.");
    ::close(peer);
}

}  // namespace
}  // namespace lumora

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/network/SocketFunctions.h"
#include "platform/Log.h"

using namespace lumora;

namespace {

// Counts this process's open descriptors, or returns -1 where /proc/self/fd cannot be opened.
int openDescriptorCount() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = ::readdir(d)) {
        // Skips the "." and ".." entries, so only numbered descriptors are counted.
        if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
    return n - 1;  // the directory's own descriptor
}

// Reads the local port back from getsockname. The address starts zeroed, so if the call fails the
// result is 0.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A TCP listener on 127.0.0.1 with an ephemeral port.
struct Listener {
    // sin_port stays 0 in the zeroed address, so bind takes an ephemeral port, which is read back
    // afterwards.
    explicit Listener(int backlog = 16) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        port = boundPort(fd);
    }
    ~Listener() { ::close(fd); }
    int accept() { return ::accept(fd, nullptr, nullptr); }
    int fd = -1;
    uint16_t port = 0;
};

// A loopback port where nothing listens (bound once, then released).
uint16_t closedPort() {
    Listener l;
    return l.port;
}

// listener is declared first, so it is built and listening before the constructor body connects to
// it. accept then takes the connection the kernel has already queued.
struct ConnectedPair {
    ConnectedPair() {
        client = tcpSocketConnectTimeout("127.0.0.1", listener.port, 5000);
        server = listener.accept();
    }
    ~ConnectedPair() {
        socketClose(client);
        // Tests that close the server end themselves set server to -1, so it is not closed a
        // second time here.
        if (server >= 0) ::close(server);
    }
    Listener listener;
    // 0 matches the failure value of tcpSocketConnectTimeout.
    int client = 0;
    int server = -1;
};

}  // namespace

TEST(SocketFunctions, ReceiveTimeOutIsMinusOneOnTcpAndZeroOnUdp) {
    ConnectedPair pair;
    ASSERT_GT(pair.client, 0);
    char buf[16];
    // Nothing was sent, so the 30 ms wait ends with the TCP time-out value, -1.
    EXPECT_EQ(tcpSocketRecvTimeout(pair.client, buf, sizeof buf, 30), -1);

    int udp = udpSocketCreateBind(0);
    ASSERT_GT(udp, 0);
    // Sentinel values that show whether a receive that times out writes to the sender outputs.
    std::string from = "untouched";
    uint16_t fromPort = 7;
    EXPECT_EQ(udpSocketRecvFrom(udp, from, fromPort, buf, sizeof buf, 30), 0);
    EXPECT_EQ(from, "untouched");
    EXPECT_EQ(fromPort, 7);
    socketClose(udp);
}

TEST(SocketFunctions, TcpDataThenPeerCloseGivesZero) {
    ConnectedPair pair;
    ASSERT_GT(pair.client, 0);
    ASSERT_GE(pair.server, 0);
    EXPECT_EQ(tcpSocketSendTimeout(pair.client, "hello", 5, 2000), 5);
    char buf[16];
    // Filling with 'x' first means the string comparison below passes only if the helper writes a
    // terminator after the 5 bytes.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(::recv(pair.server, buf, sizeof buf, 0), 5);
    ASSERT_EQ(::send(pair.server, "world", 5, 0), 5);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(tcpSocketRecvTimeout(pair.client, buf, sizeof buf, 5000), 5);
    EXPECT_EQ(std::string(buf), "world");  // the rest of the buffer was cleared

    ::close(pair.server);
    // Marks the server as closed, so the destructor does not close this descriptor again.
    pair.server = -1;
    // After the peer closes, a receive reads end of stream and returns 0 rather than timing out.
    EXPECT_EQ(tcpSocketRecvTimeout(pair.client, buf, sizeof buf, 5000), 0);
    // Sending into a closed link reports failure, never SIGPIPE. The test
    // runner ignores the signal for every test: let it kill this one if the
    // send raises it.
    std::signal(SIGPIPE, SIG_DFL);
    // The first writes after a peer closes can still succeed while the kernel waits for the reset.
    // The loop retries up to 50 times, 10 ms apart, until a send reports failure.
    int sent = 0;
    for (int i = 0; i < 50; ++i) {
        sent = tcpSocketSendTimeout(pair.client, "x", 1, 1000);
        if (sent <= 0) break;
        ::usleep(10000);
    }
    EXPECT_LE(sent, 0);
}

TEST(SocketFunctions, UdpRoundTripReportsSender) {
    int a = udpSocketCreateBind(0);
    int b = udpSocketCreateBind(0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Sends from socket a to socket b's port. The receive then has to report a's address and port
    // as the sender.
    EXPECT_EQ(udpSocketSendTo(a, "127.0.0.1", boundPort(b), "ping", 4), 4);
    char buf[1024];
    std::string from;
    uint16_t fromPort = 0;
    EXPECT_EQ(udpSocketRecvFrom(b, from, fromPort, buf, sizeof buf, 5000), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(fromPort, boundPort(a));

    // A port that is taken cannot be bound a second time.
    Log::takeHeld();
    // The port is already held by a, so the bind fails, returns 0 and logs the port together with
    // the strerror text for EADDRINUSE.
    EXPECT_EQ(udpSocketCreateBind(boundPort(a)), 0);
    EXPECT_NE(Log::held().find("info    SocketFunctions: no UDP socket on port " + std::to_string(boundPort(a)) + ": " +
                               std::strerror(EADDRINUSE)),
              std::string::npos)
        << Log::held();
    socketClose(a);
    socketClose(b);
}

// Each failing connect, by address, by host and by a name that cannot resolve, has to close
// whatever socket it opened, so the descriptor count is unchanged.
TEST(SocketFunctions, ConnectToClosedPortLeavesNoDescriptor) {
    uint16_t port = closedPort();
    int before = openDescriptorCount();
    EXPECT_EQ(tcpSocketConnectTimeout("127.0.0.1", port, 2000), 0);
    EXPECT_EQ(tcpSocketConnectHost("127.0.0.1", port), 0);
    EXPECT_EQ(tcpSocketConnectHost("no-such-host.invalid", port), 0);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(SocketFunctions, ConnectTimesOutAgainstFullBacklog) {
    // With backlog 0 the kernel queues one finished connection; once the
    // queue is full it drops further SYNs, so the next connect hangs.
    Listener listener(0);
    std::vector<int> held;
    // before is taken again on each pass, so the final count check compares only the attempt that
    // timed out.
    int before = 0;
    std::string out;
    bool timedOut = false;
    // Each successful connection is kept open so the queue stays full. The loop stops at the first
    // 300 ms time-out, or after 16 tries.
    for (int i = 0; i < 16 && !timedOut; ++i) {
        before = openDescriptorCount();
        Log::takeHeld();
        int fd = tcpSocketConnectTimeout("127.0.0.1", listener.port, 300);
        out = Log::held();
        if (fd > 0) {
            held.push_back(fd);
        } else {
            timedOut = true;
        }
    }
    ASSERT_TRUE(timedOut);
    EXPECT_NE(out.find("no connection to 127.0.0.1:" + std::to_string(listener.port) + " within 300 ms"),
              std::string::npos)
        << out;
    EXPECT_EQ(openDescriptorCount(), before);
    // The connections that succeeded are closed only after the count check, so they are counted in
    // both readings.
    for (int fd : held) socketClose(fd);
}

TEST(SocketFunctions, ConnectedSocketIsBlockingAndHostConnectWorks) {
    Listener listener;
    int a = tcpSocketConnectTimeout("127.0.0.1", listener.port, 5000);
    ASSERT_GT(a, 0);
    // The socket is expected back in blocking mode after the timed connect.
    EXPECT_EQ(::fcntl(a, F_GETFL) & O_NONBLOCK, 0);
    int b = tcpSocketConnectHost("localhost", listener.port);
    EXPECT_GT(b, 0);
    EXPECT_EQ(tcpSocketWaitConnected(b), 0);
    socketClose(a);
    socketClose(b);
}

TEST(SocketFunctions, BadAddressTextFails) {
    Listener listener;
    int udp = udpSocketCreateBind(0);
    ASSERT_GT(udp, 0);
    // None of these is a dotted quad: empty text, three parts, an octet above 255, a host name,
    // five parts, a trailing space, a sign.
    const char* bad[] = {"", "1.2.3", "256.1.1.1", "localhost", "1.2.3.4.5", "127.0.0.1 ", "-1.0.0.1"};
    int before = openDescriptorCount();
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Bad text gives -1 from the UDP send and 0 from the connect, and neither leaves a
        // descriptor open.
        EXPECT_EQ(udpSocketSendTo(udp, text, listener.port, "x", 1), -1);
        EXPECT_EQ(tcpSocketConnectTimeout(text, listener.port, 500), 0);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    socketClose(udp);
}

// select's fd_set cannot hold descriptor numbers of FD_SETSIZE (1024) or more. This checks that
// the helpers still work with descriptors past that.
TEST(SocketFunctions, DescriptorsAbove1024Work) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Raises the soft limit to 1400 when the hard limit allows it, and skips the test otherwise.
    if (lim.rlim_cur < 1400) {
        if (lim.rlim_max < 1400) GTEST_SKIP() << "descriptor limit too low";
        lim.rlim_cur = 1400;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    std::vector<int> filler;
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    // dup returns the lowest free number. Once it returns 1100 or more, every lower number is in
    // use, so the sockets made next get numbers above 1024.
    for (;;) {
        int fd = ::dup(devNull);
        ASSERT_GE(fd, 0);
        filler.push_back(fd);
        if (fd >= 1100) break;
    }

    int a = udpSocketCreateBind(0);
    int b = udpSocketCreateBind(0);
    ASSERT_GT(a, 1024);
    ASSERT_GT(b, 1024);
    char buf[64];
    std::string from;
    uint16_t fromPort = 0;
    // A 20 ms wait with nothing sent has to time out cleanly (0) even at a high descriptor number.
    EXPECT_EQ(udpSocketRecvFrom(b, from, fromPort, buf, sizeof buf, 20), 0);
    EXPECT_EQ(udpSocketSendTo(a, "127.0.0.1", boundPort(b), "hi", 2), 2);
    EXPECT_EQ(udpSocketRecvFrom(b, from, fromPort, buf, sizeof buf, 5000), 2);

    Listener listener;
    int c = tcpSocketConnectTimeout("127.0.0.1", listener.port, 5000);
    ASSERT_GT(c, 1024);
    int s = listener.accept();
    EXPECT_EQ(tcpSocketRecvTimeout(c, buf, sizeof buf, 20), -1);
    EXPECT_EQ(tcpSocketSendTimeout(c, "abc", 3, 2000), 3);
    EXPECT_EQ(::recv(s, buf, sizeof buf, 0), 3);
    ::send(s, "de", 2, 0);
    EXPECT_EQ(tcpSocketRecvTimeout(c, buf, sizeof buf, 5000), 2);

    ::close(s);
    socketClose(a);
    socketClose(b);
    socketClose(c);
    for (int fd : filler) ::close(fd);
    ::close(devNull);
}

// With descriptor 0 closed, the kernel's next socket would be numbered 0. Because 0 means failure,
// the helper has to hand out a positive descriptor and leave 0 free.
TEST(SocketFunctions, DescriptorZeroIsNeverHandedOutNorLeaked) {
    int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    {
        int udp = udpSocketCreateBind(0);
        EXPECT_GT(udp, 0);
        EXPECT_EQ(::fcntl(0, F_GETFD), -1);  // 0 was released again
        Listener listener;                   // may take 0 itself; that is fine
        int tcp = tcpSocketConnectTimeout("127.0.0.1", listener.port, 5000);
        EXPECT_GT(tcp, 0);
        socketClose(udp);
        socketClose(tcp);
    }
    // Standard input comes back only once the listener (which may have held
    // 0) is closed: the cases after this one find it as it was.
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

TEST(SocketFunctions, CloseIgnoresZeroAndNegative) {
    // A pipe's write end: once it is closed the read end reads the end of
    // the stream, even when another thread reuses the number at once.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    // Records the descriptor flags of 0, or -1 if it is closed, to show that the calls below leave
    // it as it was.
    int was0 = ::fcntl(0, F_GETFD);
    socketClose(0);
    socketClose(-1);
    EXPECT_EQ(::fcntl(0, F_GETFD), was0);
    socketClose(ends[1]);
    char c;
    // A read of 0 (end of stream) proves the write end was really closed by socketClose.
    EXPECT_EQ(::read(ends[0], &c, 1), 0);
    ::close(ends[0]);
}

TEST(SocketFunctions, RandomPortsStayInRangeFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> outOfRange{0};
    // Four threads make 20000 calls each. The counter is atomic because every thread increments
    // it.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                uint16_t p = randomLocalPort();
                // The accepted range is 1023 to 65534 inclusive.
                if (p < 1023 || p > 65534) ++outOfRange;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(outOfRange.load(), 0);
}

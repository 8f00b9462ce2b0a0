// Loopback throughput and small-message round trips through two
// GCDAsyncSockets, beside two plain blocking sockets measured the same way in
// the same run. Both pairs meet through the same byte relay (a plain thread
// that accepts two connections and copies between them), so the figures
// differ only by the socket class. Interleaved rounds (BenchRounds.h), the
// order alternating; medians with their spread.
//   GCDAsyncSocketBench [ROUNDS]     default 9

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/network/GCDAsyncSocket.h"
#include "bench/BenchRounds.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;

namespace {

// Each measuring function below builds its own Relay, connects two clients to it, times one
// transfer pattern, then closes both ends inside an inner scope so that the Relay's destructor,
// which joins the relay thread, can return. The plain functions drive blocking descriptors from
// the measuring thread plus one helper thread; the GCDAsyncSocket functions hand the work to
// delegates, which issue each next read or write from their serial delegate queue and report back
// through Latch. main runs each GCDAsyncSocket figure against its plain counterpart in interleaved
// rounds.
constexpr size_t kChunk = 64 * 1024;
// 64 MiB moved in 1024 writes of kChunk bytes.
constexpr size_t kTotal = 64u * 1024 * 1024;  // per round
constexpr size_t kMessage = 32;
constexpr int kRoundTrips = 5000;

// Accepts two connections and copies bytes between them until both close.
class Relay {
public:
    // The address keeps port 0 from value-initialisation, so bind takes any free loopback port,
    // which getsockname then reads back into port_ before the thread starts.
    Relay() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Blocks until run() returns, which is only once both accepted connections have been closed by
    // their peers; callers must close or disconnect their ends before this runs.
    ~Relay() {
        thread_.join();
        ::close(listenFd_);
    }
    uint16_t port() const { return port_; }

private:
    // Accepts exactly two connections, then copies whatever arrives on either one to the other, in
    // both directions, until both have ended.
    void run() {
        int fds[2];
        for (int& fd : fds) {
            fd = ::accept(listenFd_, nullptr, nullptr);
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        std::vector<uint8_t> buf(256 * 1024);
        bool open[2] = {true, true};
        while (open[0] || open[1]) {
            pollfd p[2] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                           {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
            // A poll timeout or error just polls again with the same open flags.
            if (::poll(p, 2, 1000) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP and POLLERR are taken too, so that recv reports the close as 0 or -1 and
                // the side is marked closed.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[i], buf.data(), buf.size(), 0);
                // Half-closing the other connection for writing passes the end of stream on, so
                // the other peer's read returns 0 while it can still send.
                if (n <= 0) {
                    open[i] = false;
                    ::shutdown(fds[1 - i], SHUT_WR);
                    continue;
                }
                // Short sends continue from where they stopped; a failed send drops the rest of
                // this buffer.
                for (ssize_t done = 0; done < n;) {
                    ssize_t w = ::send(fds[1 - i], buf.data() + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                    if (w <= 0) break;
                    done += w;
                }
            }
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Blocking connect with no error checks; TCP_NODELAY keeps Nagle's algorithm from holding back the
// 32-byte messages.
int plainConnect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Returns false on end of stream or error, leaving the bytes already read in place.
bool readFull(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool writeFull(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A writer thread pushes kTotal bytes through a while this thread reads from b until kTotal has
// arrived or the stream ends; the rate divides the bytes received by 1024 times 1024 and by the
// time from before the writer started.
double plainThroughput() {
    double mbPerSecond = 0;
    {
        Relay relay;
        int a = plainConnect(relay.port());
        int b = plainConnect(relay.port());
        std::vector<uint8_t> chunk(kChunk, 0x5a);
        auto start = Clock::now();
        std::thread writer([&] {
            for (size_t sent = 0; sent < kTotal; sent += kChunk) writeFull(a, chunk.data(), kChunk);
        });
        std::vector<uint8_t> in(kChunk);
        size_t got = 0;
        while (got < kTotal) {
            ssize_t r = ::recv(b, in.data(), in.size(), 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        writer.join();
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        mbPerSecond = static_cast<double>(got) / (1024.0 * 1024.0) / s;
        ::close(a);
        ::close(b);
    }
    return mbPerSecond;
}

// The echo thread reads each 32-byte message on b and writes it back; the rate counts only round
// trips completed, so an early failure lowers done rather than the count assumed.
double plainRoundTrips() {
    double roundTripsPerSecond = 0;
    {
        Relay relay;
        int a = plainConnect(relay.port());
        int b = plainConnect(relay.port());
        std::thread echo([&] {
            uint8_t m[kMessage];
            for (int i = 0; i < kRoundTrips; ++i) {
                if (!readFull(b, m, kMessage) || !writeFull(b, m, kMessage)) break;
            }
        });
        uint8_t m[kMessage] = {1};
        auto start = Clock::now();
        int done = 0;
        for (; done < kRoundTrips; ++done) {
            if (!writeFull(a, m, kMessage) || !readFull(a, m, kMessage)) break;
        }
        // Taken before joining the echo thread, which finishes its last write before this side's
        // last read can return.
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        echo.join();
        roundTripsPerSecond = done / s;
        ::close(a);
        ::close(b);
    }
    return roundTripsPerSecond;
}

// Signals the measuring thread once a condition was reached on a delegate queue.
class Latch {
public:
    // Opening is one-way; a wait after it returns true at once because the predicate is checked
    // first.
    void open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false if the latch is still shut when the timeout expires.
    bool wait(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, timeout, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Counts bytes arriving on the receiving socket and asks for more until kTotal has been counted,
// then opens done; the sending socket also uses a Sink only for its connected latch.
class Sink : public GCDAsyncSocketDelegate {
public:
    void socketDidConnectToHost(const SocketPtr&, const std::string&, uint16_t) override { connected.open(); }
    void socketDidReadData(const SocketPtr& sock, std::vector<uint8_t> data, long) override {
        received += data.size();
        if (received >= kTotal) done.open();
        else sock->readDataWithTimeout(-1, 0);
    }
    size_t received = 0;
    Latch connected, done;
};

// Sends each message straight back and asks for the next kMessage bytes.
class Echo : public GCDAsyncSocketDelegate {
public:
    void socketDidConnectToHost(const SocketPtr&, const std::string&, uint16_t) override { connected.open(); }
    void socketDidReadData(const SocketPtr& sock, std::vector<uint8_t> data, long) override {
        sock->writeData(std::move(data), -1, 0);
        sock->readDataToLength(kMessage, -1, 0);
    }
    Latch connected;
};

// count rises once per reply, so it equals completed round trips; at kRoundTrips it opens done and
// stops issuing writes and reads.
class Pinger : public GCDAsyncSocketDelegate {
public:
    void socketDidConnectToHost(const SocketPtr&, const std::string&, uint16_t) override { connected.open(); }
    void socketDidReadData(const SocketPtr& sock, std::vector<uint8_t> data, long) override {
        if (++count >= kRoundTrips) {
            done.open();
            return;
        }
        sock->writeData(std::move(data), -1, 0);
        sock->readDataToLength(kMessage, -1, 0);
    }
    int count = 0;
    Latch connected, done;
};

// Each socket gets its own serial delegate queue; the wait for the connection has a 10 s limit and
// its result is ignored, and TCP_NODELAY is then set on the socket's descriptor through
// performBlock.
template <class D>
GCDAsyncSocketPtr connectTo(const std::shared_ptr<D>& delegate, uint16_t port) {
    auto sock = GCDAsyncSocket::create(delegate, DispatchQueue::createSerial("bench.delegate"));
    sock->connectToHost("127.0.0.1", port, 5.0);
    delegate->connected.wait(std::chrono::seconds(10));
    sock->performBlock([&] {
        int on = 1;
        ::setsockopt(sock->socketFD(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    return sock;
}

double socketThroughput() {
    double mbPerSecond = 0;
    {
        Relay relay;
        auto sink = std::make_shared<Sink>();
        auto source = std::make_shared<Sink>();  // only connects
        auto a = connectTo(source, relay.port());
        auto b = connectTo(sink, relay.port());
        auto chunk = std::make_shared<const std::vector<uint8_t>>(kChunk, 0x5a);
        auto start = Clock::now();
        // The read is armed before any write is queued, so the first bytes to arrive already have
        // a pending read.
        b->readDataWithTimeout(-1, 0);
        // All 1024 writes share one buffer through the shared_ptr.
        for (size_t sent = 0; sent < kTotal; sent += kChunk) a->writeData(chunk, -1, 0);
        // If the 120 s wait runs out, the rate is computed from whatever was received by then.
        sink->done.wait(std::chrono::seconds(120));
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        mbPerSecond = static_cast<double>(sink->received) / (1024.0 * 1024.0) / s;
        a->disconnect();
        b->disconnect();
    }
    return mbPerSecond;
}

double socketRoundTrips() {
    double roundTripsPerSecond = 0;
    {
        Relay relay;
        auto pinger = std::make_shared<Pinger>();
        auto echo = std::make_shared<Echo>();
        auto a = connectTo(pinger, relay.port());
        auto b = connectTo(echo, relay.port());
        // The echo side is armed before the first ping goes out, and the pinger's read before its
        // write, so neither reply can arrive without a read waiting for it.
        b->readDataToLength(kMessage, -1, 0);
        auto start = Clock::now();
        a->readDataToLength(kMessage, -1, 0);
        a->writeData(std::vector<uint8_t>(kMessage, 1), -1, 0);
        pinger->done.wait(std::chrono::seconds(120));
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        roundTripsPerSecond = pinger->count / s;
        a->disconnect();
        b->disconnect();
    }
    return roundTripsPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a connection its peer has already closed then fails with an error rather than
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // A missing, non-numeric or small argument is raised to bench::kMinRounds; for example, an
    // argument of "x" gives 0 from atoi and so kMinRounds.
    const int rounds = std::max(bench::kMinRounds, argc > 1 ? std::atoi(argv[1]) : 9);
    // kTotal >> 20 prints 64 MiB and kChunk >> 10 prints 64 KiB.
    std::printf("GCDAsyncSocketBench: loopback through a relay, %zu MiB in %zu KiB writes; %d round trips of %zu bytes;\n"
                "%d rounds\n",
                kTotal >> 20, kChunk >> 10, kRoundTrips, kMessage, rounds);
    bench::printLegend("two plain blocking sockets through the same relay");
    bench::print(bench::interleave("throughput", "MB/s", rounds, socketThroughput, plainThroughput), 24);
    bench::print(bench::interleave("round trips", "/s", rounds, socketRoundTrips, plainRoundTrips), 24);
    return 0;
}

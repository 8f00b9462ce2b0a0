// What a client that keeps reconnecting keeps: a device link opened to the
// device emulator, logged in, streaming for 100 ms, closed, again and again
// (a "cycle"), over TCP and over UDT. Measured in a fresh process per side
// and round, with the device emulator in a process of its own, so the
// figures are the client's alone: resident size, heap in use, threads, open
// descriptors and UDT sockets, after the first cycle and after the last,
// once what a close leaves running has ended ("settled": the UDT library
// removes a closed socket, its UDP port and that port's two threads one to
// two seconds after the close; idle dispatch workers leave after their
// keep-alive, set to 1 s here).
//
// The peer, measured in the same rounds: the same cycles by a bare client,
// a plain TCP socket or the UDT library called directly (same socket options
// as the device link), reading what the device sends on a thread of its own
// as the link does. What our link adds over it is what the client keeps.
//
//   ReconnectMemoryBench [CYCLES [ROUNDS]]     defaults 40 cycles, 5 rounds
//
// Rounds interleave the sides, the order alternating (BenchRounds.h). Per
// protocol: the median over the rounds of each figure on both sides, with
// its spread, and the ratio ours / bare.

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "base/link/OWSPMessageBuilder.h"
#include "base/link/PUConnection.h"
#include "base/link/PUConnectionDelegate.h"
#include "base/link/UdtApi.h"
#include "bench/BenchRounds.h"
#include "platform/Config.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/net/UdtLibrary.h"
#include "tests/support/ChildProcess.h"
#include "tools/device-emulator/DeviceEmulator.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStreaming = 100ms;  // per cycle, after the login
constexpr auto kSettleBound = 15s;  // the longest a settle is waited for

// ---- figures of this process ---------------------------------------------------

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

long openDescriptors() {
    long n = -2;  // "." and ".."
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n - 1;  // the one opendir holds
}

// Threads are counted without the dispatch pool's idle workers: the pool
// keeps up to four of them (WorkerPool::minIdle) whatever ran before.
struct Snapshot {
    long residentKb = 0, heapKb = 0, threads = 0, poolThreads = 0, descriptors = 0, udtSockets = 0;
};

Snapshot snapshot(bool ours) {
    Snapshot s;
    s.residentKb = statusKb("VmRSS:");
    s.heapKb = static_cast<long>(mallinfo2().uordblks / 1024);
    s.poolThreads = ours ? static_cast<long>(WorkerPool::shared().threadCount()) : 0;
    s.threads = statusKb("Threads:") - s.poolThreads;
    s.descriptors = openDescriptors();
    s.udtSockets = ours ? UdtApi::openSockets() : 0;
    return s;
}

// Waits until the threads and descriptors are back to `level` (or, without
// a level, until they stayed the same for 3 s, longer than the UDT
// library takes to remove a closed socket) and no UDT socket of
// ours is open; answers how long that took (the bound when it never did).
double settle(bool ours, const Snapshot* level) {
    const auto t0 = Clock::now();
    Snapshot last = snapshot(ours);
    auto steadySince = Clock::now();
    while (Clock::now() - t0 < kSettleBound) {
        std::this_thread::sleep_for(50ms);
        const Snapshot now = snapshot(ours);
        const bool closed = now.udtSockets == 0;
        if (level) {
            if (closed && now.threads <= level->threads && now.descriptors <= level->descriptors) break;
        } else {
            if (now.threads != last.threads || now.descriptors != last.descriptors || !closed) steadySince = Clock::now();
            if (Clock::now() - steadySince >= 3s) break;
        }
        last = now;
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- one cycle, ours ---------------------------------------------------------

struct Counting : PUConnectionDelegate {
    std::atomic<long> bytes{0};
    int connectionDidReceiveMessage(PUConnection&, const std::vector<uint8_t>& buffer) override {
        bytes += static_cast<long>(buffer.size());
        return static_cast<int>(buffer.size());
    }
};

// The login the device emulator takes.
std::vector<uint8_t> loginRequest(PUConnection* connection) {
    Device device;
    device.userName = "admin";
    device.password = "";
    return OWSPMessageBuilder::buildLoginRequest(device, 0, connection);
}

void oursCycle(int type, uint16_t port, const std::shared_ptr<Counting>& sink) {
    auto c = PUConnection::create(type, sink);
    if (c->openPort("127.0.0.1", port)) {
        c->sendMessage(loginRequest(c.get()));
        c->heartbeat();
        std::this_thread::sleep_for(kStreaming);
    }
    c->close();
}

// ---- one cycle, bare ---------------------------------------------------------

std::vector<uint8_t> bareLogin() {
    std::vector<uint8_t> bytes = loginRequest(nullptr);
    std::vector<uint8_t> beat = OWSPMessageBuilder::buildHeartbeatRequest(nullptr, nullptr);
    bytes.insert(bytes.end(), beat.begin(), beat.end());
    return bytes;
}

void bareTcpCycle(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const auto login = bareLogin();
        ::send(fd, login.data(), login.size(), MSG_NOSIGNAL);
        std::atomic<bool> reading{true};
        std::thread reader([&] {
            std::vector<uint8_t> buf(100000);
            timeval tv{0, 20000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (reading) ::recv(fd, buf.data(), buf.size(), 0);
        });
        std::this_thread::sleep_for(kStreaming);
        reading = false;
        reader.join();
    }
    ::close(fd);
}

void bareUdtCycle(uint16_t port) {
    // The library itself, through the module the programs load it by.
    const UdtLibrary& udt = UdtLibrary::get();
    if (!udt.loaded()) return;
    int s = udt.socket(AF_INET, SOCK_STREAM, 0);
    // The device link's options (PUConnection), with the time-outs short
    // enough for the reading thread to see the end.
    udt.setOption(s, LUMORA_UDT_FC, 25600);
    udt.setOption(s, LUMORA_UDT_SNDBUF, 8096);
    udt.setOption(s, LUMORA_UDT_RCVBUF, 25600 * 1472);
    udt.setOption(s, LUMORA_UDT_UDP_SNDBUF, 8096);
    udt.setOption(s, LUMORA_UDT_UDP_RCVBUF, 4 * 1024 * 1024);
    udt.setLinger(s, 1, 1);
    udt.setOption(s, LUMORA_UDT_REUSEADDR, 1);
    udt.setOption(s, LUMORA_UDT_RCVTIMEO, 20);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (udt.connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const auto login = bareLogin();
        udt.send(s, reinterpret_cast<const char*>(login.data()), static_cast<int>(login.size()));
        std::atomic<bool> reading{true};
        std::thread reader([&] {
            std::vector<char> buf(100000);
            while (reading) {
                if (udt.recv(s, buf.data(), static_cast<int>(buf.size())) < 0 && !udt.lastErrorTimedOut()) break;
            }
        });
        std::this_thread::sleep_for(kStreaming);
        reading = false;
        reader.join();
    }
    udt.close(s);
}

// ---- the measuring child -----------------------------------------------------

// Runs the cycles and prints one line: "figures" and the values as key=value.
int client(const std::string& side, const std::string& proto, int cycles, uint16_t port) {
    const bool ours = side == "ours";
    const bool udt = proto == "udt";
    Config::shared().timeScale = 0.2;
    WorkerPool::shared().setKeepAlive(1s);
    auto sink = std::make_shared<Counting>();
    if (udt) ours ? UdtApi::startup() : static_cast<void>(UdtLibrary::get().loaded() && UdtLibrary::get().startup());
    const Snapshot start = snapshot(ours);
    auto cycle = [&] {
        if (ours)
            oursCycle(udt ? PUConnection::kUDT : PUConnection::kTCP, port, sink);
        else
            udt ? bareUdtCycle(port) : bareTcpCycle(port);
    };
    cycle();
    settle(ours, nullptr);
    const Snapshot first = snapshot(ours);
    for (int i = 1; i < cycles; ++i) cycle();
    const double settleS = settle(ours, &first);
    const Snapshot end = snapshot(ours);
    malloc_trim(0);
    const long trimmedKb = statusKb("VmRSS:");
    std::printf("figures start_rss=%ld first_rss=%ld end_rss=%ld trimmed_rss=%ld end_heap=%ld start_threads=%ld "
                "first_threads=%ld end_threads=%ld end_pool=%ld start_fds=%ld first_fds=%ld end_fds=%ld udt_open=%ld "
                "settle_s=%.2f\n",
                start.residentKb, first.residentKb, end.residentKb, trimmedKb, end.heapKb, start.threads, first.threads,
                end.threads, end.poolThreads, start.descriptors, first.descriptors, end.descriptors, end.udtSockets, settleS);
    std::fflush(stdout);
    // The bare UDT client ends the library as its documentation asks.
    if (udt && !ours && UdtLibrary::get().loaded()) UdtLibrary::get().cleanup();
    return 0;
}

// ---- the device child ----------------------------------------------------------

int device() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // every thread made from here on too
    devemu::EmulatorOptions o;
    o.tcpHost = "127.0.0.1";
    o.udt = true;
    o.udtHost = "127.0.0.1";
    o.audio = false;
    o.quiet = true;
    devemu::DeviceEmulator emulator(o);
    std::string error;
    if (!emulator.start(error)) {
        std::fprintf(stderr, "emulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("ports %u %u\n", emulator.tcpPort(), emulator.udtPort());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    emulator.stop();
    return 0;
}

// ---- the parent ------------------------------------------------------------------

std::map<std::string, std::string> parseFigures(const std::string& out) {
    std::map<std::string, std::string> kv;
    const size_t at = out.find("figures ");
    if (at == std::string::npos) return kv;
    std::istringstream in(out.substr(at + 8, out.find('\n', at) - at - 8));
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) kv[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return kv;
}

struct Side {
    std::vector<double> firstRss, endRss, added, trimmed, threadsLeft, fdsLeft, udtLeft, settleS;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--device") return device();
    if (argc > 5 && std::string(argv[1]) == "--client")
        return client(argv[2], argv[3], std::atoi(argv[4]), static_cast<uint16_t>(std::atoi(argv[5])));

    const int cycles = std::max(2, argc > 1 ? std::atoi(argv[1]) : 40);
    const int rounds = std::max(bench::kMinRounds, argc > 2 ? std::atoi(argv[2]) : bench::kMinRounds);
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = 0;
    test::ChildProcess dev(self, {"--device"});
    if (!dev.waitForOutput("\n", 30s)) {
        std::fprintf(stderr, "ReconnectMemoryBench: the device emulator did not start: %s\n", dev.err.c_str());
        return 1;
    }
    unsigned tcpPort = 0, udtPort = 0;
    if (std::sscanf(dev.out.c_str(), "ports %u %u", &tcpPort, &udtPort) != 2) return 1;

    std::printf("ReconnectMemoryBench: %d cycles (open, log in, %lld ms of stream, close) per process, %d rounds; the\n"
                "device emulator in a process of its own; figures after the last cycle once settled (kB, counts)\n",
                cycles, static_cast<long long>(kStreaming.count()), rounds);
    std::printf("(medians over interleaved rounds; ± half the interquartile range over the median; [..] the lowest and\n"
                " highest per-round ratio; ratio = ours / bare, lower is less kept; anchor: a bare client, a plain TCP\n"
                " socket or the UDT library called directly, same cycles)\n");
    std::printf("%-5s %-4s %-4s %9s %9s %9s %9s %9s %8s %8s %5s %8s %4s\n", "round", "link", "side", "start kB",
                "first kB", "end kB", "trimmed", "heap kB", "threads", "fds", "udt", "settle s",
                "pool");
    std::map<std::string, Side> sides;  // "tcp ours", ...
    std::vector<std::pair<std::string, std::string>> order = {
        {"tcp", "ours"}, {"tcp", "bare"}, {"udt", "ours"}, {"udt", "bare"}};
    for (int r = 0; r < rounds; ++r) {
        for (size_t n = 0; n < order.size(); ++n) {
            // Alternate ours and bare first from round to round, per protocol.
            const size_t k = r % 2 ? (n ^ 1) : n;
            const auto& [proto, side] = order[k];
            const uint16_t port = static_cast<uint16_t>(proto == "udt" ? udtPort : tcpPort);
            test::ChildProcess c(self, {"--client", side, proto, std::to_string(cycles), std::to_string(port)});
            const int status = c.wait(std::chrono::seconds(60 + cycles * 3));
            auto f = parseFigures(c.out);
            if (status != 0 || f.empty()) {
                std::fprintf(stderr, "ReconnectMemoryBench: %s %s ended with %d: %s\n", proto.c_str(), side.c_str(),
                             status, c.err.c_str());
                return 1;
            }
            auto num = [&](const char* key) { return std::atof(f[key].c_str()); };
            Side& s = sides[proto + " " + side];
            s.firstRss.push_back(num("first_rss"));
            s.endRss.push_back(num("end_rss"));
            s.added.push_back(num("end_rss") - num("start_rss"));
            s.trimmed.push_back(num("trimmed_rss"));
            s.threadsLeft.push_back(num("end_threads") - num("first_threads"));
            s.fdsLeft.push_back(num("end_fds") - num("first_fds"));
            s.udtLeft.push_back(num("udt_open"));
            s.settleS.push_back(num("settle_s"));
            std::printf("%-5d %-4s %-4s %9.0f %9.0f %9.0f %9.0f %9.0f %3.0f->%-3.0f %3.0f->%-3.0f %5.0f %8.2f %4.0f\n",
                        r + 1, proto.c_str(), side.c_str(), num("start_rss"), num("first_rss"), num("end_rss"),
                        num("trimmed_rss"), num("end_heap"), num("first_threads"), num("end_threads"), num("first_fds"),
                        num("end_fds"), num("udt_open"), num("settle_s"), num("end_pool"));
            std::fflush(stdout);
        }
    }
    dev.signal(SIGTERM);
    dev.wait(10s);

    std::printf("\nMedians over %d rounds (± half the interquartile range over the median):\n", rounds);
    for (const char* proto : {"tcp", "udt"}) {
        const Side& o = sides[std::string(proto) + " ours"];
        const Side& b = sides[std::string(proto) + " bare"];
        const std::string link = std::string(proto) == "tcp" ? "TCP" : "UDT";
        bench::setTable("Reconnecting, " + link);
        auto figure = [&](const char* name, const char* unit, const std::vector<double>& ours,
                          const std::vector<double>& bare) { bench::print({name, unit, true, ours, bare}, 38); };
        figure("resident after the first cycle", "kB", o.firstRss, b.firstRss);
        figure("resident after the last, settled", "kB", o.endRss, b.endRss);
        figure("resident added by the cycles", "kB", o.added, b.added);
        figure("resident once freed memory returned", "kB", o.trimmed, b.trimmed);
        figure("threads left (not the pool's)", "", o.threadsLeft, b.threadsLeft);
        figure("descriptors left", "", o.fdsLeft, b.fdsLeft);
        figure("UDT sockets left open", "", o.udtLeft, b.udtLeft);
        figure("time to settle", "s", o.settleS, b.settleS);
    }
    return 0;
}

// Network jitter and the pace of pictures: live views of the device emulator
// (25 frames per second, loopback) through a small delaying proxy that holds
// every chunk it reads from 0 to 30 ms (drawn at random, uniform) and keeps
// their order, as a real network path does; beside the same views through the
// same proxy without delay (the anchor), measured in the same rounds. 1 and
// 16 sessions at once, each for 8 s after 2 s of warm-up.
//
// Figures: the gaps between consecutive pictures of one session as they
// reach the pane on the main queue (p1, p50, p99, and the share under 30 ms
// and over 50 ms), and the latency from the moment the device sends a frame
// to the moment its picture reaches the pane (p50, p99), pictures matched to
// frames by content. The stream is the camera-like 704x576 clip of
// LiveLatencyBench (bench-clips/, made with the ffmpeg program).
//
// Every round runs each case once, the order alternating from round to round
// (BenchRounds.h); the figures are medians over the rounds ± half the
// interquartile range. Arguments: [ROUNDS [SESSIONS [MAX_DELAY_MS]]].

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
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/decoder/H264Decoder.h"
#include "base/link/DataController.h"
#include "base/link/renderDelegate.h"
#include "base/network/NETStatusObj.h"
#include "bench/BenchRounds.h"
#include "bench/LiveClipSessions.h"
#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/H264Clip.h"
#include "tools/device-emulator/DeviceEmulator.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kFps = bench::kLiveClipFps;
constexpr auto kWarmUp = 2s;
constexpr auto kMeasure = 8s;
constexpr int kClipWidth = bench::kLiveClipWidth;
constexpr int kClipHeight = bench::kLiveClipHeight;
// The most one read of the proxy takes: a socket-sized read, so a key
// frame is a few chunks, each held up on its own.
constexpr size_t kChunk = 16 * 1024;

using bench::percentile;
using bench::pictureId;
using Pane = bench::ShownPictures;
using Sent = bench::SentFrames;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::string> clipPictures(const std::vector<test::AccessUnit>& units) {
    std::vector<std::string> ids;
    std::vector<uint8_t> yuv;
    H264Decoder dec;
    if (!dec.open()) return {};
    for (const auto& u : units)
        dec.decode(u.bytes.data(), u.bytes.size(), 0, [&](const AVFrame& pic, int64_t) {
            if (dec.packYuv420(pic, yuv)) ids.push_back(pictureId(yuv));
        });
    return ids;
}

// One direction of a proxied connection: a reader takes what arrives in
// chunks and stamps each with its time to go (now plus a random hold-up, but
// never before the chunk before it); a writer sends each chunk at its time.
class DelayedPipe {
public:
    // Both threads start here, so every member they touch must already be set up, which the
    // initialiser list guarantees; `from` is only read and `to` only written.
    DelayedPipe(int from, int to, int maxDelayMs, uint32_t seed)
        : from_(from), to_(to), maxDelayUs_(maxDelayMs * 1000), rng_(seed) {
        reader_ = std::thread([this] { readLoop(); });
        writer_ = std::thread([this] { writeLoop(); });
    }
    // The flag is set under the mutex and then all waiters are woken, so a writer blocked in
    // `wait` or `wait_until` sees it at once. A reader blocked in `poll` sees it within 50 ms. Any
    // chunks still queued are dropped.
    ~DelayedPipe() {
        {
            std::lock_guard<std::mutex> g(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        reader_.join();
        writer_.join();
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    // Reads at most kChunk bytes at a time and queues each read as one chunk, so a large frame is
    // split across several chunks that are each delayed.
    void readLoop() {
        std::vector<uint8_t> buffer(kChunk);
        // Due time of the previous chunk, starting at the clock's epoch. Taking the max with it
        // keeps chunks in order. Example: chunk A is read at t and drawn 25 ms, so it is due at
        // t+25. Chunk B is read at t+2 and drawn 5 ms, so it would be due at t+7, but it is held
        // to t+25 and leaves together with A.
        Clock::time_point last{};
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_);
                if (stopping_) return;
            }
            pollfd p{from_, POLLIN, 0};
            // A 50 ms timeout means the stop flag is checked at least that often. A return of 0
            // (timeout) or below 0 (error) just loops back. A hang-up counts as readable, so the
            // `recv` that follows returns 0.
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
            std::lock_guard<std::mutex> g(m_);
            // End of stream or a receive error marks the pipe ended. The writer flushes what is
            // queued and then passes the end on.
            if (n <= 0) {
                ended_ = true;
                cv_.notify_all();
                return;
            }
            // The draw is uniform over 0 to maxDelayUs_ inclusive, for example 0 to 30000 µs for
            // 30 ms. With no delay nothing is drawn and every chunk is due as soon as it is read,
            // which is what the anchor case uses.
            const int us = maxDelayUs_ > 0 ? std::uniform_int_distribution<int>(0, maxDelayUs_)(rng_) : 0;
            last = std::max(last, Clock::now() + std::chrono::microseconds(us));
            chunks_.push_back({last, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
            cv_.notify_all();
        }
    }

    // Holds the lock except while sending. Each wake-up re-checks stop, then an empty queue, then
    // the head's due time, in that order.
    void writeLoop() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (stopping_) return;
            if (chunks_.empty()) {
                if (ended_) {
                    ::shutdown(to_, SHUT_WR);
                    return;
                }
                cv_.wait(lock);
                continue;
            }
            if (Clock::now() < chunks_.front().due) {
                // After the wait it loops back instead of sending. The wake-up may come from a new
                // chunk or a stop request rather than from the due time being reached.
                cv_.wait_until(lock, chunks_.front().due);
                continue;
            }
            Chunk c = std::move(chunks_.front());
            chunks_.pop_front();
            // Releasing the lock while sending lets the reader keep stamping new chunks even when
            // `send` blocks on a full socket.
            lock.unlock();
            size_t done = 0;
            while (done < c.bytes.size()) {
                const ssize_t n = ::send(to_, c.bytes.data() + done, c.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            lock.lock();
            // A chunk that could not be sent in full ends this direction. The bytes after it would
            // arrive out of step with the stream.
            if (done < c.bytes.size()) return;
        }
    }

    // `from_` is read by the reader thread and `to_` is written by the writer thread. This class
    // never closes either; the proxy that owns the sockets closes them.
    int from_, to_;
    int maxDelayUs_;
    std::mt19937 rng_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Chunk> chunks_;
    bool ended_ = false;
    bool stopping_ = false;
    std::thread reader_, writer_;
};

// A TCP proxy on loopback in front of one device: every connection made to
// it is joined to the device, with both directions delayed.
class DelayProxy {
public:
    // Listens on loopback with port 0, so the kernel picks a free port and getsockname reads it
    // back. Any failure in socket set-up ends the whole program.
    DelayProxy(uint16_t devicePort, int maxDelayMs, uint32_t seed)
        : devicePort_(devicePort), maxDelayMs_(maxDelayMs), seed_(seed) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::perror("proxy listen");
            std::exit(1);
        }
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The acceptor is joined first because it appends to sockets_ and pipes_ without a lock. Pipes
    // are destroyed before their sockets are closed, so no pipe thread uses a closed descriptor.
    ~DelayProxy() {
        stopping_ = true;
        acceptor_.join();
        pipes_.clear();  // joins the pipes' threads
        for (int fd : sockets_) ::close(fd);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    // Each accepted client gets its own new connection to the device's TCP port. If that connect
    // fails, the client is dropped and the loop goes on.
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int device = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(devicePort_);
            ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
            if (device < 0 || ::connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                if (device >= 0) ::close(device);
                continue;
            }
            // TCP_NODELAY on both legs stops small chunks from being held back by the kernel,
            // which would add delay on top of the drawn one.
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(device, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockets_.push_back(client);
            sockets_.push_back(device);
            // The two directions get consecutive seeds, so their hold-ups are drawn independently.
            // Every connection accepted later gets fresh seeds.
            pipes_.push_back(std::make_unique<DelayedPipe>(device, client, maxDelayMs_, seed_++));
            pipes_.push_back(std::make_unique<DelayedPipe>(client, device, maxDelayMs_, seed_++));
        }
    }

    uint16_t devicePort_;
    int maxDelayMs_;
    // Incremented by two for each accepted connection.
    uint32_t seed_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Atomic because the destructor sets it while the acceptor thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<int> sockets_;
    std::vector<std::unique_ptr<DelayedPipe>> pipes_;
};

// Gives the percentage of values that pass the test, and 0 when the list is empty. For example, 10
// of 200 gaps over 50 ms gives 5.0.
double shareOf(const std::vector<double>& v, bool (*test)(double)) {
    if (v.empty()) return 0;
    return 100.0 * static_cast<double>(std::count_if(v.begin(), v.end(), test)) / static_cast<double>(v.size());
}

struct Result {
    std::vector<double> gaps;     // ms between consecutive pictures of one session
    std::vector<double> latency;  // ms from the device's send to the pane
    // Counts shown pictures in the window whose hash is not one of the clip's pictures, or that
    // match no frame sent before they were shown.
    long unmatched = 0;
};

// Each session gets its own emulator, its own proxy and its own pane. The view connects to the
// proxy rather than to the emulator, so both the jitter case and the anchor case pay for the
// proxy's threads. The seed is offset by 1000 per session so sessions draw different delays.
Result run(int sessions, int maxDelayMs, uint32_t seed, const std::string& clip,
           const std::map<std::string, std::vector<size_t>>& positionsOf) {
    std::vector<std::unique_ptr<devemu::DeviceEmulator>> devices;
    std::vector<std::unique_ptr<DelayProxy>> proxies;
    std::vector<std::shared_ptr<Sent>> sent;
    std::vector<std::shared_ptr<Pane>> panes;
    std::vector<std::shared_ptr<DataController>> views;
    std::vector<std::shared_ptr<Device>> listed;
    for (int i = 0; i < sessions; ++i) {
        devemu::EmulatorOptions o;
        auto record = std::make_shared<Sent>();
        auto emu = bench::liveClipDevice(clip, record, o);
        std::string error;
        if (!emu->start(error)) {
            std::fprintf(stderr, "device emulator: %s\n", error.c_str());
            std::exit(1);
        }
        auto proxy = std::make_unique<DelayProxy>(emu->tcpPort(), maxDelayMs, seed + 1000u * static_cast<uint32_t>(i));
        auto pane = std::make_shared<Pane>();
        auto [d, view] = bench::startLiveView("jitter" + std::to_string(i), "127.0.0.1", proxy->port(), o, pane);
        devices.push_back(std::move(emu));
        proxies.push_back(std::move(proxy));
        sent.push_back(record);
        panes.push_back(pane);
        views.push_back(view);
        listed.push_back(d);
    }

    // Pictures shown during warm-up are recorded too. They are left out later by the [begin, end]
    // filter.
    RunLoop::main().runFor(kWarmUp);
    const auto begin = Clock::now();
    RunLoop::main().runFor(kMeasure);
    const auto end = Clock::now();
    // The live views are stopped first and the main queue runs 50 ms more, so pictures already
    // posted still reach the panes. Only after that are the emulators stopped and the proxies
    // destroyed.
    for (auto& v : views) v->stopLive();
    RunLoop::main().runFor(50ms);
    for (auto& emu : devices) emu->stop();
    proxies.clear();

    Result r;
    for (int i = 0; i < sessions; ++i) {
        std::lock_guard<std::mutex> g1(panes[i]->m);
        std::lock_guard<std::mutex> g2(sent[i]->m);
        const auto& frames = sent[i]->frames;
        // Reset for each session, so gaps are taken only between pictures of the same session,
        // never across sessions.
        std::optional<Clock::time_point> before;
        for (const auto& [when, id] : panes[i]->shown) {
            if (when < begin || when > end) continue;
            if (before) r.gaps.push_back(ms(when - *before));
            before = when;
            auto it = positionsOf.find(id);
            if (it == positionsOf.end()) {
                ++r.unmatched;
                continue;
            }
            // The latest sending of that picture before it was shown.
            Clock::time_point sentAt{};
            // Frames are recorded in send order, so walking backwards finds the latest send first.
            // Sends after the moment the picture was shown are skipped, because they cannot have
            // produced it.
            for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
                if (f->first > when) continue;
                // A hash can stand for several clip positions when pictures repeat. Any of those
                // positions counts as a match.
                if (std::find(it->second.begin(), it->second.end(), f->second) != it->second.end()) {
                    sentAt = f->first;
                    break;
                }
            }
            if (sentAt == Clock::time_point{}) {
                ++r.unmatched;
                continue;
            }
            r.latency.push_back(ms(when - sentAt));
        }
    }
    // Removes the devices from the shared manager so the next run starts with an empty list.
    for (auto& d : listed) QvDeviceManager::sharedInstance().removeDevice(d);
    return r;
}

struct Figures {
    bench::Figure gapP1{"gap p1", "ms", true, {}, {}};
    bench::Figure gapP50{"gap p50", "ms", true, {}, {}};
    bench::Figure gapP99{"gap p99", "ms", false, {}, {}};
    bench::Figure under30{"gaps under 30 ms", "%", false, {}, {}};
    bench::Figure over50{"gaps over 50 ms", "%", false, {}, {}};
    bench::Figure latencyP50{"latency p50", "ms", false, {}, {}};
    bench::Figure latencyP99{"latency p99", "ms", false, {}, {}};
    bench::Figure pictures{"pictures", "", true, {}, {}};

    // Jitter results go to the `ours` side and no-delay results go to the `anchor` side, one value
    // per round for each figure.
    void add(const Result& r, bool jitter) {
        auto put = [&](bench::Figure& f, double v) { (jitter ? f.ours : f.anchor).push_back(v); };
        put(gapP1, percentile(r.gaps, 1));
        put(gapP50, percentile(r.gaps, 50));
        put(gapP99, percentile(r.gaps, 99));
        put(under30, shareOf(r.gaps, [](double g) { return g < 30; }));
        put(over50, shareOf(r.gaps, [](double g) { return g > 50; }));
        put(latencyP50, percentile(r.latency, 50));
        put(latencyP99, percentile(r.latency, 99));
        // n pictures shown in the window give n−1 gaps, so this reports the number of pictures
        // shown.
        put(pictures, static_cast<double>(r.gaps.size() + 1));
    }
};

}  // namespace

int main(int argc, char** argv) {
    // The round count is at least 1. Zero sessions, the default, runs both 1 and 16 sessions; any
    // other value runs only the matching count. A negative delay is clamped to 0, and the default
    // delay is 30 ms.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench::kMinRounds;
    const int onlySessions = argc > 2 ? std::atoi(argv[2]) : 0;
    const int maxDelayMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 30;
    RunLoop::main();  // this thread drains the main queue
    // A data folder named after the process id, so concurrent runs do not share state. It is
    // removed before a normal return.
    const auto root = std::filesystem::temp_directory_path() / ("lumora-jitter-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    Config::shared().dataRoot = root.string();
    Config::shared().audioBackend = "null";
    NETStatusObj::sharedInstance().setIsHaveNet(true);  // loopback only

    const std::string clip = bench::liveClipPath();
    if (clip.empty()) {
        std::fprintf(stderr, "JitterBench: the ffmpeg program is needed to make the clip\n");
        return 1;
    }
    const auto units = test::splitAccessUnits(test::readFile(clip));
    // Each access unit is decoded and hashed, so position i in the clip gets its picture's hash.
    const auto pictures = clipPictures(units);
    // Matching assumes one picture per access unit, so index i stands for clip position i. Any
    // shortfall ends the run before anything is measured.
    if (pictures.size() != units.size()) {
        std::fprintf(stderr, "the clip does not decode whole (%zu of %zu pictures)\n", pictures.size(), units.size());
        return 1;
    }
    std::map<std::string, std::vector<size_t>> positionsOf;
    // Several positions can share one hash, so each hash maps to every position where it occurs.
    for (size_t i = 0; i < pictures.size(); ++i) positionsOf[pictures[i]].push_back(i);

    std::printf("Display gaps and latency through a delaying proxy (0-%d ms a chunk, order kept) beside the same\n"
                "proxy without delay; loopback, %d fps, %dx%d, %d rounds\n\n",
                maxDelayMs, kFps, kClipWidth, kClipHeight, rounds);
    std::printf("%-6s %-9s %-10s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "round", "sessions", "path", "pictures",
                "gap p1", "gap p50", "gap p99", "gap min", "<30 ms", ">50 ms", "lat p50", "lat p99");
    struct Case {
        int sessions;
        bool jitter;
    };
    std::vector<Case> cases;
    // Cases within each session count come in the order no jitter, then jitter.
    for (int sessions : {1, 16})
        if (onlySessions == 0 || onlySessions == sessions)
            for (bool jitter : {false, true}) cases.push_back({sessions, jitter});
    std::map<int, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (size_t n = 0; n < cases.size(); ++n) {
            // Even rounds run the cases front to back and odd rounds back to front. That way
            // neither case always runs first, in a warmer or colder machine state.
            const Case& c = cases[round % 2 ? cases.size() - 1 - n : n];
            // Both cases in a round share the seed 7919×(round+1). The jitter case therefore draws
            // the same delays in the same round, while each round draws new ones.
            Result r = run(c.sessions, c.jitter ? maxDelayMs : 0, 7919u * static_cast<uint32_t>(round + 1), clip,
                           positionsOf);
            figures[c.sessions].add(r, c.jitter);
            // The `gap min` column is the 0th percentile. Under nearest rank that index rounds to
            // the first sorted value, which is the smallest gap.
            std::printf("%-6d %-9d %-10s %8zu %8.1f %8.1f %8.1f %8.1f %7.1f%% %7.1f%% %9.1f %9.1f%s\n", round + 1,
                        c.sessions, c.jitter ? "jitter" : "no jitter", r.gaps.size() + 1, percentile(r.gaps, 1),
                        percentile(r.gaps, 50), percentile(r.gaps, 99), percentile(r.gaps, 0),
                        shareOf(r.gaps, [](double g) { return g < 30; }),
                        shareOf(r.gaps, [](double g) { return g > 50; }), percentile(r.latency, 50),
                        percentile(r.latency, 99),
                        r.unmatched ? (" (" + std::to_string(r.unmatched) + " unmatched)").c_str() : "");
            std::fflush(stdout);
        }
    }
    std::printf("\nMedians over %d rounds; ours: through the proxy with 0-%d ms delay, anchor: through it without\n",
                rounds, maxDelayMs);
    bench::printLegend("the same sessions through the proxy without delay, same rounds");
    // The map is ordered by session count, so the 1-session table prints before the 16-session
    // one.
    for (auto& [sessions, f] : figures) {
        std::printf("\n%d session%s:\n", sessions, sessions == 1 ? "" : "s");
        bench::setTable(std::to_string(sessions) + (sessions == 1 ? " session" : " sessions") + ", 0-" +
                        std::to_string(maxDelayMs) + " ms jitter beside none");
        for (bench::Figure* fig : {&f.gapP1, &f.gapP50, &f.gapP99, &f.under30, &f.over50, &f.latencyP50,
                                   &f.latencyP99, &f.pictures})
            bench::print(*fig, 20);
    }
    std::printf("\nGoal with jitter: gap p1 >= 30 ms, gap p99 <= 55 ms, latency p99 <= 60 ms\n");
    std::filesystem::remove_all(root);
    return 0;
}

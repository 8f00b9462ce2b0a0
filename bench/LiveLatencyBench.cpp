// Live latency: from the moment the device emulator sends a frame to the
// moment its picture reaches the pane on the main queue, with the emulator
// paced at 25 frames per second on loopback, for 1 and 16 sessions at once,
// with and without a 0.6 s stall of the device. Pictures are matched to the
// frames sent by their content (a hash of the decoded picture).
//
// The stream is a camera-like 704x576 clip (a moving pattern under temporal
// noise, 1.5 Mbit/s, a key frame every two seconds), made once with the
// ffmpeg program and kept beside this program (bench-clips/). Every case
// runs in rounds (3 unless given: LiveLatencyBench [ROUNDS]); each round
// prints its figures, and a table at the end gives per case the median over
// the rounds, ± half the interquartile range over the median.
//
// The peer, measured in the same rounds (each case runs both, the order
// alternating): the same frames on the same schedule (25 per second, the
// same stall) sent over a plain loopback TCP socket per session, decoded on
// arrival by FFmpeg's H.264 decoder called directly on a thread per session
// (one decoding thread each), and handed to the main thread through a plain
// mutex-and-condition queue; measured from the send to the moment the main
// thread takes the picture, as ours to the pane. The ratio is peer / ours
// (below 1x we are slower). Every session's median should be within one
// frame interval.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/decoder/H264Decoder.h"
#include "bench/BenchRounds.h"
#include "bench/LiveClipSessions.h"
#include "base/link/DataController.h"
#include "base/link/renderDelegate.h"
#include "base/network/NETStatusObj.h"
#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/H264Clip.h"
#include "tools/device-emulator/DeviceEmulator.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::percentile;
using bench::pictureId;
using Pane = bench::ShownPictures;
using Sent = bench::SentFrames;

constexpr int kFps = bench::kLiveClipFps;
constexpr auto kWarmUp = 2s;
constexpr auto kMeasure = 8s;
constexpr auto kStallAt = 3s;  // into the measurement
constexpr auto kStall = 600ms;

constexpr int kClipWidth = bench::kLiveClipWidth;
constexpr int kClipHeight = bench::kLiveClipHeight;
constexpr size_t kKeyInterval = 50;  // frames

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Hashes of the clip's pictures by position, and the mean time one
// frame takes through the codec and into the delivered buffer.
std::vector<std::string> clipPictures(const std::vector<test::AccessUnit>& units, double& decodeMs, int runs) {
    std::vector<std::string> ids;
    std::vector<uint8_t> yuv;
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        H264Decoder dec;
        if (!dec.open()) return {};
        std::vector<std::string> out;
        const auto t0 = Clock::now();
        for (const auto& u : units)
            dec.decode(u.bytes.data(), u.bytes.size(), 0, [&](const AVFrame& pic, int64_t) {
                if (dec.packYuv420(pic, yuv)) out.push_back(pictureId(yuv));
            });
        best = std::min(best, ms(Clock::now() - t0) / static_cast<double>(units.size()));
        ids = std::move(out);
    }
    decodeMs = best;
    return ids;
}

struct Result {
    std::vector<double> all;        // every picture of the measurement
    std::vector<double> recovered;  // pictures from one second after the stall on
    std::vector<double> sessionMedians;
    std::vector<double> key;        // key-frame pictures (all sessions' come within milliseconds)
    long unmatched = 0;
    double mainMaxMs = 0;     // the latest main-queue heartbeat
    double mainMaxAtS = 0;    // when it was posted, seconds into the measurement
    double worstMs = 0;       // the latest picture
    double worstAtS = 0;      // when it was shown
    long over140 = 0;         // pictures later than 140 ms
    double beganAtS = 0;      // the measurement's start on the monotonic clock (for traces)
};

Result run(int sessions, bool stall, const std::string& clip,
           const std::map<std::string, std::vector<size_t>>& positionsOf) {
    std::vector<std::unique_ptr<devemu::DeviceEmulator>> devices;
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
        auto pane = std::make_shared<Pane>();
        auto [d, view] = bench::startLiveView("bench" + std::to_string(i), o.tcpHost, emu->tcpPort(), o, pane);
        devices.push_back(std::move(emu));
        sent.push_back(record);
        panes.push_back(pane);
        views.push_back(view);
        listed.push_back(d);
    }

    RunLoop::main().runFor(kWarmUp);
    // How late work posted to the main queue runs, every 10 ms: tells a
    // main-queue hold-up from one further up.
    std::atomic<bool> beating{true};
    std::mutex beatMutex;
    std::vector<std::pair<Clock::time_point, double>> beats;
    std::thread heart([&] {
        while (beating) {
            const auto posted = Clock::now();
            DispatchQueue::main()->async([&, posted] {
                const auto ran = Clock::now();
                std::lock_guard<std::mutex> g(beatMutex);
                beats.emplace_back(posted, ms(ran - posted));
            });
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto begin = Clock::now();
    Clock::time_point stallEnd = begin;
    if (stall) {
        RunLoop::main().runFor(kStallAt);
        for (auto& emu : devices) emu->stall(kStall);
        stallEnd = Clock::now() + kStall;
        RunLoop::main().runFor(kMeasure - kStallAt);
    } else {
        RunLoop::main().runFor(kMeasure);
    }
    const auto end = Clock::now();
    beating = false;
    heart.join();
    RunLoop::main().runFor(50ms);  // the last beats
    for (auto& v : views) v->stopLive();
    for (auto& emu : devices) emu->stop();

    Result r;
    r.beganAtS = std::chrono::duration<double>(begin.time_since_epoch()).count();
    for (int i = 0; i < sessions; ++i) {
        std::lock_guard<std::mutex> g1(panes[i]->m);
        std::lock_guard<std::mutex> g2(sent[i]->m);
        const auto& frames = sent[i]->frames;
        std::vector<double> mine;
        for (const auto& [when, id] : panes[i]->shown) {
            if (when < begin || when > end) continue;
            auto it = positionsOf.find(id);
            if (it == positionsOf.end()) {
                ++r.unmatched;
                continue;
            }
            // The latest sending of that picture before it was shown.
            Clock::time_point sentAt{};
            size_t sentPosition = 1;
            for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
                if (f->first > when) continue;
                if (std::find(it->second.begin(), it->second.end(), f->second) != it->second.end()) {
                    sentAt = f->first;
                    sentPosition = f->second;
                    break;
                }
            }
            if (sentAt != Clock::time_point{} && sentPosition % kKeyInterval == 0) r.key.push_back(ms(when - sentAt));
            if (sentAt == Clock::time_point{}) {
                ++r.unmatched;
                continue;
            }
            const double latency = ms(when - sentAt);
            r.all.push_back(latency);
            mine.push_back(latency);
            if (latency > 140) ++r.over140;
            if (latency > r.worstMs) {
                r.worstMs = latency;
                r.worstAtS = std::chrono::duration<double>(when - begin).count();
            }
            if (!stall || when >= stallEnd + 1s) r.recovered.push_back(latency);
        }
        if (!mine.empty()) r.sessionMedians.push_back(percentile(mine, 50));
    }
    {
        std::lock_guard<std::mutex> g(beatMutex);
        for (const auto& [posted, late] : beats)
            if (posted >= begin && late > r.mainMaxMs) {
                r.mainMaxMs = late;
                r.mainMaxAtS = std::chrono::duration<double>(posted - begin).count();
            }
    }
    for (auto& d : listed) QvDeviceManager::sharedInstance().removeDevice(d);
    return r;
}

// ---- the peer: a plain sender, a bare decoder, a plain hand-off -------------

// Pictures the peer's decoders hand to the main thread: when the frame was
// sent, and its clip position.
class PlainMainQueue {
public:
    struct Item {
        Clock::time_point sent;
        size_t position;
        int session;
    };
    void post(Item item) {
        {
            std::lock_guard<std::mutex> g(m_);
            items_.push_back(item);
        }
        cv_.notify_one();
    }
    // Takes what comes until `until`, each with the moment it was taken.
    template <class Take>
    void runUntil(Clock::time_point until, Take&& take) {
        std::unique_lock<std::mutex> lock(m_);
        while (Clock::now() < until) {
            cv_.wait_until(lock, until, [&] { return !items_.empty(); });
            while (!items_.empty()) {
                const Item item = items_.front();
                items_.pop_front();
                take(item, Clock::now());
            }
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item> items_;
};

bool sendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One session of the peer: a sender thread with the device's schedule (a
// frame every interval; after a stall the frames due meanwhile at once) and
// a receiving thread that decodes each frame as it arrives.
class PeerSession {
public:
    PeerSession(int session, const std::vector<test::AccessUnit>& units, PlainMainQueue& main,
                const std::atomic<int64_t>& stallUntil)
        : session_(session), units_(units), main_(main), stallUntil_(stallUntil) {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        receiveFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(receiveFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sendFd_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        int on = 1;
        ::setsockopt(sendFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        receiver_ = std::thread([this] { receive(); });
        sender_ = std::thread([this] { send(); });
    }
    ~PeerSession() {
        stop_ = true;
        sender_.join();
        ::shutdown(sendFd_, SHUT_RDWR);
        receiver_.join();
        ::close(sendFd_);
        ::close(receiveFd_);
    }

private:
    struct Header {
        uint32_t size;
        uint32_t position;
        int64_t sentNs;
    };
    void send() {
        const auto interval = std::chrono::microseconds(1000000 / kFps);
        auto next = Clock::now();
        size_t position = 0;
        while (!stop_) {
            const auto stalled = Clock::time_point(Clock::duration(stallUntil_.load()));
            if (Clock::now() < stalled) {
                std::this_thread::sleep_until(stalled);
                continue;
            }
            if (Clock::now() < next) {
                std::this_thread::sleep_until(std::min(next, Clock::now() + 20ms));
                continue;
            }
            const auto& unit = units_[position];
            const Header h{static_cast<uint32_t>(unit.bytes.size()), static_cast<uint32_t>(position),
                           Clock::now().time_since_epoch().count()};
            if (!sendAll(sendFd_, &h, sizeof h) || !sendAll(sendFd_, unit.bytes.data(), unit.bytes.size())) return;
            position = (position + 1) % units_.size();
            next += interval;
        }
    }
    void receive() {
        const AVCodec* codec = avcodec_find_decoder_by_name("h264");
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx) return;
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            return;
        }
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<uint8_t> bytes;
        Header h{};
        while (readAll(receiveFd_, &h, sizeof h)) {
            bytes.resize(h.size);
            if (!readAll(receiveFd_, bytes.data(), bytes.size())) break;
            pkt->data = bytes.data();
            pkt->size = static_cast<int>(bytes.size());
            if (avcodec_send_packet(ctx, pkt) != 0) continue;
            while (avcodec_receive_frame(ctx, frame) == 0) {
                main_.post({Clock::time_point(Clock::duration(h.sentNs)), h.position, session_});
                av_frame_unref(frame);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }

    const int session_;
    const std::vector<test::AccessUnit>& units_;
    PlainMainQueue& main_;
    const std::atomic<int64_t>& stallUntil_;
    int sendFd_ = -1, receiveFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread sender_, receiver_;
};

// The peer's run of a case, measured as run() measures ours.
Result runPeer(int sessions, bool stall, const std::vector<test::AccessUnit>& units) {
    PlainMainQueue main;
    std::atomic<int64_t> stallUntil{0};
    std::vector<std::unique_ptr<PeerSession>> peers;
    for (int i = 0; i < sessions; ++i) peers.push_back(std::make_unique<PeerSession>(i, units, main, stallUntil));
    std::vector<std::vector<std::pair<double, size_t>>> latencies(sessions);  // latency, position
    const auto warm = Clock::now();
    main.runUntil(warm + kWarmUp, [](const PlainMainQueue::Item&, Clock::time_point) {});
    const auto begin = Clock::now();
    const auto end = begin + kMeasure;
    Clock::time_point stallEnd = begin;
    Result r;
    auto take = [&](const PlainMainQueue::Item& item, Clock::time_point when) {
        const double latency = ms(when - item.sent);
        latencies[item.session].emplace_back(latency, item.position);
        r.all.push_back(latency);
        if (item.position % kKeyInterval == 0) r.key.push_back(latency);
        if (latency > 140) ++r.over140;
        if (latency > r.worstMs) {
            r.worstMs = latency;
            r.worstAtS = std::chrono::duration<double>(when - begin).count();
        }
        if (!stall || when >= stallEnd + 1s) r.recovered.push_back(latency);
    };
    if (stall) {
        main.runUntil(begin + kStallAt, take);
        stallEnd = Clock::now() + kStall;
        stallUntil = stallEnd.time_since_epoch().count();
    }
    main.runUntil(end, take);
    peers.clear();
    for (const auto& mine : latencies) {
        std::vector<double> v;
        for (const auto& [latency, position] : mine) v.push_back(latency);
        if (!v.empty()) r.sessionMedians.push_back(percentile(v, 50));
    }
    return r;
}

struct Case {
    int sessions;
    bool stall;
    bench::Figure p50, p99, worstSessionMedian, recoveredP99, pictures, keyP99;
};

// "median ±spread" in a column of the given width.
void printCell(const std::vector<double>& v, int width) {
    char cell[64];
    std::snprintf(cell, sizeof cell, "%s ±%.0f%%", bench::number(bench::Figure::median(v)).c_str(),
                  100 * bench::Figure::sideSpread(v));
    std::printf(" %*s", width, cell);
}

}  // namespace

// Arguments: [ROUNDS [SESSIONS [steady|stall]]] runs only the cases named.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int onlySessions = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::string onlyDevice = argc > 3 ? argv[3] : "";
    RunLoop::main();  // this thread drains the main queue
    const auto root = std::filesystem::temp_directory_path() / ("lumora-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    Config::shared().dataRoot = root.string();
    Config::shared().audioBackend = "null";
    NETStatusObj::sharedInstance().setIsHaveNet(true);  // loopback only

    const std::string clip = bench::liveClipPath();
    if (clip.empty()) {
        std::fprintf(stderr, "LiveLatencyBench: the ffmpeg program is needed to make the clip\n");
        return 1;
    }
    const auto units = test::splitAccessUnits(test::readFile(clip));
    double decodeMs = 0;
    const auto pictures = clipPictures(units, decodeMs, 1);
    if (pictures.size() != units.size()) {
        std::fprintf(stderr, "the clip does not decode whole (%zu of %zu pictures)\n", pictures.size(), units.size());
        return 1;
    }
    std::map<std::string, std::vector<size_t>> positionsOf;
    for (size_t i = 0; i < pictures.size(); ++i) positionsOf[pictures[i]].push_back(i);

    std::printf("Live latency, device frame sent -> picture on the main queue (loopback, %d fps, %dx%d, %zu-frame clip,\n"
                "a key frame every 2 s; one frame decodes in %.2f ms here), %d rounds; beside the peer: the same frames\n"
                "over a plain TCP socket, decoded on arrival by FFmpeg's decoder, handed to the main thread plainly\n\n",
                kFps, kClipWidth, kClipHeight, units.size(), decodeMs, rounds);
    std::printf("%-6s %-9s %-12s %-5s %8s %9s %9s %14s %22s %10s\n", "round", "sessions", "device", "side", "pictures",
                "p50 ms", "p99 ms", "worst sess p50", "p99 from 1 s after ms", "unmatched");
    std::vector<Case> cases;
    for (int sessions : {1, 16})
        for (bool stall : {false, true})
            if ((onlySessions == 0 || onlySessions == sessions) &&
                (onlyDevice.empty() || onlyDevice == (stall ? "stall" : "steady")))
                cases.push_back(Case{sessions, stall, {}, {}, {}, {}, {}, {}});
    for (int round = 0; round < rounds; ++round) {
        for (size_t n = 0; n < cases.size(); ++n) {
            // Alternate the order of the cases, and of ours and the peer, from round to round.
            Case& c = cases[round % 2 ? cases.size() - 1 - n : n];
            for (int side = 0; side < 2; ++side) {
                const bool peer = (side == 0) == (round % 2 == 1);
                Result r = peer ? runPeer(c.sessions, c.stall, units) : run(c.sessions, c.stall, clip, positionsOf);
                const double worst =
                    r.sessionMedians.empty() ? 0 : *std::max_element(r.sessionMedians.begin(), r.sessionMedians.end());
                auto put = [&](bench::Figure& f, double v) { (peer ? f.anchor : f.ours).push_back(v); };
                put(c.p50, percentile(r.all, 50));
                put(c.p99, percentile(r.all, 99));
                put(c.worstSessionMedian, worst);
                put(c.pictures, static_cast<double>(r.all.size()));
                put(c.keyP99, percentile(r.key, 99));
                if (c.stall) put(c.recoveredP99, percentile(r.recovered, 99));
                std::printf("%-6d %-9d %-12s %-5s %8zu %9.1f %9.1f %14.1f %22s %10ld   worst %.0f ms at %.2f s, "
                            "%ld over 140 ms; key frames p99 %.1f ms",
                            round + 1, c.sessions, c.stall ? "0.6 s stall" : "steady", peer ? "peer" : "ours",
                            r.all.size(), percentile(r.all, 50), percentile(r.all, 99), worst,
                            c.stall ? bench::number(percentile(r.recovered, 99)).c_str() : "-", r.unmatched, r.worstMs,
                            r.worstAtS, r.over140, percentile(r.key, 99));
                if (!peer)
                    std::printf("; main queue late %.1f ms at most (at %.2f s); began at %.3f s monotonic", r.mainMaxMs,
                                r.mainMaxAtS, r.beganAtS);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nMedians over %d rounds, ± half the interquartile range over the median (ours, then the peer):\n",
                rounds);
    std::printf("%-9s %-12s %-5s %14s %14s %14s %14s %22s %14s\n", "sessions", "device", "side", "pictures", "p50 ms",
                "p99 ms", "worst sess p50", "p99 from 1 s after ms", "key p99 ms");
    for (const Case& c : cases) {
        for (bool peer : {false, true}) {
            auto side = [&](const bench::Figure& f) { return peer ? f.anchor : f.ours; };
            std::printf("%-9d %-12s %-5s", c.sessions, c.stall ? "0.6 s stall" : "steady", peer ? "peer" : "ours");
            printCell(side(c.pictures), 14);
            printCell(side(c.p50), 14);
            printCell(side(c.p99), 14);
            printCell(side(c.worstSessionMedian), 14);
            if (c.stall)
                printCell(side(c.recoveredP99), 22);
            else
                std::printf(" %22s", "-");
            printCell(side(c.keyP99), 14);
            std::printf("\n");
        }
    }
    std::printf("\n");
    bench::printLegend("the same frames over a plain TCP socket, decoded on arrival by FFmpeg's decoder, handed to the "
                       "main thread plainly",
                       true);
    bench::setTable("Live latency, device send to picture on the main thread (ms)");
    for (Case& c : cases) {
        const std::string name =
            std::to_string(c.sessions) + (c.sessions == 1 ? " session, " : " sessions, ") + (c.stall ? "stall" : "steady");
        auto show = [&](bench::Figure& f, const char* what, const char* unit) {
            f.name = name + ": " + what;
            f.unit = unit;
            f.higherIsBetter = false;
            bench::print(f, 44);
        };
        show(c.p50, "p50", "ms");
        show(c.p99, "p99", "ms");
        show(c.worstSessionMedian, "worst session p50", "ms");
        show(c.keyP99, "key frames p99", "ms");
        if (c.stall) show(c.recoveredP99, "p99 from 1 s after", "ms");
        c.pictures.name = name + ": pictures";
        bench::print(c.pictures, 44);
    }
    std::filesystem::remove_all(root);
    return 0;
}

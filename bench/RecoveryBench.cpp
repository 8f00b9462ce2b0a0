// Recovery of a live view after its device went away: a session shows the
// device emulator's pictures on loopback, the device goes away (its links
// close and connections are refused, as a rebooting camera) and comes back
// on the same address. Printed per round: the time from the device's return
// to the first picture in the pane, and the connection attempts made while
// the device was away, counted at the device: the TCP connection requests
// (SYN) that reach its address and port, seen by a packet socket on the
// loopback interface (this needs CAP_NET_RAW; without it the session's own
// count is printed instead, and said so). A second part keeps the device
// away for five minutes (time-scaled) and counts the attempts of each minute.
//
// The anchor, measured in the same rounds: the time from starting a view of
// the device to its first picture. What recovery takes beyond it is the wait
// for the session's next attempt, which falls anywhere in the pause between
// two attempts: hence the rounds, the median and the spread.
//
// A third part stands for a tablet's grid of sixteen tiles of one device:
// sixteen sessions show it, the device goes away for 25 s and for 70 s, and
// at its return one session is tapped (retryNow). Printed per outage: when
// the tapped view, the first and the last view were back (their first
// picture decoded from what the device sent after its return), counted from
// the return, and the time from the first view back to the last.
//   RecoveryBench [ROUNDS] [OUTAGE_S] [SCALE] [GRID_ROUNDS] [grid]   defaults 11, 25, 1.0, 3
//   (grid: the sixteen views' part alone)
//   (SCALE shortens every pause and outage alike; the figures are printed
//   in the deployment's seconds and minutes.)

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "base/link/renderDelegate.h"
#include "base/network/NETStatusObj.h"
#include "bench/BenchRounds.h"
#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "tools/device-emulator/DeviceEmulator.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Counts the pictures that reach the pane and keeps when each came.
struct Pane : renderDelegate {
    std::atomic<long> pictures{0};
    std::mutex m;
    std::vector<Clock::time_point> shown;
    void renderShow(const std::vector<uint8_t>&, int, int) override {
        std::lock_guard<std::mutex> g(m);
        shown.push_back(Clock::now());
        ++pictures;
    }
    // The first picture from `from` on (the epoch when none came).
    Clock::time_point firstFrom(Clock::time_point from) {
        std::lock_guard<std::mutex> g(m);
        auto it = std::lower_bound(shown.begin(), shown.end(), from);
        return it == shown.end() ? Clock::time_point{} : *it;
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool waitPictures(Pane& pane, long count, std::chrono::seconds bound) {
    return RunLoop::main().runUntil([&] { return pane.pictures.load() >= count; }, bound);
}

int attemptsOf(const DataController& s) { return s.restartsMade() + s.keepTryingAttempts(); }

// Waits for the device's return with the main run loop running: the
// pictures decoded before the device went away reach their panes while it
// is away, so a picture shown after the return is one decoded from what the
// device sent after it (a blocked main thread would hand the last pictures
// of before the outage over at the return, and a view would seem back at
// once).
bool waitUntilBack(const devemu::DeviceEmulator& device) {
    if (RunLoop::main().runUntil([&] { return !device.isAway(); }, std::chrono::seconds(600))) return true;
    std::fprintf(stderr, "the device did not come back\n");
    return false;
}

// The connection requests that reach one TCP address and port, seen on the
// loopback interface as the device's host sees them: every SYN without ACK
// (a refused one is answered by a reset and not sent again). A packet
// socket with a filter that passes only those, read on a thread of its own.
class SynCounter {
public:
    SynCounter(const char* address, uint16_t port) {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd_ < 0) return;  // no CAP_NET_RAW
        const uint32_t ip = ntohl(::inet_addr(address));
        // Offsets from the IP header (SOCK_DGRAM).
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // protocol
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 11),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),  // destination address
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ip, 0, 9),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // fragment offset
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1fff, 7, 0),
            BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = IP header length
            BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),   // destination port
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 4),
            BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13),  // flags
            BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),  // SYN and ACK
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xffff),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        sockaddr_ll lo{};
        lo.sll_family = AF_PACKET;
        lo.sll_protocol = htons(ETH_P_IP);
        lo.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&lo), sizeof lo) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        reader_ = std::thread([this] { read(); });
    }
    ~SynCounter() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool counting() const { return fd_ >= 0; }
    // Requests seen from `from` on, up to `to`.
    int between(Clock::time_point from, Clock::time_point to) {
        std::lock_guard<std::mutex> g(m_);
        return static_cast<int>(std::count_if(seen_.begin(), seen_.end(),
                                              [&](Clock::time_point t) { return t >= from && t < to; }));
    }

private:
    void read() {
        uint8_t packet[128];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            if (::recvfrom(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
            // On loopback every packet shows twice: going out and coming in.
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            std::lock_guard<std::mutex> g(m_);
            seen_.push_back(Clock::now());
        }
    }
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex m_;
    std::vector<Clock::time_point> seen_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(bench::kMinRounds, argc > 1 ? std::atoi(argv[1]) : 11);
    const double outage = argc > 2 ? std::atof(argv[2]) : 25.0;
    const double scale = argc > 3 ? std::atof(argv[3]) : 1.0;
    const int gridRounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    const bool gridOnly = argc > 5 && std::string(argv[5]) == "grid";

    RunLoop::main();  // this thread drains the main queue
    const auto root = std::filesystem::temp_directory_path() / ("lumora-recovery-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    Config::shared().dataRoot = root.string();
    Config::shared().audioBackend = "null";
    Config::shared().timeScale = scale;
    NETStatusObj::sharedInstance().setIsHaveNet(true);  // loopback only

    devemu::EmulatorOptions o;
    o.tcpHost = "127.0.0.2";
    o.audio = false;
    o.quiet = true;
    devemu::DeviceEmulator device(o);
    std::string error;
    // When the device listens again, as it says itself (the main thread may
    // learn it later on a busy machine).
    std::atomic<Clock::rep> backAt{0};
    device.setEventHandler([&backAt](const devemu::EmulatorEvent& e) {
        if (e.text == "back") backAt = Clock::now().time_since_epoch().count();
    });
    if (!device.start(error)) {
        std::fprintf(stderr, "device emulator: %s\n", error.c_str());
        return 1;
    }
    auto camera = std::make_shared<Device>();
    camera->name = "Bench";
    camera->deviceConType = 1;
    camera->address = "127.0.0.2";
    camera->mediaPort = device.tcpPort();
    camera->userName = "admin";
    camera->password = "admin";
    QvDeviceManager::sharedInstance().addDevice(camera);

    auto startFromGlobal = [&](const std::shared_ptr<DataController>& s) {
        DispatchQueue::global()->async([s, camera] { s->startLive(camera, 0); });
    };
    const auto away = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(outage * scale));

    SynCounter atDevice(o.tcpHost.c_str(), device.tcpPort());
    const char* counted = atDevice.counting() ? "at the device" : "by the session (no packet socket here)";
    auto attemptsBetween = [&](Clock::time_point from, Clock::time_point to, int sessionCount) {
        return atDevice.counting() ? atDevice.between(from, to) : sessionCount;
    };

    if (!gridOnly) {
        std::printf("Recovery of a live view after the device was away %.0f s (loopback, time scale %.2f), %d rounds;\n"
                    "attempts counted %s\n",
                    outage, scale, rounds, counted);
        std::printf("%-6s %22s %24s %20s %20s\n", "round", "anchor: start -> pic s", "return -> first pic s",
                    "attempts away", "session's count");
        bench::setTable(std::string("Recovery after the device was away ") + bench::number(outage) + " s");
        bench::Figure recovery{"return to first picture", "s", false, {}, {}};
        bench::Figure attempts{std::string("attempts while away, counted ") + (atDevice.counting() ? "at the device" : "by the session"),
                               "", false, {}, {}};
        bench::Figure sessionCount{"attempts while away, the session's count", "", false, {}, {}};
        for (int r = 0; r < rounds; ++r) {
            auto pane = std::make_shared<Pane>();
            auto session = DataController::create();
            session->setDelegate(pane);
            const auto started = Clock::now();
            startFromGlobal(session);
            if (!waitPictures(*pane, 1, 60s)) {
                std::fprintf(stderr, "round %d: no picture\n", r);
                return 1;
            }
            const double anchor = seconds(Clock::now() - started) / scale;
            const int attemptsBefore = attemptsOf(*session);
            const auto gone = Clock::now();
            backAt = 0;
            device.goAway(away);
            if (!waitUntilBack(device)) return 1;
            const auto back = backAt.load() > 0 ? Clock::time_point(Clock::duration(backAt.load())) : Clock::now();
            const int sessionAway = attemptsOf(*session) - attemptsBefore;
            if (!RunLoop::main().runUntil([&] { return pane->firstFrom(back) != Clock::time_point{}; },
                                          std::chrono::seconds(600))) {
                std::fprintf(stderr, "round %d: no picture after the return\n", r);
                return 1;
            }
            const double recovered = seconds(pane->firstFrom(back) - back) / scale;
            const int away = attemptsBetween(gone, back, sessionAway);
            recovery.ours.push_back(recovered);
            recovery.anchor.push_back(anchor);
            attempts.ours.push_back(away);
            sessionCount.ours.push_back(sessionAway);
            std::printf("%-6d %22.2f %24.2f %20d %20d\n", r + 1, anchor, recovered, away, sessionAway);
            std::fflush(stdout);
            session->stopLive();
        }
        std::printf("\n");
        bench::printLegend("a view started afresh, start to first picture", true);
        bench::print(recovery, 44);
        bench::print(attempts, 44);
        if (atDevice.counting()) bench::print(sessionCount, 44);

        // Away for five minutes: the attempts of each minute.
        {
            auto pane = std::make_shared<Pane>();
            auto session = DataController::create();
            session->setDelegate(pane);
            startFromGlobal(session);
            if (!waitPictures(*pane, 1, 60s)) return 1;
            int previous = attemptsOf(*session);
            auto minuteStart = Clock::now();
            device.goAway(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(300 * scale)));
            std::printf("device away for 5 min: attempts (counted %s) in minute", counted);
            std::vector<int> perMinute;
            for (int minute = 1; minute <= 5; ++minute) {
                RunLoop::main().runFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::duration<double>(60 * scale)));
                const int now = attemptsOf(*session);
                const auto end = Clock::now();
                perMinute.push_back(attemptsBetween(minuteStart, end, now - previous));
                std::printf(" %d: %d%s", minute, perMinute.back(), minute < 5 ? "," : "\n");
                std::fflush(stdout);
                previous = now;
                minuteStart = end;
            }
            device.waitUntilBack(std::chrono::seconds(600));
            session->stopLive();
            bench::setTable("Attempts while the device is away five minutes (one run)");
            for (int minute = 1; minute <= 5; ++minute)
                bench::printSummary({"minute " + std::to_string(minute), "", false,
                                     {static_cast<double>(perMinute[minute - 1])}, {}});
        }
    }  // !gridOnly
    // Sixteen views of the device, one tapped at its return.
    for (const double gridOutage : {25.0, 70.0}) {
        constexpr int kViews = 16;
        std::printf("\nsixteen views, device away %.0f s, one tapped at the return; seconds from the return:\n",
                    gridOutage);
        std::printf("%-6s %14s %14s %14s %16s\n", "round", "tapped view", "first view", "last view",
                    "first to last");
        bench::Figure tapped{"tapped view back", "s", false, {}, {}};
        bench::Figure first{"first view back", "s", false, {}, {}};
        bench::Figure last{"last view back", "s", false, {}, {}};
        bench::Figure spread{"first to last view back", "s", false, {}, {}};
        for (int r = 0; r < gridRounds; ++r) {
            std::vector<std::shared_ptr<Pane>> panes;
            std::vector<std::shared_ptr<DataController>> sessions;
            for (int i = 0; i < kViews; ++i) {
                panes.push_back(std::make_shared<Pane>());
                sessions.push_back(DataController::create());
                sessions.back()->setDelegate(panes.back());
                auto s = sessions.back();
                const int channel = i % 4;
                DispatchQueue::global()->async([s, camera, channel] { s->startLive(camera, channel); });
            }
            for (auto& p : panes)
                if (!waitPictures(*p, 1, 60s)) {
                    std::fprintf(stderr, "sixteen views, round %d: no picture\n", r);
                    return 1;
                }
            backAt = 0;
            device.goAway(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::duration<double>(gridOutage * scale)));
            if (!waitUntilBack(device)) return 1;
            const auto back = backAt.load() > 0 ? Clock::time_point(Clock::duration(backAt.load())) : Clock::now();
            sessions[0]->retryNow();  // the user's tap
            const bool all = RunLoop::main().runUntil(
                [&] {
                    return std::all_of(panes.begin(), panes.end(),
                                       [&](const std::shared_ptr<Pane>& p) { return p->firstFrom(back) != Clock::time_point{}; });
                },
                std::chrono::seconds(600));
            for (auto& s : sessions) s->stopLive();
            if (!all) {
                std::fprintf(stderr, "sixteen views, round %d: not every view came back\n", r);
                return 1;
            }
            std::vector<double> when;
            for (auto& p : panes) when.push_back(seconds(p->firstFrom(back) - back) / scale);
            const auto [lo, hi] = std::minmax_element(when.begin(), when.end());
            tapped.ours.push_back(when[0]);
            first.ours.push_back(*lo);
            last.ours.push_back(*hi);
            spread.ours.push_back(*hi - *lo);
            std::printf("%-6d %14.2f %14.2f %14.2f %16.2f\n", r + 1, when[0], *lo, *hi, *hi - *lo);
            std::fflush(stdout);
            // The views' links are gone before the next round starts.
            RunLoop::main().runFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::duration<double>(1.0 * scale)));
        }
        bench::setTable("Sixteen views of one device away " + bench::number(gridOutage) + " s, one tapped at the return");
        for (const bench::Figure* f : {&tapped, &first, &last, &spread}) bench::print(*f, 30);
    }

    device.stop();
    std::filesystem::remove_all(root);
    return 0;
}

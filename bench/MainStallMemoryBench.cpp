// What a held-up main thread costs: 16 live sessions (the device emulator's
// 704x576 clip at 25 frames per second on loopback, as in LiveLatencyBench)
// run while the main thread is blocked once, for 1 s or for 3 s, as a busy
// screen thread blocks it; then they run on. Each case runs in a fresh
// process of its own (resident size only grows within a process), the device
// emulators in that process too, the same in every case.
//
// Figures per case: the resident size just before the stall, 0.5 s after it
// ended, 5 s and 15 s after it ended; and the latency from the device's send
// to the picture on the main queue of the pictures shown from 0.2 s to 3 s
// after the stall ended, and of each session's first picture once the main
// thread was back (pictures matched to the frames sent by a hash of their
// content). The anchor is the run without a stall, measured in the
// same rounds (the order alternating): its resident size at the same moments
// and its latency over the same window.
//
//   MainStallMemoryBench [ROUNDS [SESSIONS]]     defaults 3 rounds, 16 sessions

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/decoder/H264Decoder.h"
#include "base/link/DataController.h"
#include "base/network/NETStatusObj.h"
#include "bench/BenchRounds.h"
#include "bench/LiveClipSessions.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/H264Clip.h"
#include "tools/device-emulator/DeviceEmulator.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kWarmUp = 4s;
constexpr double kSampleEveryS = 0.5;
constexpr double kRunOnS = 15.5;  // after the longest stall ended
constexpr double kLongestStallS = 3.0;
constexpr double kLatencyFromS = 0.2, kLatencyToS = 3.0;  // after the stall ended

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Clip positions by picture hash.
std::map<std::string, std::vector<size_t>> clipPositions(const std::string& clip) {
    const auto units = test::splitAccessUnits(test::readFile(clip));
    std::map<std::string, std::vector<size_t>> positions;
    H264Decoder dec;
    if (!dec.open()) return positions;
    std::vector<uint8_t> yuv;
    size_t at = 0;
    for (const auto& u : units)
        dec.decode(u.bytes.data(), u.bytes.size(), 0, [&](const AVFrame& pic, int64_t) {
            if (dec.packYuv420(pic, yuv)) positions[bench::pictureId(yuv)].push_back(at++);
        });
    return positions;
}

// ---- one case, in a process of its own ------------------------------------------

int runCase(double stallS, int sessions) {
    RunLoop::main();  // this thread drains the main queue
    Log::setLevel(Log::Level::Error);  // the figures line alone, not the links' warnings
    const auto root = std::filesystem::temp_directory_path() / ("lumora-stall-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    Config::shared().dataRoot = root.string();
    Config::shared().audioBackend = "null";
    NETStatusObj::sharedInstance().setIsHaveNet(true);  // loopback only
    // No look-up of the relay servers' names leaves the machine.
    for (auto& host : Config::shared().relayHosts) host = "127.0.0.1";
    const std::string clip = bench::liveClipPath();
    if (clip.empty()) return 1;
    const auto positionsOf = clipPositions(clip);

    std::vector<std::unique_ptr<devemu::DeviceEmulator>> devices;
    std::vector<std::shared_ptr<bench::SentFrames>> sent;
    std::vector<std::shared_ptr<bench::ShownPictures>> panes;
    std::vector<std::shared_ptr<DataController>> views;
    for (int i = 0; i < sessions; ++i) {
        devemu::EmulatorOptions o;
        o.quiet = true;
        auto record = std::make_shared<bench::SentFrames>();
        auto emu = bench::liveClipDevice(clip, record, o);
        std::string error;
        if (!emu->start(error)) {
            std::fprintf(stderr, "device emulator: %s\n", error.c_str());
            return 1;
        }
        auto pane = std::make_shared<bench::ShownPictures>();
        auto [d, view] = bench::startLiveView("stall" + std::to_string(i), o.tcpHost, emu->tcpPort(), o, pane);
        devices.push_back(std::move(emu));
        sent.push_back(record);
        panes.push_back(pane);
        views.push_back(view);
    }
    RunLoop::main().runFor(kWarmUp);

    // Resident size every half second from the stall's start on.
    const auto begin = Clock::now();
    std::vector<long> samples;
    auto sampleUntil = [&](double untilS) {
        while (true) {
            const double at = static_cast<double>(samples.size()) * kSampleEveryS;
            if (at > untilS + 1e-9) break;
            const auto when = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
            if (Clock::now() < when) RunLoop::main().runFor(when - Clock::now());
            samples.push_back(residentKb());
        }
    };
    samples.push_back(residentKb());
    if (stallS > 0) {
        // The main thread blocked, as a busy screen blocks it.
        const auto stall = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stallS));
        DispatchQueue::main()->async([stall] { std::this_thread::sleep_for(stall); });
        RunLoop::main().runFor(1ms);
    }
    const auto stallEnd = Clock::now();
    sampleUntil(kLongestStallS + kRunOnS);
    for (auto& v : views) v->stopLive();
    for (auto& emu : devices) emu->stop();

    // Latency of the pictures shown just after the stall ended (or after the
    // same moment without one).
    const auto windowFrom = begin + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(stallS + kLatencyFromS));
    const auto windowTo =
        begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stallS + kLatencyToS));
    std::vector<double> latency, first;
    long burst = 0;  // pictures shown in the first 100 ms after the stall ended
    for (int i = 0; i < sessions; ++i) {
        std::lock_guard<std::mutex> g1(panes[i]->m);
        std::lock_guard<std::mutex> g2(sent[i]->m);
        // From the latest sending of that picture before it was shown; < 0
        // when it matches none.
        auto latencyOf = [&](Clock::time_point when, const std::string& id) {
            auto it = positionsOf.find(id);
            if (it == positionsOf.end()) return -1.0;
            for (auto f = sent[i]->frames.rbegin(); f != sent[i]->frames.rend(); ++f)
                if (f->first <= when && std::find(it->second.begin(), it->second.end(), f->second) != it->second.end())
                    return ms(when - f->first);
            return -1.0;
        };
        bool firstSeen = false;
        for (const auto& [when, id] : panes[i]->shown) {
            if (when >= stallEnd && when < stallEnd + 100ms) ++burst;
            if (when >= stallEnd && !firstSeen) {
                // The first picture shown once the main thread is back.
                firstSeen = true;
                const double l = latencyOf(when, id);
                if (l >= 0) first.push_back(l);
            }
            if (when < windowFrom || when >= windowTo) continue;
            const double l = latencyOf(when, id);
            if (l >= 0) latency.push_back(l);
        }
    }
    // One write: the sessions' threads may still log while they end.
    char head[256];
    std::snprintf(head, sizeof head,
                  "figures stall_ms=%.0f stall_end_ms=%.0f p50=%.1f p99=%.1f pictures=%zu burst=%ld first_p50=%.1f "
                  "first_max=%.1f rss=",
                  stallS * 1000, ms(stallEnd - begin), bench::percentile(latency, 50), bench::percentile(latency, 99),
                  latency.size(), burst, bench::percentile(first, 50), bench::percentile(first, 100));
    std::string line = head;
    for (size_t i = 0; i < samples.size(); ++i) line += (i ? "," : "") + std::to_string(samples[i]);
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::filesystem::remove_all(root);
    std::_Exit(0);  // the sessions' queues need no orderly end here
}

// ---- the parent ----------------------------------------------------------------

struct Run {
    double stallEndS = 0, p50 = 0, p99 = 0, pictures = 0, burst = 0, firstP50 = 0, firstMax = 0;
    std::vector<double> rssMb;
    // Resident size `afterS` seconds after the stall ended (the sample at or
    // after that moment).
    double rssAt(double atS) const {
        const size_t i = static_cast<size_t>(std::ceil(atS / kSampleEveryS - 1e-9));
        return i < rssMb.size() ? rssMb[i] : (rssMb.empty() ? 0 : rssMb.back());
    }
};

bool parse(const std::string& out, Run& r) {
    const size_t at = out.find("figures ");
    if (at == std::string::npos) return false;
    std::istringstream in(out.substr(at + 8, out.find('\n', at) - at - 8));
    std::string word;
    while (in >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "stall_end_ms") r.stallEndS = std::atof(value.c_str()) / 1000;
        if (key == "p50") r.p50 = std::atof(value.c_str());
        if (key == "p99") r.p99 = std::atof(value.c_str());
        if (key == "pictures") r.pictures = std::atof(value.c_str());
        if (key == "burst") r.burst = std::atof(value.c_str());
        if (key == "first_p50") r.firstP50 = std::atof(value.c_str());
        if (key == "first_max") r.firstMax = std::atof(value.c_str());
        if (key == "rss") {
            std::istringstream list(value);
            std::string kb;
            while (std::getline(list, kb, ',')) r.rssMb.push_back(std::atof(kb.c_str()) / 1024);
        }
    }
    return !r.rssMb.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--case") return runCase(std::atof(argv[2]), std::atoi(argv[3]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 16;
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = 0;
    if (bench::liveClipPath().empty()) {
        std::fprintf(stderr, "MainStallMemoryBench: the ffmpeg program is needed to make the clip\n");
        return 1;
    }
    std::printf("MainStallMemoryBench: %d live sessions (loopback, 25 fps, 704x576), the main thread blocked once for\n"
                "1 s or 3 s; a fresh process per case and round, %d rounds; anchor: the same sessions without a stall\n",
                sessions, rounds);
    std::printf("%-5s %-8s %10s %10s %10s %10s %9s %9s %8s %6s %9s %9s\n", "round", "stall", "before MB", "+0.5 s MB",
                "+5 s MB", "+15 s MB", "p50 ms", "p99 ms", "pictures", "burst", "first p50", "first max");
    const std::vector<double> stalls = {0.0, 1.0, 3.0};
    std::map<double, std::vector<Run>> runs;
    for (int r = 0; r < rounds; ++r) {
        for (size_t n = 0; n < stalls.size(); ++n) {
            const double stall = stalls[r % 2 ? stalls.size() - 1 - n : n];
            char arg[32];
            std::snprintf(arg, sizeof arg, "%.3f", stall);
            test::ChildProcess c(self, {"--case", arg, std::to_string(sessions)});
            const int status = c.wait(120s);
            Run run;
            if (status != 0 || !parse(c.out, run)) {
                std::fprintf(stderr, "MainStallMemoryBench: the %.0f s case ended with %d: %s\n", stall, status,
                             c.err.c_str());
                return 1;
            }
            // The moments after the stall ended; the anchor's at the same
            // moments of its run.
            const double end = stall;
            std::printf("%-5d %-8s %10.1f %10.1f %10.1f %10.1f %9.1f %9.1f %8.0f %6.0f %9.1f %9.1f\n", r + 1,
                        stall > 0 ? (std::to_string(static_cast<int>(stall)) + " s").c_str() : "none",
                        run.rssAt(0), run.rssAt(end + 0.5), run.rssAt(end + 5), run.rssAt(end + 15), run.p50, run.p99,
                        run.pictures, run.burst, run.firstP50, run.firstMax);
            std::fflush(stdout);
            runs[stall].push_back(std::move(run));
        }
    }
    std::printf("\n");
    bench::printLegend("the same sessions without a stall, at the same moments", true);
    for (double stall : {1.0, 3.0}) {
        bench::setTable("Main thread blocked " + std::to_string(static_cast<int>(stall)) + " s, " +
                        std::to_string(sessions) + " sessions");
        auto figure = [&](const std::string& name, const char* unit, auto value) {
            bench::Figure f{name, unit, false, {}, {}};
            for (size_t i = 0; i < runs[stall].size() && i < runs[0.0].size(); ++i) {
                f.ours.push_back(value(runs[stall][i], stall));
                f.anchor.push_back(value(runs[0.0][i], stall));
            }
            bench::print(f, 40);
        };
        figure("resident before the stall", "MB", [](const Run& r, double) { return r.rssAt(0); });
        figure("resident 0.5 s after it ended", "MB", [](const Run& r, double s) { return r.rssAt(s + 0.5); });
        figure("resident 5 s after it ended", "MB", [](const Run& r, double s) { return r.rssAt(s + 5); });
        figure("resident 15 s after it ended", "MB", [](const Run& r, double s) { return r.rssAt(s + 15); });
        figure("first picture after it, latency p50", "ms", [](const Run& r, double) { return r.firstP50; });
        figure("first picture after it, latency max", "ms", [](const Run& r, double) { return r.firstMax; });
        figure("latency p50, 0.2-3 s after it ended", "ms", [](const Run& r, double) { return r.p50; });
        figure("latency p99, 0.2-3 s after it ended", "ms", [](const Run& r, double) { return r.p99; });
    }
    return 0;
}

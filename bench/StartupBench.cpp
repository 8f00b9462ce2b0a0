// Start-up as a user meets it, beside the ffmpeg program in the same run.
//
// "start to first picture": the wall time from starting `lumora --live` (a
// new process: loading the program and its libraries, the configuration and
// data folder, the built-in device emulator on loopback, the link, the login
// and the decoder) to the moment it prints that its first picture was
// decoded. Anchor: `ffmpeg -threads 1 -i CLIP -frames:v 1 -f null -`, a new
// process that opens the same clip the emulator streams, decodes its first
// picture and ends, from its start to its end.
//
// "--version": the wall time of `lumora --version` (start to end) beside
// `ffmpeg -version`. The lumora command answers it without starting the
// program (programs/lumora.cpp); every other start goes through it too, so the
// first figure includes that step.
//
// Rounds interleave both sides, the order alternating (BenchRounds.h);
// medians with spread. Lower is better for both figures; the ratio is
// ours / anchor, so at or under 1x the program is as quick as ffmpeg.
//
// Arguments: [ROUNDS] (at least 5; 9 by default).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "tests/support/ChildProcess.h"

using namespace lumora;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Milliseconds from starting the program to `line` on its standard output
// (the program is then stopped), or to its end when `line` is empty; -1
// when it failed.
double timed(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& line) {
    const auto t0 = Clock::now();
    test::ChildProcess p(program, args, env);
    if (!line.empty()) {
        if (!p.waitForOutput(line, 30s)) {
            std::fprintf(stderr, "StartupBench: %s %s printed no \"%s\":\n%s%s\n", program.c_str(),
                         args.empty() ? "" : args[0].c_str(), line.c_str(), p.out.c_str(), p.err.c_str());
            return -1;
        }
        const double ms = msSince(t0);
        p.signal(SIGTERM);
        p.wait(30s);
        return ms;
    }
    const int status = p.wait(30s);
    const double ms = msSince(t0);
    if (status != 0) {
        std::fprintf(stderr, "StartupBench: %s ended with %d:\n%s\n", program.c_str(), status, p.err.c_str());
        return -1;
    }
    return ms;
}

std::string ffmpegPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        const size_t end = dirs.find(':', at);
        const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(bench::kMinRounds, std::atoi(argv[1])) : 9;
    const std::string lumora = LUMORA_PROGRAM;
    const std::string clip = LUMORA_CLIP;
    const std::string ffmpeg = ffmpegPath();
    if (ffmpeg.empty()) {
        std::printf("StartupBench: the ffmpeg program is needed (the anchor)\n");
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lumora-startupbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string conf = (dir / "lumora.conf").string();
    std::ofstream(conf) << "audioBackend = null\n";
    // LUMORA_LOG= (unset): as a user starts the program.
    const std::vector<std::string> env = {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + (dir / "data").string(),
                                          "LUMORA_LOG="};

    std::printf("Start-up of %s, %d interleaved rounds, %u cores\n", lumora.c_str(), rounds,
                std::thread::hardware_concurrency());
    bench::printLegend("the ffmpeg program on the same clip (times in ms; lower is better)");
    // One start of each first, not counted: the files are then in the page
    // cache for every round alike.
    timed(lumora, {"--live"}, env, "lumora: first picture");
    timed(ffmpeg, {"-v", "error", "-nostdin", "-threads", "1", "-i", clip, "-frames:v", "1", "-f", "null", "-"}, {}, "");

    bool ok = true;
    auto check = [&ok](double ms) {
        if (ms < 0) ok = false;
        return ms;
    };
    const bench::Figure live = bench::interleave(
        "start to first picture", "ms", rounds,
        [&] { return check(timed(lumora, {"--live"}, env, "lumora: first picture")); },
        [&] {
            return check(timed(ffmpeg, {"-v", "error", "-nostdin", "-threads", "1", "-i", clip, "-frames:v", "1", "-f",
                                        "null", "-"},
                               {}, ""));
        });
    bench::print(live, 24);
    const bench::Figure version = bench::interleave(
        "--version", "ms", rounds, [&] { return check(timed(lumora, {"--version"}, env, "")); },
        [&] { return check(timed(ffmpeg, {"-version"}, {}, "")); });
    bench::print(version, 24);
    std::printf("(anchors: `ffmpeg -threads 1 -i %s -frames:v 1 -f null -` and `ffmpeg -version`)\n",
                std::filesystem::path(clip).filename().c_str());
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}

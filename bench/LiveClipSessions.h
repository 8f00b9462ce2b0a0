#pragma once

// What the live benchmarks (LiveLatencyBench, JitterBench) share: the clip
// the device emulators stream, the emulators' set-up with the frames they
// send recorded, the pane that records the pictures it is shown, and how the
// two are matched (a cheap picture hash) and summed up (percentiles).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "base/link/renderDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "tools/device-emulator/DeviceEmulator.h"

namespace lumora::bench {

using LiveClock = std::chrono::steady_clock;

constexpr int kLiveClipFps = 25;
constexpr int kLiveClipWidth = 704;
constexpr int kLiveClipHeight = 576;

// The clip (D1, 1500 kbit/s, a key frame every 2 s), made with the ffmpeg
// program on first use in "bench-clips" beside the program; "" when it
// cannot be made.
inline std::string liveClipPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto folder = (ec ? std::filesystem::temp_directory_path() : exe.parent_path()) / "bench-clips";
    std::filesystem::create_directories(folder);
    const auto path = folder / "camera-704x576-1500k-gop50.h264";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return path.string();
    std::ostringstream cmd;
    cmd << "ffmpeg -v error -y -f lavfi -i 'testsrc2=size=" << kLiveClipWidth << "x" << kLiveClipHeight
        << ":rate=25,scroll=horizontal=0.003:vertical=0.002,noise=alls=12:allf=t+u' -frames:v 250"
        << " -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p -bf 0 -g 50 -keyint_min 50"
        << " -sc_threshold 0 -b:v 1500k -maxrate 1500k -bufsize 1500k -threads 1 -f h264 '" << path.string()
        << ".part' && mv '" << path.string() << ".part' '" << path.string() << "'";
    if (std::system(cmd.str().c_str()) != 0) return {};
    return path.string();
}

// Tells the clip's pictures apart cheaply (every 7th byte, FNV-1a), so the
// measuring pane adds little work to the main queue it measures.
inline std::string pictureId(const std::vector<uint8_t>& yuv) {
    uint64_t h = 14695981039346656037ull ^ yuv.size();
    for (size_t i = 0; i < yuv.size(); i += 7) {
        h ^= yuv[i];
        h *= 1099511628211ull;
    }
    return std::to_string(h);
}

// Pictures as they reach the pane: when, and which.
struct ShownPictures : renderDelegate {
    std::mutex m;
    std::vector<std::pair<LiveClock::time_point, std::string>> shown;
    void renderShow(const std::vector<uint8_t>& yuv, int, int) override {
        const auto now = LiveClock::now();
        std::string id = pictureId(yuv);
        std::lock_guard<std::mutex> g(m);
        shown.emplace_back(now, std::move(id));
    }
};

// Frames as the device sends them: when, and which clip position.
struct SentFrames {
    std::mutex m;
    std::vector<std::pair<LiveClock::time_point, size_t>> frames;
};

// A device emulator streaming the clip at 25 fps without audio, telling each
// frame it sends; start it with start().
inline std::unique_ptr<devemu::DeviceEmulator> liveClipDevice(const std::string& clip,
                                                              const std::shared_ptr<SentFrames>& record,
                                                              devemu::EmulatorOptions& options) {
    options.fps = kLiveClipFps;
    options.audio = false;
    options.frameEvents = true;
    options.videoPath = clip;
    options.width = kLiveClipWidth;
    options.height = kLiveClipHeight;
    auto emu = std::make_unique<devemu::DeviceEmulator>(options);
    emu->setEventHandler([record](const devemu::EmulatorEvent& e) {
        if (e.text.rfind("frame ", 0) != 0) return;
        const auto now = LiveClock::now();
        const size_t at = e.text.find(" clip ");
        if (at == std::string::npos) return;
        std::lock_guard<std::mutex> g(record->m);
        record->frames.emplace_back(now, std::stoul(e.text.substr(at + 6)));
    });
    return emu;
}

// The value below which p percent of v lie (nearest rank); 0 for none.
// A device named `name` reached by address at host:port with the
// emulator's credentials, put in the device list, and a live view of its
// first channel drawn into `pane`, started on the global queue.
struct LiveView {
    std::shared_ptr<Device> device;
    std::shared_ptr<DataController> view;
};
inline LiveView startLiveView(const std::string& name, const std::string& host, uint16_t port,
                              const devemu::EmulatorOptions& options, const std::shared_ptr<renderDelegate>& pane) {
    auto d = std::make_shared<Device>();
    d->name = name;
    d->deviceConType = 1;
    d->address = host;
    d->mediaPort = port;
    d->userName = options.user;
    d->password = options.password;
    QvDeviceManager::sharedInstance().addDevice(d);
    auto view = DataController::create();
    view->setDelegate(pane);
    DispatchQueue::global()->async([view, d] { view->startLive(d, 0); });
    return {d, view};
}

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace lumora::bench

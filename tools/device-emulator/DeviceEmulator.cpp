/*
 * Runs the device emulator: start() loads the H.264 clip, opens a TCP and/or UDT listener and
 * gives each one a thread that turns accepted connections into EmulatorSession objects, all kept
 * in one EmulatorRuntime. closeAll() takes that runtime away and tears it down, and stop() does
 * the same after cancelling any absence. goAway/stayAway close everything and then use a comeBack_
 * thread to call start() again later, coordinated through awayMutex_ and awayChanged_. Sessions
 * and the setters share one EmulatorState, which carries the event log, counters and the flags
 * changed while running.
 */
#include "tools/device-emulator/DeviceEmulator.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/Config.h"
#include "tools/device-emulator/EmulatorSession.h"

namespace lumora::devemu {

// The running part: listeners, their accept threads and the sessions.
struct EmulatorRuntime {
    // Null when its transport is disabled; closeAll resets it only after every session has been
    // joined.
    std::unique_ptr<EmulatorListener> tcp;
    std::unique_ptr<EmulatorListener> udt;
    std::vector<std::thread> acceptThreads;
    std::mutex sessionsMutex;
    // Guarded by sessionsMutex, because both accept loops and closeAll touch it.
    std::vector<std::unique_ptr<EmulatorSession>> sessions;
    // One counter for both listeners, so session ids stay unique across TCP and UDT; it restarts
    // at 1 with each new runtime.
    int nextId = 1;
};

namespace {

// One of these runs per enabled listener until closeAll sets stopping. It polls accept() with a
// short wait so the stopping flag is seen without a connection arriving.
void acceptLoop(std::shared_ptr<EmulatorState> state, EmulatorRuntime* rt, EmulatorListener* listener) {
    while (!state->stopping) {
        std::unique_ptr<EmulatorTransport> t = listener->accept(50);
        if (!t) continue;
        std::lock_guard<std::mutex> lock(rt->sessionsMutex);
        // Checked again under the lock: a transport accepted just as stopping was set is dropped
        // here rather than started as a session that closeAll might miss.
        if (state->stopping) break;
        // Forget sessions that have ended, so a long run does not grow.
        rt->sessions.erase(std::remove_if(rt->sessions.begin(), rt->sessions.end(),
                                          [](const std::unique_ptr<EmulatorSession>& s) { return s->finished(); }),
                           rt->sessions.end());
        state->counters.sessions++;
        auto s = std::make_unique<EmulatorSession>(rt->nextId++, state, std::move(t));
        s->start();
        rt->sessions.push_back(std::move(s));
    }
}

}  // namespace

// The option flags are copied into the shared state so the setters below can change them while
// running, without touching options.
DeviceEmulator::DeviceEmulator(EmulatorOptions options) : state_(std::make_shared<EmulatorState>()) {
    state_->options = std::move(options);
    state_->forcedLoginResult = state_->options.forcedLoginResult;
    state_->scrambled = state_->options.scrambleAfterLogin;
    state_->undecodable = state_->options.undecodableAfterLogin;
    state_->noVideo = state_->options.noVideoAfterLogin;
    // Slow mode needs a piece size; with slowPieceBytes 0 it stays off, the same rule setSlowLink
    // applies.
    state_->slow = state_->options.slowPieceBytes > 0;
    state_->config = std::make_unique<ConfigStore>(state_->options.channels);
    state_->recordings = std::make_unique<RecordingCatalog>(state_->options);
}

DeviceEmulator::~DeviceEmulator() { stop(); }

// Cancels a pending return and waits for the comeBack_ thread to finish. The join is skipped when
// called on that thread itself, which cannot join itself.
void DeviceEmulator::endAbsence() {
    {
        std::lock_guard<std::mutex> lock(awayMutex_);
        cancelAway_ = true;
    }
    awayChanged_.notify_all();
    if (comeBack_.joinable() && comeBack_.get_id() != std::this_thread::get_id()) comeBack_.join();
    std::lock_guard<std::mutex> lock(awayMutex_);
    // Cleared only after the join, so the next absence's thread does not see the old cancel and
    // give up at once.
    cancelAway_ = false;
    held_ = false;
    away_ = false;
}

void DeviceEmulator::goAway(std::chrono::milliseconds duration) { beAway(duration, false); }

void DeviceEmulator::stayAway(std::chrono::milliseconds atLeast) { beAway(atLeast, true); }

// Only releases the hold. A thread from stayAway(500ms) told at 100ms still waits out the 500ms
// and then restarts at once.
void DeviceEmulator::comeBack() {
    {
        std::lock_guard<std::mutex> lock(awayMutex_);
        held_ = false;
    }
    awayChanged_.notify_all();
}

// Any earlier absence is ended first so only one comeBack_ thread exists, then the listeners and
// sessions close so clients see the device vanish.
void DeviceEmulator::beAway(std::chrono::milliseconds duration, bool held) {
    endAbsence();
    closeAll();
    {
        std::lock_guard<std::mutex> lock(awayMutex_);
        away_ = true;
        held_ = held;
    }
    state_->event(0, "away " + std::to_string(duration.count()) + " ms" + (held ? " and until told" : ""));
    comeBack_ = std::thread([this, duration] {
        std::unique_lock<std::mutex> lock(awayMutex_);
        // wait_for returns true only when cancelled; a plain timeout means the minimum time is
        // over.
        if (awayChanged_.wait_for(lock, duration, [this] { return cancelAway_; })) return;
        awayChanged_.wait(lock, [this] { return cancelAway_ || !held_; });
        if (cancelAway_) return;
        // start() runs without awayMutex_, so isAway, comeBack and waitUntilBack do not block
        // while it binds.
        lock.unlock();
        std::string error;
        const bool ok = start(error);
        state_->event(0, ok ? std::string("back") : "back failed: " + error);
        lock.lock();
        // Cleared even when start failed; the failure is reported only through the "back failed"
        // event.
        away_ = false;
        awayChanged_.notify_all();
    });
}

// Returns true at once if not away. Otherwise it waits up to timeout for the comeBack_ thread to
// clear away_.
bool DeviceEmulator::waitUntilBack(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(awayMutex_);
    return awayChanged_.wait_for(lock, timeout, [this] { return !away_; });
}

bool DeviceEmulator::isAway() const {
    std::lock_guard<std::mutex> lock(awayMutex_);
    return away_;
}

bool DeviceEmulator::start(std::string& error) {
    {
        std::lock_guard<std::mutex> lock(runtimeMutex_);
        if (runtime_) {
            error = "already started";
            return false;
        }
    }
    {
        // The default clip is looked up when the emulator starts, so the
        // configured resource folder counts; a missing one is named with the
        // folders searched.
        std::string path = state_->options.videoPath;
        if (path.empty()) path = defaultClipPath();
        std::error_code ec;
        // Only the default lookup gets this message; an explicit videoPath that fails is reported
        // by clip.load.
        if (state_->options.videoPath.empty() && (path.empty() || !std::filesystem::exists(path, ec))) {
            error = lumora::Config::shared().missingResource("clip.h264");
            return false;
        }
        if (!state_->clip.load(path, error)) return false;
    }
    auto rt = std::make_unique<EmulatorRuntime>();
    const EmulatorOptions& o = state_->options;
    if (!o.tcp && !o.udt) {
        error = "neither TCP nor UDT is enabled";
        return false;
    }
    uint16_t tcpPort = o.tcpPort, udtPort = o.udtPort;
    {
        std::lock_guard<std::mutex> lock(runtimeMutex_);
        // A zero port reuses the one bound by an earlier start, so after an absence clients find
        // the device on the same port as before.
        if (!tcpPort) tcpPort = boundTcpPort_;
        if (!udtPort) udtPort = boundUdtPort_;
    }
    if (o.tcp && !(rt->tcp = openTcpListener(o.tcpHost, tcpPort, error))) return false;
    // On failure rt is discarded, which closes a TCP listener already opened; no thread has
    // started yet.
    if (o.udt && !(rt->udt = openUdtListener(o.udtHost, udtPort, error))) return false;
    // Reset before the threads start, since closeAll left it true.
    state_->stopping = false;
    if (rt->tcp) rt->acceptThreads.emplace_back(acceptLoop, state_, rt.get(), rt->tcp.get());
    if (rt->udt) rt->acceptThreads.emplace_back(acceptLoop, state_, rt.get(), rt->udt.get());
    std::string where;
    if (rt->tcp) where += " tcp " + o.tcpHost + ":" + std::to_string(rt->tcp->port());
    if (rt->udt) where += " udt " + o.udtHost + ":" + std::to_string(rt->udt->port());
    {
        std::lock_guard<std::mutex> lock(runtimeMutex_);
        // Remembered even across closeAll, which never clears these.
        if (rt->tcp) boundTcpPort_ = rt->tcp->port();
        if (rt->udt) boundUdtPort_ = rt->udt->port();
        runtime_ = std::move(rt);
    }
    state_->event(0, "listening" + where + " clip " + std::to_string(state_->clip.size()) + " frames");
    return true;
}

void DeviceEmulator::stop() {
    endAbsence();
    closeAll();
}

// Taking runtime_ out under the lock makes tcpPort()/udtPort() report 0 at once and turns a second
// call into a no-op.
void DeviceEmulator::closeAll() {
    std::unique_ptr<EmulatorRuntime> rt;
    {
        std::lock_guard<std::mutex> lock(runtimeMutex_);
        rt = std::move(runtime_);
    }
    if (!rt) return;
    state_->stopping = true;
    // Accept threads are joined first, so the session list no longer grows while it is
    // interrupted.
    for (auto& t : rt->acceptThreads) t.join();
    {
        std::lock_guard<std::mutex> lock(rt->sessionsMutex);
        for (auto& s : rt->sessions) s->interrupt();
    }
    // Joined outside sessionsMutex, after every session has been told to interrupt.
    for (auto& s : rt->sessions) s->join();
    rt->sessions.clear();
    rt->tcp.reset();
    rt->udt.reset();
}

uint16_t DeviceEmulator::tcpPort() const {
    std::lock_guard<std::mutex> lock(runtimeMutex_);
    // 0 both when not running and when TCP is disabled.
    return runtime_ && runtime_->tcp ? runtime_->tcp->port() : 0;
}

uint16_t DeviceEmulator::udtPort() const {
    std::lock_guard<std::mutex> lock(runtimeMutex_);
    return runtime_ && runtime_->udt ? runtime_->udt->port() : 0;
}

const EmulatorOptions& DeviceEmulator::options() const { return state_->options; }
const H264Clip& DeviceEmulator::clip() const { return state_->clip; }
const std::vector<EmulatorRecording>& DeviceEmulator::recordings() const { return state_->recordings->all(); }
std::vector<uint8_t> DeviceEmulator::frameBytes(size_t i) const { return state_->frameBytes(i); }

// Adds count to the shared credit total that sessions draw on.
void DeviceEmulator::releaseFrames(long count) { state_->frameCredits += count; }
void DeviceEmulator::setSilent(bool silent) { state_->silent = silent; }
void DeviceEmulator::stall(std::chrono::milliseconds duration) {
    // Stored as steady_clock ticks, e.g. now + 2s gives the tick count two seconds ahead.
    state_->stallUntil = (std::chrono::steady_clock::now() + duration).time_since_epoch().count();
}
void DeviceEmulator::setForcedLoginResult(int result) { state_->forcedLoginResult = result; }
void DeviceEmulator::setScrambled(bool scrambled) { state_->scrambled = scrambled; }
void DeviceEmulator::setUndecodable(bool undecodable) { state_->undecodable = undecodable; }
void DeviceEmulator::setNoVideo(bool noVideo) { state_->noVideo = noVideo; }
// Has no effect unless the options set a slow piece size.
void DeviceEmulator::setSlowLink(bool slow) { state_->slow = slow && state_->options.slowPieceBytes > 0; }

void DeviceEmulator::setEventHandler(std::function<void(const EmulatorEvent&)> handler) {
    state_->handler = std::move(handler);
}

std::vector<EmulatorEvent> DeviceEmulator::events() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->events;
}

// Counts events whose text starts with prefix; an empty prefix counts every event.
size_t DeviceEmulator::countEvents(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<size_t>(std::count_if(state_->events.begin(), state_->events.end(),
                                             [&](const EmulatorEvent& e) { return e.text.rfind(prefix, 0) == 0; }));
}

// Recounts on each wake of state_->changed; with count 2 it waits for a second matching event and
// returns true at once if enough are already logged.
bool DeviceEmulator::waitForEvent(const std::string& prefix, std::chrono::milliseconds timeout, size_t count) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const EmulatorEvent& e : state_->events)
            if (e.text.rfind(prefix, 0) == 0) ++n;
        return n >= count;
    });
}

// Copies each counter into a plain EmulatorStats value.
EmulatorStats DeviceEmulator::stats() const {
    const auto& c = state_->counters;
    EmulatorStats s;
    s.sessions = c.sessions;
    s.logins = c.logins;
    s.videoFrames = c.videoFrames;
    s.keyFrames = c.keyFrames;
    s.audioRecords = c.audioRecords;
    s.bytesSent = c.bytesSent;
    s.heartbeats = c.heartbeats;
    s.ptzCommands = c.ptzCommands;
    s.talkRequests = c.talkRequests;
    s.talkAudioBytes = c.talkAudioBytes;
    return s;
}

std::string DeviceEmulator::defaultClipPath() {
    // The configured resource folder first (LUMORA_RESOURCES), then the one
    // beside the programs that holds a clip (a source tree's resource folder
    // has none; an installation's may lack other resources, such as the
    // strings table, that the emulator does not need).
    std::error_code ec;
    for (const std::string& dir :
         {lumora::Config::shared().resourceDir, lumora::Config::installedResourceDir("clip.h264")}) {
        if (dir.empty()) continue;
        const std::string path = dir + "/clip.h264";
        if (std::filesystem::exists(path, ec)) return path;
    }
    // Empty when no folder holds a clip; start() then reports the missing resource.
    return std::string();
}

EmulatorOptions DeviceEmulator::loopbackDemo() {
    EmulatorOptions o;
    o.tcp = true;
    o.tcpHost = "127.0.0.2";
    // Port 0 leaves the choice to start(): the port bound by an earlier start, else whatever the
    // listener takes for 0.
    o.tcpPort = 0;
    o.udt = true;
    o.udtHost = "127.0.0.2";
    o.udtPort = 0;
    o.pace = Pace::FrameRate;
    return o;
}

}  // namespace lumora::devemu

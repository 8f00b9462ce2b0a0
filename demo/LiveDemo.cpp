/*
 * Drives one live view end to end against a local device emulator. start() launches the emulator,
 * schedules the status and start-timeout timers on the current run loop, and hands the blocking
 * connect to the global queue. Once the link stands, a login is sent, and the parser's device
 * callbacks then count frames, start the run-time timer on the run loop and create the decoder
 * when the stream format arrives. Timers and callbacks reach the object only through weak
 * references. Counters and flags are atomics, while mutex_ guards the connection, decoder, failure
 * text and printing. run() loops until finished() and then calls stop(), which tears everything
 * down and prints the summary once.
 */
#include "demo/LiveDemo.h"

#include <cstdio>

#include "app/CommandLine.h"
#include "app/core/Device.h"
#include "app/core/QvApplicationPreference.h"
#include "base/link/OWSPMessageBuilder.h"
#include "platform/Config.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/Log.h"

namespace lumora {

namespace {

// The session's live-view login: mode 1, type 2.
constexpr uint8_t kLiveMode = 1;
constexpr uint8_t kLiveType = 2;

// Formats a duration with one decimal, e.g. 1500 ms gives "1.5 s".
std::string seconds(std::chrono::nanoseconds d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

// Private is a private type, so only create() can call this, which guarantees the object is owned
// by a shared_ptr and that weak_from_this() works in start() and the callbacks.
LiveDemo::LiveDemo(Private, Options options) : options_(std::move(options)) {}

std::shared_ptr<LiveDemo> LiveDemo::create(Options options) {
    return std::make_shared<LiveDemo>(Private{}, std::move(options));
}

LiveDemo::~LiveDemo() {
    // stop() normally ran already; without it, at least free the link and
    // the emulator (the timers hold only weak references).
    releaseLink();
}

void LiveDemo::releaseLink() {
    PUConnectionPtr c;
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        // The link and decoder are taken out under the lock and released after it, so close() and
        // destroy() run without mutex_ held. A second call finds both empty; the emulator's stop()
        // runs on every call.
        std::lock_guard<std::mutex> lock(mutex_);
        c = std::move(connection_);
        decoder = std::move(decoder_);
    }
    if (c) c->close();
    if (decoder) decoder->destroy();
    if (emulator_) emulator_->stop();
}

const char* LiveDemo::transportName() const { return options_.transport == PUConnection::kTCP ? "TCP" : "UDT"; }

std::string LiveDemo::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

LiveDemoCounts LiveDemo::counts() const {
    // Each counter is read on its own, so the fields may come from slightly different moments
    // while frames still arrive.
    LiveDemoCounts c;
    c.frames = frames_;
    c.bytes = bytes_;
    c.keyFrames = keyFrames_;
    c.audioFrames = audioFrames_;
    c.pictures = pictures_;
    c.width = pictureWidth_;
    c.height = pictureHeight_;
    return c;
}

void LiveDemo::say(const std::string& line) {
    // Holding mutex_ keeps lines from different threads whole. The print callback runs under it,
    // so it must not call say(), fail() or failure() again, since std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.print) {
        options_.print(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

void LiveDemo::fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_ || stopped_) return;  // the first failure is the one to tell
        failure_ = why;
        failed_ = true;
    }
    // finished_ is set outside the lock; an ignored call returns before it, and by then finished_
    // is already set by the earlier failure or by stop().
    finished_ = true;
}

// ---------------------------------------------------------------- running

bool LiveDemo::start() {
    // A second call answers false without setting failure(), which run() would report as a failed
    // setup.
    if (started_.exchange(true)) return false;
    // The summary counts from here, also when the emulator does not start.
    startedAt_ = RunLoop::Clock::now();
    const Config& cfg = Config::shared();
    // A reference: the changes below stay in options_, where sendLogin() later reads the user and
    // password.
    devemu::EmulatorOptions& eo = options_.emulator;
    // The emulator listens on the link's transport only: a UDT listener
    // loads the UDT library, whose start-up sleeps a tenth of a second, and
    // a live view over TCP would wait for that before its first picture.
    eo.tcp = options_.transport == PUConnection::kTCP;
    eo.udt = !eo.tcp;
    eo.quiet = true;
    emulator_ = std::make_unique<devemu::DeviceEmulator>(eo);
    std::string error;
    if (!emulator_->start(error)) {
        fail("the device emulator did not start: " + error);
        return false;
    }
    if (options_.transport == PUConnection::kTCP) {
        // The link's target follows the transport, as the emulator listens on that one only.
        host_ = eo.tcpHost;
        port_ = emulator_->tcpPort();
    } else {
        host_ = eo.udtHost;
        port_ = emulator_->udtPort();
    }
    say("lumora: device emulator on " + host_ + ":" + std::to_string(port_) + " (" + transportName() + "), clip " +
        std::to_string(emulator_->clip().size()) + " frames at " + std::to_string(eo.fps) + " fps");

    loop_ = &RunLoop::current();
    std::weak_ptr<LiveDemo> weak = weak_from_this();
    // Both timers capture only a weak reference, so a pending timer neither keeps the demo alive
    // nor touches it after destruction. The status timer repeats; the start timer fires once.
    statusTimer_ = RunLoopTimer::scheduled(*loop_, cfg.scaled(options_.statusInterval), true, [weak](RunLoopTimer&) {
        if (auto self = weak.lock()) self->statusTick();
    });
    startTimer_ = RunLoopTimer::scheduled(*loop_, cfg.scaled(options_.startTimeout), false, [weak](RunLoopTimer&) {
        auto self = weak.lock();
        // Any frame at all cancels the time-out's effect; otherwise the message tells whether the
        // login got that far.
        if (!self || self->frames_ > 0) return;
        std::string limit = seconds(Config::shared().scaled(self->options_.startTimeout));
        self->fail(self->loggedIn_ ? "logged in, but no video arrived within " + limit
                                   : "no login reply from the device within " + limit);
    });
    connect();
    return true;
}

void LiveDemo::connect() {
    // A UDT connect blocks for the handshake: never on the run loop.
    std::weak_ptr<LiveDemo> weak = weak_from_this();
    DispatchQueue::global()->async([weak] {
        auto self = weak.lock();
        // stopped_ is checked again under the lock before connection_ is stored. stop() sets
        // stopped_ before releaseLink() takes connection_ under the same lock, so a connection
        // made during stop() is either stored and then closed, or never stored.
        if (!self || self->stopped_) return;
        PUConnectionPtr c = PUConnection::create(self->options_.transport, self);
        c->setClient(self);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (self->stopped_) return;
            self->connection_ = c;
        }
        Log::info("LiveDemo", "opening a %s link to %s:%u", self->transportName(), self->host_.c_str(),
                  unsigned(self->port_));
        // On failure the demo fails here; for TCP, success only starts the link, and the login
        // follows in connectionDidConnectToHost.
        if (!c->openPort(self->host_, self->port_)) {
            self->fail(std::string("cannot connect to the device at ") + self->host_ + ":" +
                       std::to_string(self->port_) + " over " + self->transportName());
            return;
        }
        // TCP logs in once the link stands; UDT stands when the open returns.
        if (self->options_.transport != PUConnection::kTCP) {
            self->say(std::string("lumora: connected over UDT to ") + self->host_ + ":" +
                      std::to_string(self->port_));
            Log::info("LiveDemo", "link open over UDT to %s:%u; sending the login", self->host_.c_str(),
                      unsigned(self->port_));
            self->sendLogin(*c);
        }
    });
}

void LiveDemo::sendLogin(PUConnection& connection) {
    // A throwaway Device that carries only the credentials from the same options the emulator was
    // started with.
    Device device;
    device.userName = options_.emulator.user;
    device.password = options_.emulator.password;
    connection.sendMessage(
        OWSPMessageBuilder::buildLoginRequestExtend(device, options_.channel, kLiveMode, kLiveType, &connection));
}

// The run time counts from the login, so a slow connect does not eat it.
void LiveDemo::startRunTime() {
    // Running on, or stopping already, schedules no end timer; timeUp_ alone does not finish the
    // demo, as finished() also needs a frame.
    if (options_.runOn || stopped_) return;
    endTimer_ = RunLoopTimer::scheduled(*loop_, Config::shared().scaled(options_.runTime), false,
                                        [weak = weak_from_this()](RunLoopTimer&) {
                                            if (auto self = weak.lock()) self->timeUp_ = true;
                                        });
}

void LiveDemo::statusTick() {
    LiveDemoCounts now = counts();
    // The elapsed time counts from start(), not from the login.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(RunLoop::Clock::now() - startedAt_);
    char line[200];
    // Per-interval figures are differences from the previous line: 50 frames then and 75 now
    // prints 25 frames, with 75 as the total.
    std::snprintf(line, sizeof line,
                  "lumora: live %5.1f s: frames %ld, bytes %ld, key frames %ld, decoded %ld pictures %dx%d "
                  "(total frames %ld)",
                  double(elapsed.count()) / 1000.0, now.frames - lastStatus_.frames, now.bytes - lastStatus_.bytes,
                  now.keyFrames - lastStatus_.keyFrames, now.pictures - lastStatus_.pictures, now.width, now.height,
                  now.frames);
    lastStatus_ = now;
    say(line);
}

void LiveDemo::stop() {
    // The exchange makes stop() run once, whichever thread or path calls it first.
    if (stopped_.exchange(true)) return;
    finished_ = true;
    // Invalidated and then dropped, so no timer callback runs after this point.
    for (auto* t : {&statusTimer_, &endTimer_, &startTimer_}) {
        if (*t) (*t)->invalidate();
        t->reset();
    }
    releaseLink();
    // The summary is skipped when start() never ran or the emulator did not start.
    if (!started_ || setupFailed_) return;
    LiveDemoCounts total = counts();
    auto elapsed = RunLoop::Clock::now() - startedAt_;
    Log::info("LiveDemo", "live view stopped after %s: %ld frames, %ld decoded pictures", seconds(elapsed).c_str(),
              total.frames, total.pictures);
    say("lumora: live view ended after " + seconds(elapsed) + ": " + std::to_string(total.frames) + " frames, " +
        std::to_string(total.bytes) + " bytes, " + std::to_string(total.keyFrames) + " key frames, " +
        std::to_string(total.audioFrames) + " audio frames, " + std::to_string(total.pictures) +
        " decoded pictures");
}

int LiveDemo::run(RunLoop& loop, const std::function<bool()>& interrupted) {
    // A start that did not get going answers 2, which runMode() reports without the "live demo
    // failed" prefix.
    if (!start()) {
        // Nothing ran (no emulator: a missing resource, a port in use):
        // there is no live view to sum up.
        setupFailed_ = true;
        stop();
        return 2;
    }
    {
        // runUntil is called in one-hour slices until finished() or the interruption holds; the
        // slice only bounds each call.
        auto done = [&] { return finished() || (interrupted && interrupted()); };
        while (!done()) loop.runUntil(done, std::chrono::hours(1));
    }
    // Nothing arrived although nothing went wrong: that is a failure too.
    if (!failed_ && frames_ == 0) fail("no video frames arrived from the device");
    stop();
    return failed_ ? 1 : 0;
}

int LiveDemo::runMode(const CommandLine& line, const std::function<bool()>& interrupted) {
    Options demo;
    demo.runOn = line.runOn;
    // Only the transport and running on come from the command line; every other option keeps its
    // default.
    if (line.udt) demo.transport = PUConnection::kUDT;
    std::shared_ptr<LiveDemo> live = create(demo);
    int status = live->run(RunLoop::main(), interrupted);
    if (status == 2) std::fprintf(stderr, "lumora: %s\n", live->failure().c_str());
    else if (status != 0) std::fprintf(stderr, "lumora: live demo failed: %s\n", live->failure().c_str());
    return status;
}

// ---------------------------------------------------------------- link callbacks

void LiveDemo::connectionDidConnectToHost(PUConnection& connection, const std::string& host, uint16_t port) {
    say("lumora: connected over TCP to " + host + ":" + std::to_string(port));
    Log::info("LiveDemo", "link open over TCP to %s:%u; sending the login", host.c_str(), unsigned(port));
    sendLogin(connection);
}

int LiveDemo::connectionDidReceiveMessage(PUConnection& connection, const std::vector<uint8_t>& buffer) {
    // The parser gets no device and the connection itself; its answer is returned to the
    // connection unchanged.
    return parser_.parseMessage(buffer, nullptr, &connection);
}

void LiveDemo::connectionDidDisconnect(PUConnection&, const Error& error) {
    // An empty error is a normal close and neither logs nor fails the demo; a close during stop()
    // is ignored by fail() too.
    if (!error.empty()) Log::info("LiveDemo", "link closed: %s", error.toString().c_str());
    if (!error.empty()) fail("the link closed: " + error.toString());
}

void LiveDemo::reconnectUDT(PUConnection&) {
    // Both UDT failure reports are ignored once stop() has begun, as closing the link may cause
    // them.
    if (!stopped_) fail("the UDT link failed while receiving");
}

void LiveDemo::connectiondidFailedUDT(PUConnection&) {
    if (!stopped_) fail("the UDT link failed while sending");
}

// ---------------------------------------------------------------- device callbacks

void LiveDemo::deviceDidLogin(Device*, int32_t tag) {
    // Set before anything else, so the start time-out can tell a silent stream from a missing
    // login reply.
    loggedIn_ = true;
    // Handed to the run loop, because the callback arrives on the receiving queue and the end
    // timer belongs to the loop's thread.
    if (loop_) loop_->perform([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startRunTime();
    });
    say("lumora: logged in (link " + std::to_string(tag) + "), live channel " + std::to_string(options_.channel));
    Log::info("LiveDemo", "logged in on link %d; live view of channel %d started", int(tag), int(options_.channel));
}

void LiveDemo::deviceFailedLogin(Device*, const Error& error) {
    Log::info("LiveDemo", "login refused: %s", error.toString().c_str());
    fail("the device refused the login: " + error.toString());
}

void LiveDemo::deviceDidReceiveDeviceInfo(Device*, const _TLV_V_DeviceInfo& info, int32_t) {
    say("lumora: device \"" + info.deviceName.str() + "\", " + std::to_string(info.channelNumber) + " channel(s)");
}

void LiveDemo::deviceDidReceiveStreamFormat(Device*, const _TLV_V_StreamDataFormat& format, int32_t) {
    say("lumora: stream " + std::to_string(format.videoFormat.width) + "x" +
        std::to_string(format.videoFormat.height) + " at " + std::to_string(format.videoFormat.framerate) + " fps" +
        (format.hasAudio() ? ", with audio" : ""));
    // Decode at the stream's pace, as a live pane does; pictures come back
    // on the main queue.
    int fps = format.videoFormat.framerate > 0 ? format.videoFormat.framerate : 25;
    Log::debug("LiveDemo", "stream format %dx%d at %d fps%s; decoding at that pace", int(format.videoFormat.width),
               int(format.videoFormat.height), fps, format.hasAudio() ? ", with audio" : "");
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first stream format creates a decoder, and none is made once stopping has begun.
    if (decoder_ || stopped_) return;
    decoder_ = QvVideoDecoder::create(std::weak_ptr<QvVideoDecoderDelegate>(shared_from_this()), nullptr);
    // When setup fails the decoder is dropped: frames are still counted but no pictures are made.
    if (!decoder_->setupDecoder(1000.0 / fps, 0, QvApplicationPreference::sharedInstance().livePreference())) {
        decoder_.reset();
        Log::warn("LiveDemo", "the video decoder could not be set up");
    }
}

void LiveDemo::deviceDidReceiveVideoFrame(Device*, std::shared_ptr<MediaFrame> frame, int32_t) {
    bytes_ += static_cast<long>(frame->buffer.size());
    if (frame->keyFrame) {
        ++keyFrames_;
        // frames_ is incremented only after this line, so the frame's number is frames_ plus one.
        Log::debug("LiveDemo", "key frame of %zu bytes (frame %ld)", frame->buffer.size(), frames_.load() + 1);
    }
    ++frames_;
    std::shared_ptr<QvVideoDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy taken under the lock and used outside it, so releaseLink() can take the decoder
        // away meanwhile without invalidating this call.
        decoder = decoder_;
    }
    if (decoder) decoder->decodeFrame(std::move(frame));
}

void LiveDemo::decoderDidDecodeSharedFrameToYUV(QvVideoDecoder& decoder, const MediaFrame& frame,
                                                const std::shared_ptr<const YuvPicture>&) {
    decoderDidDecodeFrameToYUV(decoder, frame, {});
}

void LiveDemo::decoderDidDecodeFrameToYUV(QvVideoDecoder&, const MediaFrame& frame, const std::vector<uint8_t>&) {
    pictureWidth_ = frame.width;
    pictureHeight_ = frame.height;
    // Only the first picture is announced, with the time since start() rather than since the
    // login.
    if (++pictures_ == 1) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(RunLoop::Clock::now() - startedAt_);
        say("lumora: first picture " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " after " +
            std::to_string(ms.count()) + " ms");
    }
}

void LiveDemo::deviceDidReceiveAudioFrame(Device*, std::shared_ptr<MediaFrame>, int32_t) { ++audioFrames_; }

}  // namespace lumora

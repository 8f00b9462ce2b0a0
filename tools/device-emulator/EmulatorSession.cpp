/*
 * Runs one client link on a thread of its own: run reads bytes from the transport, assembles them
 * into request packets and hands each record to a handler, and while a stream is on, pump paces
 * out video frames and audio records. Every packet the device sends passes through sendPacket,
 * where the fault layer (faults_) may silence it, alter it, put packets before it or end the link
 * after it; packets then gather in pending_, which flush hands to write, the one place where split
 * writes and slow-link pieces are applied. EmulatorState is shared and supplies the options,
 * counters, clip, recordings and configuration, plus switches that can change while the session
 * runs (frame credits, stall, slow link, stopping). end sets ended_ once, and from then on every
 * send fails and run leaves its loop.
 */
#include "tools/device-emulator/EmulatorSession.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lumora::devemu {

using namespace wire;

namespace {

// A-law code of silence.
constexpr uint8_t kAlawSilence = 0xD5;
// Samples per second of the audio the device sends and expects for talk.
constexpr uint32_t kAudioRate = 8000;

// Four-byte body of two 16-bit fields, used for the version, the login result and the config-set
// result.
std::vector<uint8_t> u16pair(uint16_t a, uint16_t b) {
    std::vector<uint8_t> v;
    putU16(v, a);
    putU16(v, b);
    return v;
}

// _OWSP_AudioDataFormat: samples per second, a 32-bit field, then wave format,
// channels, a 16-bit field, bits per sample, two 16-bit fields.
void putAudioFormat(std::vector<uint8_t>& out) {
    // 20 bytes in all: 8000 samples per second, A-law, one channel, 8 bits per sample, with the
    // remaining fields left 0.
    putU32(out, kAudioRate);
    putU32(out, 0);
    putU16(out, kWaveAlaw);
    putU16(out, 1);
    putU16(out, 0);
    putU16(out, 8);
    putU16(out, 0);
    putU16(out, 0);
}

}  // namespace

// opt_ dereferences state_ after it has been moved in, so state_ must be declared before opt_ for
// these initialisers to run in this order; faults_ reports through this session's event.
EmulatorSession::EmulatorSession(int id, std::shared_ptr<EmulatorState> state,
                                 std::unique_ptr<EmulatorTransport> transport)
    : id_(id),
      state_(std::move(state)),
      opt_(state_->options),
      transport_(std::move(transport)),
      faults_(id, *state_, [this](std::string text) { event(std::move(text)); }) {}

EmulatorSession::~EmulatorSession() {
    // The transport is interrupted before the join so that the thread can leave a waiting receive
    // and the join can return.
    interrupt();
    join();
}

void EmulatorSession::start() {
    // The thread holds this, so the session must outlive it; the destructor joins it.
    thread_ = std::thread([this] { run(); });
}

void EmulatorSession::interrupt() {
    if (transport_) transport_->interrupt();
}

void EmulatorSession::join() {
    if (thread_.joinable()) thread_.join();
}

void EmulatorSession::run() {
    event("connected " + transport_->describe());
    std::vector<uint8_t> chunk(65536);
    std::vector<uint8_t> packet;
    while (!ended_ && !state_->stopping) {
        // The wait is bounded by waitBudgetMs so the loop wakes in time to pace frames, audio and
        // faults; a negative count means the peer closed, and 0 means only that nothing arrived
        // within the budget.
        int n = transport_->receive(chunk.data(), chunk.size(), waitBudgetMs());
        if (n < 0) {
            end("closed by peer", false);
            break;
        }
        if (n > 0) {
            assembler_.append(chunk.data(), static_cast<size_t>(n));
            // One read may hold several requests, or only part of one; the assembler is drained
            // until it needs more bytes.
            for (;;) {
                RequestAssembler::Result r = assembler_.next(packet);
                if (r == RequestAssembler::Result::NeedMore) break;
                if (r == RequestAssembler::Result::TooLong) {
                    end("request length " + std::to_string(assembler_.lastLength()) + " over limit", false);
                    break;
                }
                if (r == RequestAssembler::Result::TooShort) {
                    end("request length " + std::to_string(assembler_.lastLength()) + " too short", false);
                    break;
                }
                handlePacket(packet);
                if (ended_) break;
            }
        }
        if (!ended_ && streaming_) pump();
        if (!ended_ && faults_.misbehaving()) misbehave();
        // With coalescing, fewer than opt_.coalesce packets stay in pending_; outside a stream
        // nothing else would push them out, so they are written on each pass.
        if (!ended_ && pendingPackets_ > 0 && !streaming_) flush();
    }
    // Reached when the loop ended for a stop without a close of its own, so the link is still
    // closed and reported.
    if (!ended_) end(state_->stopping ? "emulator stopped" : "ended", false);
    finished_ = true;
}

void EmulatorSession::end(const std::string& why, bool reset) {
    // Only the first reason is kept and reported; reset selects the transport's reset instead of a
    // plain close.
    if (ended_) return;
    ended_ = true;
    transport_->close(reset);
    event("closed " + why);
}

int EmulatorSession::waitBudgetMs() const {
    // A pending misbehaviour sets the wait: until it is due, at most 50 ms; the +1 makes up for
    // the truncating cast, so a due time 12.3 ms away waits 13 ms.
    if (faults_.misbehaving()) {
        auto due = faults_.nextMisbehaviour();
        auto now = Clock::now();
        if (due <= now) return 0;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
        return static_cast<int>(std::min<long long>(ms, 50));
    }
    // Streaming waits at most 20 ms: Fast not at all, FrameRate until the next frame, Step not at
    // all with credits left and otherwise polls every 5 ms; the next audio record can shorten any
    // of these.
    if (!streaming_) return 50;
    auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(20);
    switch (opt_.pace) {
        case Pace::Fast:
            return 0;
        case Pace::FrameRate:
            next = std::min(next, nextFrame_);
            break;
        case Pace::Step:
            if (state_->frameCredits.load() > 0) return 0;
            next = std::min(next, now + std::chrono::milliseconds(5));
            break;
    }
    if (opt_.audio) next = std::min(next, nextAudio_);
    if (next <= now) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()) + 1;
}

void EmulatorSession::handlePacket(const std::vector<uint8_t>& packet) {
    uint32_t sequence = 0;
    std::vector<Record> records;
    // whole is false when a record runs past the packet's end; the records before it are still
    // handled, and the fault is reported after them.
    bool whole = splitRecords(packet, sequence, records);
    for (const Record& r : records) {
        switch (r.type) {
            case kVersionInfo:
                event("client version " + std::to_string(getU16(r.body, 0)) + "." + std::to_string(getU16(r.body, 2)));
                break;
            case kLoginRequest:
                if (faults_.stallsLogin())
                    stallLogin();
                else
                    handleLogin(r, sequence);
                break;
            case kHeartbeat:
                state_->counters.heartbeats++;
                event("heartbeat");
                break;
            case kPtzControl:
                handlePtz(r);
                break;
            case kTalkRequest:
                handleTalk(r, sequence);
                break;
            case kPlayRecordRequest:
                handlePlayRecord(r);
                break;
            case kAudioInfo:
                break;
            case kAudioData:
                // fetch_add answers the total before this record, so the event appears only for
                // the first talk audio counted in the shared state.
                if (state_->counters.talkAudioBytes.fetch_add(r.length) == 0) event("talk audio started");
                break;
            case kSearchRequest:
                handleSearch(r, sequence);
                break;
            default:
                // Types not matched above are tried as configuration sets, then gets; the rest are
                // only reported.
                if (const ConfigKind* set = ConfigStore::kindForSet(r.type)) {
                    handleConfigSet(*set, r, sequence);
                    break;
                }
                if (const ConfigKind* get = ConfigStore::kindForGet(r.type)) {
                    handleConfigGet(*get, r, sequence);
                    break;
                }
                event("request type " + std::to_string(r.type) + " length " + std::to_string(r.length) + " ignored");
                break;
        }
        if (ended_) return;
    }
    if (!whole) event("malformed request packet: a record runs past its end");
}

void EmulatorSession::handleLogin(const Record& r, uint32_t sequence) {
    std::string kind, user, password;
    int channel = -1;
    bool live = true;
    bool encrypted = false;
    uint32_t deviceId = 0;
    std::string extra;
    // The record's length alone tells the layouts apart; any other length is malformed and its
    // body is never read.
    if (r.length == kLoginRequestSize) {
        // user 32, password 16, device id, 0, channel, 2 zero bytes
        kind = "plain";
        user = readText(r.body.subspan(0, 32));
        password = readText(r.body.subspan(32, 16));
        deviceId = getU32(r.body, 48);
        // Byte 52 is the zero after the device id.
        channel = r.body[53];
    } else if (r.length == kLoginRequestExtendSize) {
        // encryption, user 32, password 16, device id, 2, 3 zero bytes, channel
        // mask, stream type or mode, 2 or type, 2 zero bytes
        encrypted = r.body[0] != 0;
        user = readText(r.body.subspan(1, 32));
        password = readText(r.body.subspan(33, 16));
        deviceId = getU32(r.body, 49);
        // The lowest set bit picks the channel: a mask of 0x0A gives channel 1, and a mask of 0
        // leaves -1.
        uint32_t mask = getU32(r.body, 60);
        for (int bit = 0; bit < 32; ++bit) {
            if (mask & (1u << bit)) {
                channel = bit;
                break;
            }
        }
        uint8_t modeOrStream = r.body[64];
        uint8_t type = r.body[65];
        kind = "extended";
        extra = " mode=" + std::to_string(modeOrStream) + " type=" + std::to_string(type) +
                " encrypt=" + std::to_string(r.body[0]);
        // Type 2 asks for live video (stream type or live mode before it);
        // modes 2 and 3 with type 0 open recording playback and search.
        live = type == 2;
    } else {
        kind = "malformed";
        live = false;
    }

    // A forced result, which the controller can change at run time, skips both the credential
    // check and the channel check.
    int result = state_->forcedLoginResult.load();
    if (result == 0) {
        if (kind == "malformed") {
            result = opt_.badCredentialsResult;
        } else if (encrypted) {
            // An encrypted password is never compared with opt_.password.
            result = opt_.acceptEncrypted ? 1 : opt_.badCredentialsResult;
        } else {
            result = (user == opt_.user && password == opt_.password) ? 1 : opt_.badCredentialsResult;
        }
        // A live view of a channel the device lacks is refused with its own
        // result (recording search and playback name channel 1 whatever
        // the device has, and look at the recordings instead).
        if (result == kLoginAccepted && live && (channel < 0 || channel >= opt_.channels)) {
            // The fault counts the login but answers nothing, not even the version record.
            if (opt_.silentOnMissingChannel) {
                state_->counters.logins++;
                event("login kind=" + kind + " user=" + user + " channel=" + std::to_string(channel) +
                      " device=" + std::to_string(deviceId) + extra + " ignored: no such channel (fault)");
                return;
            }
            result = kLoginNoSuchChannel;
        }
    }
    state_->counters.logins++;
    event("login kind=" + kind + " user=" + user + " channel=" + std::to_string(channel) +
          " device=" + std::to_string(deviceId) + extra + " result=" + std::to_string(result));

    // The version and the login result are always sent; device information and the stream format
    // only on result 1.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> replies;
    replies.push_back({opt_.versionType, u16pair(opt_.mainVersion, opt_.subVersion)});
    replies.push_back({kLoginResponse, u16pair(static_cast<uint16_t>(result), 0)});
    if (result == 1) {
        // 74 bytes: four 16-byte texts, a 16-bit year, month, day, the channel count (cut to 8
        // bits) and five zero bytes.
        std::vector<uint8_t> info;
        putText(info, "lumora-devemu", 16);  // company
        putText(info, "emulator", 16);       // product
        putText(info, opt_.deviceName, 16);
        putText(info, "1.0.0", 16);          // software version
        putU16(info, 2026);
        info.push_back(1);
        info.push_back(1);
        info.push_back(static_cast<uint8_t>(opt_.channels));
        info.insert(info.end(), 5, 0);
        replies.push_back({opt_.deviceInfoType, info});

        // 40 bytes: four bytes with the audio flag third, the 16-byte video format, then the
        // 20-byte audio format.
        std::vector<uint8_t> format;
        format.push_back(0);
        format.push_back(0);
        format.push_back(opt_.audio ? 1 : 0);  // audio flag
        format.push_back(0);
        // _OWSP_VideoDataFormat: two 32-bit fields, width, height, frame rate, three bytes
        putU32(format, 0);
        putU32(format, 0);
        putU16(format, static_cast<uint16_t>(opt_.width));
        putU16(format, static_cast<uint16_t>(opt_.height));
        format.push_back(static_cast<uint8_t>(opt_.fps));
        format.insert(format.end(), 3, 0);
        putAudioFormat(format);
        replies.push_back({opt_.streamFormatType, format});
    }

    // Every reply echoes the request's sequence number, whether grouped in one packet or sent as
    // one packet per record; a failed send stops here.
    if (opt_.grouping == LoginGrouping::OnePacket) {
        PacketWriter w(sequence);
        for (auto& [type, body] : replies) w.record(type, body);
        if (!sendPacket(w.finish())) return;
    } else {
        for (auto& [type, body] : replies) {
            PacketWriter w(sequence);
            w.record(type, body);
            if (!sendPacket(w.finish())) return;
        }
    }

    if (result != 1) return;
    // Answered in full: from now on what is sent may be scrambled, made
    // undecodable or slowed.
    loggedIn_ = true;
    if (faults_.loggedIn()) return;  // no stream follows
    if (!live) {
        // Mode 2 with type 0 opens recording playback: the play request follows.
        if (kind == "extended" && r.body[64] == 2) {
            playbackLogin_ = true;
            // A channel mask of 0 (channel -1) plays as channel 0.
            channel_ = std::max(channel, 0);
            event("playback login");
        } else {
            event("search login: recording searches are answered");
        }
        return;
    }
    if (channel < 0 || channel >= opt_.channels) {
        // Only when a forced login result let it in.
        event("no such channel " + std::to_string(channel));
        return;
    }
    // A second live login on the same link keeps the running stream's timing and only changes its
    // channel.
    if (!streaming_) {
        streaming_ = true;
        streamStart_ = Clock::now();
        nextFrame_ = streamStart_;
        nextAudio_ = streamStart_;
    }
    channel_ = channel;
    event("streaming channel " + std::to_string(channel));
}

void EmulatorSession::handlePtz(const Record& r) {
    state_->counters.ptzCommands++;
    // 32-bit 0, channel, command, argument length, optional 16-byte argument
    std::string text = "ptz channel=" + std::to_string(r.length > 4 ? r.body[4] : 0) +
                       " command=" + std::to_string(r.length > 5 ? r.body[5] : 0);
    uint16_t argLen = getU16(r.body, 6);
    if (argLen >= 16 && r.length >= 24) {
        text += " arg=" + std::to_string(getU32(r.body, 8)) + "," + std::to_string(getU32(r.body, 12)) + "," +
                std::to_string(getU32(r.body, 16)) + "," + std::to_string(getU32(r.body, 20));
    }
    event(text);
}

void EmulatorSession::handleTalk(const Record& r, uint32_t sequence) {
    state_->counters.talkRequests++;
    int action = r.length >= 1 ? r.body[0] : 0;
    event("talk action=" + std::to_string(action) + " device=" + std::to_string(getU32(r.body, 4)));
    // Only action 1 is answered; the 28-byte reply is 2 grant, 2 padding, the 20-byte audio format
    // and 4 padding.
    if (action != 1) return;
    std::vector<uint8_t> body;
    putU16(body, opt_.grantTalk ? 1 : 0);
    putU16(body, 0);  // padding before the 32-bit aligned format
    putAudioFormat(body);
    putU16(body, 0);
    putU16(body, 0);  // tail padding to 28 bytes
    PacketWriter w(sequence);
    w.record(kTalkResponse, body);
    sendPacket(w.finish());
}

void EmulatorSession::handleConfigSet(const ConfigKind& kind, const Record& r, uint32_t sequence) {
    const int channel = ConfigStore::channelOf(kind, r.body);
    // Every set gets a reply, even before login; 1 stays unless the store accepted the set.
    int result = 1;  // read by clients as a refusal
    if (!loggedIn_) {
        event(std::string("config set ") + kind.name + " refused before login");
    } else if (opt_.configSetResult == 1 || !state_->config->set(kind, r.body)) {
        event(std::string("config set ") + kind.name + " channel=" + std::to_string(channel) +
              " length=" + std::to_string(r.length) + " refused");
    } else {
        result = opt_.configSetResult;
        event(std::string("config set ") + kind.name + " channel=" + std::to_string(channel) +
              " result=" + std::to_string(result));
    }
    PacketWriter w(sequence);
    w.record(kConfigSetResponse, u16pair(static_cast<uint16_t>(result), 0));
    sendPacket(w.finish());
}

void EmulatorSession::handleConfigGet(const ConfigKind& kind, const Record& r, uint32_t sequence) {
    // Unlike a set, a get before login gets no reply at all.
    if (!loggedIn_) {
        event(std::string("config get ") + kind.name + " ignored before login");
        return;
    }
    std::vector<uint8_t> record = state_->config->get(kind, r.body);
    event(std::string("config get ") + kind.name + " channel=" + std::to_string(ConfigStore::channelOf(kind, r.body)));
    PacketWriter w(sequence);
    w.record(kind.replyType, record);
    sendPacket(w.finish());
}

void EmulatorSession::handleSearch(const Record& r, uint32_t sequence) {
    RecordingQuery query;
    // Before login or with an unreadable query, one answer of three zero bytes: no files, none
    // found, no more answers.
    if (!loggedIn_ || !RecordingQuery::read(r.body, query)) {
        event(std::string("recording search ") + (loggedIn_ ? "malformed" : "before login") + ": no files");
        PacketWriter w(sequence);
        w.record(kSearchResponse, std::vector<uint8_t>{0, 0, 0});
        sendPacket(w.finish());
        return;
    }
    std::vector<const EmulatorRecording*> found = state_->recordings->search(query);
    event("search answered: mask=" + std::to_string(query.channelMask) + " found=" + std::to_string(found.size()));
    // The answer's middle byte counts the file records that follow it, so
    // more than 255 (or more than the request allows per answer) go out as
    // several answers, each followed by its files; the last byte says
    // whether another answer follows. No match: one answer of 0 files.
    const size_t perAnswer = query.perAnswer == 0 || query.perAnswer > 255 ? 255 : query.perAnswer;
    size_t at = 0;
    do {
        const size_t n = std::min(perAnswer, found.size() - at);
        const bool more = at + n < found.size();
        PacketWriter w(sequence);
        w.record(kSearchResponse, std::vector<uint8_t>{uint8_t(found.empty() ? 0 : 1), uint8_t(n), uint8_t(more)});
        for (size_t i = at; i < at + n; ++i) w.record(kFileInfo, RecordingCatalog::fileInfo(*found[i]));
        if (!sendPacket(w.finish())) return;
        at += n;
    } while (at < found.size());
    // Writes answers held back by coalescing, since no stream may follow to push them out.
    flush();
}

void EmulatorSession::handlePlayRecord(const Record& r) {
    // 32-bit field, file name (260 bytes), start time, three flags.
    std::string name = r.length >= 264 ? readText(r.body.subspan(4, 260)) : std::string();
    if (!playbackLogin_) {
        event("play request without a playback login ignored");
        return;
    }
    event("play " + name);
    // The recording is the clip, played once from its start.
    playing_ = true;
    clipPos_ = 0;
    if (!streaming_) {
        streaming_ = true;
        streamStart_ = Clock::now();
        nextFrame_ = streamStart_;
        nextAudio_ = streamStart_;
    }
}

uint32_t EmulatorSession::stampNow() const {
    // Wall-clock time since the stream's start: 1.5 s gives 1500 in milliseconds and 135000 at 90
    // kHz; in microseconds the 32-bit value wraps after about 71.6 minutes.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - streamStart_).count();
    switch (opt_.timeUnit) {
        case TimeUnit::Milliseconds:
            return static_cast<uint32_t>(us / 1000);
        case TimeUnit::Microseconds:
            return static_cast<uint32_t>(us);
        case TimeUnit::Clock90k:
            return static_cast<uint32_t>(us * 9 / 100);
    }
    return 0;
}

void EmulatorSession::pump() {
    auto now = Clock::now();
    // stallUntil is in Clock ticks since its epoch; while it lies ahead neither frames nor audio
    // go out.
    if (now.time_since_epoch().count() < state_->stallUntil.load()) return;
    // Recording playback with stepPlayback paces by frame credits whatever opt_.pace says.
    switch (playing_ && opt_.stepPlayback ? Pace::Step : opt_.pace) {
        case Pace::FrameRate: {
            // At 25 fps the interval is 40000 microseconds; fps below 1 counts as 1.
            auto interval = std::chrono::microseconds(1000000 / std::max(1, opt_.fps));
            // After a long stall (a blocked write) catch up by skipping, not bursting.
            if (now - nextFrame_ > std::chrono::seconds(1)) nextFrame_ = now;
            while (!ended_ && streaming_ && nextFrame_ <= now) {
                sendFrame();
                nextFrame_ += interval;
            }
            break;
        }
        case Pace::Fast:
            // At most 8 frames per pass, so run still gets back to reading requests between
            // bursts.
            for (int i = 0; i < 8 && !ended_ && streaming_; ++i) sendFrame();
            break;
        case Pace::Step:
            while (!ended_ && streaming_ && state_->takeFrameCredit()) sendFrame();
            break;
    }
    if (opt_.audio) {
        auto step = std::chrono::milliseconds(std::max(1, opt_.audioIntervalMs));
        // Audio catches up the same way, with one record per interval.
        if (now - nextAudio_ > std::chrono::seconds(1)) nextAudio_ = now;
        while (!ended_ && streaming_ && nextAudio_ <= now) {
            sendAudio();
            nextAudio_ += step;
        }
    }
}

void EmulatorSession::sendFrame() {
    const H264Clip& clip = state_->clip;
    bool fromStart = false;
    // The fault layer can hold video back; fromStart asks for a restart at the clip's first frame.
    if (!faults_.sendsVideo(fromStart)) return;
    if (fromStart) clipPos_ = 0;
    if (clipPos_ >= clip.size()) {
        // Playback ends at the clip's end: streaming_ goes false, which also stops the audio in
        // pump.
        if (playing_) {
            // The recording ends: the end-of-recording record, then silence.
            playing_ = false;
            streaming_ = false;
            PacketWriter w(++sequence_);
            w.record(kRecordEnd, std::vector<uint8_t>(4, 0));
            sendPacket(w.finish());
            event("record end");
            return;
        }
        if (!opt_.loop) {
            streaming_ = false;
            event("clip ended");
            return;
        }
        clipPos_ = 0;
    }
    bool key = clip.unit(clipPos_).keyFrame;
    std::vector<uint8_t> data = state_->frameBytes(clipPos_);
    // alterFrame is given a copy of the frame, so the clip keeps its own bytes.
    faults_.alterFrame(data);
    const size_t position = clipPos_;
    ++clipPos_;
    // Index and stamp are taken before sendFrameV5 may drop the frame, so a dropped frame leaves a
    // gap in both.
    uint32_t index = ++frameIndex_;
    if (opt_.frameEvents) event("frame " + std::to_string(index) + " clip " + std::to_string(position));
    // Stamps follow the count of frames, not the wall clock: at 25 fps the 51st frame (framesSent_
    // 50) is 2000000 us, 2000 ms or 180000 at 90 kHz.
    uint64_t us = uint64_t(framesSent_) * 1000000u / uint64_t(std::max(1, opt_.fps));
    uint32_t stamp = 0;
    switch (opt_.timeUnit) {
        case TimeUnit::Milliseconds: stamp = uint32_t(us / 1000); break;
        case TimeUnit::Microseconds: stamp = uint32_t(us); break;
        case TimeUnit::Clock90k: stamp = uint32_t(us * 9 / 100); break;
    }
    ++framesSent_;
    if (opt_.mainVersion == 5) {
        sendFrameV5(data, key, index, stamp);
    } else {
        sendFrameV3(data, key, index, stamp);
    }
}

void EmulatorSession::sendFrameV5(const std::vector<uint8_t>& data, bool key, uint32_t index, uint32_t stamp) {
    // Frame information: channel, two spare fields, frame index, time.
    std::vector<uint8_t> info;
    info.push_back(static_cast<uint8_t>(channel_));
    info.push_back(0);
    putU16(info, 0);
    putU32(info, index);
    putU32(info, stamp);
    // A relabelled frame still counts as a non-key frame in counters.keyFrames, which follows key.
    uint16_t type = key ? kKeyFrameData : opt_.nonKeyType;
    if (data.size() > 0xFFFF && !key) {
        // A dropped frame takes no sequence number and is not counted.
        if (opt_.bigNonKey == BigNonKey::Drop) {
            event("dropped non-key frame of " + std::to_string(data.size()) + " bytes");
            return;
        }
        if (opt_.bigNonKey == BigNonKey::AsKey) type = kKeyFrameData;
    }
    // Above 65535 bytes the record's length field keeps the low 16 bits and
    // the data run to the end of the packet.
    PacketWriter w(++sequence_);
    w.record(kVideoInfo, info);
    // A 70000-byte frame gets 70000 & 0xFFFF = 4464 in its length field.
    w.recordWithLength(type, static_cast<uint16_t>(data.size() & 0xFFFF), data);
    state_->counters.videoFrames++;
    if (key) state_->counters.keyFrames++;
    sendPacket(w.finish());
}

void EmulatorSession::sendFrameV3(const std::vector<uint8_t>& data, bool key, uint32_t index, uint32_t stamp) {
    // Extended frame information: as the plain one plus the total length; the
    // data follow in fragments that the client gathers up to that length.
    std::vector<uint8_t> info;
    info.push_back(static_cast<uint8_t>(channel_));
    info.push_back(0);
    putU16(info, 0);
    putU32(info, index);
    putU32(info, stamp);
    putU32(info, static_cast<uint32_t>(data.size()));
    uint16_t type = key ? kKeyFrameData : kNonKeyFrameData;
    // The clamp keeps each fragment within its record's 16-bit length and above zero.
    size_t fragment = std::clamp<size_t>(opt_.v3Fragment, 1, 0xFFFF);
    size_t at = 0;
    PacketWriter first(++sequence_);
    first.record(kVideoInfoEx, info);
    // A 40000-byte frame with 16384-byte fragments: Separate sends the information, then 16384,
    // 16384 and 7232; Together puts the first 16384 with the information.
    if (opt_.v3Framing == V3Framing::Together) {
        size_t n = std::min(fragment, data.size());
        first.record(type, std::span<const uint8_t>(data.data(), n));
        at = n;
    }
    // Counted once its first packet is built, even if a later fragment fails to send.
    state_->counters.videoFrames++;
    if (key) state_->counters.keyFrames++;
    if (!sendPacket(first.finish())) return;
    // Each fragment takes a sequence number of its own; a failed send ends the session and stops
    // the rest.
    while (at < data.size()) {
        size_t n = std::min(fragment, data.size() - at);
        PacketWriter w(++sequence_);
        w.record(type, std::span<const uint8_t>(data.data() + at, n));
        if (!sendPacket(w.finish())) return;
        at += n;
    }
}

void EmulatorSession::sendAudio() {
    // Audio information: channel, two spare fields, time; then 40 ms of A-law.
    std::vector<uint8_t> info;
    info.push_back(static_cast<uint8_t>(channel_));
    info.push_back(0);
    putU16(info, 0);
    putU32(info, stampNow());
    // 40 ms gives 8000 * 40 / 1000 = 320 bytes of silence.
    size_t samples = kAudioRate * static_cast<size_t>(std::max(1, opt_.audioIntervalMs)) / 1000;
    std::vector<uint8_t> pcm(samples, kAlawSilence);
    PacketWriter w(++sequence_);
    w.record(kAudioInfo, info);
    w.record(kAudioData, pcm);
    state_->counters.audioRecords++;
    sendPacket(w.finish());
}

bool EmulatorSession::sendPacket(std::vector<uint8_t> packet) {
    if (ended_) return false;
    // A silenced packet counts as sent for the caller but is not counted in packetsSent_.
    if (faults_.silences(packetsSent_)) return true;
    faults_.alterPacket(packet);
    // What a fault puts before it goes out in writes of its own.
    for (const std::vector<uint8_t>& before : faults_.packetsBefore(packetsSent_, sequence_)) {
        pending_.insert(pending_.end(), before.begin(), before.end());
        ++pendingPackets_;
        if (!flush()) return false;
    }
    pending_.insert(pending_.end(), packet.begin(), packet.end());
    ++pendingPackets_;
    ++packetsSent_;
    // A coalesce of 0 or 1 writes every packet at once; 3 writes on every third packet.
    if (opt_.coalesce <= 1 || pendingPackets_ >= opt_.coalesce) {
        if (!flush()) return false;
    }
    const EmulatorFaults::LinkEnd linkEnd = faults_.endAfter(packetsSent_);
    if (linkEnd == EmulatorFaults::LinkEnd::None) return true;
    // What is pending is written before the link ends, so the client sees every packet up to the
    // fault.
    if (!flush()) return false;
    const bool reset = linkEnd == EmulatorFaults::LinkEnd::Reset;
    end(std::string("fault: ") + (reset ? "reset" : "close") + " after " + std::to_string(packetsSent_) + " packets",
        reset);
    return false;
}

void EmulatorSession::stallLogin() {
    // The stalled login counts as a login although no answer follows; an empty header sends
    // nothing.
    state_->counters.logins++;
    const std::vector<uint8_t> header = faults_.stallLogin();
    if (!header.empty()) sendRaw(header.data(), header.size());
}

void EmulatorSession::misbehave() {
    const std::vector<uint8_t> bytes = faults_.misbehaviour(Clock::now());
    if (!bytes.empty()) sendRaw(bytes.data(), bytes.size());
}

bool EmulatorSession::write(const uint8_t* data, size_t size, bool split) {
    // A slow link once logged in; split writes (packets only) otherwise.
    const bool slow = loggedIn_ && state_->slow;
    // The slow link takes over from split writes once logged in; sendRaw passes split false, so
    // only packets are split.
    const size_t piece = slow ? opt_.slowPieceBytes : split ? opt_.splitWrites : 0;
    if (piece == 0) return transport_->sendAll(data, size);
    // Split writes pause briefly, so the pieces arrive as separate reads.
    const Clock::duration pause = slow ? Clock::duration(std::chrono::milliseconds(std::max(0, opt_.slowPieceIntervalMs)))
                                       : Clock::duration(std::chrono::microseconds(300));
    // Example: 1000 bytes in 300-byte pieces are 300, 300, 300 and 100, with a pause before each
    // piece but the first.
    for (size_t at = 0; at < size; at += piece) {
        // A slow link healed meanwhile: the rest goes at once.
        if (slow && !state_->slow) return transport_->sendAll(data + at, size - at);
        if (at > 0) {
            // Waits in short steps, so a stop (or a heal) is not held up.
            const auto until = Clock::now() + pause;
            // A heal of the slow link ends the pause early, and a stop during it fails the write.
            while (Clock::now() < until && (!slow || state_->slow)) {
                if (state_->stopping) return false;
                std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5)));
            }
        }
        if (!transport_->sendAll(data + at, std::min(piece, size - at))) return false;
    }
    return true;
}

bool EmulatorSession::sendRaw(const uint8_t* data, size_t size) {
    // Queued packets are written first, so raw bytes never overtake them.
    if (!flush()) return false;
    if (!write(data, size, false)) {
        end("send failed", false);
        return false;
    }
    state_->counters.bytesSent += static_cast<long>(size);
    return true;
}

bool EmulatorSession::flush() {
    if (ended_) return false;
    if (pending_.empty()) {
        pendingPackets_ = 0;
        return true;
    }
    // pending_ is cleared even after a failed write, and the session then ends, so nothing is
    // written twice.
    const bool ok = write(pending_.data(), pending_.size(), true);
    if (ok) state_->counters.bytesSent += static_cast<long>(pending_.size());
    pending_.clear();
    pendingPackets_ = 0;
    if (!ok) end("send failed", false);
    return ok;
}

}  // namespace lumora::devemu

/*
 * Decides, for one session, which deliberate misbehaviours apply at each step. The fixed faults
 * come from the options in the shared state, and the switchable ones (silent, slow, noVideo,
 * undecodable, scrambled) are read from the state on every call, so a switch takes effect at the
 * session's next question. Each fault start and end is reported once through the event callback.
 * The post-login faults (no video, undecodable frames, scrambled packets, stray records, garbage)
 * act only after loggedIn() has been called. Random bytes come from a generator seeded with the
 * session id, so a given session number draws the same random sequence on every run.
 */
#include "tools/device-emulator/EmulatorFaults.h"

#include <algorithm>
#include <utility>

#include "tools/device-emulator/DevicePacket.h"
#include "tools/device-emulator/H264Clip.h"

namespace lumora::devemu {

using namespace wire;

// opt_ and state_ are references into the caller's state, which must outlive this object; seeding
// with the session id makes session 1's random bytes repeat from run to run.
EmulatorFaults::EmulatorFaults(int sessionId, const EmulatorState& state, std::function<void(std::string)> event)
    : opt_(state.options),
      state_(state),
      event_(std::move(event)),
      random_(static_cast<std::mt19937::result_type>(sessionId)) {}

bool EmulatorFaults::stallsLogin() const { return opt_.stallLogin; }

EmulatorFaults::Packet EmulatorFaults::stallLogin() {
    // A second login during the stall gets an empty packet, so nothing is sent and the stall
    // schedule is left as it is.
    if (stalling_) {
        event_("login ignored: the first one is still being answered (fault)");
        return {};
    }
    stalling_ = true;
    event_("fault: login stalled, its answer trickles a byte every " + std::to_string(opt_.stallByteIntervalMs) +
           " ms");
    // The interval is clamped to at least 1 ms, so a zero or negative option cannot make a byte
    // due on every call.
    nextStallByte_ = Clock::now() + std::chrono::milliseconds(std::max(1, opt_.stallByteIntervalMs));
    // The header of a packet of 204800 bytes (the largest there is), without
    // its sequence number yet.
    return {0x00, 0x03, 0x20, 0x00};
}

bool EmulatorFaults::loggedIn() {
    // Set on every call, whatever faults are configured: this flag gates the no-video,
    // undecodable, scramble and stray-record faults.
    loggedIn_ = true;
    if (state_.slow)
        event_("fault: slow link, " + std::to_string(opt_.slowPieceBytes) + " bytes every " +
               std::to_string(opt_.slowPieceIntervalMs) + " ms from now on");
    if (!opt_.garbageAfterLogin) return false;
    // The login was answered in full (stream format included); what follows
    // is no stream at all.
    if (!garbage_) {
        garbage_ = true;
        nextGarbage_ = Clock::now();
        event_("fault: random bytes after the login");
    }
    return true;
}

// A stall byte, then a garbage run, can both land in one call. Each next time is set from `now`
// rather than from the previous due time, so a late call yields one batch, not a catch-up burst.
// Example: garbageBytes 0 still gives 1 random byte per interval.
EmulatorFaults::Packet EmulatorFaults::misbehaviour(Clock::time_point now) {
    Packet bytes;
    if (stalling_ && nextStallByte_ <= now) {
        bytes.push_back(0);
        nextStallByte_ = now + std::chrono::milliseconds(std::max(1, opt_.stallByteIntervalMs));
    }
    if (garbage_ && nextGarbage_ <= now) {
        const size_t at = bytes.size();
        bytes.resize(at + std::max<size_t>(1, opt_.garbageBytes));
        for (size_t i = at; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(random_());
        nextGarbage_ = now + std::chrono::milliseconds(std::max(1, opt_.garbageIntervalMs));
    }
    return bytes;
}

// noVideoTold_ both announces the fault and remembers it, so when noVideo clears, exactly the
// first following call sets fromStart and reports the return. Before login, noVideo is ignored.
bool EmulatorFaults::sendsVideo(bool& fromStart) {
    fromStart = false;
    if (loggedIn_ && state_.noVideo) {
        if (!std::exchange(noVideoTold_, true)) event_("fault: no video, audio only");
        return false;
    }
    if (std::exchange(noVideoTold_, false)) {
        fromStart = true;  // the video starts again as a stream does
        event_("video sent again");
    }
    return true;
}

void EmulatorFaults::alterFrame(Packet& data) {
    // Like sendsVideo, the told flag yields one event when the fault starts and one on the first
    // untouched frame after it ends.
    if (loggedIn_ && state_.undecodable) {
        if (!std::exchange(undecodableTold_, true)) event_("fault: undecodable frames");
        data = H264Clip::undecodable(data, random_);
    } else if (std::exchange(undecodableTold_, false)) {
        event_("frames sent as they are again");
    }
}

bool EmulatorFaults::silences(long packetsSent) const {
    // A negative silentAfter disables the count; with silentAfter 10, the packets numbered 10 and
    // up are suppressed.
    return state_.silent || (opt_.silentAfter >= 0 && packetsSent >= opt_.silentAfter);
}

void EmulatorFaults::alterPacket(Packet& packet) {
    // Only bytes after the header are replaced, and packets holding nothing beyond a header go out
    // untouched.
    if (loggedIn_ && state_.scrambled && packet.size() > kPacketHeader) {
        // Length and sequence number stay: the client reads whole packets
        // of records it cannot use.
        if (!std::exchange(scrambleTold_, true)) event_("fault: packet records scrambled");
        for (size_t i = kPacketHeader; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(random_());
    } else if (std::exchange(scrambleTold_, false)) {
        event_("packets sent as they are again");
    }
}

std::vector<EmulatorFaults::Packet> EmulatorFaults::packetsBefore(long packetsSent, uint32_t& sequence) {
    std::vector<Packet> out;
    // Each of these faults fires at most once per session. The sequence is pre-incremented, so an
    // injected packet takes the next number and the caller's later packets continue after it. The
    // oversize packet is not gated on login.
    if (opt_.oversizeAfter >= 0 && !oversizeSent_ && packetsSent >= opt_.oversizeAfter) {
        oversizeSent_ = true;
        PacketWriter bad(++sequence);
        Packet bogus = bad.finish();
        const uint32_t len = kMaxPacketLength + 1;
        // The length field is overwritten big-endian with kMaxPacketLength + 1, over the limit by
        // one.
        bogus[0] = uint8_t(len >> 24);
        bogus[1] = uint8_t(len >> 16);
        bogus[2] = uint8_t(len >> 8);
        bogus[3] = uint8_t(len);
        bogus.insert(bogus.end(), 8, 0);
        event_("fault: packet length " + std::to_string(len));
        out.push_back(std::move(bogus));
    }
    // Records of another phase, well formed, in a packet of their own amid
    // the stream: once logged in, so that they answer nothing.
    if (!loggedIn_) return out;
    if (opt_.strayLoginResultAfter >= 0 && !strayLoginResultSent_ && packetsSent >= opt_.strayLoginResultAfter) {
        strayLoginResultSent_ = true;
        const auto result = static_cast<uint16_t>(opt_.badCredentialsResult);
        Packet body;
        // Login-response body: the result as a 16-bit value followed by a zero 16-bit value.
        putU16(body, result);
        putU16(body, 0);
        PacketWriter w(++sequence);
        w.record(kLoginResponse, body);
        event_("fault: stray login result " + std::to_string(result));
        out.push_back(w.finish());
    }
    if (opt_.strayRecordEndAfter >= 0 && !strayRecordEndSent_ && packetsSent >= opt_.strayRecordEndAfter) {
        strayRecordEndSent_ = true;
        PacketWriter w(++sequence);
        w.record(kRecordEnd, Packet{});
        event_("fault: stray record end");
        out.push_back(w.finish());
    }
    return out;
}

EmulatorFaults::LinkEnd EmulatorFaults::endAfter(long packetsSent) const {
    // Close is checked first, so when both counts are reached, the link is closed rather than
    // reset; with closeAfter 5 and resetAfter 3, the reset already applies from packet 3.
    if (opt_.closeAfter >= 0 && packetsSent >= opt_.closeAfter) return LinkEnd::Close;
    if (opt_.resetAfter >= 0 && packetsSent >= opt_.resetAfter) return LinkEnd::Reset;
    return LinkEnd::None;
}

}  // namespace lumora::devemu

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/device-emulator/EmulatorState.h"

namespace lumora::devemu {

// What one session does wrong on purpose: the faults its options ask for and
// those the emulator switches at run time, with what each has told so far
// (a fault says once that it starts and once that it ends). The session asks
// at each step (a login, a frame, a packet, an idle moment) and sends what
// it is given; the bytes leave through the session alone.
//
// Used on the session's thread only.
class EmulatorFaults {
public:
    using Clock = std::chrono::steady_clock;
    using Packet = std::vector<uint8_t>;

    EmulatorFaults(int sessionId, const EmulatorState& state, std::function<void(std::string)> event);

    // ---- the login
    // Logins are never finished (stallLogin).
    bool stallsLogin() const;
    // A login request came: the start of a packet header, to send now; none
    // when the stall is already under way (the login is ignored).
    Packet stallLogin();
    // The login was answered in full: the faults that start with it. True
    // when the stream must not start (random bytes follow instead).
    bool loggedIn();

    // ---- bytes that are no packets (a stalled login, garbage)
    bool misbehaving() const { return stalling_ || garbage_; }
    // When misbehaviour() has bytes next.
    Clock::time_point nextMisbehaviour() const { return stalling_ ? nextStallByte_ : nextGarbage_; }
    // The bytes due by `now` (none when nothing is due).
    Packet misbehaviour(Clock::time_point now);

    // ---- frames
    // Whether a video frame goes out now (not with noVideo). `fromStart`:
    // the video comes back, from the clip's first (key) frame.
    bool sendsVideo(bool& fromStart);
    // The frame's bytes as they go out (undecodable: random slice data).
    void alterFrame(Packet& data);

    // ---- packets, counted from the session's start
    // Nothing more is sent (silent, silentAfter).
    bool silences(long packetsSent) const;
    // The packet as it goes out (scrambled: its records random).
    void alterPacket(Packet& packet);
    // What goes out before the next packet (a length over the limit, a
    // stray record), numbered from `sequence` on.
    std::vector<Packet> packetsBefore(long packetsSent, uint32_t& sequence);
    // How the link ends after `packetsSent` packets, if it does.
    enum class LinkEnd { None, Close, Reset };
    LinkEnd endAfter(long packetsSent) const;

private:
    const EmulatorOptions& opt_;
    const EmulatorState& state_;
    const std::function<void(std::string)> event_;
    std::mt19937 random_;
    bool loggedIn_ = false;

    // stallLogin: the header is out, a byte follows at nextStallByte_.
    bool stalling_ = false;
    Clock::time_point nextStallByte_;
    // garbageAfterLogin: the login was answered, random bytes follow.
    bool garbage_ = false;
    Clock::time_point nextGarbage_;
    bool oversizeSent_ = false;
    bool strayLoginResultSent_ = false;
    bool strayRecordEndSent_ = false;
    bool scrambleTold_ = false;     // the fault event went out since the last clean packet
    bool undecodableTold_ = false;  // ... since the last frame sent as it is
    bool noVideoTold_ = false;      // ... since the last frame sent
};

}  // namespace lumora::devemu

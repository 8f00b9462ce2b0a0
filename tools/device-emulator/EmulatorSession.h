#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/device-emulator/DevicePacket.h"
#include "tools/device-emulator/EmulatorFaults.h"
#include "tools/device-emulator/EmulatorState.h"
#include "tools/device-emulator/EmulatorTransport.h"

namespace lumora::devemu {

// One accepted link: reads requests, answers them and streams, all on one
// thread, until the peer leaves, a fault ends it or the emulator stops.
class EmulatorSession {
public:
    EmulatorSession(int id, std::shared_ptr<EmulatorState> state, std::unique_ptr<EmulatorTransport> transport);
    ~EmulatorSession();
    void start();
    void interrupt();
    void join();
    bool finished() const { return finished_; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void handlePacket(const std::vector<uint8_t>& packet);
    void handleLogin(const wire::Record& record, uint32_t sequence);
    void handlePtz(const wire::Record& record);
    void handleTalk(const wire::Record& record, uint32_t sequence);
    void handleConfigSet(const ConfigKind& kind, const wire::Record& record, uint32_t sequence);
    void handleConfigGet(const ConfigKind& kind, const wire::Record& record, uint32_t sequence);
    void handleSearch(const wire::Record& record, uint32_t sequence);
    void handlePlayRecord(const wire::Record& record);
    // The misbehaviours (EmulatorFaults): a login that never finishes,
    // garbage after a login.
    void stallLogin();
    void misbehave();
    void pump();
    int waitBudgetMs() const;
    void sendFrame();
    void sendFrameV5(const std::vector<uint8_t>& data, bool key, uint32_t index, uint32_t stamp);
    void sendFrameV3(const std::vector<uint8_t>& data, bool key, uint32_t index, uint32_t stamp);
    void sendAudio();
    uint32_t stampNow() const;
    // Sends one packet through the fault rules; false once the link is gone.
    bool sendPacket(std::vector<uint8_t> packet);
    bool flush();
    // Writes bytes that are no packet (after what is pending); false once
    // the link is gone.
    bool sendRaw(const uint8_t* data, size_t size);
    void end(const std::string& why, bool reset);
    void event(std::string text) { state_->event(id_, std::move(text)); }

    int id_;
    std::shared_ptr<EmulatorState> state_;
    const EmulatorOptions& opt_;
    std::unique_ptr<EmulatorTransport> transport_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    bool ended_ = false;
    // A login was accepted and answered in full.
    bool loggedIn_ = false;

    RequestAssembler assembler_;
    long packetsSent_ = 0;
    std::vector<uint8_t> pending_;
    int pendingPackets_ = 0;
    uint32_t sequence_ = 0;

    bool streaming_ = false;
    // Recording playback: logged in for it, and playing (the clip once,
    // then the end-of-recording record).
    bool playbackLogin_ = false;
    bool playing_ = false;
    int channel_ = 0;
    size_t clipPos_ = 0;
    uint32_t frameIndex_ = 0;
    Clock::time_point streamStart_;
    Clock::time_point nextFrame_;
    Clock::time_point nextAudio_;
    uint32_t framesSent_ = 0;

    EmulatorFaults faults_;  // what this link does wrong on purpose
    // Writes bytes: in slow pieces once logged in (slowPieceBytes), else in
    // pieces of splitWrites when `split` (packets); false once the link is
    // gone.
    bool write(const uint8_t* data, size_t size, bool split);
};

}  // namespace lumora::devemu

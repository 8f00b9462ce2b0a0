/*
 * Records session events for the handler and a capped list, then wakes waiters on changed. Also
 * pads clip frames up to the configured big-frame sizes and hands out frame credits one at a time.
 */
#include "tools/device-emulator/EmulatorState.h"

namespace lumora::devemu {

void EmulatorState::event(int session, std::string text) {
    EmulatorEvent e{session, std::move(text)};
    // The handler runs before the mutex is taken, so a slow handler never holds up readers of the
    // list.
    if (handler) handler(e);
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
        // Dropping the oldest in batches keeps appending cheap.
        if (events.size() >= 2 * kKeptEvents)
            events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events.size() - kKeptEvents));
    }
    changed.notify_all();
}

std::vector<uint8_t> EmulatorState::frameBytes(size_t i) const {
    const AccessUnit& au = clip.unit(i);
    const size_t grown = au.keyFrame ? options.bigKeyFrame : options.bigNonKeyFrame;
    if (grown > au.bytes.size()) return H264Clip::padded(au.bytes, grown);
    return au.bytes;
}

bool EmulatorState::takeFrameCredit() {
    long c = frameCredits.load();
    // A failed compare_exchange_weak reloads c, so the loop retries with the fresh count and stops
    // at zero without going negative.
    while (c > 0) {
        if (frameCredits.compare_exchange_weak(c, c - 1)) return true;
    }
    return false;
}

}  // namespace lumora::devemu

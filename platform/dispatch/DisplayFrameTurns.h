#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace lumora {

// Main-queue work that belongs to a display frame: live pictures on their
// way to the views that show them. What is given within one display frame
// runs together in one turn of the main queue, so many live views cost the
// main thread one wake-up per display frame, not one per picture.
//
// A task given when no turn ran for a whole display frame is posted at once
// (it waits for nothing but the main queue); otherwise its turn comes one
// display frame after the one before. On the main run loop's virtual clock
// (screen tests) every turn is posted at once.
//
// Thread-safe. Tasks run on the main queue in the order given; a task given
// from inside a turn runs in the next one.
class DisplayFrameTurns {
public:
    // The display's refresh: 60 frames a second.
    static constexpr std::chrono::nanoseconds kFramePeriod{16'666'667};

    static DisplayFrameTurns& shared();

    void async(DispatchTask task);

    // Turns run so far.
    uint64_t turnCount() const;

    DisplayFrameTurns() = default;
    DisplayFrameTurns(const DisplayFrameTurns&) = delete;
    DisplayFrameTurns& operator=(const DisplayFrameTurns&) = delete;

private:
    void runTurn();

    mutable std::mutex mutex_;
    std::vector<DispatchTask> tasks_;
    bool scheduled_ = false;
    std::chrono::steady_clock::time_point lastTurn_{};
    uint64_t turns_ = 0;
};

}  // namespace lumora

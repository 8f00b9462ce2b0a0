/*
 * Keeps the slot records consistent: started clears every other slot naming the channel before
 * setting its own, forget empties matching records in place without shrinking the history, and
 * swapped and set pad with empty records before indexing, so a slot past the end is never lost.
 */
#include "app/core/LiveViewHistory.h"

#include <algorithm>
#include <utility>

namespace lumora {

bool LiveViewHistory::started(size_t slot, int32_t deviceId, int32_t channel) {
    const ConnectionRecord now{deviceId, channel};
    // Unlike set and swapped, started never grows the history.
    if (slot >= records_.size() || now.isEmpty()) return false;
    // A channel is remembered in one slot only: two slots naming it would
    // start it twice.
    for (ConnectionRecord& r : records_)
        if (r == now) r = ConnectionRecord{};
    records_[slot] = now;
    return true;
}

bool LiveViewHistory::forget(int32_t deviceId, int32_t channel) {
    bool emptied = false;
    for (ConnectionRecord& r : records_) {
        if (r.isEmpty() || r.deviceId != deviceId || (channel >= 0 && r.channel != channel)) continue;
        r = ConnectionRecord{};
        emptied = true;
    }
    return emptied;
}

void LiveViewHistory::swapped(size_t a, size_t b) {
    if (a == b) return;
    padTo(std::max(a, b) + 1);
    std::swap(records_[a], records_[b]);
}

void LiveViewHistory::padTo(size_t size) {
    if (records_.size() < size) records_.resize(size);
}

void LiveViewHistory::set(size_t slot, const ConnectionRecord& record) {
    padTo(slot + 1);
    records_[slot] = record;
}

}  // namespace lumora

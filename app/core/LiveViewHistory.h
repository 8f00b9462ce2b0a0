#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/ConnectionRecord.h"

namespace lumora {

// What each live-view slot showed last, in slot order: slot i is pane i of
// the phone's grid (its place in the grid's list, which a drag reorders) and
// tile i of the tablet's grid (a tile keeps its index wherever it stands).
// The preferences hold the one history and store it; the grids and the live
// screens feed it from what their panes do, through the operations below,
// and nothing else writes it:
// - a pane that starts a channel names it in its slot (started), and no
//   other slot keeps that channel;
// - a channel the user stops, or a device taken off the list, is no longer
//   remembered anywhere (forget);
// - two panes that change places take their records with them (swapped).
// A pane stopped for any other reason (the application going to the
// background, a layout that hides it) keeps its record, so it can come back.
// Main thread only.
class LiveViewHistory {
public:
    const std::vector<ConnectionRecord>& records() const { return records_; }
    size_t size() const { return records_.size(); }
    // The record of a slot; empty past the end.
    ConnectionRecord at(size_t slot) const { return slot < records_.size() ? records_[slot] : ConnectionRecord{}; }

    // The pane of `slot` now plays `channel` of device `deviceId`. False,
    // and nothing changes, when the slot is past the history (a pane the
    // layout does not remember) or the pair names nothing.
    bool started(size_t slot, int32_t deviceId, int32_t channel);
    // Empties every record of `channel` of device `deviceId` (every channel
    // of it when `channel` is below 0). True when a record was emptied.
    bool forget(int32_t deviceId, int32_t channel = -1);
    // The panes of slots `a` and `b` changed places; a slot past the
    // history is padded first, so no record is lost.
    void swapped(size_t a, size_t b);

    // Makes the history at least `size` long with empty records.
    void padTo(size_t size);
    // The whole history at once: what the store held, settings put back, a
    // test's starting point.
    void assign(std::vector<ConnectionRecord> records) { records_ = std::move(records); }
    // One slot set as it stands (a test's starting point; the store's
    // records kept as read); padded when past the end.
    void set(size_t slot, const ConnectionRecord& record);

private:
    std::vector<ConnectionRecord> records_;
};

}  // namespace lumora

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ConnectionRecord.h"

namespace lumora {

class Device;
class PropertyList;

// One live-view record as "configuration.plist" keeps it, a dictionary of
// its "History" array: "DeviceId", the device's place in the device list
// when it was saved, plus one; "Channel", zero-based; and beside the place
// what identifies the device, "DeviceName" (its name) and "DeviceUDID" (its
// peer-to-peer identifier), each written only when the device has one. An
// empty record is (-1, -1) without either. Older readers look at the first
// two keys only.
//
// Reading back: a record that keeps an identity names the device that has
// all of it, the one at its stored place when that one still has it, else
// the first in the list that does (the place moved: a deletion whose
// settings were not saved after it); no device has it, no device. The place
// alone names the device of a record without an identity (a file written
// before identities were kept, a device without a name or identifier).
struct StoredConnectionRecord {
    int32_t position = -1;
    int32_t channel = -1;
    std::string name;  // "" when not kept
    std::string udid;  // "" when not kept

    bool isEmpty() const { return position <= 0 || channel < 0; }
    bool hasIdentity() const { return !name.empty() || !udid.empty(); }

    // One item of the array; nothing when it cannot be a record: not a
    // dictionary, a place or channel missing, not an integer or past 32
    // bits, or an identity key that is not a text.
    static std::optional<StoredConnectionRecord> fromItem(const PropertyList& item);
    PropertyList toItem() const;
    // What the store keeps for `record`: its device's place in `listed`
    // and identity; empty when the record is empty or its device is not
    // listed.
    static StoredConnectionRecord of(const ConnectionRecord& record,
                                     const std::vector<std::shared_ptr<Device>>& listed);
    // The device it names in `listed` (see above); nullptr for none.
    std::shared_ptr<Device> deviceIn(const std::vector<std::shared_ptr<Device>>& listed) const;

    bool operator==(const StoredConnectionRecord& o) const {
        return position == o.position && channel == o.channel && name == o.name && udid == o.udid;
    }
};

}  // namespace lumora

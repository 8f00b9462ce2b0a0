#pragma once

#include <cstddef>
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
// what identifies the device. The device list holds one device per address
// and media port (a device reached by address) or per peer-to-peer
// identifier (any other): that key is kept, as "DeviceAddress" and
// "DevicePort" or as "DeviceUDID", and so is the device's name,
// "DeviceName". Each text is written only when the device has it and it is
// at most kMaxKeptText bytes long, so sixteen records always make a store
// the next start reads (a longer text is not needed to tell the device:
// the key, the name or the place does). An empty record is (-1, -1) without
// any of them. Older readers look at the first two keys only.
//
// Reading back: a record with a key names the device that has that key,
// the one at its stored place when that one has it, else the first in the
// list that does (the place moved: a deletion whose settings were not saved
// after it); a key no listed device has names no device, even when a
// device of the same name is listed (two devices may share a name in a
// list written elsewhere), and a rename does not lose the record. A record
// without a key (written before keys were kept, or for a device without
// one) is named by its name the same way, and one without a name either by
// its place alone.
struct StoredConnectionRecord {
    int32_t position = -1;
    int32_t channel = -1;
    std::string name;     // "" when not kept
    std::string udid;     // "" when not kept
    std::string address;  // "" when not kept; with port, the key of a device reached by address
    int64_t port = 0;

    // The longest text a record repeats.
    static constexpr size_t kMaxKeptText = 1024;

    bool isEmpty() const { return position <= 0 || channel < 0; }
    bool hasKey() const { return !address.empty() || !udid.empty(); }
    bool hasIdentity() const { return hasKey() || !name.empty(); }

    // One item of the array; nothing when it cannot be a record: not a
    // dictionary, a place or channel missing, not an integer or past 32
    // bits, an identity key that is not a text, or a port that is not an
    // integer.
    static std::optional<StoredConnectionRecord> fromItem(const PropertyList& item);
    // The item, without a text longer than kMaxKeptText.
    PropertyList toItem() const;
    // What the store keeps for `record`: its device's place in `listed`
    // and identity; empty when the record is empty or its device is not
    // listed.
    static StoredConnectionRecord of(const ConnectionRecord& record,
                                     const std::vector<std::shared_ptr<Device>>& listed);
    // The device it names in `listed` (see above); nullptr for none.
    std::shared_ptr<Device> deviceIn(const std::vector<std::shared_ptr<Device>>& listed) const;

    bool operator==(const StoredConnectionRecord& o) const {
        return position == o.position && channel == o.channel && name == o.name && udid == o.udid &&
               address == o.address && port == o.port;
    }
};

}  // namespace lumora

/*
 * Converts one live-view record to and from a dictionary of the store's "History" array, and finds
 * the device a stored record names in the device list. of() turns a ConnectionRecord's device id
 * into a one-based place in the list, plus the device's kept name and its key (address and media
 * port, or udid). toItem() writes that out and fromItem() reads it back with range checks.
 * deviceIn() prefers the device at the stored place while it still matches, else the first
 * matching one.
 */
#include "app/core/StoredConnectionRecord.h"

#include <limits>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "platform/storage/PropertyList.h"

namespace lumora {

namespace {

constexpr const char* kDeviceId = "DeviceId";
constexpr const char* kChannel = "Channel";
constexpr const char* kDeviceName = "DeviceName";
constexpr const char* kDeviceUDID = "DeviceUDID";
constexpr const char* kDeviceAddress = "DeviceAddress";
constexpr const char* kDevicePort = "DevicePort";

// A number key that fits 32 bits; nothing when it is missing, not an
// integer or out of range.
std::optional<int32_t> readInt32(const PropertyList& dict, const char* key) {
    const PropertyList* v = dict.find(key);
    // A value such as 3000000000 is an integer but lies outside int32, so it gives nothing here
    // and fromItem rejects the whole item.
    std::optional<int64_t> n = v ? v->asInteger() : std::nullopt;
    if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*n);
}

// A text key: "" when missing, nothing when it is there but not a text.
std::optional<std::string> readText(const PropertyList& dict, const char* key) {
    const PropertyList* v = dict.find(key);
    // A missing key reads as "", the same as not kept, so an item written before these keys
    // existed is still accepted by fromItem.
    if (!v) return std::string();
    return v->asString();
}

// What a record keeps of a device's text.
std::string kept(std::string text) {
    // A text longer than kMaxKeptText becomes "", and toItem then leaves its key out. A 1025-byte
    // name is not stored, so the key or the place must identify the device.
    return text.size() <= StoredConnectionRecord::kMaxKeptText ? text : std::string();
}

bool hasKeyOf(const StoredConnectionRecord& r, const Device& d) {
    // With an address, both the address and the media port must match, and the udid is not looked
    // at. The port is widened to int64 to compare with the stored port.
    if (!r.address.empty()) return d.address.value() == r.address && int64_t{d.mediaPort.load()} == r.port;
    return !r.udid.empty() && d.udid.value() == r.udid;
}

bool hasNameOf(const StoredConnectionRecord& r, const Device& d) { return d.name.value() == r.name; }

// The device at `placed` when it matches, else the first listed that does.
template <class Matches>
std::shared_ptr<Device> placedOrFirst(const std::shared_ptr<Device>& placed,
                                      const std::vector<std::shared_ptr<Device>>& listed, Matches matches) {
    // Checking the placed device first means that when two listed devices match, the one at the
    // stored place wins.
    if (placed && matches(*placed)) return placed;
    for (const auto& d : listed)
        if (matches(*d)) return d;
    return nullptr;
}

}  // namespace

std::optional<StoredConnectionRecord> StoredConnectionRecord::fromItem(const PropertyList& item) {
    if (!item.isDictionary()) return std::nullopt;
    const std::optional<int32_t> position = readInt32(item, kDeviceId);
    const std::optional<int32_t> channel = readInt32(item, kChannel);
    const std::optional<std::string> name = readText(item, kDeviceName);
    const std::optional<std::string> udid = readText(item, kDeviceUDID);
    const std::optional<std::string> address = readText(item, kDeviceAddress);
    // Any one unreadable field rejects the whole item, not just that field.
    if (!position || !channel || !name || !udid || !address) return std::nullopt;
    int64_t port = 0;
    // An absent port stays 0, which is what toItem leaves when no address was written.
    if (const PropertyList* p = item.find(kDevicePort)) {
        const std::optional<int64_t> n = p->asInteger();
        if (!n) return std::nullopt;
        port = *n;
    }
    return StoredConnectionRecord{*position, *channel, *name, *udid, *address, port};
}

PropertyList StoredConnectionRecord::toItem() const {
    PropertyList item = PropertyList::makeDictionary();
    item.set(kDeviceId, PropertyList::makeInteger(position));
    item.set(kChannel, PropertyList::makeInteger(channel));
    // Only non-empty kept texts are written, so an empty record's item holds just DeviceId and
    // Channel.
    if (const std::string n = kept(name); !n.empty()) item.set(kDeviceName, PropertyList::makeString(n));
    if (const std::string u = kept(udid); !u.empty()) item.set(kDeviceUDID, PropertyList::makeString(u));
    if (const std::string a = kept(address); !a.empty()) {
        item.set(kDeviceAddress, PropertyList::makeString(a));
        // The port is written only together with an address, since only the two together form the
        // key.
        item.set(kDevicePort, PropertyList::makeInteger(port));
    }
    return item;
}

StoredConnectionRecord StoredConnectionRecord::of(const ConnectionRecord& record,
                                                  const std::vector<std::shared_ptr<Device>>& listed) {
    // An empty ConnectionRecord gives the default (-1, -1) record.
    if (record.isEmpty()) return {};
    for (size_t i = 0; i < listed.size(); ++i) {
        const Device& d = *listed[i];
        if (d.deviceId != record.deviceId) continue;
        // The place is the index plus one: the third listed device (i = 2) is stored as 3. The
        // first device with the id is used.
        StoredConnectionRecord r{static_cast<int32_t>(i + 1), record.channel, kept(d.name.value())};
        // The key the device list holds the device by.
        if (d.deviceConType.load() == devicecon::kByAddress) {
            r.address = kept(d.address.value());
            // A dropped over-long address drops the port too, so hasKey() is false and the name or
            // the place decides on reading.
            if (!r.address.empty()) r.port = d.mediaPort.load();
        } else {
            r.udid = kept(d.udid.value());
        }
        return r;
    }
    return {};
}

std::shared_ptr<Device> StoredConnectionRecord::deviceIn(const std::vector<std::shared_ptr<Device>>& listed) const {
    if (isEmpty()) return nullptr;
    // isEmpty() guarantees position >= 1, so at - 1 cannot wrap. A place past the end, for example
    // 5 in a four-device list, leaves no placed device and only the search decides.
    const size_t at = static_cast<size_t>(position);
    std::shared_ptr<Device> placed = at <= listed.size() ? listed[at - 1] : nullptr;
    // A key is tried before the name, and when no device has the key the name is not consulted.
    if (hasKey()) return placedOrFirst(placed, listed, [this](const Device& d) { return hasKeyOf(*this, d); });
    if (!name.empty()) return placedOrFirst(placed, listed, [this](const Device& d) { return hasNameOf(*this, d); });
    // Without key or name, the place alone decides: nullptr when it is past the end.
    return placed;
}

}  // namespace lumora

#include "app/core/StoredConnectionRecord.h"

#include <limits>

#include "app/core/Device.h"
#include "platform/storage/PropertyList.h"

namespace lumora {

namespace {

constexpr const char* kDeviceId = "DeviceId";
constexpr const char* kChannel = "Channel";
constexpr const char* kDeviceName = "DeviceName";
constexpr const char* kDeviceUDID = "DeviceUDID";

// A number key that fits 32 bits; nothing when it is missing, not an
// integer or out of range.
std::optional<int32_t> readInt32(const PropertyList& dict, const char* key) {
    const PropertyList* v = dict.find(key);
    std::optional<int64_t> n = v ? v->asInteger() : std::nullopt;
    if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*n);
}

// A text key: "" when missing, nothing when it is there but not a text.
std::optional<std::string> readText(const PropertyList& dict, const char* key) {
    const PropertyList* v = dict.find(key);
    if (!v) return std::string();
    return v->asString();
}

bool hasAll(const StoredConnectionRecord& r, const Device& d) {
    return r.hasIdentity() && (r.name.empty() || d.name.value() == r.name) &&
           (r.udid.empty() || d.udid.value() == r.udid);
}

}  // namespace

std::optional<StoredConnectionRecord> StoredConnectionRecord::fromItem(const PropertyList& item) {
    if (!item.isDictionary()) return std::nullopt;
    const std::optional<int32_t> position = readInt32(item, kDeviceId);
    const std::optional<int32_t> channel = readInt32(item, kChannel);
    const std::optional<std::string> name = readText(item, kDeviceName);
    const std::optional<std::string> udid = readText(item, kDeviceUDID);
    if (!position || !channel || !name || !udid) return std::nullopt;
    return StoredConnectionRecord{*position, *channel, *name, *udid};
}

PropertyList StoredConnectionRecord::toItem() const {
    PropertyList item = PropertyList::makeDictionary();
    item.set(kDeviceId, PropertyList::makeInteger(position));
    item.set(kChannel, PropertyList::makeInteger(channel));
    if (!name.empty()) item.set(kDeviceName, PropertyList::makeString(name));
    if (!udid.empty()) item.set(kDeviceUDID, PropertyList::makeString(udid));
    return item;
}

StoredConnectionRecord StoredConnectionRecord::of(const ConnectionRecord& record,
                                                  const std::vector<std::shared_ptr<Device>>& listed) {
    if (record.isEmpty()) return {};
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i]->deviceId != record.deviceId) continue;
        return StoredConnectionRecord{static_cast<int32_t>(i + 1), record.channel, listed[i]->name.value(),
                                      listed[i]->udid.value()};
    }
    return {};
}

std::shared_ptr<Device> StoredConnectionRecord::deviceIn(const std::vector<std::shared_ptr<Device>>& listed) const {
    if (isEmpty()) return nullptr;
    const size_t at = static_cast<size_t>(position);
    std::shared_ptr<Device> placed = at <= listed.size() ? listed[at - 1] : nullptr;
    if (!hasIdentity()) return placed;
    if (placed && hasAll(*this, *placed)) return placed;
    for (const auto& d : listed)
        if (hasAll(*this, *d)) return d;
    return nullptr;
}

}  // namespace lumora

/*
 * Reads and checks the device editor's text fields and turns them into a Device. validationError
 * names the first refusal by key, makeDevice builds a new device, and applyTo writes into a stored
 * one. applyTo snapshots the device with keep before writing and restores it with putBack when
 * QvDeviceManager reports a duplicate, so a refused edit leaves the device unchanged. portValue
 * and storedPassword serve both writers, so new and edited devices read the port and a blank
 * password the same way.
 */
#include "ui/common/DeviceForm.h"

#include <algorithm>
#include <cctype>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/net/HostName.h"

namespace lumora {

namespace {
constexpr int kChannelNums[] = {1, 4, 8, 16, 32, 0};
}

long DeviceForm::portValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // A leading '-' makes the result negative: "-80" gives -80, which validationError refuses as
    // below 1.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // The cap applies at every digit, so v * 10 never grows past about ten times 2^40. A long
        // digit run stays far above 65535 and is still refused.
        v = std::min<long>(v * 10 + (text[i++] - '0'), 1L << 40);
    }
    return negative ? -v : v;
}

std::string DeviceForm::storedPassword(const std::string& typed) {
    const bool blank = std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isspace(c); });
    return blank ? std::string() : typed;
}

int DeviceForm::channelNumForIndex(int index) { return index >= 0 && index < 6 ? kChannelNums[index] : 0; }

int DeviceForm::indexForChannelNum(int channelNum) {
    // Only the five fixed counts are searched. A count of 0 is never matched here, but it lands on
    // index 5 by default like any unknown count.
    for (int i = 0; i < 5; ++i)
        if (kChannelNums[i] == channelNum) return i;
    return 5;
}

std::string DeviceForm::validationError() const {
    if (name.empty()) return "NAME_NULL";
    if (mode == 1) {
        if (address.empty()) return "ADDR_NULL";
        if (!HostName::isAcceptable(address)) return "ADDR_ERROR";
        const long p = portValue(port);
        if (p < 1 || p > 65535) return "ERROR_PORT";
        return {};
    }
    if (uid.empty()) return "UID_NULL";
    // An unchanged stored UID skips canCarryUid, so a device stored with a UID that the check
    // would now refuse can still be edited and saved.
    if (storedUid && uid == *storedUid) return {};
    return canCarryUid(uid) ? std::string() : "UID_ERROR";
}

bool DeviceForm::canCarryUid(const std::string& text) {
    // The look-up sends the UID's bytes in its 32-byte device id field,
    // zero-filled: a longer UID would be cut to another device's, and a
    // control character (a NUL above all) cannot stand in a name the relay
    // servers match as text.
    if (text.size() > kMaxUidBytes) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // U+0080..U+009F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

std::string DeviceForm::duplicateMessageKey(const Device& device) {
    return device.deviceConType.load() == devicecon::kByAddress ? "DEVICE_Name_Duplicate" : "DEVICE_EDIT_NAMEERR";
}

std::shared_ptr<Device> DeviceForm::makeDevice() const {
    auto d = std::make_shared<Device>();
    d->name = name;
    if (mode == 1) {
        d->address = address;
        d->mediaPort = static_cast<uint32_t>(portValue(port));
        d->udid = "";
        d->deviceConType = devicecon::kByAddress;
    } else {
        d->udid = uid;
        d->deviceConType = devicecon::kByUid;
    }
    d->userName = user;
    d->password = storedPassword(password);
    d->channelNum = channelNum;
    if (alarm) d->alarmOnGuard = *alarm;
    return d;
}

DeviceForm::Kept DeviceForm::keep(const Device& d) {
    return Kept{d.name.get(),         d.userName.get(),        d.password.get(),
                d.address.get(),      d.udid.get(),            d.mediaPort.load(),
                d.channelNum.load(),  d.deviceConType.load(),  d.alarmOnGuard.load()};
}

void DeviceForm::putBack(Device& d, const Kept& kept) {
    d.name = kept.name;
    d.userName = kept.user;
    d.password = kept.password;
    d.address = kept.address;
    d.udid = kept.udid;
    d.mediaPort = kept.port;
    d.channelNum = kept.channels;
    d.deviceConType = kept.conType;
    d.alarmOnGuard = kept.alarm;
}

bool DeviceForm::applyTo(const std::shared_ptr<Device>& d, const QvDeviceManager& list) const {
    if (!d) return false;
    // The snapshot is taken before any write, because the duplicate check below looks at the
    // device after it has been changed in place.
    const Kept kept = keep(*d);
    d->name = name;
    d->userName = user;
    d->password = storedPassword(password);
    d->channelNum = channelNum;
    if (alarm) d->alarmOnGuard = *alarm;
    if (mode == 1) {
        d->deviceConType = devicecon::kByAddress;
        d->address = address;
        d->mediaPort = static_cast<uint32_t>(portValue(port));
        d->udid = "";
    } else {
        d->deviceConType = devicecon::kByUid;
        d->udid = uid;
    }
    // d is written in place, so the list's check sees the new fields. On a duplicate, all nine
    // kept fields are restored together.
    if (!list.doesDeviceHaveDuplicateAttribute(d)) return true;
    putBack(*d, kept);
    return false;
}

}  // namespace lumora

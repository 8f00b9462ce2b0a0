#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumora {

class Device;
class QvDeviceManager;

// The fields of a device editor (the phone's editor and the tablet's device
// panel) and the rules both apply when they add or store a device: what is
// refused, how the port and a blank password are read, which channel count
// each channel choice stands for, and that an edit which makes a duplicate
// leaves the stored device exactly as it was. Main thread.
struct DeviceForm {
    int mode = 0;  // 0: reached by UID; 1: by address and port
    std::string name, uid, address, port, user, password;
    int channelNum = 4;
    // Written to the device when set; otherwise the device keeps its flag.
    std::optional<bool> alarm;

    // The port's integer value: leading digits (after blanks and a sign), 0
    // when there are none; saturated so that huge texts stay out of range.
    static long portValue(const std::string& text);
    // A password of blanks only is stored as the empty text.
    static std::string storedPassword(const std::string& typed);
    // Channel choices 0..5 stand for 1, 4, 8, 16, 32 channels and automatic (0).
    static int channelNumForIndex(int index);
    // The choice of a stored count; any other count is "automatic" (5).
    static int indexForChannelNum(int channelNum);
    // The UID the edited device has stored (none when adding): kept as it
    // is when the field still holds it, whatever a new UID may hold.
    std::optional<std::string> storedUid;

    // The key of the first refusal ("NAME_NULL", "ADDR_NULL", "ADDR_ERROR",
    // "ERROR_PORT", "UID_NULL", "UID_ERROR"), "" when the form can be
    // stored. Only the exact empty text counts as empty: blanks pass in the
    // name and the UID. "ADDR_ERROR": an address with control characters or
    // a dotted address that is none ("999.1.1.1"; see HostName); host names
    // pass. "UID_ERROR": a new UID the relay look-up cannot carry
    // (canCarryUid); the stored UID left as it is always passes.
    std::string validationError() const;
    // The relay protocol's device id field, in bytes.
    static constexpr size_t kMaxUidBytes = 32;
    // Whether the relay look-up can carry the text as a device id: at most
    // 32 bytes and no control characters (C0, DEL, C1). Blanks, signs and
    // letters of any script pass: a device's UID is whatever it was given.
    static bool canCarryUid(const std::string& text);
    // The message of a duplicate: "DEVICE_Name_Duplicate" for a device
    // reached by address, "DEVICE_EDIT_NAMEERR" otherwise.
    static std::string duplicateMessageKey(const Device& device);
    // A new device with the form's fields; a device reached by address gets
    // the empty UID whatever was typed in the UID field.
    std::shared_ptr<Device> makeDevice() const;
    // The fields applyTo writes, as a device holds them, to put back when
    // the change cannot be kept (a duplicate, a failed save).
    struct Kept {
        std::optional<std::string> name, user, password, address, udid;
        uint32_t port = 0;
        int32_t channels = 0, conType = 0;
        bool alarm = false;
    };
    static Kept keep(const Device& device);
    static void putBack(Device& device, const Kept& kept);
    // Writes the form into a stored device (an address device's UID
    // becomes empty; a UID device keeps its address and port). When the list
    // then holds a duplicate, every field is put back and the answer is false.
    bool applyTo(const std::shared_ptr<Device>& device, const QvDeviceManager& list) const;
};

}  // namespace lumora

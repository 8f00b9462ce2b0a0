#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/PrintableText.h"
#include "ui/common/DeviceForm.h"

using namespace lumora;

namespace {

// The address a device is reached by, as both device editors refuse it: a
// dotted address out of range and control characters are refused, host
// names and blanks pass; the port is looked at only after the address.
TEST(DeviceForm, AddressRefusals) {
    struct Case {
        std::string address;
        const char* port;
        const char* refusal;
    } cases[] = {
        {"", "80", "ADDR_NULL"},
        {"999.1.1.1", "80", "ADDR_ERROR"},
        {"192.168.1.256", "80", "ADDR_ERROR"},
        {"192.168.1", "80", "ADDR_ERROR"},
        {"192.168.001.010", "80", "ADDR_ERROR"},
        {"1.2.3.4.5", "0", "ADDR_ERROR"},
        {"cam\x1b[31m.example", "80", "ADDR_ERROR"},
        {"cam\xC2\x85.example", "80", "ADDR_ERROR"},
        {"cam\xE2\x80\xA8.example", "80", "ADDR_ERROR"},
        {"cam.\xE2\x80\xAE" "elpmaxe", "80", "ADDR_ERROR"},
        {"cam\t.example", "80", "ADDR_ERROR"},
        {"192.168.1.10", "80", ""},
        {"255.255.255.255", "65535", ""},
        {"cam.example", "80", ""},
        {"cam-7", "1", ""},
        {"1.2.3.4.example", "80", ""},
        {"   ", "80", ""},  // only the empty text counts as empty
        {"192.168.1.10", "0", "ERROR_PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PrintableText::escaped(c.address));
        DeviceForm form;
        form.mode = 1;
        form.name = "Cam";
        form.address = c.address;
        form.port = c.port;
        EXPECT_EQ(form.validationError(), c.refusal);
    }
    // A device reached by UID keeps whatever is in the address field.
    DeviceForm byUid;
    byUid.name = "Cam";
    byUid.uid = "UID-1";
    byUid.address = "999.1.1.1";
    EXPECT_EQ(byUid.validationError(), "");
}

// A device reached by UID: only the empty UID is missing; beyond that the
// form refuses only what the relay look-up cannot carry in its 32-byte
// device id field (more bytes, control characters), in the field's own text.
TEST(DeviceForm, UidRefusals) {
    const std::string thirtyOne(31, 'A');
    struct Case {
        std::string uid;
        const char* refusal;
    } cases[] = {
        {"", "UID_NULL"},
        {"x y <z>", ""},
        {" LUMO-000002-YARDB", ""},
        {"LUMO-000002-YARDB ", ""},
        {"   ", ""},
        {"LUMO-\xC3\x85", ""},                  // not ASCII
        {"LUMO-\xE2\x80\xAE" "1000", ""},        // a direction override is no control character
        {"LUMO,1,127.0.0.2,80", ""},
        {"cam.example", ""},
        {"http://cam", ""},
        {"LUMO\t0001", "UID_ERROR"},
        {"LUMO\n0001", "UID_ERROR"},
        {"LUMO\x1b[31m", "UID_ERROR"},
        {"LUMO\x7f", "UID_ERROR"},               // DEL
        {"LUMO\xC2\x85", "UID_ERROR"},           // NEXT LINE, a C1 control
        {"LUMO\xC2\xA0" "1", ""},                // NO-BREAK SPACE is none
        {std::string("LUMO\0X", 6), "UID_ERROR"},
        {"LUMO-000002-YARDB-0123456789ABCDE", "UID_ERROR"},  // 33 bytes
        {"LUMO-000002-YARDB-0123456789ABCD", ""},            // 32
        {thirtyOne + "\xC3\x85", "UID_ERROR"},              // 32 characters, 33 bytes
        {thirtyOne.substr(1) + "\xC3\x85", ""},             // 32 bytes
        {"LUMO-000002-YARDB", ""},
        {"7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PrintableText::escaped(c.uid));
        DeviceForm form;
        form.mode = 0;
        form.name = "Cam";
        form.uid = c.uid;
        EXPECT_EQ(form.validationError(), c.refusal);
    }
    // A device reached by address keeps whatever is in the UID field.
    DeviceForm byAddress;
    byAddress.mode = 1;
    byAddress.name = "Cam";
    byAddress.address = "10.0.0.1";
    byAddress.port = "80";
    byAddress.uid = "x\ty";
    EXPECT_EQ(byAddress.validationError(), "");
}

// An edited device keeps the UID it has stored, whatever it holds, as long
// as the field still holds it; a changed UID follows the rule above.
TEST(DeviceForm, AStoredUidLeftAsItIsIsNeverRefused) {
    const std::string longUid(40, 'U');
    struct Case {
        std::optional<std::string> stored;
        std::string typed;
        const char* refusal;
    } cases[] = {
        {longUid, longUid, ""},
        {std::string("LUMO\t1"), "LUMO\t1", ""},
        {longUid, longUid + "X", "UID_ERROR"},
        {longUid, "LUMO\t1", "UID_ERROR"},
        {longUid, "", "UID_NULL"},
        {std::string(""), "", "UID_NULL"},
        {std::nullopt, longUid, "UID_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PrintableText::escaped(c.typed));
        DeviceForm form;
        form.name = "Cam";
        form.storedUid = c.stored;
        form.uid = c.typed;
        EXPECT_EQ(form.validationError(), c.refusal);
    }
}

}  // namespace

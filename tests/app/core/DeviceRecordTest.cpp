/*
 * Checks Device's shared id counter, its default field values, how populateDeviceInfo parses the
 * fixed info record, and how the online flag combines probes, logged-in links and failing views.
 * infoRecord builds the record with ByteWriter as four 16-byte text fields, a packed little-endian
 * date word and a channel byte. The tests then pass whole, truncated, null and ill-formed copies
 * of it and check which fields take values. Most tests loop over case tables and label each
 * failure with SCOPED_TRACE or a streamed value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "app/core/Device.h"
#include "platform/bytes/ByteWriter.h"
#include "platform/Config.h"

using namespace lumora;

namespace {

// Puts company, product, device name and version at offsets 0, 16, 32 and 48, the date word at 64
// and the channel count at 68, which is 69 bytes in all, as the size assertion below confirms.
ByteWriter infoRecord(uint8_t channels) {
    ByteWriter w;
    w.bytes("ABCDEFGHIJKLMNOP", 16);  // no terminator: all 16 characters
    w.fixedText("prod", 16).fixedText("dev", 16).fixedText("1.0", 16);
    // Year goes in the low 16 bits, month in bits 16–23 and day in bits 24–31, so the record reads
    // back as "2014-7-5".
    w.u32le(2014u | (7u << 16) | (5u << 24));
    w.u8(channels);
    return w;
}

}  // namespace

TEST(Device, IdsComeFromOneAtomicCounter) {
    // Peeking does not consume an id, so the two devices made next must take next and next+1.
    int32_t next = Device::peekNextDeviceId();
    Device a;
    Device b;
    EXPECT_EQ(a.deviceId, next);
    EXPECT_EQ(b.deviceId, next + 1);

    // Devices made on several threads at once never share an id.
    std::vector<int32_t> ids(8 * 200);
    // Eight threads each construct 200 devices and write into their own disjoint slots, so the
    // vector needs no lock.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < 200; ++i) ids[t * 200 + i] = Device().deviceId;
        });
    for (auto& th : threads) th.join();
    // Sorting places any duplicate id beside its twin, so when adjacent_find returns end, all 1600
    // ids are distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // The counter must have advanced by exactly 2 + 8×200, which shows that no increment was lost
    // to a race.
    EXPECT_EQ(Device::peekNextDeviceId(), next + 2 + 1600);
}

TEST(Device, InitialValues) {
    // serverIP takes its default from the first relay host when the Device is constructed, so the
    // config must be set before d is made.
    Config::shared().relayHosts[0] = "hub-one.test";
    Device d;
    EXPECT_EQ(d.name.get(), std::optional<std::string>(""));
    EXPECT_EQ(d.address.get(), std::optional<std::string>(""));
    EXPECT_EQ(d.udid.get(), std::optional<std::string>(""));
    // Address-like fields start absent, while name, address and udid start as empty strings.
    EXPECT_TRUE(d.inHourseIpStr.isAbsent());
    EXPECT_TRUE(d.queryAddress.isAbsent());
    EXPECT_TRUE(d.pretcpAddress.isAbsent());
    EXPECT_TRUE(d.preudpAddress.isAbsent());
    EXPECT_EQ(d.serverIP.value(), "hub-one.test");
    EXPECT_EQ(d.serverPort.load(), 28622);
    EXPECT_EQ(d.streamType.load(), 1);
    EXPECT_EQ(d.encryptType.load(), 0);
    EXPECT_EQ(d.channelNum.load(), 1);
    EXPECT_EQ(d.deviceConType.load(), 0);
    EXPECT_FALSE(d.alarmOnGuard.load());
    EXPECT_EQ(d.numberOfConnections(), 0);
    // description joins address and mediaPort with a colon, and numberOfConnections reports
    // connectNum.
    d.address = "10.1.2.3";
    d.mediaPort = 5008;
    d.connectNum = 2;
    EXPECT_EQ(d.description(), "10.1.2.3:5008");
    EXPECT_EQ(d.numberOfConnections(), 2);
}

TEST(Device, PopulateDeviceInfoReadsTextsDateAndChannels) {
    ByteWriter w = infoRecord(8);
    ASSERT_EQ(w.size(), Device::kDeviceInfoSize);
    // A positive channel count already on the device is kept, and zero or a negative count is
    // replaced by the record's value: 4 stays 4, while -3 becomes 8.
    struct Case {
        int32_t channelsBefore;
        int32_t channelsAfter;
    } cases[] = {{1, 1}, {4, 4}, {0, 8}, {-3, 8}};
    for (const auto& c : cases) {
        Device d;
        d.channelNum = c.channelsBefore;
        d.populateDeviceInfo(w.data(), w.size());
        EXPECT_EQ(d.companyID.value(), "ABCDEFGHIJKLMNOP");
        EXPECT_EQ(d.productID.value(), "prod");
        EXPECT_EQ(d.deviceName.value(), "dev");
        EXPECT_EQ(d.swVersion.value(), "1.0");
        EXPECT_EQ(d.manufactureDate.value(), "2014-7-5");
        EXPECT_EQ(d.channelNum.load(), c.channelsAfter) << c.channelsBefore;
    }
}

TEST(Device, PopulateDeviceInfoNeverReadsPastItsLength) {
    ByteWriter w = infoRecord(8);
    // Lengths that cut the record inside each field: only whole fields count.
    struct Case {
        size_t size;
        bool company, version, date, channels;
    } cases[] = {
        {0, false, false, false, false},   {15, false, false, false, false}, {16, true, false, false, false},
        {63, true, false, false, false},   {64, true, true, false, false},   {67, true, true, false, false},
        {68, true, true, true, false},     {69, true, true, true, true},
    };
    for (const auto& c : cases) {
        // A copy of exactly `size` bytes, so ASan sees any read beyond it.
        std::vector<uint8_t> exact(w.data(), w.data() + c.size);
        Device d;
        // Starting at 0 lets the record's 8 replace the count whenever the channel byte falls
        // within the length.
        d.channelNum = 0;
        d.populateDeviceInfo(exact.data(), exact.size());
        EXPECT_EQ(d.companyID.value() == "ABCDEFGHIJKLMNOP", c.company) << c.size;
        EXPECT_EQ(d.swVersion.value() == "1.0", c.version) << c.size;
        EXPECT_EQ(d.manufactureDate.value() == "2014-7-5", c.date) << c.size;
        EXPECT_EQ(d.channelNum.load() == 8, c.channels) << c.size;
    }
    Device d;
    // A null pointer with a full length reads nothing, so companyID keeps its empty initial value.
    d.populateDeviceInfo(nullptr, 69);
    EXPECT_EQ(d.companyID.value(), "");
}

TEST(Device, PopulateDeviceInfoDropsTextsThatAreNotUtf8) {
    ByteWriter w;
    // The fields are company, product, device name and version, and the product's trailing 0xff
    // byte is not valid UTF-8.
    w.fixedText("caf\xc3\xa9", 16).fixedText("bad\xff", 16).fixedText("", 16).fixedText("v", 16);
    w.u32le(0).u8(0);
    Device d;
    d.populateDeviceInfo(w.data(), w.size());
    EXPECT_EQ(d.companyID.get(), std::optional<std::string>("caf\xc3\xa9"));
    // An ill-formed field becomes absent, while an all-zero field becomes an empty string, so the
    // two stay distinguishable.
    EXPECT_TRUE(d.productID.isAbsent());
    EXPECT_EQ(d.deviceName.get(), std::optional<std::string>(""));
    // A zero date word still formats as "0-0-0", and a channel byte of 0 leaves the default count
    // of 1 in place.
    EXPECT_EQ(d.manufactureDate.value(), "0-0-0");
    EXPECT_EQ(d.channelNum.load(), 1);
}

// A device cuts a long text at its 16-byte field, sometimes inside a
// multi-byte character: the whole characters before the cut are kept.
// Bytes that are ill-formed anywhere else still make the text absent.
TEST(Device, PopulateDeviceInfoKeepsTheWholeCharactersOfACutText) {
    struct Case {
        const char* name;
        std::string field;  // exactly the field's bytes (16, or fewer with zeros after)
        std::optional<std::string> read;
    } cases[] = {
        {"two-byte character cut after its lead", "abcdefghijklmno\xc3", "abcdefghijklmno"},
        {"three-byte character cut after one byte", "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba\xe5\x89\x8d\xe9\x97\xa8\xe5",
         "\xe6\x91\x84\xe5\x83\x8f\xe6\x9c\xba\xe5\x89\x8d\xe9\x97\xa8"},
        {"three-byte character cut after two bytes", "abcdefghijklmn\xe9\x97", "abcdefghijklmn"},
        {"four-byte character cut after three bytes", "abcdefghijklm\xf0\x9f\x93", "abcdefghijklm"},
        {"whole characters to the end", "abcdefghijklm\xe9\x97\xa8", "abcdefghijklm\xe9\x97\xa8"},
        {"a stray continuation byte at the end", "abcdefghijklmno\x80", std::nullopt},
        {"ill-formed before the end", "ab\xff" "cdefghijklmn\xc3", std::nullopt},
        {"a complete character followed by a stray byte", "abcdefghijkl\xc3\xa9\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteWriter w;
        // Puts the case's bytes in the device-name slot at offset 32 and zero-fills company,
        // product, the rest of the field, and the version. Each case's field is at most 16 bytes,
        // so 16 - size cannot wrap.
        w.zeros(32).bytes(c.field.data(), c.field.size()).zeros(16 - c.field.size()).zeros(16);
        w.u32le(0).u8(0);
        Device d;
        d.populateDeviceInfo(w.data(), w.size());
        EXPECT_EQ(d.deviceName.get(), c.read);
    }
}

// The online flag follows the facts in the order they come, whoever reports
// them: a logged-in link makes the device online, a view failing to reach it
// outweighs a probe that answered, and a probe decides when no view speaks.
TEST(Device, OnlineStateFollowsLinksViewsAndProbes) {
    // Each event stands for one Device call, mapped in the switch below, and online is the
    // expected isOnLine right after that call.
    enum Event { ProbeYes, ProbeNo, LoggedIn, LinkEnded, Failing, FailingEnded };
    struct Step {
        Event event;
        bool online;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // The last case requires unmatched ends to leave the counts at none, so the probe that follows
    // still decides the flag.
    const Case cases[] = {
        {"a probe alone", {{ProbeYes, true}, {ProbeNo, false}, {ProbeYes, true}}},
        {"a view logs in with no probe yet", {{LoggedIn, true}, {LinkEnded, true}, {ProbeNo, false}}},
        {"the device goes away under a view and comes back into it",
         {{ProbeYes, true}, {LoggedIn, true}, {Failing, true}, {LinkEnded, false}, {LoggedIn, true},
          {FailingEnded, true}}},
        {"a device that accepts links but never logs in",
         {{ProbeYes, true}, {Failing, false}, {ProbeYes, false}, {ProbeYes, false}, {FailingEnded, true}}},
        {"a failing view was stopped: the last probe speaks again",
         {{ProbeYes, true}, {Failing, false}, {ProbeNo, false}, {FailingEnded, false}, {ProbeYes, true}}},
        {"one of two views fails, the other still logged in",
         {{LoggedIn, true}, {LoggedIn, true}, {Failing, true}, {LinkEnded, true}, {LinkEnded, false}}},
        {"more ends than starts never go below none", {{LinkEnded, false}, {FailingEnded, false}, {ProbeYes, true}}},
    };
    // Each case starts from a fresh Device, so link and failing-view counts never carry over from
    // one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device d;
        int step = 0;
        for (const Step& s : c.steps) {
            switch (s.event) {
                case ProbeYes: d.setOnLine(true); break;
                case ProbeNo: d.setOnLine(false); break;
                case LoggedIn: d.linkLoggedIn(); break;
                case LinkEnded: d.loggedInLinkEnded(); break;
                case Failing: d.viewFailing(); break;
                case FailingEnded: d.viewFailingEnded(); break;
            }
            // Checking after every step, not only the last, catches rules that depend on order,
            // and the streamed step index names the failing event.
            EXPECT_EQ(d.isOnLine.load(), s.online) << "step " << step;
            ++step;
        }
    }
}

// A live view against a device that never finishes its login, or that talks
// garbage once logged in. The read time-out cannot end such a link (it
// starts again with every byte) and the garbage used to be dropped while the
// link stayed up, so the pane said "connecting" for ever. Now the link ends
// as lost at the first misbehaviour: the pane says the view keeps trying,
// a new connection reaches the device, and the link never keeps more than
// one packet's worth of bytes waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DataControllerTestSupport.h"
#include "base/link/OWSPRecords.h"
#include "support/WaitFor.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

struct Misbehaviour {
    const char* name;
    void (*set)(devemu::EmulatorOptions&);
    const char* faultEvent;  // what the device says when it misbehaves
};

const Misbehaviour kMisbehaviours[] = {
    {"StalledLogin",
     [](devemu::EmulatorOptions& o) {
         o.stallLogin = true;
         // A byte every half second of the device's own time: far more often
         // than the (scaled) read time-out, which therefore never ends the link.
         o.stallByteIntervalMs = std::max(1, static_cast<int>(500 * Config::shared().timeScale));
     },
     "fault: login stalled"},
    {"GarbageAfterLogin", [](devemu::EmulatorOptions& o) { o.garbageAfterLogin = true; },
     "fault: random bytes after the login"},
};

class MisbehavingDeviceTest : public CountedRetriesFixture, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingDeviceTest, TheViewEndsTheLinkSaysSoAndTriesAgain) {
    const Misbehaviour& m = GetParam();
    devemu::EmulatorOptions o;
    o.tcpHost = kDeviceAddr;
    o.audio = false;
    m.set(o);
    start(o);

    auto dev = addressDevice("Porch");
    startLiveFromGlobal(dev, 0);
    ASSERT_TRUE(waitFor([&] { return toldAtConnect().size() >= 2; })) << pane->joined();
    EXPECT_GE(device->countEvents(m.faultEvent), 1u);

    // The first connection misbehaved and was given up on its first deadline
    // (the login's ten seconds) or its first unreadable bytes: the pane heard
    // it then, before the next connection reached the device after the first
    // spaced pause (a second or so). Both well within 30 s.
    const std::vector<int> told = toldAtConnect();
    EXPECT_EQ(told[0], 0);
    EXPECT_EQ(told[1], 1) << pane->joined();
    EXPECT_EQ(pane->count("retrying " + Localization::string("MSG_RECONNECTING")), 1) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    EXPECT_TRUE(session->isKeepTrying());
    EXPECT_EQ(session->deviceId(), dev->deviceId);  // the view stays up

    // It goes on: a third connection, the pane told only once, and what it
    // was told is the last thing it heard (no caption of a stream that never
    // came covers it).
    ASSERT_TRUE(waitFor([&] { return toldAtConnect().size() >= 3; })) << pane->joined();
    ASSERT_TRUE(waitFor([&] { return device->countEvents(m.faultEvent) >= 3; }));
    EXPECT_EQ(pane->countPrefix("retrying"), 1) << pane->joined();
    EXPECT_EQ(pane->all().back(), "retrying " + Localization::string("MSG_RECONNECTING")) << pane->joined();
    EXPECT_LE(session->largestWaitingBytes(), size_t(owsp::kMaxPacketLength) + 4);

    session->stopLive();
    EXPECT_EQ(dev->connectNum.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, MisbehavingDeviceTest, ::testing::ValuesIn(kMisbehaviours),
                         [](const ::testing::TestParamInfo<Misbehaviour>& info) { return info.param.name; });

}  // namespace

// Live views against devices whose stream cannot be used, or arrives slowly.
//  - A device that answers the login and then sends well-formed packets of
//    records that cannot be used (each packet's length and sequence number
//    intact, random bytes for its records): the link delivers whole packets
//    and the view used to stay frozen for ever. Now the link ends as lost
//    when no picture came for a while, the pane says so, the view keeps
//    trying, and pictures come back once the device heals.
//  - A correct device on a slow link: a packet that keeps arriving is waited
//    for to its end, however long it takes as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "DataControllerTestSupport.h"
#include "base/link/LinkDeadlines.h"
#include "support/WaitFor.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class UnusableStreamTest : public CountedRetriesFixture {
protected:
    bool runUntil(const std::function<bool()>& pred) { return RunLoop::main().runUntil(pred, 30s); }
};

TEST_F(UnusableStreamTest, PacketsWithoutPicturesEndTheLinkAndPicturesComeBackOnceTheDeviceHeals) {
    devemu::EmulatorOptions o;
    o.tcpHost = kDeviceAddr;
    o.scrambleAfterLogin = true;
    start(o);
    auto dev = addressDevice("Porch");
    startLiveFromGlobal(dev, 0);

    // The first link logged in, got whole packets and no picture, and was
    // given up: the pane heard it before the second connection reached the
    // device. Within the (scaled) 30 s the test waits at most.
    ASSERT_TRUE(runUntil([&] { return toldAtConnect().size() >= 2; })) << pane->joined();
    EXPECT_GE(device->countEvents("fault: packet records scrambled"), 1u);
    const std::vector<int> told = toldAtConnect();
    EXPECT_EQ(told[0], 0);
    EXPECT_EQ(told[1], 1) << pane->joined();
    EXPECT_EQ(pane->count("retrying " + Localization::string("MSG_RECONNECTING")), 1) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    EXPECT_EQ(pane->pictures(), 0);
    EXPECT_TRUE(session->isKeepTrying());
    EXPECT_EQ(session->deviceId(), dev->deviceId);  // the view stays up

    // A device that keeps doing it is tried again on the spaced schedule,
    // without a word more to the pane.
    ASSERT_TRUE(runUntil([&] { return toldAtConnect().size() >= 3; })) << pane->joined();
    EXPECT_EQ(pane->countPrefix("retrying"), 1) << pane->joined();
    EXPECT_GE(session->keepTryingAttempts(), 2);

    // The device heals: pictures come back and the view no longer keeps trying.
    device->setScrambled(false);
    ASSERT_TRUE(runUntil([&] { return pane->pictures() >= 3; })) << pane->joined();
    EXPECT_TRUE(runUntil([&] { return !session->isKeepTrying(); }));

    session->stopLive();
    EXPECT_EQ(dev->connectNum.load(), 0);
}

// A correct device on a slow link: every packet goes out in small pieces,
// and the first (the key frame) as a whole takes several times the message
// deadline, each piece well within it. The view shows it, on its first link.
TEST_F(UnusableStreamTest, APacketThatKeepsArrivingIsWaitedForToItsEnd) {
    devemu::EmulatorOptions o;
    o.tcpHost = kDeviceAddr;
    o.audio = false;
    {
        devemu::DeviceEmulator probe(o);  // the clip's first frame, as it will be sent
        std::string error;
        ASSERT_TRUE(probe.start(error)) << error;
        const size_t key = probe.frameBytes(0).size();
        probe.stop();
        const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(
            Config::shared().scaled(LinkDeadlines::kMessage));
        o.slowPieceIntervalMs = static_cast<int>(std::max<long>(1, deadline.count() / 5));
        constexpr size_t kPieces = 25;  // the key frame takes five message deadlines
        o.slowPieceBytes = std::max<size_t>(1, key / kPieces);
    }
    start(o);
    auto dev = addressDevice("Slow");
    startLiveFromGlobal(dev, 0);
    ASSERT_TRUE(runUntil([&] { return pane->pictures() >= 1; })) << pane->joined();
    EXPECT_GE(device->countEvents("fault: slow link"), 1u);
    EXPECT_EQ(toldAtConnect().size(), 1u) << "the link was given up: " << pane->joined();
    EXPECT_EQ(pane->countPrefix("retrying"), 0) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    session->stopLive();
}

}  // namespace

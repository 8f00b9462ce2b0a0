// Live views against devices whose stream gives no picture, or arrives slowly.
//  - A device that answers the login and then sends well-formed packets of
//    records that cannot be used (each packet's length and sequence number
//    intact, random bytes for its records): the link delivers whole packets
//    and the view used to stay frozen for ever. Now the link ends as lost
//    when no picture came for a while, the pane says so, the view keeps
//    trying, and pictures come back once the device heals.
//  - A device whose stream drops to a trickle after the login (a byte a
//    second of its own correct data), and one that sends whole frames, in
//    order, that do not decode: neither gives a picture, each link is given
//    up at the picture deadline, the pane says so at once, and a new link
//    follows; the view plays again soon after the device is well.
//  - A correct device on a slow link: a packet that keeps arriving is waited
//    for to its end, and the view keeps playing on its first link, also when
//    a key frame takes longer than the picture deadline to arrive.
//  - A channel without video (a login, then audio only): the link stays and
//    the pane says the channel has no video.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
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
    // A span of the deployment's time, in the emulator's (real) milliseconds.
    static int scaledMs(std::chrono::milliseconds span) {
        return static_cast<int>(
            std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Config::shared().scaled(span)).count()));
    }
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

// A trickle of correct data, and whole frames that do not decode: whatever
// arrives, a link that gives no decoded picture is given up at the picture
// deadline, the pane says so at once, and a new link follows within 30 s of
// the start; once the device is well (here while that link meets the fault
// too) its pictures are back within 15 s (all in the deployment's time, at
// this test's scale).
class NoPictureTest : public UnusableStreamTest {
protected:
    void SetUp() override {
        UnusableStreamTest::SetUp();
        Config::shared().timeScale = 0.2;  // room for a key frame of the emulator's real-time clip
    }
    void expectLostAndRecovered(const std::function<void(devemu::EmulatorOptions&)>& fault, const char* event,
                                const std::function<void(devemu::DeviceEmulator&)>& heal) {
        devemu::EmulatorOptions o;
        o.tcpHost = kDeviceAddr;
        fault(o);
        start(o);
        auto dev = addressDevice("Porch");
        const auto started = std::chrono::steady_clock::now();
        startLiveFromGlobal(dev, 0);

        ASSERT_TRUE(runUntil([&] { return toldAtConnect().size() >= 2; })) << pane->joined();
        const auto secondLink = std::chrono::steady_clock::now() - started;
        EXPECT_GE(secondLink, Config::shared().scaled(LinkDeadlines::kPicture)) << "given up before its deadline";
        EXPECT_LT(secondLink, Config::shared().scaled(30s));
        // The pane heard that the view reconnects before the second link.
        EXPECT_EQ(toldAtConnect()[1], 1) << pane->joined();
        EXPECT_EQ(pane->count("retrying " + Localization::string("MSG_RECONNECTING")), 1) << pane->joined();
        EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
        EXPECT_EQ(session->deviceId(), dev->deviceId);  // the view stays up

        // The second link meets the fault too; then the device is well.
        ASSERT_TRUE(device->waitForEvent(event, 30s, 2));
        EXPECT_EQ(pane->pictures(), 0);
        heal(*device);
        const auto healed = std::chrono::steady_clock::now();
        ASSERT_TRUE(runUntil([&] { return pane->pictures() >= 1; })) << pane->joined();
        EXPECT_LT(std::chrono::steady_clock::now() - healed, Config::shared().scaled(15s));
        EXPECT_TRUE(runUntil([&] { return !session->isKeepTrying(); }));
        EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
        session->stopLive();
        EXPECT_EQ(dev->connectNum.load(), 0);
    }
};

TEST_F(NoPictureTest, ATrickleOfCorrectData) {
    expectLostAndRecovered(
        [](devemu::EmulatorOptions& o) {
            o.slowPieceBytes = 1;  // a byte a second
            o.slowPieceIntervalMs = scaledMs(1s);
        },
        "fault: slow link", [](devemu::DeviceEmulator& d) { d.setSlowLink(false); });
}

TEST_F(NoPictureTest, WholeFramesThatDoNotDecode) {
    expectLostAndRecovered([](devemu::EmulatorOptions& o) { o.undecodableAfterLogin = true; },
                           "fault: undecodable frames", [](devemu::DeviceEmulator& d) { d.setUndecodable(false); });
}

// A correct device on a slow link of 8 kB a second (scaled), whose key
// frames are so large that each takes longer than the message deadline to
// arrive: most of the picture deadline (100 kB: 12.5 s), or longer than it
// (200 kB: 25 s; the frame still arriving at a working rate holds the
// deadline off). Every packet that keeps arriving is waited for to its end,
// and the view keeps playing on its first link, key frame after key frame.
TEST_F(UnusableStreamTest, ACorrectDeviceOnASlowLinkKeepsPlaying) {
    struct Case {
        size_t keyFrame;  // bytes
        long keyFrames;   // watched until this one is on its way
    };
    for (const Case c : {Case{100000, 3}, Case{200000, 2}}) {
        SCOPED_TRACE(std::to_string(c.keyFrame) + " bytes a key frame");
        Config::shared().timeScale = 0.2;  // a piece every 40 ms: the emulator's pace holds under load
        devemu::EmulatorOptions o;
        o.tcpHost = kDeviceAddr;
        o.audio = false;
        constexpr size_t kRate = 8000;  // bytes a second
        o.slowPieceBytes = kRate / 5;
        o.slowPieceIntervalMs = scaledMs(200ms);
        // The clip's other frames go in one piece.
        o.bigKeyFrame = c.keyFrame;
        ASSERT_GT(std::chrono::seconds(o.bigKeyFrame / kRate), LinkDeadlines::kMessage);
        start(o);
        auto dev = addressDevice("Slow");
        startLiveFromGlobal(dev, 0);
        ASSERT_TRUE(runUntil([&] { return pane->pictures() >= 1; })) << pane->joined();
        EXPECT_GE(device->countEvents("fault: slow link"), 1u);
        // The next key frame is on its way: the one before's pictures were
        // shown, and its own follow.
        ASSERT_TRUE(runUntil([&] { return device->stats().keyFrames >= c.keyFrames; })) << pane->joined();
        const long shown = pane->pictures();
        EXPECT_TRUE(runUntil([&] { return pane->pictures() > shown; })) << pane->joined();
        EXPECT_EQ(toldAtConnect().size(), 1u) << "the link was given up: " << pane->joined();
        EXPECT_EQ(pane->countPrefix("retrying"), 0) << pane->joined();
        EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
        session->stopLive();
        device->stop();
        device.reset();
        QvDeviceManager::sharedInstance().removeDevice(dev);
        added.clear();
        {
            std::lock_guard<std::mutex> g(pane->m);
            pane->events.clear();
        }
        pane->pictureCount = 0;
        resetConnects();
    }
}

// A channel without a picture: the device answers the login and then sends
// its audio and no video. The link works: it stays, and the pane says once
// that the channel has no video, not that the connection was lost and is
// being made again. Once the channel has video, its pictures come on the
// same link and the text goes.
TEST_F(UnusableStreamTest, AChannelWithoutVideoSaysSoAndKeepsItsLink) {
    devemu::EmulatorOptions o;
    o.tcpHost = kDeviceAddr;
    o.noVideoAfterLogin = true;
    start(o);
    auto dev = addressDevice("Porch");
    startLiveFromGlobal(dev, 0);
    const std::string noVideo = "retrying " + Localization::string("NOVIDEO_STATUS");
    ASSERT_TRUE(runUntil([&] { return pane->count(noVideo) == 1; })) << pane->joined();
    EXPECT_EQ(device->countEvents("fault: no video, audio only"), 1u);
    EXPECT_EQ(pane->countPrefix("retrying"), 1) << pane->joined();
    // Two more picture deadlines: the same link, nothing more said.
    std::this_thread::sleep_for(Config::shared().scaled(2 * LinkDeadlines::kPicture));
    EXPECT_EQ(toldAtConnect().size(), 1u) << pane->joined();
    EXPECT_EQ(pane->countPrefix("retrying"), 1) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    EXPECT_EQ(pane->pictures(), 0);
    EXPECT_TRUE(session->isReconnectingTold());
    EXPECT_EQ(session->deviceId(), dev->deviceId);

    // The channel gets its video: pictures on the same link.
    device->setNoVideo(false);
    ASSERT_TRUE(runUntil([&] { return pane->pictures() >= 3; })) << pane->joined();
    EXPECT_FALSE(session->isReconnectingTold());
    EXPECT_EQ(toldAtConnect().size(), 1u) << pane->joined();
    EXPECT_EQ(device->countEvents("video sent again"), 1u);
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    session->stopLive();
    EXPECT_EQ(dev->connectNum.load(), 0);
}

}  // namespace

// Views against a device that sends, amid its stream, a record of another
// phase: a login result that answers no login request (a refusal among
// them), or an empty end of recording on a live link. Such a record used to
// end a playing live view for good with the refusal's or the recording's
// text. A login result answers the login alone and a recording's end belongs
// to a playback: the live view plays on, its device stays online, and a
// playback still ends at its recording's end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "DataControllerTestSupport.h"

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

struct Stray {
    const char* name;
    void (*set)(devemu::EmulatorOptions&);
    std::vector<const char*> events;  // what the device says as it sends them, in turn
};

void PrintTo(const Stray& stray, std::ostream* out) { *out << stray.name; }

// Well into the stream: the view has shown pictures by then.
constexpr long kAfter = 40;

const Stray kStrays[] = {
    {"WrongPassword",
     [](devemu::EmulatorOptions& o) {
         o.strayLoginResultAfter = kAfter;
         o.badCredentialsResult = 2;
     },
     {"fault: stray login result 2"}},
    {"Refused",
     [](devemu::EmulatorOptions& o) {
         o.strayLoginResultAfter = kAfter;
         o.badCredentialsResult = 0;
     },
     {"fault: stray login result 0"}},
    {"TooManyUsers",
     [](devemu::EmulatorOptions& o) {
         o.strayLoginResultAfter = kAfter;
         o.badCredentialsResult = 5;
     },
     {"fault: stray login result 5"}},
    {"RecordingEnd", [](devemu::EmulatorOptions& o) { o.strayRecordEndAfter = kAfter; }, {"fault: stray record end"}},
    {"RefusalThenRecordingEnd",
     [](devemu::EmulatorOptions& o) {
         o.strayLoginResultAfter = kAfter;
         o.strayRecordEndAfter = 2 * kAfter;
     },
     {"fault: stray login result 2", "fault: stray record end"}},
};

class StrayRecordTest : public DataControllerFixture, public ::testing::WithParamInterface<Stray> {};

TEST_P(StrayRecordTest, ALiveViewPlaysOnAndItsDeviceStaysOnline) {
    const Stray& stray = GetParam();
    startDeviceWith(stray.set);
    auto dev = addressDevice("Porch");
    liveUntilPicture(dev);
    for (const char* event : stray.events) {
        SCOPED_TRACE(event);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return device->countEvents(event) == 1; }, 30s));
        const long shown = pane->pictures();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->pictures() >= shown + 10; }, 30s)) << pane->joined();
    }
    EXPECT_EQ(pane->countPrefix("failed"), 0) << pane->joined();
    EXPECT_EQ(pane->countPrefix("retrying"), 0) << pane->joined();
    EXPECT_EQ(device->stats().logins, 1) << "the view went on on its first link";
    EXPECT_EQ(session->deviceId(), dev->deviceId);
    EXPECT_TRUE(dev->isOnLine.load());
    session->stopLive();
    EXPECT_EQ(dev->connectNum.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Records, StrayRecordTest, ::testing::ValuesIn(kStrays),
                         [](const ::testing::TestParamInfo<Stray>& info) { return info.param.name; });

class StrayRecordPlaybackTest : public DataControllerFixture {};

// A playback that meets a refusal amid its recording shows the recording to
// its end all the same, and ends there with the recording's text.
TEST_F(StrayRecordPlaybackTest, APlaybackStillEndsAtItsRecordingsEnd) {
    startDeviceWith([](devemu::EmulatorOptions& o) {
        o.strayLoginResultAfter = 10;
        o.fps = 50;
    });
    auto dev = addressDevice("Porch");
    _OWSP_DateTime start;
    start.m_year = 2026;
    session->setTimeAndName(start, "rec-0001.h264", 0);
    startLiveFromGlobal(dev, session->channel());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pane->countPrefix("failed") >= 1; }, 30s)) << pane->joined();
    EXPECT_EQ(device->countEvents("fault: stray login result 2"), 1u);
    EXPECT_EQ(device->countEvents("record end"), 1u);
    EXPECT_EQ(pane->all().back(), "failed " + Localization::string("RECORDEND")) << pane->joined();
    EXPECT_EQ(pane->countPrefix("failed"), 1) << pane->joined();
    RunLoop::main().runFor(100ms);
    EXPECT_EQ(pane->pictures(), static_cast<long>(device->clip().size()));
    EXPECT_EQ(session->deviceId(), -1);
}

}  // namespace

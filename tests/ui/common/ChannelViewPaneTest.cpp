// What the phone's video pane and the tablet's video tile do alike, run
// against both: the start rules and the delayed start, the first picture,
// stops, failures, restarts on another channel, pan/tilt captions, talk and
// snapshots. Each family's own cases stay in its own folder.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/utilities/QvGLView.h"
#include "support/TestArtifacts.h"
#include "ui/common/PaneFixture.h"
#include "ui/kit/CurlUpTransition.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"

using namespace lumora;
using test::PaneFixture;
using test::PhonePane;
using test::TabletPane;
namespace fs = std::filesystem;

namespace {

template <class Family>
class ChannelViewPaneTest : public PaneFixture<Family> {};

struct FamilyNames {
    template <class T>
    static std::string GetName(int) {
        return std::is_same_v<T, PhonePane> ? "Phone" : "Tablet";
    }
};

using Families = ::testing::Types<PhonePane, TabletPane>;
TYPED_TEST_SUITE(ChannelViewPaneTest, Families, FamilyNames);

TYPED_TEST(ChannelViewPaneTest, StartRulesConnectingCaptionAndTheDelayedStart) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& gate = this->gate;
    pane->startLive(nullptr, 0);
    pane->startLive(gate, 33);
    pane->startLive(gate, -1);
    EXPECT_EQ(pane->state(), 0);
    EXPECT_EQ(pane->deviceId(), -1);
    EXPECT_EQ(pane->channel(), -1);
    pane->startLive(gate, 32);
    EXPECT_EQ(pane->state(), 1);
    EXPECT_EQ(this->title(), TypeParam::connecting("Gate", 32));
    EXPECT_TRUE(pane->spinner()->isAnimating());
    EXPECT_FALSE(pane->stopRenderingFrame());
    TypeParam::expectStarting(*pane);
    pane->startLive(gate, 32);  // the same device and channel: already shown
    driver.advance(0.05);
    EXPECT_EQ(this->startCount(), 0u);
    driver.advance(0.06);
    ASSERT_TRUE(driver.waitUntil([&] { return this->startCount() == 1; }));
    EXPECT_EQ(this->lastStart(), (std::pair<int, int>{gate->deviceId, 32}));
    EXPECT_TRUE(this->log->calls.empty());
    // A stop within the delay voids the start.
    pane->stopLive();
    pane->startLive(gate, 1);
    driver.advance(0.05);
    EXPECT_EQ(this->startCount(), 1u);
    pane->stopLive();
    driver.advance(0.3);
    driver.waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(this->startCount(), 1u);
    // The session is reached off the main thread after the delay.
    pane->startLive(gate, 1);
    driver.advance(0.11);
    ASSERT_TRUE(driver.waitUntil([&] { return this->startCount() == 2; }));
    EXPECT_EQ(this->lastStart(), (std::pair<int, int>{gate->deviceId, 1}));
}

TYPED_TEST(ChannelViewPaneTest, FirstPictureNamesTheChannelIsDrawnAndAsksForAButtonReload) {
    auto& pane = this->pane;
    this->gate->isOnLine = false;
    pane->startLive(this->gate, 0);
    pane->renderShow(this->kRed, 64, 48);
    EXPECT_EQ(this->title(), "Gate ch01");
    EXPECT_FALSE(pane->spinner()->isAnimating());
    EXPECT_TRUE(this->gate->isOnLine.load());
    EXPECT_TRUE(pane->isFirstgetFrame());
    EXPECT_EQ(pane->paneState(), PaneState::Playing);
    EXPECT_EQ(this->log->calls, (std::vector<std::string>{TypeParam::kFirstPictureCall}));
    this->expectRedDrawn();
}

// The session hands its pictures over shared: such a picture names the
// channel and is drawn as one handed over by value; after a stop none is.
TYPED_TEST(ChannelViewPaneTest, ASharedPictureIsDrawnUntilTheViewStops) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto red = [this] {
        return YuvPicture::sharedPacked(std::make_shared<const std::vector<uint8_t>>(this->kRed), 64, 48);
    };
    pane->startLive(this->gate, 0);
    pane->renderShowShared(red());
    EXPECT_EQ(this->title(), "Gate ch01");
    EXPECT_EQ(pane->paneState(), PaneState::Playing);
    this->expectRedDrawn();

    pane->stopLive();
    // What the render thread still had of the picture before the stop is
    // presented first, so only what comes after the stop is counted.
    pane->glView()->glView()->waitUntilDrawn();
    driver.settle();
    const size_t presented = pane->glView()->presentedCount();
    pane->renderShowShared(red());
    pane->glView()->glView()->waitUntilDrawn();
    driver.settle();
    EXPECT_EQ(pane->glView()->presentedCount(), presented);
    EXPECT_EQ(pane->paneState(), PaneState::Idle);
}

TYPED_TEST(ChannelViewPaneTest, StopEndsTheSessionAlsoWhenTheDeviceLeftTheList) {
    auto& pane = this->pane;
    auto gone = test::makePaneDevice("Gone", 3, 1);
    QvDeviceManager::sharedInstance().addDevice(gone);
    pane->startLive(gone, 1);
    pane->renderShow(this->kRed, 64, 48);
    this->log->calls.clear();
    QvDeviceManager::sharedInstance().removeDevice(gone);
    pane->stopLive();
    EXPECT_EQ(pane->state(), 0);
    EXPECT_EQ(pane->paneState(), PaneState::Idle);
    EXPECT_EQ(pane->deviceId(), -1);
    EXPECT_EQ(pane->channel(), 1);  // a stop keeps the channel
    EXPECT_TRUE(pane->stopRenderingFrame());
    EXPECT_FALSE(pane->isFirstgetFrame());
    EXPECT_EQ(this->log->calls, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(this->title(), "");
}

TYPED_TEST(ChannelViewPaneTest, FailureStopsThePaneShowsItsTextLaterAndIsIgnoredOnceStopped) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& log = this->log;
    const int gateId = this->gate->deviceId;
    pane->startLive(this->gate, 1);
    this->fromSession([&] { pane->renderFailed("Wrong user name or password."); });
    // The state belongs to the main thread: nothing changed yet.
    EXPECT_EQ(pane->state(), 1);
    driver.settle();
    EXPECT_EQ(pane->state(), 0);
    EXPECT_EQ(pane->deviceId(), -1);
    EXPECT_EQ(pane->paneState(), PaneState::Failed);
    EXPECT_EQ(pane->failedDeviceId(), gateId);
    EXPECT_EQ(log->calls, TypeParam::failureCalls(gateId, 1));
    EXPECT_EQ(this->title(), "");
    driver.advance(0.25);
    EXPECT_EQ(this->title(), "Wrong user name or password.");
    // An idle pane ignores failures.
    log->calls.clear();
    this->fromSession([&] { pane->renderFailed("late"); });
    driver.advance(0.5);
    EXPECT_TRUE(log->calls.empty());
    // A failure text after a stop is not shown.
    pane->startLive(this->gate, 1);
    pane->stopLive();
    this->fromSession([&] { pane->renderFailed("late"); });
    driver.advance(0.5);
    EXPECT_EQ(this->title(), "");
    EXPECT_EQ(log->count("failed " + std::to_string(gateId) + " 1"), 0);
}

// Every failure text reads whole in the panes' sizes (a small phone pane, a
// tile of a sixteenth, the large ones): a caption too wide for its line
// wraps upwards within the pane, under its top row of marks, and the
// spinner of a view that keeps trying moves up out of its way; the device's
// caption, once the pictures are back, is one line on the pane's bottom again.
TYPED_TEST(ChannelViewPaneTest, FailureCaptionsWrapWithinThePaneClearOfTheSpinner) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    struct Size {
        const char* what;
        CGRect frame;
        bool small;
    };
    const Size sizes[] = {
        {"small phone pane", {{0, 0}, {106, 85}}, true},
        {"tile of a sixteenth", {{0, 0}, {175, 125}}, false},
        {"large pane", {{0, 0}, {320, 260}}, false},
    };
    const char* keys[] = {"MSG_UNREACHABLE", "MSG_RECONNECTING", "MSG_DVOFF", "MSG_NONET", "MSG_NORELAY",
                          "NOVIDEO_STATUS", "ERROR_OVERMAXUSER"};
    auto within = [](const CGRect& inner, const CGRect& outer) {
        return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
               inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + 0.5 &&
               inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + 0.5;
    };
    for (const Size& size : sizes) {
        TypeParam::resize(*pane, size.frame, size.small);
        this->showing();
        driver.settle();
        const CGRect line = pane->titleLabel()->frame();
        const CGPoint spinnerHome = pane->spinner()->center();
        for (const char* key : keys) {
            SCOPED_TRACE(std::string(size.what) + ", " + key);
            const std::string text = Localization::string(key);
            this->fromSession([&] { pane->renderReconnecting(text); });
            driver.settle();
            ASSERT_EQ(this->title(), text);
            // A channel without video is not waited for: no spinner.
            const bool waits = std::string(key) != "NOVIDEO_STATUS";
            ASSERT_EQ(pane->spinner()->isAnimating(), waits);
            for (const std::string& problem : driver.textProblems(KitTestDriver::stringsTableTexts()))
                ADD_FAILURE() << problem;
            const CGRect caption = pane->titleLabel()->frame();
            const CGRect spinner = pane->spinner()->frame();
            const CGRect bounds = pane->view()->bounds();
            EXPECT_TRUE(within(caption, bounds));
            EXPECT_GE(caption.origin.y, 20) << "under the top row of marks";
            EXPECT_EQ(caption.origin.y + caption.size.height, line.origin.y + line.size.height) << "stands on its line";
            if (!waits) continue;
            EXPECT_TRUE(within(spinner, bounds));
            EXPECT_LE(spinner.origin.y + spinner.size.height, caption.origin.y) << "the spinner clear of the caption";
        }
        // Pictures again: the device's caption on its line, the spinner home.
        pane->renderShow(this->kRed, 64, 48);
        driver.settle();
        EXPECT_EQ(this->title(), "Gate ch01") << size.what;
        EXPECT_EQ(pane->titleLabel()->frame(), line) << size.what;
        EXPECT_EQ(pane->spinner()->center(), spinnerHome) << size.what;
        pane->stopLive();
        driver.advance(1);
    }
}

TYPED_TEST(ChannelViewPaneTest, ARunningPaneRestartedOnAnotherChannelIsLiveAgainForEveryKindOfDevice) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& gate = this->gate;
    auto& log = this->log;
    auto yard = test::makePaneDevice("Yard", 2, 0);  // reached by identifier
    QvDeviceManager::sharedInstance().addDevice(yard);
    for (bool recording : {false, true}) {
        this->showing(0);
        if (recording) {
            this->record();
            EXPECT_FALSE(pane->recLabel()->isHidden());
        }
        EXPECT_EQ(pane->state(), recording ? 2 : 1);
        const size_t before = this->startCount();
        pane->startLive(gate, 2);  // by address
        EXPECT_EQ(pane->state(), 1);
        EXPECT_EQ(pane->channel(), 2);
        TypeParam::expectRestarted(*pane);
        EXPECT_TRUE(pane->recLabel()->isHidden());
        EXPECT_EQ(log->calls, (std::vector<std::string>{"stop"}));
        EXPECT_EQ(this->title(), TypeParam::connecting("Gate", 2));
        driver.advance(0.15);
        ASSERT_TRUE(driver.waitUntil([&] { return this->startCount() == before + 1; }));
        EXPECT_EQ(this->lastStart(), (std::pair<int, int>{gate->deviceId, 2}));
        pane->renderShow(this->kRed, 64, 48);
        pane->startLive(yard, 1);
        driver.advance(0.15);
        ASSERT_TRUE(driver.waitUntil([&] { return this->startCount() == before + 2; }));
        EXPECT_EQ(this->lastStart(), (std::pair<int, int>{yard->deviceId, 1}));
        // Once the new view shows, the pane can be steered again.
        pane->renderShow(this->kRed, 64, 48);
        this->record();
        pane->ptzControl(9);
        EXPECT_EQ(this->title(), Localization::string("IDS_UP"));
        pane->stopLive();
        driver.advance(0.5);
        log->calls.clear();
    }
    QvDeviceManager::sharedInstance().removeDevice(yard);
}

TYPED_TEST(ChannelViewPaneTest, PanTiltCaptionsNeedALivePaneWithoutSpinner) {
    auto& pane = this->pane;
    pane->ptzControl(9);  // idle: ignored
    EXPECT_EQ(this->title(), "");
    pane->startLive(this->gate, 0);
    pane->ptzControl(9);  // still connecting: ignored
    EXPECT_EQ(this->title(), TypeParam::connecting("Gate", 0));
    pane->renderShow(this->kRed, 64, 48);
    const std::pair<int, const char*> table[] = {{5, "IDS_ZOOMIN"},  {6, "IDS_ZOOMOUT"}, {7, "IDS_FOCUSOUT"},
                                                 {8, "IDS_FOCUSIN"}, {9, "IDS_UP"},      {10, "IDS_DOWN"},
                                                 {11, "IDS_LEFT"},   {12, "IDS_RIGHT"},  {13, "IDS_OPTICALOUT"},
                                                 {14, "IDS_OPTICALIN"}};
    for (auto [code, key] : table) {
        pane->ptzControl(code);
        EXPECT_EQ(this->title(), Localization::string(key)) << code;
    }
    pane->ptzControl(0);
    EXPECT_EQ(this->title(), "Gate ch01");
    for (int other : {1, 4, 15, 99}) {
        pane->ptzControl(other);
        EXPECT_EQ(this->title(), "Gate ch01") << other;
    }
}

TYPED_TEST(ChannelViewPaneTest, ASecondTalkRequestOwnsTheCheckTimerAndTheBlink) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& log = this->log;
    this->showing();
    pane->startTalk();
    EXPECT_TRUE(pane->isTalkBlinking());
    driver.advance(0.8);
    EXPECT_TRUE(pane->isTalkIndicatorShown());
    driver.advance(0.8);
    EXPECT_FALSE(pane->isTalkIndicatorShown());
    driver.advance(0.4);  // 2.0 s
    pane->startTalk();
    driver.advance(1.5);  // 3.5 s: the first request's check would have fired here
    EXPECT_EQ(log->count("talk failed"), 0);
    EXPECT_TRUE(pane->isTalkBlinking());
    driver.advance(1.8);  // 5.3 s: the second request's check
    EXPECT_EQ(log->count("talk failed"), 1);
    EXPECT_FALSE(pane->isTalkBlinking());
    EXPECT_FALSE(pane->isTalkIndicatorShown());
}

TYPED_TEST(ChannelViewPaneTest, AGrantKeepsTheIndicatorPastTheCheckAndAStopEndsThePendingCheck) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& log = this->log;
    this->showing();
    pane->startTalk();
    this->fromSession([&] { pane->renderTalkGetRsp(true); });
    driver.settle();
    EXPECT_EQ(log->count(TypeParam::kGrantCall), TypeParam::kGrantCalls);
    EXPECT_TRUE(pane->isStartTalk());
    EXPECT_TRUE(pane->isTalkIndicatorShown());
    driver.advance(5);
    EXPECT_TRUE(pane->isTalkIndicatorShown());
    EXPECT_EQ(log->count("talk failed"), 0);
    // A stop ends the blink and the check too.
    pane->stopTalk();
    pane->startTalk();
    pane->stopLive();
    driver.advance(5);
    EXPECT_EQ(log->count("talk failed"), 0);
    EXPECT_FALSE(pane->isTalkBlinking());
}

TYPED_TEST(ChannelViewPaneTest, RefusedTalkShowsOneAlertUntilItsButtonIsPressed) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    auto& log = this->log;
    this->showing();
    for (int i = 0; i < 2; ++i) {
        pane->startTalk();
        this->fromSession([&] { pane->renderTalkGetRsp(false); });
        driver.settle();
    }
    EXPECT_EQ(log->count("talk failed"), 2);
    int alerts = 0;
    for (UIView* o : driver.window()->overlays())
        if (auto* a = dynamic_cast<UIAlertView*>(o); a && KitQt::widget(a)->isVisible()) ++alerts;
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(pane->canalert());
    UIAlertView* alert = UIAlertView::topmost(driver.window());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), Localization::string("NOTSUPPORTTALK"));
    ASSERT_TRUE(driver.tapAlertButton(0));
    EXPECT_FALSE(pane->canalert());
    // The next refusal shows the alert again.
    pane->startTalk();
    this->fromSession([&] { pane->renderTalkGetRsp(false); });
    driver.settle();
    EXPECT_TRUE(pane->canalert());
    ASSERT_TRUE(driver.tapAlertButton(0));
}

// A view that lost its device says so under a spinner that turns (a still
// one reads as a hung program): the spinner's picture changes from step to
// step and comes round again after a second.
TYPED_TEST(ChannelViewPaneTest, TheSpinnerOfAViewThatReconnectsTurns) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    this->showing();
    this->fromSession([&] { pane->renderReconnecting(Localization::string("MSG_RECONNECTING")); });
    driver.settle();
    ASSERT_TRUE(pane->spinner()->isAnimating());
    const CGRect f = pane->spinner()->frame();
    const CGPoint o = pane->spinner()->superview()->pointInWindow(f.origin);
    auto spinner = [&] {
        return driver.screenshot().copy(int(o.x), int(o.y), int(f.size.width), int(f.size.height));
    };
    const QImage first = spinner();
    const std::string family = std::is_same_v<TypeParam, PhonePane> ? "phone" : "tablet";
    driver.saveScreenshot(test::screenshotPath("reconnecting_spinner_" + family + "_1.png"));
    driver.advance(0.25);
    EXPECT_NE(spinner(), first) << "a quarter of a turn later";
    driver.saveScreenshot(test::screenshotPath("reconnecting_spinner_" + family + "_2.png"));
    driver.advance(0.75);
    EXPECT_EQ(spinner(), first) << "one turn a second";
}

// A channel whose link stands but brings no video is not being waited for:
// its text shows with no spinner under it (a turning one says something is
// under way). Reached from a view that was reconnecting, the spinner stops;
// a later loss of the link turns it again, and the channel's pictures, when
// they come, put the caption back.
TYPED_TEST(ChannelViewPaneTest, TheChannelWithoutVideoShowsNoSpinner) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    const std::string family = std::is_same_v<TypeParam, PhonePane> ? "phone" : "tablet";
    const std::string noVideo = Localization::string("NOVIDEO_STATUS");
    auto spinnerArea = [&] {
        const CGRect f = pane->spinner()->frame();
        const CGPoint o = pane->spinner()->superview()->pointInWindow(f.origin);
        return driver.screenshot().copy(int(o.x), int(o.y), int(f.size.width), int(f.size.height));
    };
    // Nothing but the pane's background where the spinner would turn: one
    // colour all over (the spinner's spokes are shades of grey).
    auto blank = [](const QImage& area) {
        if (area.isNull()) return false;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (area.pixel(x, y) != area.pixel(0, 0)) return false;
        return true;
    };
    struct From {
        const char* what;
        bool reconnectingFirst;
    };
    for (const From& from : {From{"while connecting", false}, From{"while reconnecting", true}}) {
        SCOPED_TRACE(from.what);
        pane->startLive(this->gate, 0);
        driver.settle();
        if (from.reconnectingFirst) {
            pane->renderShow(this->kRed, 64, 48);
            this->fromSession([&] { pane->renderReconnecting(Localization::string("MSG_RECONNECTING")); });
            driver.settle();
        }
        ASSERT_TRUE(pane->spinner()->isAnimating());
        this->fromSession([&] { pane->renderReconnecting(noVideo); });
        driver.settle();
        EXPECT_EQ(this->title(), noVideo);
        EXPECT_FALSE(pane->spinner()->isAnimating());
        EXPECT_TRUE(pane->spinner()->isHidden());
        EXPECT_EQ(pane->state(), 1) << "the view stays up on its link";
        const QImage still = spinnerArea();
        EXPECT_TRUE(blank(still)) << "no spinner drawn";
        driver.advance(0.5);
        EXPECT_EQ(spinnerArea(), still) << "nothing turns";
        driver.saveScreenshot(test::screenshotPath("no_video_" + family + ".png"));
        // The link lost later: that wait shows its spinner again.
        this->fromSession([&] { pane->renderReconnecting(Localization::string("MSG_RECONNECTING")); });
        driver.settle();
        EXPECT_TRUE(pane->spinner()->isAnimating());
        EXPECT_FALSE(blank(spinnerArea()));
        // Video again: the caption, no spinner.
        pane->renderShow(this->kRed, 64, 48);
        driver.settle();
        EXPECT_EQ(this->title(), "Gate ch01");
        EXPECT_FALSE(pane->spinner()->isAnimating());
        pane->stopLive();
        driver.advance(1);
    }
}

// A snapshot is seen: the pane's picture curls up and away for half a
// second; the picture it saves is not held back for it.
TYPED_TEST(ChannelViewPaneTest, ASnapshotCurlsThePictureUpWhileItIsWritten) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    this->showing();
    this->expectRedDrawn();
    const CGPoint c = this->centre();
    const CGFloat h = TypeParam::kFrame.size.height;
    // The pane's middle column, `y` points from its top.
    auto rgb = [&](CGFloat y) {
        const uint32_t p = driver.pixel(int(c.x), int(y));
        return std::array<int, 3>{int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
    };
    auto red = [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
    auto paper = [](const std::array<int, 3>& p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; };
    pane->snapshot();
    driver.settle();
    ASSERT_NE(CurlUpTransition::runningOver(pane->view()), nullptr);
    driver.advance(0.25);
    EXPECT_TRUE(red(rgb(h * 0.1))) << "the picture still lies at the top";
    EXPECT_TRUE(paper(rgb(h * 0.4))) << "its back rolls up above the middle";
    driver.saveScreenshot(test::screenshotPath(std::string("snapshot_curl_") +
                                               (std::is_same_v<TypeParam, PhonePane> ? "phone" : "tablet") + ".png"));
    // The file is written from the next picture, while the curl runs on.
    auto pngs = [&] {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(this->dir.path()))
            if (e.path().extension() == ".png") ++n;
        return n;
    };
    ASSERT_TRUE(driver.waitUntil([&] {
        pane->renderShow(this->kRed, 64, 48);
        return pngs() > 0;
    }));
    EXPECT_NE(CurlUpTransition::runningOver(pane->view()), nullptr);
    driver.advance(0.26);
    EXPECT_EQ(CurlUpTransition::runningOver(pane->view()), nullptr);
    for (CGFloat y : {h * 0.1, h * 0.4, h * 0.7}) EXPECT_TRUE(red(rgb(y))) << "the whole picture again, at " << y;
}

TYPED_TEST(ChannelViewPaneTest, SnapshotOfADeviceWhoseNameIsNotAFolderNameWritesNothing) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    for (const char* name : {"../../escape", "a/b", ".."}) {
        auto odd = test::makePaneDevice(name, 4, 1);
        QvDeviceManager::sharedInstance().addDevice(odd);
        pane->startLive(odd, 0);
        pane->renderShow(this->kRed, 64, 48);
        pane->snapshot();
        driver.advance(1);
        pane->renderShow(this->kRed, 64, 48);
        driver.waitUntil([] { return false; }, 0.3);
        EXPECT_EQ(pane->glView()->glView()->pendingSnapshotCount(), 0u) << name;
        pane->stopLive();
        QvDeviceManager::sharedInstance().removeDevice(odd);
    }
    // Nothing was written under the data root, and no folder appeared beside it.
    auto pngs = [&] {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(this->dir.path()))
            if (e.path().extension() == ".png") ++n;
        return n;
    };
    EXPECT_EQ(pngs(), 0u);
    const fs::path root(this->dir.path());
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(root / "escape"));
    // A plain name is written.
    this->showing();
    pane->snapshot();
    driver.advance(0.6);
    ASSERT_TRUE(driver.waitUntil([&] {
        pane->renderShow(this->kRed, 64, 48);
        return pngs() > 0;
    }));
}

// Two snapshots in a second (a double tap on the camera button) are two
// files: names are stamped to the second, and the second must not take the
// first one's place.
TYPED_TEST(ChannelViewPaneTest, TwoSnapshotsInOneSecondAreTwoFiles) {
    auto& pane = this->pane;
    auto& driver = this->driver;
    this->showing();
    auto pngs = [&] {
        std::set<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(this->dir.path()))
            if (e.path().extension() == ".png") names.insert(e.path().filename().string());
        return names;
    };
    pane->snapshot();
    pane->snapshot();
    ASSERT_TRUE(driver.waitUntil([&] {
        pane->renderShow(this->kRed, 64, 48);
        return pngs().size() >= 2;
    })) << pngs().size();
    driver.advance(0.6);
    EXPECT_EQ(pngs().size(), 2u);
}

}  // namespace

// The phone pane's own cases; what it shares with the tablet's tile is in
// tests/ui/common/ChannelViewPaneTest.cpp.

#include "ui/phone/ChannelViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/common/PaneFixture.h"

using namespace lumora;

namespace {

class ChannelViewControllerTest : public test::PaneFixture<test::PhonePane> {};

// Dropping a picture here means the GL view presents nothing new while stopRenderingFrame is set.
TEST_F(ChannelViewControllerTest, WhileRenderingIsOffPicturesAreDropped) {
    pane->startLive(gate, 0);
    pane->renderShow(kRed, 64, 48);
    // Waits until the GL view holds a picture and has presented at least once, so the later count
    // starts from a shown picture.
    ASSERT_TRUE(driver.waitUntil([&] { return pane->glView()->hasPicture() && pane->glView()->presentedCount() > 0; }));
    driver.settle();
    pane->setStopRenderingFrame(true);
    const uint64_t before = pane->glView()->presentedCount();
    pane->renderShow(test::solidPicture(64, 48, 145, 54, 34), 64, 48);
    // The predicate is never true, so this only lets 0.2 s pass for a late present to show.
    driver.waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(pane->glView()->presentedCount(), before);
}

TEST_F(ChannelViewControllerTest, StopClearsAtOnceAndAgainLaterAnErrorStopOnlyOnce) {
    struct Case {
        void (ChannelViewController::*stop)();
        uint64_t clears;
        std::string title;
    };
    // Within 0.5 s stopLive clears twice and the other two stops once each; only
    // stopwithotherStart leaves the MSG_Con title.
    for (Case c : {Case{&ChannelViewController::stopLive, 2, ""}, Case{&ChannelViewController::stopwitherr, 1, ""},
                   Case{&ChannelViewController::stopwithotherStart, 1, Localization::string("MSG_Con")}}) {
        pane->startLive(gate, 2);
        pane->renderShow(kRed, 64, 48);
        log->calls.clear();
        const uint64_t clears = pane->glView()->clearCount();
        (pane.get()->*c.stop)();
        EXPECT_EQ(pane->state(), 0);
        EXPECT_EQ(pane->deviceId(), -1);
        EXPECT_EQ(pane->channel(), 2);  // a stop keeps the channel
        EXPECT_TRUE(pane->stopRenderingFrame());
        EXPECT_FALSE(pane->isFirstgetFrame());
        EXPECT_EQ(title(), c.title);
        // Each stop sends exactly one "stop" to the session.
        EXPECT_EQ(log->calls, (std::vector<std::string>{"stop"}));
        driver.advance(0.5);
        EXPECT_EQ(pane->glView()->clearCount() - clears, c.clears);
    }
}

// A plain stop clears once more a moment later; a start that fails within
// that moment keeps its failure text.
TEST_F(ChannelViewControllerTest, AStartThatFailsSoonAfterAStopKeepsItsFailureText) {
    pane->startLive(gate, 1);
    pane->renderShow(kRed, 64, 48);
    driver.settle();
    pane->stopLive();
    pane->startLive(gate, 1);
    // The failure comes after the second start, and the time passes kSecondClearDelay to show the
    // late clear leaves its text.
    fromSession([&] { pane->renderFailed("Connection lost."); });
    driver.advance(ChannelViewController::kSecondClearDelay + 0.5);
    EXPECT_EQ(title(), "Connection lost.");
}

// The device's answer ends the pane's 3.2 s check: nothing is reported later.
TEST_F(ChannelViewControllerTest, AnAnswerToTalkEndsItsCheck) {
    showing();
    for (int i = 0; i < 2; ++i) {
        pane->startTalk();
        fromSession([&] { pane->renderTalkGetRsp(false); });
        driver.settle();
    }
    // Each negative answer reports one failure at once.
    EXPECT_EQ(log->count("talk failed"), 2);
    ASSERT_TRUE(driver.tapAlertButton(0));
    // Five seconds pass the 3.2 s check with no further report.
    driver.advance(5);
    EXPECT_EQ(log->count("talk failed"), 2);
    pane->startTalk();
    fromSession([&] { pane->renderTalkGetRsp(true); });
    driver.settle();
    driver.advance(5);
    EXPECT_EQ(log->count("talk failed"), 2);
    // A positive answer shows the talk indicator and reports nothing.
    EXPECT_TRUE(pane->isTalkIndicatorShown());
}

}  // namespace

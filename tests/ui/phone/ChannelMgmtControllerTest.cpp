/*
 * Tests ChannelMgmtController, the four-pane grid, placed alone in a window under a Holder root.
 * Every test calls make first: it builds a KitTestDriver for a screen profile, sizes the grid 320
 * wide and 127 points shorter than the screen, and gives each pane a session starter that does
 * nothing. make also registers a device "Gate" and subscribes to the auto-close and selection
 * notifications, collecting them into closed and selections. SetUp points the data root at a
 * temporary directory, and TearDown removes the observers and the device and clears that root.
 */
#include "ui/phone/ChannelMgmtController.h"

#include <gtest/gtest.h>

#include <any>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/Config.h"
#include "platform/dispatch/NotificationCenter.h"
#include "platform/text/Localization.h"
#include "support/TempDir.h"
#include "ui/common/ZoomedBars.h"
#include "ui/kit/NSNotificationQueue.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/ChannelViewController.h"

using namespace lumora;

namespace {

// The root's view fills the main screen and allows every orientation, so the pinch test can rotate
// the window.
class Holder : public UIViewController {
public:
    void loadView() override { setView(new UIView(UIScreen::mainScreen().bounds())); }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
};

// The grid alone in a window at the phone's live-screen size; the panes'
// sessions are scripted (their starts go nowhere).
class ChannelMgmtControllerTest : public ::testing::Test {
protected:
    // Anything the app writes under the data root goes to this test's temporary directory.
    void SetUp() override { Config::shared().dataRoot = dir.path(); }
    void TearDown() override {
        for (auto id : observers) NotificationCenter::defaultCenter().removeObserver(id);
        // gate stays null when make never ran.
        if (gate) QvDeviceManager::sharedInstance().removeDevice(gate);
        Config::shared().dataRoot.clear();
    }
    void make(ScreenProfile profile = ScreenProfile::Phone480) {
        driver = std::make_unique<KitTestDriver>(KitTestDriver::Options{profile, 1, true});
        holder = std::make_shared<Holder>();
        driver->setRoot(holder);
        grid = std::make_shared<ChannelMgmtController>();
        // On the default 480-point profile the grid is 480 - 127 = 353 high; on Phone568 it is
        // 441.
        const CGFloat h = UIScreen::mainScreen().bounds().size.height - 127;
        grid->view()->setFrame(CGRect{{0, 0}, {320, h}});
        holder->view()->addSubview(grid->view());
        holder->addChildViewController(grid);
        grid->setIsLandscapeLayout(false);
        // startLive then marks a pane busy without opening any session.
        for (int i = 0; i < 4; ++i) grid->channelViewControllerAtIndex(i)->setSessionStarter([](auto&, int) {});
        gate = std::make_shared<Device>();
        gate->name = std::string("Gate");
        QvDeviceManager::sharedInstance().addDevice(gate);
        observers.push_back(NotificationCenter::defaultCenter().addObserver(
            ChannelSessionAutoCloseNotification, nullptr, [this](const Notification& n) {
                // std::any_cast throws if the payload is of another type, which fails the test.
                auto c = std::any_cast<ChannelSessionAutoClose>(n.userInfo);
                closed.emplace_back(c.DeviceId, c.Channel);
            }));
        observers.push_back(NotificationCenter::defaultCenter().addObserver(
            ChannelViewSelectionChangeNotification, nullptr,
            [this](const Notification& n) { selections.push_back(std::any_cast<int>(n.userInfo)); }));
    }
    ChannelViewController* pane(int i) { return grid->channelViewControllerAtIndex(i); }
    CGRect frame(int i) { return pane(i)->view()->frame(); }

    test::TempDir dir;
    std::unique_ptr<KitTestDriver> driver;
    std::shared_ptr<Holder> holder;
    std::shared_ptr<ChannelMgmtController> grid;
    std::shared_ptr<Device> gate;
    std::vector<NotificationCenter::ObserverId> observers;
    std::vector<std::pair<int, int>> closed;
    std::vector<int> selections;
};

TEST_F(ChannelMgmtControllerTest, FourToOneClosesEveryHiddenPaneThroughTheQueueAndSelectsTheFirst) {
    make();
    pane(1)->startLive(gate, 2);
    grid->setChannelViewNumber(1);
    // Enqueued, posted at the next turn; the idle panes too.
    EXPECT_TRUE(closed.empty());
    driver->settle();
    // One notice per hidden pane: first the live pane 1 with gate's id and channel 2, then the
    // idle panes as -1, -1.
    EXPECT_EQ(closed, (std::vector<std::pair<int, int>>{{gate->deviceId, 2}, {-1, -1}, {-1, -1}}));
    EXPECT_EQ(pane(1)->state(), 0);
    EXPECT_TRUE(pane(1)->view()->isHidden());
    EXPECT_EQ(grid->selectedChannelViewController(), pane(0));
    EXPECT_TRUE(pane(0)->isSelected());
    EXPECT_EQ(frame(0), (CGRect{{0, 0}, {320, 350}}));
    // Indexes outside 0 to 3 give nullptr.
    EXPECT_EQ(grid->channelViewControllerAtIndex(-1), nullptr);
    EXPECT_EQ(grid->channelViewControllerAtIndex(4), nullptr);
}

TEST_F(ChannelMgmtControllerTest, FourInchArrangementsPortraitAndLandscape) {
    make(ScreenProfile::Phone568);
    // 441 points high: the big pane takes 260. Below it, pane 1 takes two thirds of the width and
    // all 181 remaining points, and panes 2 and 3 stack in the last third at 181 / 2 = 90.5 each.
    EXPECT_EQ(frame(0), (CGRect{{0, 0}, {320, 260}}));
    EXPECT_EQ(frame(1), (CGRect{{0, 260}, {320 * 2 / 3.0, 181}}));
    EXPECT_EQ(frame(2), (CGRect{{320 * 2 / 3.0, 260}, {320 / 3.0, 90.5}}));
    EXPECT_EQ(frame(3), (CGRect{{320 * 2 / 3.0, 350.5}, {320 / 3.0, 90.5}}));
    grid->view()->setFrame(CGRect{{0, 0}, {568, 320}});
    grid->setIsLandscapeLayout(true);
    // In landscape (568 by 320) the big pane is 375 wide, and the other 193 points are split the
    // same way turned: pane 1 two thirds of the height, panes 2 and 3 96.5 wide each.
    EXPECT_EQ(frame(0), (CGRect{{0, 0}, {375, 320}}));
    EXPECT_EQ(frame(1), (CGRect{{375, 0}, {193, 320 * 2 / 3.0}}));
    EXPECT_EQ(frame(3), (CGRect{{375 + 96.5, 320 * 2 / 3.0}, {96.5, 320 / 3.0}}));
    EXPECT_TRUE(pane(1)->hasSmallView());
    EXPECT_FALSE(pane(0)->hasSmallView());
}

TEST_F(ChannelMgmtControllerTest, PaneChoiceAndLookUps) {
    make();
    // Chooses the first idle pane; with pane 0 busy, pane 1 comes next.
    EXPECT_EQ(grid->findAvailableChannelViewController(), pane(0));
    pane(0)->startLive(gate, 0);
    EXPECT_EQ(grid->findAvailableChannelViewController(), pane(1));
    for (int i = 1; i < 4; ++i) pane(i)->startLive(gate, i);
    // All busy: the selected pane although it is busy.
    EXPECT_EQ(grid->findAvailableChannelViewController(), pane(0));
    EXPECT_EQ(grid->findWorkingChannelViewControllerForDevice(gate->deviceId, 2), pane(2));
    EXPECT_EQ(grid->findWorkingChannelViewControllerForDevice(gate->deviceId, 7), nullptr);
    EXPECT_EQ(grid->findAudioPlayingViewController(), nullptr);
    EXPECT_EQ(grid->findTalkingViewController(), nullptr);
    // Turning rendering off sets every pane's stopRenderingFrame.
    grid->enableChannelViewRendering(false);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pane(i)->stopRenderingFrame());
    // stopAllLive returns all four panes to state 0.
    grid->stopAllLive();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pane(i)->state(), 0);
}

TEST_F(ChannelMgmtControllerTest, TouchesSelectAndNotifyTwoFingersNeitherDragNorSteer) {
    make();
    // The notification carries -1 here, and a tap on the pane already selected is posted again.
    driver->tapAt(CGPoint{160, 302});  // pane 2 (small)
    EXPECT_EQ(grid->selectedChannelViewController(), pane(2));
    EXPECT_EQ(selections, (std::vector<int>{-1}));
    driver->tapAt(CGPoint{160, 302});  // the selected pane again: still notified
    EXPECT_EQ(selections.size(), 2u);
    const CGRect before = frame(1);
    // A two-finger move of 100 points leaves pane 1 where it was and starts no drag.
    driver->touchesBegin({CGPoint{50, 300}, CGPoint{60, 310}});
    driver->touchesMove({CGPoint{150, 100}, CGPoint{160, 110}});
    driver->touchesEnd({CGPoint{150, 100}, CGPoint{160, 110}});
    driver->advance(0.5);
    EXPECT_EQ(frame(1), before);
    EXPECT_EQ(grid->controllerForDraggingView(), nullptr);
}

TEST_F(ChannelMgmtControllerTest, SwipeStepsNeedFiftyPointsAndAHundredFiftyMilliseconds) {
    make();
    pane(0)->startLive(gate, 0);
    // A 64 by 48 picture of 64 * 48 * 3 / 2 = 4608 bytes, each 128, gives the live pane a frame
    // before the swipe.
    pane(0)->renderShow(std::vector<uint8_t>(64 * 48 * 3 / 2, 128), 64, 48);
    auto caption = [&] { return pane(0)->titleLabel()->text(); };
    driver->press(CGPoint{100, 100});
    driver->advance(0.2);
    // The finger has been down 0.2 s but moved only 40 of the 50 points, so the caption stays.
    driver->moveTo(CGPoint{140, 100});  // 40 points: nothing
    EXPECT_EQ(caption(), "Gate ch01");
    driver->advance(0.2);
    // 60 points from the press point after another 0.2 s meets both limits.
    driver->moveTo(CGPoint{40, 100});  // 60 points left: code 12
    EXPECT_EQ(caption(), Localization::string("IDS_RIGHT"));
    const std::string right = caption();
    driver->advance(0.1);
    // Only 0.1 s since the last step, under the 150 ms limit, so the caption keeps its step.
    driver->moveTo(CGPoint{100, 170});  // too soon
    EXPECT_EQ(caption(), right);
    driver->release(CGPoint{100, 170});
    EXPECT_EQ(caption(), "Gate ch01");  // the release stops
}

}  // namespace

// Two fingers on the playing big pane enlarge the picture about them, up to
// ten times; pinched back it is fitted again. New pictures, the one-pane
// switch and rotation keep a picture on screen.
TEST_F(ChannelMgmtControllerTest, PinchingTheBigPaneEnlargesItsPictureWithinItsLimits) {
    make();
    ChannelViewController* big = pane(0);
    ASSERT_FALSE(big->hasSmallView());
    big->startLive(gate, 0);
    test::ZoomProbe probe{*driver, big};
    // show puts a test picture on the pane; the fitted look is the reference for every later step.
    ASSERT_TRUE(probe.show());
    const test::BarsLook fitted = probe.look();
    ASSERT_GT(fitted.bar, 14);
    ASSERT_GT(fitted.darkest, 60);

    for (const test::PinchStep& s : test::kPinchSteps) {
        ASSERT_TRUE(probe.pinch(s.factor)) << s.what;
        EXPECT_NEAR(big->scrollView()->zoomScale(), s.zoom, 0.01) << s.what;
        // Scrolling is on only while the picture is enlarged beyond 1.
        EXPECT_EQ(big->scrollView()->isScrollEnabled(), s.zoom > 1) << s.what;
        ASSERT_NO_FATAL_FAILURE(test::expectStepLooks(probe, s, fitted));
    }

    // Zoomed, a picture of another size still fills the pane, enlarged.
    ASSERT_TRUE(probe.pinch(1.5));
    // A picture half the width and height, with half the bar; probe.width() / 4 * 2 rounds down to
    // an even width.
    ASSERT_TRUE(probe.show(probe.width() / 4 * 2, probe.height() / 4 * 2, test::ZoomProbe::kBar / 2));
    test::BarsLook l = probe.look();
    EXPECT_GT(l.darkest, 60);
    // Still enlarged by the 1.5 pinch, the bar must be at least 1.2 times the fitted one.
    EXPECT_GE(l.bar, 1.2 * fitted.bar);
    // One pane instead of four, then landscape: fitted again, never black.
    grid->setChannelViewNumber(1);
    driver->settle();
    // The scroll view is back to 1 at once, while the GL view's scale follows later, hence the
    // wait.
    EXPECT_EQ(big->scrollView()->zoomScale(), 1);
    ASSERT_TRUE(driver->waitUntil([&] { return big->glView()->zoomScale() == 1.0f; }));
    ASSERT_TRUE(probe.show());
    l = probe.look(true);
    EXPECT_GT(l.darkest, 60);
    EXPECT_NEAR(l.bar, fitted.bar, 2);
    ASSERT_TRUE(probe.pinch(2));
    ASSERT_TRUE(driver->rotate(UIInterfaceOrientation::LandscapeLeft));
    // The grid is resized and switched to the landscape layout only after the rotation, before
    // settle.
    grid->view()->setFrame(CGRect{{0, 0}, {480, 320}});
    grid->setIsLandscapeLayout(true);
    driver->settle();
    EXPECT_EQ(big->scrollView()->zoomScale(), 1);
    ASSERT_TRUE(driver->waitUntil([&] { return big->glView()->zoomScale() == 1.0f; }));
    ASSERT_TRUE(probe.show());
    EXPECT_GT(probe.look(true).darkest, 60);
}

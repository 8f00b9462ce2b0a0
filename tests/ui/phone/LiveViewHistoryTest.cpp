// The phone's stored live views (the settings' history) follow what the
// panes play: across the one/four switch, a drag that swaps two panes and a
// store a tablet wrote. What both families do alike is written once in
// StoredViewsOfBothFamiliesTest.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ConnectionRecord.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "demo/EmulatorWorld.h"
#include "platform/AlertPresenter.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/common/StoredViews.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIWindow.h"
#include "ui/phone/DeviceMgmtController.h"
#include "ui/phone/PhoneAppFixture.h"

using namespace lumora;

namespace {

class LiveViewHistoryTest : public test::PhoneAppFixture {
protected:
    // The (device name, channel) each pane plays; "" for an idle pane.
    std::vector<std::string> playing() {
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            ChannelViewController* p = pane(i);
            auto d = p->isBusy() ? QvDeviceManager::sharedInstance().deviceWithId(p->deviceId()) : nullptr;
            out.push_back(d ? d->name.value() + " " + std::to_string(p->channel()) : "");
        }
        return out;
    }
    // The history in memory, by device name and channel.
    std::vector<std::string> remembered() {
        std::vector<std::string> out;
        for (const ConnectionRecord& r : QvApplicationPreference::sharedInstance().connectionHistory()) {
            auto d = r.isEmpty() ? nullptr : QvDeviceManager::sharedInstance().deviceWithId(r.deviceId);
            out.push_back(d ? d->name.value() + " " + std::to_string(r.channel) : "");
        }
        return out;
    }
    void toBackgroundAndBack() {
        driver->resignActive();
        driver->settle();
        for (int i = 0; i < 4; ++i) ASSERT_FALSE(pane(i)->isBusy()) << i;
        driver->becomeActive();
        driver->settle();
        driver->advance(0.15);  // the panes' delayed starts
    }
};

// With "Resume live views" on, Gate's four channels resume in the four
// panes. The one/four switch closes the three small panes and shows them
// again empty: from then on only the big pane's view is remembered, after
// the background and after a restart.
TEST_F(LiveViewHistoryTest, PanesTheOneFourSwitchClosedStayClosed) {
    launch(EmulatorWorld::defaultDevices(), [] {
        test::writeStoredViews(1, true, {{1, 0, "Gate"}, {1, 1, "Gate"}, {1, 2, "Gate"}, {1, 3, "Gate"}});
    });
    ASSERT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Gate 1", "Gate 2", "Gate 3"}));
    ASSERT_TRUE(tap("moreButon"));
    ASSERT_TRUE(tap("layoutButton")) << driver->lastError();
    driver->advance(0.1);
    ASSERT_EQ(screen->cmcController()->channelViewNumber(), 1u);
    ASSERT_TRUE(tap("layoutButton")) << driver->lastError();
    driver->advance(0.1);
    ASSERT_EQ(screen->cmcController()->channelViewNumber(), 4u);
    const std::vector<std::string> bigOnly = {"Gate 0", "", "", ""};
    EXPECT_EQ(playing(), bigOnly);
    EXPECT_EQ(remembered(), bigOnly);

    toBackgroundAndBack();
    EXPECT_EQ(playing(), bigOnly);
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), bigOnly);
    ASSERT_TRUE(waitPicture(pane(0))) << title(0);
    driver->settle();
    EXPECT_EQ(title(0), "Gate ch01");
    keepScreenshot("phone-after-the-switch-and-a-restart.png");
}

// Gate's channels 1 and 2 play in the big pane and the first small one;
// the small one is dragged onto the big one and they change places. The
// stored views follow the panes: after the background and after a
// restart each view comes back in the pane it was dragged to.
TEST_F(LiveViewHistoryTest, DraggedPanesKeepTheirViewsAcrossARestart) {
    launch(EmulatorWorld::defaultDevices(), [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    play(1, {1, 2});
    ASSERT_TRUE(waitPicture(pane(1)));
    ASSERT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Gate 1", "", ""}));
    driver->press(CGPoint{53, 302});
    for (int i = 1; i <= 10; ++i) driver->moveTo(CGPoint{53 + 10.7 * i, 302 - 17.2 * i});
    driver->release(CGPoint{160, 130});
    driver->advance(0.5);
    const std::vector<std::string> swapped = {"Gate 1", "Gate 0", "", ""};
    ASSERT_EQ(playing(), swapped);
    EXPECT_EQ(remembered(), swapped);
    toBackgroundAndBack();
    EXPECT_EQ(playing(), swapped);
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), swapped);
    ASSERT_TRUE(waitPicture(pane(0))) << title(0);
    driver->settle();
    EXPECT_EQ(title(0), "Gate ch02");
}

// A tablet left sixteen views in the data root both kinds use: Gate's
// four channels and twelve of "Hall", a sixteen-channel recorder. The phone
// resumes the first four in its panes and, when it ends, leaves all sixteen
// and the tablet's layout in the store as they were, its settings confirmed
// unchanged on the way.
TEST_F(LiveViewHistoryTest, APhoneRunKeepsTheSixteenViewsOfATabletsStore) {
    std::vector<EmulatorWorld::DemoDevice> devices = EmulatorWorld::defaultDevices();
    devices.push_back({});
    devices.back().name = "Hall";
    devices.back().channels = 16;
    std::vector<test::StoredView> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(i < 4 ? test::StoredView{1, i, "Gate"} : test::StoredView{3, i - 4, "Hall"});
    launch(devices, [&] { test::writeStoredViews(4, true, sixteen); });
    EXPECT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Gate 1", "Gate 2", "Gate 3"}));
    ASSERT_EQ(QvApplicationPreference::sharedInstance().connectionHistory().size(), 16u);
    toBackgroundAndBack();
    EXPECT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Gate 1", "Gate 2", "Gate 3"}));
    EXPECT_EQ(test::storedViews(), sixteen);
    // The settings confirmed with nothing changed: the four-pane segment
    // stands for the tablet's layout too, which stays.
    ASSERT_TRUE(tap("moreButon"));
    ASSERT_TRUE(tap("settingButton")) << driver->lastError();
    driver->advance(0.6);
    driver->settle();
    ASSERT_TRUE(tap("navRight")) << driver->lastError();  // Done
    driver->advance(0.6);
    driver->settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(test::storedLayout(), 4);
    EXPECT_EQ(screen->cmcController()->channelViewNumber(), 4u);
    endTheApplication();
    EXPECT_EQ(test::storedLayout(), 4);
    EXPECT_EQ(test::storedViews(), sixteen);
}

}  // namespace

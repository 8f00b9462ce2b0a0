// The phone's stored live views (the settings' history) follow what the
// panes play: across the one/four switch, a store a tablet wrote, a deleted
// device whose settings could not be saved, a device list that could not be
// read, and settings files set aside.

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

// A tablet left sixteen views in the data root both kinds use: Gate's
// four channels and twelve of "Hall", a sixteen-channel recorder. The phone
// resumes the first four in its panes and, when it ends, leaves all sixteen
// in the store as they were.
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
    endTheApplication();
    EXPECT_EQ(test::storedViews(), sixteen);
}

// Four devices; Cam1 channel 1 and Cam3 channel 2 play and are stored when
// the application goes to the background. Cam2 is deleted while the
// settings cannot be saved (a folder in the store's place): the screen says
// so. After a restart on the settings saved before, each pane shows its own
// device's channel again, never one of Cam4, which took Cam3's place in the
// list.
TEST_F(LiveViewHistoryTest, ADeletionWhoseSettingsCannotBeSavedIsSaidAndMovesNoView) {
    std::vector<EmulatorWorld::DemoDevice> cams(4);
    for (int i = 0; i < 4; ++i) cams[i].name = "Cam" + std::to_string(i + 1);
    launch(cams, [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto step = [&] {
        driver->advance(0.6);
        driver->settle();
    };
    play(1, {1});
    play(3, {2});
    ASSERT_EQ(playing(), (std::vector<std::string>{"Cam1 0", "Cam3 1", "", ""}));
    toBackgroundAndBack();
    ASSERT_EQ(playing(), (std::vector<std::string>{"Cam1 0", "Cam3 1", "", ""}));

    const std::string store = QvApplicationPreference::sharedInstance().storePath();
    test::blockStore(store);
    ASSERT_TRUE(tap("moreButon"));
    ASSERT_TRUE(tap("addButon")) << driver->lastError();
    step();
    ASSERT_NE(dynamic_cast<DeviceMgmtController*>(screen->presentedViewController()), nullptr);
    driver->tapAt(CGPoint{295, 44.0 + 50 + 25});  // Cam2's detail button
    step();
    ASSERT_TRUE(tap("navRight")) << driver->lastError();  // Edit
    ASSERT_TRUE(tap("deleteButton")) << driver->lastError();
    ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
    step();
    ASSERT_EQ(QvDeviceManager::sharedInstance().deviceWithName("Cam2"), nullptr);
    EXPECT_TRUE(test::saysNotSaved(UIAlertView::topmost(driver->window()), "SAVE_FAILED_LIVE", store));
    keepScreenshot("phone-deletion-not-saved.png");
    ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
    step();
    ASSERT_TRUE(tap("navLeft")) << driver->lastError();  // the list's Close
    step();

    // Ended while the store is still blocked: the settings saved before
    // the deletion are what the next start reads.
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    test::unblockStore(store);
    launchApp();
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), (std::vector<std::string>{"Cam1 0", "Cam3 1", "", ""}));
    ASSERT_TRUE(waitPicture(pane(1))) << title(1);
    driver->settle();
    EXPECT_EQ(title(1), "Cam3 ch02");
}

// A device list that cannot be read at start (a folder in its place) lists
// nothing and plays nothing; the views stored before are still there when
// that run ends, and come back once the list can be read again.
TEST_F(LiveViewHistoryTest, AnUnreadableDeviceListLeavesTheStoredViews) {
    launch(EmulatorWorld::defaultDevices(), [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    play(1, {1});
    play(2, {2});
    ASSERT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Yard 1", "", ""}));
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<test::StoredView> stored = test::storedViews();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], (test::StoredView{1, 0, "Gate"}));

    const std::string list = QvDeviceManager::sharedInstance().storePath();
    test::blockStore(list);
    launchApp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 0u);
    EXPECT_EQ(button("deviceButton1"), nullptr);
    EXPECT_EQ(playing(), (std::vector<std::string>(4, "")));
    toBackgroundAndBack();
    EXPECT_EQ(test::storedViews(), stored);
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(test::storedViews(), stored);

    test::unblockStore(list);
    launchApp();
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), (std::vector<std::string>{"Gate 0", "Yard 1", "", ""}));
}

// Two settings files in a row that are not stores: each is kept aside
// under its own name, the first copy never replaced by the second.
TEST_F(LiveViewHistoryTest, EverySettingsFileSetAsideIsKept) {
    const std::string first = "not a property list";
    const std::string second = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>La";
    std::string store;  // the data root is the world's
    launch(EmulatorWorld::defaultDevices(), [&] {
        store = QvApplicationPreference::sharedInstance().storePath();
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::ofstream(store, std::ios::binary) << first;
    });
    EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    std::ofstream(store, std::ios::binary) << second;
    launchApp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
    EXPECT_EQ(test::readWholeFile(store + ".bad.1"), second);
}

}  // namespace

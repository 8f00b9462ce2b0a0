// The tablet's stored live views (the settings' history) follow what the
// tiles play: across layout switches, whatever layout the store names, a
// deleted device whose settings could not be saved, a device list that
// could not be read, and settings files set aside.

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
#include "ui/kit/UITableView.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

class LiveViewHistoryHDTest : public test::TabletLiveFixture {
protected:
    // The (device name, channel) each tile plays, in tile order; "" for an
    // idle tile.
    std::vector<std::string> playing() {
        std::vector<std::string> out;
        for (int i = 0; i < grid().numberOfChannelViewControllerHDs(); ++i) {
            ChannelViewControllerHD* t = tile(i);
            auto d = t->isBusy() ? QvDeviceManager::sharedInstance().deviceWithId(t->deviceId()) : nullptr;
            out.push_back(d ? d->name.value() + " " + std::to_string(t->channel()) : "");
        }
        return out;
    }
    void toBackgroundAndBack() {
        driver->resignActive();
        driver->settle();
        EXPECT_EQ(playing(), std::vector<std::string>(16, ""));
        driver->becomeActive();
        driver->settle();
        driver->advance(0.15);  // the tiles' delayed starts
    }
    void layoutButton(const char* name, size_t tiles) {
        ASSERT_TRUE(tap(name)) << name << " " << driver->lastError();
        driver->advance(0.6);
        ASSERT_EQ(grid().curShowingViewIds().size(), tiles) << name;
    }
};

// "Hall", a sixteen-channel recorder: its sixteen channels resume in the
// sixteen tiles. Four tiles, then sixteen again: the twelve tiles hidden in
// between play on, and every one of them is still remembered, so all
// sixteen come back after the background and after a restart.
TEST_F(LiveViewHistoryHDTest, SixteenTilesSwitchedToFourAndBackAllResume) {
    worldDevices.assign(1, {});
    worldDevices[0].name = "Hall";
    worldDevices[0].channels = 16;
    std::vector<test::StoredView> sixteen;
    std::vector<std::string> all;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back({1, i, "Hall"});
        all.push_back("Hall " + std::to_string(i));
    }
    launch([&] { test::writeStoredViews(4, true, sixteen); });
    driver->advance(0.15);
    ASSERT_EQ(playing(), all);

    secondPage();
    layoutButton("fourViewModeBtn", 4);
    EXPECT_EQ(playing(), all) << "hidden, not stopped";
    layoutButton("sixtnViewModeBtn", 16);
    EXPECT_EQ(playing(), all);
    EXPECT_EQ(test::storedViews(), sixteen);

    toBackgroundAndBack();
    EXPECT_EQ(playing(), all);
    startAgain();
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), all);
    EXPECT_EQ(grid().curShowingViewIds().size(), 16u);
    ASSERT_TRUE(waitPicture(tile(15))) << tile(15)->titleLabel()->text();
    driver->settle();
    EXPECT_EQ(tile(15)->titleLabel()->text(), "Hall ch16");
}

// A store whose layout shows four tiles and whose history holds sixteen
// views (the twelve tiles that layout hides played on): all sixteen
// resume, the hidden ones too, and all sixteen are still in the store when
// the application ends.
TEST_F(LiveViewHistoryHDTest, EveryStoredViewResumesWhateverTheLayoutShows) {
    worldDevices.assign(1, {});
    worldDevices[0].name = "Hall";
    worldDevices[0].channels = 16;
    std::vector<test::StoredView> sixteen;
    std::vector<std::string> all;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back({1, 15 - i, "Hall"});
        all.push_back("Hall " + std::to_string(15 - i));
    }
    launch([&] { test::writeStoredViews(1, true, sixteen); });
    driver->advance(0.15);
    EXPECT_EQ(grid().curShowingViewIds().size(), 4u);
    EXPECT_EQ(playing(), all);
    endTheApplication();
    EXPECT_EQ(test::storedViews(), sixteen);
}

// Four devices; Cam1 channel 1 and Cam3 channel 2 play (each start is
// stored at once). Cam2 is deleted in the panel while the settings cannot
// be saved (a folder in the store's place): the screen says so. After a
// restart on the settings saved before, each tile shows its own device's
// channel again, never one of Cam4, which took Cam3's place in the list.
TEST_F(LiveViewHistoryHDTest, ADeletionWhoseSettingsCannotBeSavedIsSaidAndMovesNoView) {
    worldDevices.assign(4, {});
    for (int i = 0; i < 4; ++i) worldDevices[i].name = "Cam" + std::to_string(i + 1);
    launch([] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    toggle(0, 0);
    toggle(2, 1);
    std::vector<std::string> want(16, "");
    want[0] = "Cam1 0";
    want[1] = "Cam3 1";
    ASSERT_EQ(playing(), want);

    const std::string store = QvApplicationPreference::sharedInstance().storePath();
    test::blockStore(store);
    ASSERT_TRUE(tap("editListBtn")) << driver->lastError();
    UITableViewCell* row = panel().deviceTable()->cellForRowAtIndexPath(indexPathForRow(1, 0));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(driver->tapView(row->viewWithName("deleteControl"))) << driver->lastError();
    driver->settle();
    ASSERT_TRUE(driver->tapView(row->viewWithName("deleteButton"))) << driver->lastError();
    driver->settle();
    ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
    driver->settle();
    ASSERT_EQ(QvDeviceManager::sharedInstance().deviceWithName("Cam2"), nullptr);
    EXPECT_TRUE(test::saysNotSaved(UIAlertView::topmost(driver->window()), "SAVE_FAILED_LIVE", store));
    ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
    driver->settle();
    ASSERT_TRUE(tap("cancelListEditBtn")) << driver->lastError();

    // Ended while the store is still blocked: the settings saved before
    // the deletion are what the next start reads.
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    test::unblockStore(store);
    launchApp(true);
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), want);
    ASSERT_TRUE(waitPicture(tile(1))) << tile(1)->titleLabel()->text();
    driver->settle();
    EXPECT_EQ(tile(1)->titleLabel()->text(), "Cam3 ch02");
}

// A device list that cannot be read at start (a folder in its place) lists
// nothing and plays nothing; the views stored before are still there when
// that run ends, and come back once the list can be read again.
TEST_F(LiveViewHistoryHDTest, AnUnreadableDeviceListLeavesTheStoredViews) {
    launch([] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    toggle(0, 0);
    toggle(1, 1);
    std::vector<std::string> want(16, "");
    want[0] = "Gate 0";
    want[1] = "Yard 1";
    ASSERT_EQ(playing(), want);
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<test::StoredView> stored = test::storedViews();
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[0], (test::StoredView{1, 0, "Gate"}));
    EXPECT_EQ(stored[1], (test::StoredView{2, 1, "Yard"}));

    const std::string list = QvDeviceManager::sharedInstance().storePath();
    test::blockStore(list);
    // The emulators run on; only the launch's look for Gate in the list is
    // left out while nothing can be listed.
    const auto world = worldDevices;
    worldDevices.clear();
    launchApp(true);
    worldDevices = world;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 0u);
    EXPECT_EQ(playing(), std::vector<std::string>(16, ""));
    toBackgroundAndBack();
    EXPECT_EQ(test::storedViews(), stored);
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(test::storedViews(), stored);

    test::unblockStore(list);
    launchApp(true);
    ASSERT_FALSE(HasFatalFailure());
    driver->advance(0.15);
    EXPECT_EQ(playing(), want);
}

// Two settings files in a row that are not stores: each is kept aside
// under its own name, the first copy never replaced by the second.
TEST_F(LiveViewHistoryHDTest, EverySettingsFileSetAsideIsKept) {
    const std::string first = "not a property list";
    const std::string second = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    std::string store;  // the data root is the world's
    launch([&] {
        store = QvApplicationPreference::sharedInstance().storePath();
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::ofstream(store, std::ios::binary) << first;
    });
    EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
    quitForANewStart();
    ASSERT_FALSE(HasFatalFailure());
    std::ofstream(store, std::ios::binary) << second;
    launchApp(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
    EXPECT_EQ(test::readWholeFile(store + ".bad.1"), second);
}

}  // namespace

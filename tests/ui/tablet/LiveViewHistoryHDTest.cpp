// The tablet's stored live views (the settings' history) follow what the
// tiles play: across layout switches and whatever layout the store names.
// What both families do alike is written once in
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
// views: the four tiles shown resume and the twelve hidden ones stay idle,
// their records kept; the sixteen-tile layout then brings them back too,
// and all sixteen are still in the store when the application ends.
TEST_F(LiveViewHistoryHDTest, OnlyTheShownTilesResumeAndAWiderLayoutBringsBackTheOthers) {
    worldDevices.assign(1, {});
    worldDevices[0].name = "Hall";
    worldDevices[0].channels = 16;
    std::vector<test::StoredView> sixteen;
    std::vector<std::string> all, firstFour(16, "");
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back({1, 15 - i, "Hall"});
        all.push_back("Hall " + std::to_string(15 - i));
        if (i < 4) firstFour[static_cast<size_t>(i)] = all.back();
    }
    launch([&] { test::writeStoredViews(1, true, sixteen); });
    driver->advance(0.15);
    EXPECT_EQ(grid().curShowingViewIds().size(), 4u);
    EXPECT_EQ(playing(), firstFour);
    EXPECT_EQ(test::storedViews(), sixteen);
    secondPage();
    layoutButton("sixtnViewModeBtn", 16);
    driver->advance(0.15);
    EXPECT_EQ(playing(), all);
    endTheApplication();
    EXPECT_EQ(test::storedViews(), sixteen);
}

}  // namespace

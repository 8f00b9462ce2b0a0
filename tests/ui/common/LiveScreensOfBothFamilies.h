#pragma once

// The two families' live screens behind one face, for the suites written
// once over both (LiveScreensOfBothFamiliesTest, StoredViewsOfBothFamiliesTest).
// Each family is an adapter over its own fixture: how a channel is put in
// the first view (the phone's first pane, the tablet's first tile, selected
// with the second page of its tool strip in sight), what its tool buttons
// are called, how the device list shows a device online, and how views are
// started, stopped and remembered.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "base/link/DataController.h"
#include "demo/EmulatorWorld.h"
#include "platform/AlertPresenter.h"
#include "platform/storage/StorageFaults.h"
#include "platform/text/Localization.h"
#include "support/Mp4BoxReader.h"
#include "support/TestArtifacts.h"
#include "ui/common/ButtonLook.h"
#include "ui/common/ColourBars.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UIWindow.h"
#include "ui/phone/DeviceMgmtController.h"
#include "ui/phone/PhoneAppFixture.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

namespace lumora::test {


// The phone: the first pane, the tool bar's buttons "recordButton" ...
class PhoneLive : public PhoneAppFixture {
public:
    static constexpr const char* kFamily = "phone";

protected:
    static std::string tool(const std::string& what) { return what + "Button"; }
    // The device's (0 Gate, 1 Yard) first channel in the first view.
    void showFirstChannel(int device, const std::vector<EmulatorWorld::DemoDevice>& devices) {
        launch(devices);
        play(device + 1, {1});
        ASSERT_TRUE(waitPicture(pane(0))) << pane(0)->titleLabel()->text();
    }
    PaneController* firstView() { return pane(0); }
    double pollInterval() const { return LiveViewController::kPollInterval; }
    // Past the start-up blink, nothing playing.
    void launchIdle() {
        launch();
        driver->advance(21);
        driver->settle();
    }
    void playGate() {
        play(1, {1});
        ASSERT_TRUE(waitPicture(pane(0)));
        ASSERT_TRUE(tap("deviceButton2"));  // Gate's button unselected: its own picture shows
    }
    // Gate's button (the same one all along): its picture and its green.
    void showsOnline(bool online) {
        driver->settle();
        UIButton* b = screen->deviceButtons()[0].data();
        ASSERT_NE(b, nullptr);
        if (!gateButton_) gateButton_ = b;
        EXPECT_EQ(b, gateButton_);
        auto green = [](QRgb p) { return qRed(p) < 80 && qGreen(p) > 100 && qGreen(p) < 150 && qBlue(p) < 90; };
        EXPECT_EQ(b->backgroundImageForState(UIControlStateNormal),
                  UIImage::imageNamed(online ? "deviceonline.png" : "device.png"));
        const double share = shareOf(lookOf(*driver, b), green);
        if (online) EXPECT_GT(share, 0.3);
        else EXPECT_LT(share, 0.02);
    }
    // Whether the screen says some view is listening.
    bool someViewListens() { return pane(0)->isStartAudio(); }
    // A pane has no recording mark but its REC.
    void recordMarksAreGone() {}

    // ---- stored views
    // Starts the emulators of `devices`, runs `before` (the settings store
    // written ahead) and starts the application on the live screen.
    void startWith(const std::vector<EmulatorWorld::DemoDevice>& devices, const std::function<void()>& before = nullptr) {
        launch(devices, before);
    }
    // The application again, after quitForANewStart.
    void launchAgain() { launchApp(); }
    // The panes there are, shown or not, in slot order.
    int views() { return static_cast<int>(screen->cmcController()->numberOfChannelViewControllers()); }
    PaneController* view(int i) { return pane(i); }
    bool isShown(int i) { return i < static_cast<int>(screen->cmcController()->channelViewNumber()); }
    // The device's (0-based, in list order) channel in the next free view.
    void startChannel(int device, int channel) { play(device + 1, {channel + 1}); }
    // After the background or a start, the views' delayed starts.
    void resumed() { driver->advance(0.15); }
    // The history a first start makes: one record a pane.
    static constexpr size_t kFirstHistory = 4;
    // The application again while its device list cannot be read.
    void launchAgainWithoutAList() { launchApp(); }
    void showsNoDevice() { EXPECT_EQ(button("deviceButton1"), nullptr); }
    bool waitViewPicture(int i) { return waitPicture(pane(i)); }
    PaneController* viewPlaying(int deviceId, int channel) {
        return screen->cmcController()->findWorkingChannelViewControllerForDevice(deviceId, channel);
    }
    // The user stops a channel of the selected device: its channel button
    // (the phone has no other way).
    void stopByUser(int, int channel, bool) { ASSERT_TRUE(tap("channelButton" + std::to_string(channel + 1))); }
    // A start is stored when the application resigns active.
    static constexpr bool kStoresAtOnce = false;
    // The channel strip marks the channel as playing or not.
    void marksChannel(int channel, bool playing) {
        EXPECT_EQ(button("channelButton" + std::to_string(channel + 1))->isSelected(), playing) << channel;
    }
    // Deletes the device at `index` of the list through the device list's
    // detail screen while the settings cannot be saved (`store` blocked):
    // the screen says so; the alert and the list are closed.
    void deleteDeviceWhileNotSaved(int index, const std::string& store) {
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
        auto step = [&] {
            driver->advance(0.6);
            driver->settle();
        };
        ASSERT_TRUE(tap("moreButon"));
        ASSERT_TRUE(tap("addButon")) << driver->lastError();
        step();
        ASSERT_NE(dynamic_cast<DeviceMgmtController*>(screen->presentedViewController()), nullptr);
        driver->tapAt(CGPoint{295, 44.0 + 50 * index + 25});  // the device's detail button
        step();
        ASSERT_TRUE(tap("navRight")) << driver->lastError();  // Edit
        ASSERT_TRUE(tap("deleteButton")) << driver->lastError();
        ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
        step();
        EXPECT_TRUE(saysNotSaved(UIAlertView::topmost(driver->window()), "SAVE_FAILED_LIVE", store));
        keepScreenshot("phone-deletion-not-saved.png");
        ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
        step();
        ASSERT_TRUE(tap("navLeft")) << driver->lastError();  // the list's Close
        step();
    }

private:
    UIButton* gateButton_ = nullptr;
};

// The tablet: the first tile of the four-tile grid, the strip's buttons
// "recordBtn" ...
class TabletLive : public TabletLiveFixture {
public:
    static constexpr const char* kFamily = "tablet";

protected:
    static std::string tool(const std::string& what) { return what + "Btn"; }
    void showFirstChannel(int device, const std::vector<EmulatorWorld::DemoDevice>& devices) {
        worldDevices = devices;
        launch();
        grid().setLayoutMode(1);
        toggle(device, 0);
        ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
        secondPage();
        select(tile(0));
        ASSERT_EQ(screen->selectedTile(), tile(0));
    }
    PaneController* firstView() { return tile(0); }
    double pollInterval() const { return DeviceMgmtControllerHD::kPollInterval; }
    void launchIdle() {
        launch();
        grid().setLayoutMode(1);
        driver->advance(21);
        driver->settle();
    }
    void playGate() {
        toggle(0, 0);
        ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
    }
    // Gate's section header: its title's colour and its green.
    void showsOnline(bool online) {
        driver->settle();
        auto* h = driver->find<SectionHeaderViewHD>("sectionHeader0");
        ASSERT_NE(h, nullptr);
        auto green = [](QRgb p) { return qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100; };
        EXPECT_EQ(h->titleLabel()->textColor(), online ? UIColor::greenColor() : UIColor::whiteColor());
        const double share = shareOf(lookOf(*driver, h->titleLabel()), green);
        if (online) EXPECT_GT(share, 0.01);
        else EXPECT_EQ(share, 0.0);
    }
    bool someViewListens() { return grid().findAudioPlayingViewControllerHD() != nullptr; }
    // The tile's blinking record mark goes with the recording too.
    void recordMarksAreGone() { EXPECT_TRUE(tile(0)->recordIcon()->isHidden()); }

    // ---- stored views (see PhoneLive)
    void startWith(const std::vector<EmulatorWorld::DemoDevice>& devices, const std::function<void()>& before = nullptr) {
        worldDevices = devices;
        launch(before);
    }
    void launchAgain() { launchApp(true); }
    int views() { return grid().numberOfChannelViewControllerHDs(); }
    PaneController* view(int i) { return tile(i); }
    bool isShown(int i) {
        const int shown = static_cast<int>(grid().curShowingViewIds().size());
        for (int p = 0; p < shown; ++p)
            if (grid().tileAtPosition(p) == tile(i)) return true;
        return false;
    }
    void startChannel(int device, int channel) { toggle(device, channel); }
    void resumed() { driver->advance(0.15); }
    // Six tiles at a first start.
    static constexpr size_t kFirstHistory = 6;
    void launchAgainWithoutAList() {
        // The emulators run on; only the launch's look for Gate in the list
        // is left out while nothing can be listed.
        const auto world = worldDevices;
        worldDevices.clear();
        launchApp(true);
        worldDevices = world;
    }
    void showsNoDevice() { EXPECT_EQ(driver->find<SectionHeaderViewHD>("sectionHeader0"), nullptr); }
    bool waitViewPicture(int i) { return waitPicture(tile(i)); }
    PaneController* viewPlaying(int deviceId, int channel) {
        return grid().findWorkingChannelViewControllerHDForDevice(deviceId, channel);
    }
    // The user stops a channel: its row in the panel, or (`strip`) the
    // control strip's stop on its tile, selected.
    void stopByUser(int device, int channel, bool strip) {
        if (!strip) return toggle(device, channel);
        auto gateId = QvDeviceManager::sharedInstance().devices().at(static_cast<size_t>(device))->deviceId;
        ChannelViewControllerHD* t = grid().findWorkingChannelViewControllerHDForDevice(gateId, channel);
        ASSERT_NE(t, nullptr);
        select(t);
        ASSERT_TRUE(tap("playBtn")) << driver->lastError();
    }
    // Each start and stop is stored at once.
    static constexpr bool kStoresAtOnce = true;
    void marksChannel(int, bool) {}
    // Deletes the device at `index` in the panel's editing mode.
    void deleteDeviceWhileNotSaved(int index, const std::string& store) {
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
        ASSERT_TRUE(tap("editListBtn")) << driver->lastError();
        UITableViewCell* row = panel().deviceTable()->cellForRowAtIndexPath(indexPathForRow(index, 0));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(driver->tapView(row->viewWithName("deleteControl"))) << driver->lastError();
        driver->settle();
        ASSERT_TRUE(driver->tapView(row->viewWithName("deleteButton"))) << driver->lastError();
        driver->settle();
        ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
        driver->settle();
        EXPECT_TRUE(saysNotSaved(UIAlertView::topmost(driver->window()), "SAVE_FAILED_LIVE", store));
        ASSERT_TRUE(driver->tapAlertButton(0)) << driver->lastError();
        driver->settle();
        ASSERT_TRUE(tap("cancelListEditBtn")) << driver->lastError();
    }
};

template <class Family>
class LiveScreensOfBothFamilies : public Family {
protected:
    UIButton* toolButton(const std::string& what) { return this->button(Family::tool(what)); }
    bool tapTool(const std::string& what) { return this->tap(Family::tool(what)); }
    UIAlertView* alert() { return UIAlertView::topmost(this->driver->window()); }
    std::string artifact(const std::string& name) { return testArtifact(std::string(Family::kFamily) + "-" + name); }
    // The first view keeps showing new pictures.
    void viewGoesOn() {
        auto* view = this->firstView();
        const uint64_t base = view->glView()->presentedCount();
        EXPECT_TRUE(this->driver->waitUntil([&] { return view->glView()->presentedCount() > base + 5; }));
    }
    // No REC, and the family's other marks of a recording gone too.
    void noRecordingShows() {
        EXPECT_TRUE(this->firstView()->recLabel()->isHidden());
        this->recordMarksAreGone();
    }
};

using LiveScreenFamilies = ::testing::Types<PhoneLive, TabletLive>;
class LiveScreenFamilyNames {
public:
    template <class T>
    static std::string GetName(int) {
        return T::kFamily;
    }
};
}  // namespace lumora::test

/*
 * Drives the tablet home screen in landscape through the live fixture's driver and checks what its
 * buttons open and how each screen closes back to it. It also covers the rotating banner, alarm
 * playback, resuming tiles on activation, and the settings screen's storing of preferences.
 * Preferences meant for a launch are written to disk before launching through the static store
 * helper, so the app reads them at start. The tap helper waits half a second after every tap, so
 * later checks see finished transitions. Settings tests compare the preference file's bytes or
 * reload it into a fresh instance to prove what was written.
 */
#include "ui/tablet/ViewControllerHD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/ConnectionRecord.h"
#include "app/core/QvApplicationPreference.h"
#include "platform/AlertPresenter.h"
#include "ui/common/HelpAndAboutViewController.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UISegmentedControl.h"
#include "ui/kit/UISwitch.h"
#include "ui/kit/UIWindow.h"
#include "ui/phone/DeviceMgmtController.h"
#include "ui/phone/QueryRemoteRecordSetting.h"
#include "app/core/QvDeviceManager.h"
#include "support/TestArtifacts.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/tablet/FileMgmtControllerHD.h"
#include "ui/tablet/SysConfigurationViewControllerHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty string, because
// the stream fails and its iterator equals the end at once.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tablet application in landscape with its home screen.
class ViewControllerHDTest : public test::TabletLiveFixture {
protected:
    // The optional callback runs before launch, which is how tests store preferences for that
    // launch.
    void launchLandscape(const std::function<void()>& beforeLaunch = nullptr) {
        launch(beforeLaunch, false);
        // An ASSERT failing inside launch only returns from launch, so this check keeps the test
        // from rotating an app that never started.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(driver->rotate(UIInterfaceOrientation::LandscapeLeft));
        driver->settle();
    }
    // Matches whole visible texts exactly; a text that only contains the wanted words does not
    // count.
    bool shows(const std::string& text) const {
        const auto t = driver->visibleTexts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // Time advances even when the tap fails, so every caller sees half a second pass either way.
    bool tap(const std::string& name) {
        const bool ok = driver->tap(name);
        driver->advance(0.5);
        return ok;
    }
    // Null when nothing is presented or when the presented controller is another screen.
    SysConfigurationViewControllerHD* settings() const {
        return dynamic_cast<SysConfigurationViewControllerHD*>(home->presentedViewController());
    }
    // Opens the settings from their home button.
    SysConfigurationViewControllerHD* openSettings() {
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value;
        // callers check the returned pointer for null instead.
        EXPECT_TRUE(tap("recordViewBtn")) << driver->lastError();
        return settings();
    }
    // Stores preferences for the next launch.
    static void store(const std::function<void(QvApplicationPreference&)>& change) {
        QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
        // Loading first keeps every field the callback leaves alone as it was stored, so only the
        // named settings change.
        prefs.loadApplicationPreference();
        change(prefs);
        ASSERT_TRUE(prefs.saveApplicationPreference());
    }
};

TEST_F(ViewControllerHDTest, EveryHomeButtonOpensItsScreenWhichClosesBackToTheHomePage) {
    launchLandscape();
    driver->advance(1);
    EXPECT_EQ(home->presentedViewController(), nullptr) << "without skipping, the home page stays";
    // The home page accepts landscape only; portrait is refused.
    EXPECT_FALSE(home->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
    for (const char* text : {"Live view", "Local media", "Settings", "Help & feedback", "Recordings on device"})
        EXPECT_TRUE(shows(text)) << text << "\n" << driver->dumpTree();
    // The time page exists in the tree but starts hidden.
    ASSERT_TRUE(driver->find("showTimePage"));
    EXPECT_TRUE(driver->find("showTimePage")->isHidden());

    // Each case pairs a home button with a check that the right controller appeared and with the
    // way that controller is closed.
    struct Case {
        const char* button;
        std::function<bool(UIViewController*)> opened;
        std::function<void(UIViewController*)> close;
    };
    const Case cases[] = {
        {"liveViewBtn", [&](UIViewController* c) { return c == screen.get() && home->isOnLivePage(); },
         [&](UIViewController*) { ASSERT_TRUE(driver->tap("homeBtn")) << driver->lastError(); }},
        {"fileViewBtn", [](UIViewController* c) { return dynamic_cast<FileMgmtControllerHD*>(c) != nullptr; },
         [](UIViewController* c) { c->dismissViewControllerAnimated(true); }},
        {"recordViewBtn", [](UIViewController* c) { return dynamic_cast<SysConfigurationViewControllerHD*>(c) != nullptr; },
         [&](UIViewController*) { ASSERT_TRUE(driver->tap("cancelButton")) << driver->lastError(); }},
        {"helpBtn",
         [](UIViewController* c) {
             auto* nav = dynamic_cast<UINavigationController*>(c);
             return nav && dynamic_cast<HelpAndAboutViewController*>(nav->topViewController()) != nullptr;
         },
         [](UIViewController* c) {
             // The static casts assume the shape that the opened check just accepted for this same
             // controller.
             static_cast<HelpAndAboutViewController*>(static_cast<UINavigationController*>(c)->topViewController())
                 ->closeButtonTapped();
         }},
        {"remoterecordViewBtn",
         [](UIViewController* c) {
             auto* list = dynamic_cast<DeviceMgmtController*>(c);
             return list && list->mgmtType() == 1;
         },
         [](UIViewController* c) { static_cast<DeviceMgmtController*>(c)->closeButtonTapped(); }},
    };
    // Each pass opens one screen from the home page, checks it covers the buttons, closes it, and
    // checks the home page is back with no live flag set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(tap(c.button)) << driver->lastError();
        UIViewController* shown = home->presentedViewController();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(c.opened(shown));
        driver->advance(0.5);
        driver->saveScreenshot(test::testArtifact(std::string("tablet-home-") + c.button + ".png"));
        // While a screen covers the home page, its own button can no longer be tapped.
        EXPECT_FALSE(driver->isTappable(driver->find(c.button))) << "the screen covers the home page";
        c.close(shown);
        driver->advance(0.5);
        EXPECT_EQ(home->presentedViewController(), nullptr);
        // Holds for the live case too, where closing goes through the live view's home button.
        EXPECT_FALSE(home->isOnLivePage());
        EXPECT_TRUE(driver->isTappable(driver->find(c.button)));
    }
    // The about button opens nothing; the live screen is the same one every time.
    LiveViewControllerHD* first = screen.get();
    // Tapping about must present nothing, so the home page stays uncovered.
    ASSERT_TRUE(tap("aboutBtn")) << driver->lastError();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    ASSERT_TRUE(tap("liveViewBtn"));
    EXPECT_EQ(home->presentedViewController(), first);
    // In landscape the panel stands at the right edge, the grid fills the rest.
    ASSERT_TRUE(first->rightPanel);
    // With a 1024-point wide landscape screen, the panel's left edge is 1024 minus the panel
    // width, and the grid gets exactly that remaining width and the full 768 height.
    EXPECT_EQ(first->rightPanel->frame().origin.x, 1024 - LiveViewControllerHD::kPanelWidth);
    EXPECT_EQ(grid().view()->frame().size.width, 1024 - LiveViewControllerHD::kPanelWidth);
    EXPECT_EQ(grid().view()->frame().size.height, 768);
    // Presenting again while it is up changes nothing.
    home->presentLiveView();
    home->presentConfView();
    EXPECT_EQ(home->presentedViewController(), first);
}

// The recordings' device list and the help list have the tablet's look:
// the dark background of the other tablet screens, light and larger texts.
TEST_F(ViewControllerHDTest, TheRecordingsListAndHelpTakeTheTabletsLook) {
    launchLandscape();
    // Weights the pixel's top three bytes as red, green and blue with the BT.601 luma factors and
    // ignores the low byte; pure white gives 255, and the tests treat anything under 80 as dark.
    auto luma = [](uint32_t px) { return (0.299 * (px >> 24) + 0.587 * ((px >> 16) & 0xFF) + 0.114 * ((px >> 8) & 0xFF)); };
    for (const char* button : {"remoterecordViewBtn", "helpBtn"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(tap(button)) << driver->lastError();
        driver->advance(0.6);
        const QImage shot = driver->screenshot();
        // Below the rows, the background is dark.
        EXPECT_LT(luma(KitTestDriver::pixel(shot, 512, 700)), 80);
        // The two screens name their first row differently, so the row is looked up by the button
        // that opened it.
        auto* row = driver->find<UITableViewCell>(std::string(button) == "helpBtn" ? "helpRow0_0" : "deviceRow0");
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->textLabel()->textColor() == UIColor::whiteColor());
        EXPECT_GE(row->textLabel()->font().pointSize(), 18);
        // A point 60 points in from the row's right edge and 4 down from its top lies inside the
        // row but away from its label, so the row's own background is sampled.
        const CGPoint inRow = row->pointInWindow(CGPoint{row->bounds().size.width - 60, 4});
        EXPECT_LT(luma(KitTestDriver::pixel(shot, static_cast<int>(inRow.x), static_cast<int>(inRow.y))), 80);
        UIViewController* shown = home->presentedViewController();
        ASSERT_NE(shown, nullptr);
        // The device list closes through its own close button; the help screen is dismissed
        // directly without animation.
        if (auto* list = dynamic_cast<DeviceMgmtController*>(shown)) list->closeButtonTapped();
        else shown->dismissViewControllerAnimated(false);
        driver->advance(0.6);
        ASSERT_EQ(home->presentedViewController(), nullptr);
    }
}

// In the recordings' device list a tap on a device's name, as a window
// gives it, opens that device's search form, as the row's detail button does.
TEST_F(ViewControllerHDTest, ATapOnADevicesNameInTheRecordingsListOpensItsSearchForm) {
    launchLandscape();
    ASSERT_TRUE(tap("remoterecordViewBtn")) << driver->lastError();
    driver->advance(0.6);
    auto* list = dynamic_cast<DeviceMgmtController*>(home->presentedViewController());
    ASSERT_NE(list, nullptr);
    auto* row = driver->find<UITableViewCell>("deviceRow0");
    ASSERT_NE(row, nullptr);
    UILabel* name = row->textLabel();
    // The first stored device is the one the first row is expected to show.
    auto device = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(0);
    ASSERT_TRUE(device);
    // Taps the label's left edge plus 10 points, halfway down, through the platform's tap path
    // rather than the driver's named-tap path.
    driver->platformTapAt(name->pointInWindow(CGPointMake(10, name->bounds().size.height / 2)));
    driver->advance(0.6);
    auto* nav = dynamic_cast<UINavigationController*>(list->presentedViewController());
    ASSERT_NE(nav, nullptr) << "the name's tap opened nothing";
    auto* form = dynamic_cast<QueryRemoteRecordSetting*>(nav->topViewController());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->device());
    EXPECT_EQ(form->device()->deviceId, device->deviceId);
    // After opening the form, the table must have no selected row left behind.
    EXPECT_FALSE(list->devicesTable()->indexPathForSelectedRow().has_value()) << "the row is not left marked";
    driver->saveScreenshot(test::screenshotPath("tablet_recordings_list_row_tap.png"));
    // The form is dismissed before the list closes, so the list is not closed while it still
    // presents the form.
    list->dismissViewControllerAnimated(false);
    list->closeButtonTapped();
    driver->advance(0.6);
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(ViewControllerHDTest, TheBannerTurnsEveryThreeSecondsAndFollowsItsIndicator) {
    launchLandscape();
    UIScrollView* banner = home->scrollView;
    UIPageControl* dots = home->pageControl;
    ASSERT_TRUE(banner && dots);
    // The banner spans the full 1024-point width and holds three pages, so its content is 3072
    // points wide.
    const CGFloat W = banner->frame().size.width;
    EXPECT_EQ(W, 1024);
    EXPECT_EQ(banner->contentSize().width, 3 * W);
    EXPECT_TRUE(home->isBannerTimerValid());
    const uint32_t firstPicture = driver->pixel(20, 150);
    // Pages 1, 2, then 0 again, one every 3 s; nothing in between.
    for (int expected : {1, 2, 0, 1}) {
        driver->advance(2.9);
        EXPECT_NE(dots->currentPage(), expected);
        driver->advance(0.1);
        EXPECT_EQ(dots->currentPage(), expected);
        EXPECT_EQ(banner->contentOffset().x, expected * W);
        if (expected == 1) {
            EXPECT_NE(driver->pixel(20, 150), firstPicture) << "another page is shown";
        } else if (expected == 0) {
            EXPECT_EQ(driver->pixel(20, 150), firstPicture);
        }
    }
    // A tap on the indicator's left half: one page back, the banner follows.
    const CGPoint left = dots->pointInWindow(CGPoint{20, 12});
    driver->tapAt(left);
    driver->advance(0.5);
    EXPECT_EQ(dots->currentPage(), 0);
    EXPECT_EQ(banner->contentOffset().x, 0);
    // The banner keeps turning while the live view covers the home page.
    ASSERT_TRUE(tap("liveViewBtn"));
    // The banner sits on page 0 before this, so three seconds under the live view bring it to page
    // 1.
    driver->advance(3);
    EXPECT_EQ(dots->currentPage(), 1);
    driver->saveScreenshot(test::screenshotPath("tablet_home_live.png"));
}

TEST_F(ViewControllerHDTest, SkippingTheHomePageOpensTheLiveViewHalfASecondAfterLaunch) {
    // Skipping is stored before launch; the second argument is the same false that launchLandscape
    // passes.
    launch([] { store([](QvApplicationPreference& p) { p.setSkipHomePage(true); }); }, false);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    // At 0.4 s nothing is presented yet; the extra 0.1 s reaching 0.5 s presents the live view.
    driver->advance(0.4);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    driver->advance(0.1);
    EXPECT_EQ(home->presentedViewController(), screen.get());
    EXPECT_TRUE(home->isOnLivePage());
    driver->advance(0.5);
    EXPECT_TRUE(screen->isVisible());
    // Back home: the flag follows.
    screen->returnToHomePage(nullptr);
    driver->advance(0.5);
    EXPECT_FALSE(home->isOnLivePage());
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

TEST_F(ViewControllerHDTest, AnAlarmOpensTheLiveViewAndPlaysItsChannelInTheFirstTile) {
    launchLandscape();
    // From the home page: the live view opens, tile 0 plays channel 3.
    ASSERT_TRUE(delegate->play(std::string("a|b|2|d|e|Gate")));
    driver->advance(0.5);
    EXPECT_EQ(home->presentedViewController(), screen.get());
    EXPECT_TRUE(home->isOnLivePage());
    // The tile is busy as soon as the alarm is handled, before any picture arrives.
    ASSERT_TRUE(tile(0)->isBusy());
    EXPECT_EQ(tile(0)->channel(), 2);
    driver->advance(0.15);
    ASSERT_TRUE(waitPicture(tile(0))) << tile(0)->titleLabel()->text();
    driver->settle();
    EXPECT_EQ(tile(0)->titleLabel()->text(), "Gate ch03");
    // On the live page it only plays.
    ASSERT_TRUE(delegate->play(std::string("a|b|0|d|e|Gate")));
    driver->advance(0.15);
    EXPECT_EQ(home->presentedViewController(), screen.get());
    EXPECT_EQ(tile(0)->channel(), 0);
    // With the settings up, the alarm still reaches the live view.
    screen->returnToHomePage(nullptr);
    driver->advance(0.5);
    ASSERT_NE(openSettings(), nullptr);
    // With the settings screen presented, the live view replaces it and tile 0 plays channel 1.
    home->playDevice(gate, 1);
    driver->advance(0.5);
    EXPECT_EQ(home->presentedViewController(), screen.get());
    EXPECT_TRUE(home->isOnLivePage());
    EXPECT_EQ(tile(0)->channel(), 1);
    EXPECT_TRUE(tile(0)->isBusy());
    // No device: nothing at all.
    home->playDevice(nullptr, 0);
    EXPECT_EQ(tile(0)->channel(), 1);
}

TEST_F(ViewControllerHDTest, ActivationResumesTheSavedTilesOnlyOnTheLivePage) {
    launchLandscape([] {
        store([](QvApplicationPreference& p) {
            p.setLayoutStyle(1);
            p.setAutoPlay(true);
        });
    });
    const std::vector<ConnectionRecord>& history = QvApplicationPreference::sharedInstance().connectionHistory();
    ASSERT_EQ(history.size(), 4u);
    // Tiles 0 and 1 are set to channels 0 and 3 of the gate device; tiles 2 and 3 have no record.
    QvApplicationPreference::sharedInstance().liveViews().set(0, ConnectionRecord{gate->deviceId, 0});
    QvApplicationPreference::sharedInstance().liveViews().set(1, ConnectionRecord{gate->deviceId, 3});
    // On the home page becoming active starts nothing.
    driver->resignActive();
    driver->becomeActive();
    driver->settle();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tile(i)->isBusy()) << i;
    // The live view resumes them when it is shown ...
    ASSERT_TRUE(tap("liveViewBtn"));
    EXPECT_TRUE(tile(0)->isBusy());
    EXPECT_TRUE(tile(1)->isBusy());
    ASSERT_TRUE(waitPicture(tile(1))) << tile(1)->titleLabel()->text();
    // ... a resign stops every tile, becoming active on the live page resumes them.
    driver->resignActive();
    driver->settle();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tile(i)->isBusy()) << i;
    driver->becomeActive();
    driver->settle();
    EXPECT_TRUE(tile(0)->isBusy());
    EXPECT_TRUE(tile(1)->isBusy());
    // Only tiles with a saved record resume; tile 2 has none.
    EXPECT_FALSE(tile(2)->isBusy());
    driver->advance(0.15);
    ASSERT_TRUE(waitPicture(tile(1))) << tile(1)->titleLabel()->text();
    driver->settle();
    // Channel 3 shows as ch04, since the title counts channels from one.
    EXPECT_EQ(tile(1)->titleLabel()->text(), "Gate ch04");
    // Back on the home page, the tiles stop and stay stopped.
    ASSERT_TRUE(tap("homeBtn")) << driver->lastError();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tile(i)->isBusy()) << i;
    driver->resignActive();
    driver->becomeActive();
    driver->settle();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(tile(i)->isBusy()) << i;
}

TEST_F(ViewControllerHDTest, SettingsShowTheStoredChoicesCancelKeepsThemAndDoneStoresWhatIsShown) {
    launchLandscape([] {
        store([](QvApplicationPreference& p) {
            p.setLayoutStyle(1);
            p.setLivePreference(0);
            p.setIsFullScreen(false);
            p.setSkipHomePage(false);
            p.setAutoPlay(true);
        });
    });
    auto& prefs = QvApplicationPreference::sharedInstance();
    const std::string path = prefs.storePath();
    // The stored bytes are kept so Cancel can be checked to leave the file untouched; non-empty
    // proves the file exists.
    const std::string before = readFile(path);
    ASSERT_FALSE(before.empty());

    SysConfigurationViewControllerHD* config = openSettings();
    ASSERT_NE(config, nullptr);
    EXPECT_FALSE(config->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
    // "Done" is the button that stores the settings.
    for (const char* text : {"Views", "Live preference", "Picture", "Skip home page", "Done", "Cancel"})
        EXPECT_TRUE(shows(text)) << text << "\n" << driver->dumpTree();
    // Every control is asserted present first, since the checks below dereference each one.
    ASSERT_TRUE(config->layoutSegment && config->preferenceSegment && config->modelSegment && config->skipHpageSwitch);
    // Auto play has its switch, showing the stored value.
    ASSERT_NE(config->autoPlaySwitch, nullptr);
    EXPECT_TRUE(shows("Resume live views")) << driver->dumpTree();
    EXPECT_TRUE(config->autoPlaySwitch->isOn());
    // Five layout choices; stored style 1 selects segment 1 directly.
    EXPECT_EQ(config->layoutSegment->numberOfSegments(), 5);
    EXPECT_EQ(config->layoutSegment->selectedSegmentIndex(), 1);
    EXPECT_EQ(config->preferenceSegment->selectedSegmentIndex(), 0);
    EXPECT_EQ(config->preferenceSegment->titleForSegmentAtIndex(1), "Quality");
    EXPECT_EQ(config->modelSegment->selectedSegmentIndex(), 0);
    EXPECT_EQ(config->modelSegment->titleForSegmentAtIndex(1), "Fill");
    EXPECT_FALSE(config->skipHpageSwitch->isOn());
    // The bar draws nothing: between its buttons the background shows as it
    // does one pattern tile (a row, 64 points) further down.
    EXPECT_EQ(driver->pixel(512, 10), driver->pixel(512, 74));
    // Each row sits on one stripe of the background: inside a row, beside
    // its label, the background is as at the same height in the top stripe.
    {
        const QImage shot = driver->screenshot();
        // Holds only if every 64-point row starts on a multiple of the 64-point pattern; the pixel
        // 3, 32 and 60 points below a row's top must then equal the pixel at y 3, 32 and 60 in the
        // top stripe.
        for (int r = 0; r < 4; ++r) {
            UITableViewCell* cell = config->settingTable->cellForRowAtIndexPath(NSIndexPath{0, r});
            ASSERT_NE(cell, nullptr);
            const CGPoint top = cell->pointInWindow(CGPoint{6, 0});
            ASSERT_EQ(cell->bounds().size.height, 64);
            for (int dy : {3, 32, 60})
                EXPECT_EQ(KitTestDriver::pixel(shot, static_cast<int>(top.x), static_cast<int>(top.y) + dy),
                          KitTestDriver::pixel(shot, static_cast<int>(top.x), dy))
                    << "row " << r << " at " << dy;
        }
    }

    // Cancel after changing every control: nothing is written.
    ASSERT_TRUE(driver->pickSegment("layoutSegment", 3)) << driver->lastError();
    ASSERT_TRUE(driver->pickSegment("preferenceSegment", 1)) << driver->lastError();
    ASSERT_TRUE(driver->pickSegment("modelSegment", 1)) << driver->lastError();
    ASSERT_TRUE(tap("skipHpageSwitch")) << driver->lastError();
    ASSERT_TRUE(tap("autoPlaySwitch")) << driver->lastError();
    ASSERT_TRUE(tap("cancelButton")) << driver->lastError();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(prefs.layoutStyle(), 1);
    EXPECT_FALSE(prefs.isFullScreen());
    EXPECT_FALSE(prefs.skipHomePage());
    EXPECT_TRUE(prefs.autoPlay());
    // Cancel must not rewrite the file at all, not even with the same values.
    EXPECT_EQ(readFile(path), before);

    // Done: the shown choices are stored; auto play, left as it was, stays on.
    config = openSettings();
    ASSERT_NE(config, nullptr);
    // Auto play's switch is left alone this time, so Done must store it still on.
    ASSERT_TRUE(driver->pickSegment("layoutSegment", 3));
    ASSERT_TRUE(driver->pickSegment("preferenceSegment", 1));
    ASSERT_TRUE(driver->pickSegment("modelSegment", 1));
    ASSERT_TRUE(tap("skipHpageSwitch"));
    ASSERT_TRUE(tap("doneButton")) << driver->lastError();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    // A fresh instance loaded from disk checks what was written rather than the shared in-memory
    // values.
    QvApplicationPreference stored;
    ASSERT_TRUE(stored.loadApplicationPreference());
    EXPECT_EQ(stored.layoutStyle(), 3);
    EXPECT_EQ(stored.connectionHistory().size(), 9u);
    EXPECT_EQ(stored.livePreference(), 1);
    EXPECT_TRUE(stored.isFullScreen());
    EXPECT_TRUE(stored.skipHomePage());
    EXPECT_TRUE(stored.autoPlay());
    // The live view lays its tiles out by the new style when shown.
    ASSERT_TRUE(tap("liveViewBtn"));
    // The grid takes layout mode 3 from the style stored by Done.
    EXPECT_EQ(grid().layoutMode(), 3);
    ASSERT_TRUE(tap("homeBtn"));

    // A style the config has no segment for: none selected, and Done keeps it.
    prefs.setLayoutStyle(5);
    config = openSettings();
    ASSERT_NE(config, nullptr);
    // With no segment for style 5 none is selected, and Done stores the unselected control as the
    // unchanged 5.
    EXPECT_EQ(config->layoutSegment->selectedSegmentIndex(), UISegmentedControl::kNoSegment);
    // Segment 1 and the switch on reflect the full-screen and skip choices stored by the previous
    // Done.
    EXPECT_EQ(config->modelSegment->selectedSegmentIndex(), 1);
    EXPECT_TRUE(config->skipHpageSwitch->isOn());
    ASSERT_TRUE(tap("doneButton"));
    EXPECT_EQ(prefs.layoutStyle(), 5);
    driver->saveScreenshot(test::screenshotPath("tablet_settings.png"));
}

// Settings that cannot be stored (a folder in the file's place) take no
// effect: the alert says why, and the screen stays open with the choices.
TEST_F(ViewControllerHDTest, SettingsThatCannotBeStoredSayWhyAndStayOnTheScreen) {
    launchLandscape([] {
        store([](QvApplicationPreference& p) {
            p.setLayoutStyle(1);
            p.setIsFullScreen(false);
            p.setSkipHomePage(false);
        });
    });
    // Installing this presenter shows alerts in the window, where UIAlertView::topmost can find
    // them.
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto& prefs = QvApplicationPreference::sharedInstance();
    const std::string path = prefs.storePath();
    // A copy of the history, taken before the failed save, to compare afterwards.
    const std::vector<ConnectionRecord> history = prefs.connectionHistory();
    test::blockStore(path);
    SysConfigurationViewControllerHD* config = openSettings();
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(driver->pickSegment("layoutSegment", 3));
    ASSERT_TRUE(driver->pickSegment("modelSegment", 1));
    ASSERT_TRUE(tap("skipHpageSwitch"));
    ASSERT_TRUE(tap("doneButton")) << driver->lastError();
    // The alert must carry the failed-settings key and the path that could not be written.
    EXPECT_TRUE(test::saysNotSaved(UIAlertView::topmost(driver->window()), "SAVE_FAILED_SETTINGS", path));
    driver->saveScreenshot(test::screenshotPath("tablet_settings_not_saved.png"));
    // Dismissing the alert must leave the settings screen open with the choices made.
    ASSERT_TRUE(driver->tapAlertButton(0));
    driver->advance(0.5);
    EXPECT_EQ(settings(), config) << "the screen stays open";
    EXPECT_EQ(config->layoutSegment->selectedSegmentIndex(), 3) << "with the user's choices";
    EXPECT_EQ(config->modelSegment->selectedSegmentIndex(), 1);
    EXPECT_TRUE(config->skipHpageSwitch->isOn());
    // A failed save applies nothing to the shared preferences, not even the history.
    EXPECT_EQ(prefs.layoutStyle(), 1) << "which take no effect";
    EXPECT_FALSE(prefs.isFullScreen());
    EXPECT_FALSE(prefs.skipHomePage());
    EXPECT_EQ(prefs.connectionHistory(), history);
    // Once the file can be written the same Done stores them.
    test::unblockStore(path);
    ASSERT_TRUE(tap("doneButton"));
    EXPECT_EQ(home->presentedViewController(), nullptr);
    QvApplicationPreference stored;
    ASSERT_TRUE(stored.loadApplicationPreference());
    EXPECT_EQ(stored.layoutStyle(), 3);
    EXPECT_TRUE(stored.isFullScreen());
    EXPECT_TRUE(stored.skipHomePage());
}

}  // namespace

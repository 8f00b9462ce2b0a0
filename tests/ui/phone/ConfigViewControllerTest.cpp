/*
 * Tests drive the phone settings screen through KitTestDriver and check what it stores. Each test
 * first writes starting preferences into a temporary data root. It then opens the screen inside a
 * navigation controller and taps or picks controls. Results are checked in three places: the
 * shared QvApplicationPreference, a fresh object loaded from the stored file, and the order of
 * delegate calls. Done is reached as "navRight" and Cancel as "navLeft".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/core/ConnectionRecord.h"
#include "app/core/FileManager.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "support/TempDir.h"
#include "support/TestArtifacts.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/ConfigViewController.h"

using namespace lumora;

namespace {

// Keeps delegate calls as strings in the order they arrive, so a test can compare the whole
// sequence, for example {"commit"} after Done or {"close"} after Cancel.
class Calls : public ConfigViewControllerDelegate {
public:
    void configViewControllerDidClose(UIViewController*) override { log.push_back("close"); }
    void configViewControllerDidCommit(UIViewController*) override { log.push_back("commit"); }
    std::vector<std::string> log;
};

class ConfigViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test's preferences go to its own temporary folder, so stored files never carry over
        // between tests. TearDown clears the path again.
        Config::shared().dataRoot = dir.path();
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
    }
    void TearDown() override {
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified);
        Config::shared().dataRoot.clear();
    }

    // A device in the shared list, which the stored history names.
    static int32_t listedDevice(const std::string& name) {
        auto d = std::make_shared<Device>();
        d->name = name;
        d->address = std::string("127.0.0.1");
        // The count grows by one with each add, so every device made here gets a port one above
        // the previous one. Two devices added to an empty list would get 20000 and 20001.
        d->mediaPort = 20000 + QvDeviceManager::sharedInstance().countOfDevices();
        d->deviceConType = 1;
        d->channelNum = 4;
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in
        // functions that return void.
        EXPECT_TRUE(QvDeviceManager::sharedInstance().addDevice(d));
        return d->deviceId;
    }

    // Stores settings the screen has no control for, and a history.
    void storeStartingSettings(int layout) {
        QvApplicationPreference& p = QvApplicationPreference::sharedInstance();
        p.setLayoutStyle(layout);
        p.setLivePreference(0);
        p.setIsFullScreen(false);
        p.setModePreference(3);
        p.setAutoPlay(true);
        p.setIsInnerGetMain(true);
        p.setSkipHomePage(true);
        p.setDevicecount(7);
        // This runs only when a history already exists. It makes slot 0 name the `first` device,
        // which the tests later find at connectionHistory()[0].
        if (!p.connectionHistory().empty()) p.liveViews().set(0, ConnectionRecord{first, 2});
        // In a void helper, ASSERT only returns from the helper. The calling test keeps running
        // after a failed save.
        ASSERT_TRUE(p.saveApplicationPreference());
    }

    // The stored file read into a fresh preferences object.
    static std::unique_ptr<QvApplicationPreference> reload() {
        // This is a new object rather than the shared instance, so checks see what reached the
        // file and not in-memory state.
        auto p = std::make_unique<QvApplicationPreference>();
        EXPECT_TRUE(p->loadApplicationPreference());
        return p;
    }

    void open() {
        screen = std::make_shared<ConfigViewController>();
        screen->delegate = &calls;
        // The navigation controller supplies the bar buttons that tests tap by the names "navLeft"
        // and "navRight".
        driver.setRoot(std::make_shared<UINavigationController>(screen));
        driver.settle();
    }

    test::TempDir dir;
    KitTestDriver driver;
    Calls calls;
    std::shared_ptr<ConfigViewController> screen;
    // Members are initialized in declaration order when the fixture is constructed. So both
    // devices are added before SetUp points the data root at the temporary folder.
    const int32_t first = listedDevice("Gate");
    const int32_t second = listedDevice("Yard");
};

TEST_F(ConfigViewControllerTest, ShowsTheStoredChoicesInFourRows) {
    storeStartingSettings(1);
    // This value is set in memory after the save, and the screen still shows it. So the screen
    // reads the shared object, not the file.
    QvApplicationPreference::sharedInstance().setLivePreference(1);
    open();
    // Layout 1 appears as the segment at index 1, whose title is "4".
    EXPECT_EQ(screen->layoutSegment()->selectedSegmentIndex(), 1) << "four panes";
    EXPECT_EQ(screen->preferenceSegment()->selectedSegmentIndex(), 1);
    EXPECT_EQ(screen->fullSegment()->selectedSegmentIndex(), 0);
    ASSERT_NE(driver.find("autoPlaySwitch"), nullptr);
    EXPECT_TRUE(screen->autoPlaySwitch()->isOn());
    // The screen has four rows, and the main-stream control is not among them.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    // The main-stream control is made but never shown.
    EXPECT_EQ(driver.find("innergetMainSegment"), nullptr);
    const auto texts = driver.visibleTexts();
    for (const char* want : {"Settings", "Views", "Live preference", "Picture", "Resume live views"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    EXPECT_EQ(screen->layoutSegment()->titleForSegmentAtIndex(1), "4");
    EXPECT_EQ(screen->preferenceSegment()->titleForSegmentAtIndex(0), "Real time");
    EXPECT_EQ(screen->fullSegment()->titleForSegmentAtIndex(1), "Fill");
    driver.saveScreenshot(test::screenshotPath("config.png"));
    // Each problem found with the visible texts against the strings table is reported as its own
    // failure, so one run lists them all.
    for (const std::string& problem : driver.textProblems(KitTestDriver::stringsTableTexts()))
        ADD_FAILURE() << problem;
}

// The phone gets its live views back after going to the background when
// auto play is on: the switch turns it on and off, Done stores it.
TEST_F(ConfigViewControllerTest, TheResumeSwitchTurnsAutoPlayOnAndOff) {
    storeStartingSettings(1);
    QvApplicationPreference::sharedInstance().setAutoPlay(false);
    open();
    ASSERT_FALSE(screen->autoPlaySwitch()->isOn());
    ASSERT_TRUE(driver.tap("autoPlaySwitch")) << driver.lastError();
    EXPECT_TRUE(screen->autoPlaySwitch()->isOn());
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    EXPECT_TRUE(QvApplicationPreference::sharedInstance().autoPlay());
    // Reloading shows that Done wrote the change to the file, not only to the shared object.
    EXPECT_TRUE(reload()->autoPlay());
    // A new screen is built here, and it must show the value just stored.
    open();
    ASSERT_TRUE(screen->autoPlaySwitch()->isOn());
    ASSERT_TRUE(driver.tap("autoPlaySwitch")) << driver.lastError();
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    EXPECT_FALSE(reload()->autoPlay());
    // Cancel leaves it as stored.
    open();
    ASSERT_TRUE(driver.tap("autoPlaySwitch")) << driver.lastError();
    ASSERT_TRUE(driver.tap("navLeft")) << driver.lastError();
    EXPECT_FALSE(reload()->autoPlay());
    // Cancel also leaves the shared in-memory value as it was, not just the file.
    EXPECT_FALSE(QvApplicationPreference::sharedInstance().autoPlay());
}

TEST_F(ConfigViewControllerTest, DoneStoresTheShownChoicesAndNothingElse) {
    storeStartingSettings(1);
    open();
    ASSERT_TRUE(driver.pickSegment("layoutSegment", 0)) << driver.lastError();
    ASSERT_TRUE(driver.pickSegment("preferenceSegment", 1)) << driver.lastError();
    ASSERT_TRUE(driver.pickSegment("fullSegment", 1)) << driver.lastError();
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    // Done reports only a commit, with no close call after it.
    EXPECT_EQ(calls.log, std::vector<std::string>{"commit"});

    auto stored = reload();
    // Segment index 0 is stored as layout 0, and fullSegment index 1 is stored as isFullScreen
    // true.
    EXPECT_EQ(stored->layoutStyle(), 0);
    EXPECT_EQ(stored->livePreference(), 1);
    EXPECT_TRUE(stored->isFullScreen());
    // Settings without a control on this screen are kept.
    EXPECT_EQ(stored->modePreference(), 3);
    EXPECT_TRUE(stored->autoPlay());
    EXPECT_TRUE(stored->isInnerGetMain());
    EXPECT_TRUE(stored->skipHomePage());
    EXPECT_EQ(stored->devicecount(), 7);
    // The history keeps its records: the live screen forgets the views of
    // the panes it closes for the new layout.
    ASSERT_EQ(stored->connectionHistory().size(), 4u);
    EXPECT_EQ(stored->connectionHistory()[0].deviceId, first);
}

TEST_F(ConfigViewControllerTest, DoneWithoutChangesKeepsFourPanesAndTheHistory) {
    storeStartingSettings(1);
    // Slot 3 now names the second device, so the saved four-record history has `first` at 0 and
    // `second` at 3.
    QvApplicationPreference::sharedInstance().liveViews().set(3, ConnectionRecord{second, 1});
    QvApplicationPreference::sharedInstance().saveApplicationPreference();
    open();
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    auto stored = reload();
    EXPECT_EQ(stored->layoutStyle(), 1);
    ASSERT_EQ(stored->connectionHistory().size(), 4u);
    EXPECT_EQ(stored->connectionHistory()[0].deviceId, first);
    EXPECT_EQ(stored->connectionHistory()[3].deviceId, second);
}

TEST_F(ConfigViewControllerTest, CancelWritesNothing) {
    storeStartingSettings(1);
    const std::string path = QvApplicationPreference::sharedInstance().storePath();
    std::string before;
    {
        std::ifstream in(path, std::ios::binary);
        // The stored file's bytes are read here, so the check after Cancel compares contents
        // exactly rather than single values.
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    open();
    ASSERT_TRUE(driver.pickSegment("layoutSegment", 0));
    ASSERT_TRUE(driver.pickSegment("fullSegment", 1));
    ASSERT_TRUE(driver.tap("navLeft")) << driver.lastError();
    EXPECT_EQ(calls.log, std::vector<std::string>{"close"});
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_EQ(QvApplicationPreference::sharedInstance().layoutStyle(), 1);
    EXPECT_FALSE(QvApplicationPreference::sharedInstance().isFullScreen());
}

TEST_F(ConfigViewControllerTest, NoDelegateIsFine) {
    storeStartingSettings(0);
    open();
    // The delegate is cleared after opening. Both buttons must then still work on this screen with
    // no one to report to.
    screen->delegate = nullptr;
    ASSERT_TRUE(driver.tap("navLeft"));
    ASSERT_TRUE(driver.tap("navRight"));
    EXPECT_EQ(reload()->layoutStyle(), 0);
}

// Settings that cannot be stored (a folder in the file's place) take no
// effect: the alert says why, and the screen stays open with the choices.
TEST_F(ConfigViewControllerTest, DoneThatCannotStoreSaysWhyAndKeepsTheChoices) {
    // With the kit presenter installed, the alert appears in the window, where
    // UIAlertView::topmost can find it.
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    storeStartingSettings(0);
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    const std::string store = prefs.storePath();
    // The preferences file can no longer be written, so Done's save fails.
    test::blockStore(store);
    open();
    ASSERT_TRUE(driver.pickSegment("layoutSegment", 1)) << driver.lastError();
    ASSERT_TRUE(driver.pickSegment("fullSegment", 1)) << driver.lastError();
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    // This lets the alert finish presenting before it is inspected.
    driver.advance(0.5);
    EXPECT_TRUE(test::saysNotSaved(UIAlertView::topmost(driver.window()), "SAVE_FAILED_SETTINGS", store));
    driver.saveScreenshot(test::screenshotPath("config_not_saved.png"));
    // Button 0 dismisses the alert.
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_TRUE(calls.log.empty()) << "not committed, so not closed";
    EXPECT_EQ(screen->layoutSegment()->selectedSegmentIndex(), 1) << "the choices stay on the screen";
    EXPECT_EQ(screen->fullSegment()->selectedSegmentIndex(), 1);
    EXPECT_EQ(prefs.layoutStyle(), 0) << "and take no effect";
    EXPECT_FALSE(prefs.isFullScreen());
    // Layout 0 was stored, and its history holds one record.
    ASSERT_EQ(prefs.connectionHistory().size(), 1u);
    EXPECT_EQ(prefs.connectionHistory()[0].deviceId, first);
    // Once the file can be written the same Done stores them.
    test::unblockStore(store);
    // This is the same screen with the same picked choices, so this Done stores the choices that
    // were refused before.
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    EXPECT_EQ(calls.log, std::vector<std::string>{"commit"});
    auto stored = reload();
    EXPECT_EQ(stored->layoutStyle(), 1);
    EXPECT_TRUE(stored->isFullScreen());
    EXPECT_EQ(stored->connectionHistory()[0].deviceId, first);
}

}  // namespace

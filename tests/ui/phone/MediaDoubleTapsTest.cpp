// Two quick taps on a phone button that acts on the shown photo or
// recording (deletes it, saves it to the album) and then shows other
// content in the same place, through the window's own input (Qt makes the
// second a double click): the first acts, the second goes nowhere, also
// 0.30 s apart while the next photo slides in, and also when a busy window
// gets it late. It neither deletes the photo that came in the deleted one's
// place, which the user never saw, nor puts two copies in the album. A tap
// once the screen has settled acts again.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/FileManager.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/Config.h"
#include "platform/graphics/GLContext.h"
#include "support/DoubleTapPaces.h"
#include "support/TempDir.h"
#include "ui/common/LocalMediaFiles.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/FileMgmtController.h"
#include "ui/phone/MediaPlayController.h"
#include "ui/phone/PhotoBrowseController.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

class MediaDoubleTapsTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string why;
        if (!GLContext::available(&why)) GTEST_SKIP() << "no GL: " << why;
    }
    void TearDown() override { Config::shared().dataRoot.clear(); }

    // A fresh store: three photos and two recordings of "cam1"; the media
    // browser open on the phone's window.
    void stock() {
        nav.reset();
        browser.reset();
        driver.reset();
        dir = std::make_unique<test::TempDir>();
        ASSERT_TRUE(test::useMediaStore(dir->path()));
        auto& files = FileManager::sharedInstance();
        const std::string photos = *files.getPhotoPath("cam1", 1, true);
        for (int i = 0; i < 3; ++i) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(QColor(40 + 60 * i, 90, 160));
            ASSERT_TRUE(picture.save(QString::fromStdString(photos + "10_00_0" + std::to_string(i) + ".png")));
        }
        const std::string records = *files.getRecordPath("cam1", 1, true);
        ASSERT_TRUE(test::recordClip(records + "2026_12_10_10_00_00.mp4"));
        ASSERT_TRUE(test::recordClip(records + "2026_12_10_11_00_00.mp4"));
        driver = std::make_unique<KitTestDriver>();
        browser = std::make_shared<FileMgmtController>();
        browser->mediaPlayController()->setEngineRunsOnMainThread(true);
        nav = std::make_shared<UINavigationController>(browser);
        driver->setRoot(nav);
        driver->settle();
    }
    void openPhotos() {
        ASSERT_TRUE(driver->pickRow("filesTable", 0, 0)) << driver->lastError();
        ASSERT_TRUE(driver->pickRow("filesTable", 0, 0)) << driver->lastError();
        driver->advance(0.5);
        ASSERT_EQ(nav->topViewController(), browser->photoBrowseController().get());
    }
    void openRecords() {
        ASSERT_TRUE(driver->pickSegment("fileTypeSegment", 1)) << driver->lastError();
        ASSERT_TRUE(driver->pickRow("filesTable", 0, 0)) << driver->lastError();
    }
    void openPlayer() {
        ASSERT_NO_FATAL_FAILURE(openRecords());
        ASSERT_TRUE(driver->pickRow("filesTable", 0, 0)) << driver->lastError();
        driver->advance(0.5);
        ASSERT_EQ(nav->topViewController(), browser->mediaPlayController().get());
    }
    // The recording list in editing mode, the first row's Delete showing.
    void openRecordingListDelete() {
        ASSERT_NO_FATAL_FAILURE(openRecords());
        browser->editButtonTapped();
        driver->settle();
        UITableViewCell* first = browser->filesTable()->cellForRowAtIndexPath({0, 0});
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(driver->tapView(first->viewWithName("deleteControl"))) << driver->lastError();
    }

    size_t photosStored() const {
        return FileManager::sharedInstance().getAllPhotosForDevice("cam1").size();
    }
    size_t recordsStored() const {
        return FileManager::sharedInstance().getAllRecordsForDevice("cam1").size();
    }
    static size_t album() {
        PhotoAlbum::waitForPendingSaves();
        return PhotoAlbum::items().size();
    }

    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<KitTestDriver> driver;
    std::shared_ptr<FileMgmtController> browser;
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(MediaDoubleTapsTest, ButtonsActingOnTheShownItemActOnceForTwoQuickTaps) {
    struct Case {
        const char* what;
        void (MediaDoubleTapsTest::*open)();
        const char* button;
        // What it changes: the count before, after the two taps, after one
        // more deliberate tap (0: the button is gone by then).
        std::function<size_t(MediaDoubleTapsTest&)> count;
        size_t before, afterTwo, afterThree;
    };
    const Case cases[] = {
        {"the photo browser's Delete", &MediaDoubleTapsTest::openPhotos, "toolbarItem1",
         [](MediaDoubleTapsTest& t) { return t.photosStored(); }, 3, 2, 1},
        {"the photo browser's Save to album", &MediaDoubleTapsTest::openPhotos, "toolbarItem0",
         [](MediaDoubleTapsTest&) { return album(); }, 0, 1, 2},
        {"the recording player's Save to album", &MediaDoubleTapsTest::openPlayer, "navRight",
         [](MediaDoubleTapsTest&) { return album(); }, 0, 1, 2},
        {"the recording list's Delete", &MediaDoubleTapsTest::openRecordingListDelete, "deleteButton",
         [](MediaDoubleTapsTest& t) { return t.recordsStored(); }, 2, 1, 0},
    };
    for (const Case& c : cases) {
        for (const test::DoubleTapPace& pace : test::kDoubleTapPaces) {
            SCOPED_TRACE(std::string(c.what) + ", " + pace.what);
            ASSERT_NO_FATAL_FAILURE(stock());
            ASSERT_NO_FATAL_FAILURE((this->*c.open)());
            UIViewController* shown = nav->topViewController();
            ASSERT_EQ(c.count(*this), c.before);
            ASSERT_TRUE(driver->tapTwice(c.button, pace.late, pace.apart)) << driver->lastError();
            EXPECT_EQ(c.count(*this), c.afterTwo);
            EXPECT_EQ(nav->topViewController(), shown) << "nothing opened under the finger";
            EXPECT_EQ(UIAlertView::topmost(driver->window()), nullptr);
            if (c.afterThree == 0) continue;
            // At a user's pace, once it has settled and "Saved" has gone: one more.
            driver->advance(3);
            ASSERT_TRUE(driver->tap(c.button)) << driver->lastError();
            EXPECT_EQ(c.count(*this), c.afterThree);
        }
    }
}

// The first of the photos the double tap went through stays on the disk:
// the one the user saw went, the next one shows.
TEST_F(MediaDoubleTapsTest, ADoubleTapOnDeleteDeletesTheShownPhotoOnly) {
    ASSERT_NO_FATAL_FAILURE(stock());
    ASSERT_NO_FATAL_FAILURE(openPhotos());
    auto pb = browser->photoBrowseController();
    const std::vector<QvFileItem> photos = pb->photos();
    ASSERT_EQ(photos.size(), 3u);
    ASSERT_TRUE(driver->tapTwice("toolbarItem1")) << driver->lastError();
    EXPECT_FALSE(fs::exists(photos[0].fullPath()));
    EXPECT_TRUE(fs::exists(photos[1].fullPath()));
    EXPECT_TRUE(fs::exists(photos[2].fullPath()));
    ASSERT_EQ(pb->photos().size(), 2u);
    EXPECT_EQ(pb->photos()[static_cast<size_t>(pb->currentPage())].name, photos[1].name);
}

}  // namespace

// Two quick taps on a tablet button that acts on the shown photo,
// recording or folder (deletes it, saves it to the album) and then shows
// other content in the same place, through the window's own input (Qt
// makes the second a double click): the first acts, the second goes
// nowhere, 0.15 or 0.30 s apart and also when a busy window gets it late.
// It deletes neither the photo, grid item or folder that came in the
// deleted one's place nor puts two copies in the album; a tap once the
// screen has settled acts again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MediaFoldersFixture.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/AlertPresenter.h"
#include "platform/graphics/GLContext.h"
#include "support/DoubleTapPaces.h"
#include "ui/common/LocalMediaFiles.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/NSIndexPath.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/tablet/FileMgmtControllerHD.h"
#include "ui/tablet/FileViewMgmtControllerHD.h"
#include "ui/tablet/SingleImageViewControllerHD.h"
#include "ui/tablet/SingleMediaPlayerControllerHD.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// The media manager over "cam1" (three photos, two recordings) and "cam2"
// (one photo).
class MediaDoubleTapsHDTest : public test::MediaFoldersFixture {
public:
    void SetUp() override {
        std::string why;
        if (!GLContext::available(&why)) GTEST_SKIP() << "no GL: " << why;
        MediaFoldersFixture::SetUp();
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    }

    // A fresh store and album, the media manager open on "cam1".
    void stock() {
        if (home->presentedViewController()) home->dismissViewControllerAnimated(false);
        driver.waitUntilStill();
        manager.reset();
        for (const std::string& folder : {dir.path() + "/Data/Photos", dir.path() + "/Data/Records", PhotoAlbum::folder()})
            if (fs::exists(folder))
                for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
        ASSERT_NO_FATAL_FAILURE(addPhotos("cam1", 3));
        ASSERT_NO_FATAL_FAILURE(addPhotos("cam2", 1));
        const std::string records = FileManager::sharedInstance().getRecordPath("cam1", 1, true).value_or("");
        ASSERT_FALSE(records.empty());
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(test::recordClip(records + name(i, ".mp4")));
        manager = std::make_shared<FileMgmtControllerHD>();
        home->presentModalViewController(manager, true);
        driver.advance(0.5);
        ASSERT_TRUE(tapFolder("cam1"));
    }
    bool tapFolder(const std::string& folder) {
        const auto& dirs = manager->allDeviceDirs();
        const int row = static_cast<int>(std::find(dirs.begin(), dirs.end(), folder) - dirs.begin());
        UITableViewCell* cell = manager->deviceListTable->cellForRowAtIndexPath(indexPathForRow(row, 0));
        return cell && driver.tapView(cell->viewWithName("deviceFolderButton"));
    }
    CGPoint itemCentre(int position) {
        FileViewMgmtControllerHD* grid = manager->fileViewMgmtController().get();
        const CGRect f = grid->frameForIndex(position, 0);
        return grid->view()->pointInWindow(CGPoint{CGRectGetMidX(f), CGRectGetMidY(f)});
    }
    void openViewer() {
        driver.tapAt(itemCentre(0));
        driver.advance(0.5);
        ASSERT_NE(dynamic_cast<SingleImageViewControllerHD*>(manager->presentedViewController()), nullptr);
    }
    void openPlayer() {
        ASSERT_TRUE(driver.pickSegment("segmentedImgVdoControl", 1)) << driver.lastError();
        driver.tapAt(itemCentre(0));
        driver.advance(0.5);
        ASSERT_NE(dynamic_cast<SingleMediaPlayerControllerHD*>(manager->presentedViewController()), nullptr);
    }
    void editGrid() { ASSERT_TRUE(driver.tap("editListBtn")) << driver.lastError(); }
    // The folder list in editing mode, the first folder's Delete showing.
    void editFolders() {
        ASSERT_NO_FATAL_FAILURE(editGrid());
        UITableViewCell* first = manager->deviceListTable->cellForRowAtIndexPath(indexPathForRow(0, 0));
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(driver.tapView(first->viewWithName("deleteControl"))) << driver.lastError();
    }

    UIView* named(const std::string& name) { return driver.find(name); }
    // The delete mark of the grid's first place, whichever item stands there.
    UIView* firstMark() {
        for (const auto& v : manager->fileViewMgmtController()->views())
            if (v && v->layoutTag() == 0) return v->viewWithName("deleteMark");
        return nullptr;
    }
    UIView* firstFolderDelete() {
        UITableViewCell* first = manager->deviceListTable->cellForRowAtIndexPath(indexPathForRow(0, 0));
        return first ? first->viewWithName("deleteButton") : nullptr;
    }

    static size_t photosOf(const std::string& device) {
        return FileManager::sharedInstance().getAllPhotosForDevice(device).size();
    }
    static size_t album() {
        PhotoAlbum::waitForPendingSaves();
        return PhotoAlbum::items().size();
    }

    std::shared_ptr<FileMgmtControllerHD> manager;
};

TEST_F(MediaDoubleTapsHDTest, ButtonsActingOnTheShownItemActOnceForTwoQuickTaps) {
    struct Case {
        const char* what;
        void (MediaDoubleTapsHDTest::*open)();
        std::function<UIView*(MediaDoubleTapsHDTest&)> button;
        // What it changes: the count before, after the two taps, after one
        // more deliberate tap (0: the button is gone by then).
        std::function<size_t()> count;
        size_t before, afterTwo, afterThree;
    };
    auto byName = [](const char* name) { return [name](MediaDoubleTapsHDTest& t) { return t.named(name); }; };
    auto records = [] { return FileManager::sharedInstance().getAllRecordsForDevice("cam1").size(); };
    auto folders = [] { return FileManager::sharedInstance().getAllDeviceFolders().value_or(std::vector<std::string>{}).size(); };
    const Case cases[] = {
        {"the photo page's trash", &MediaDoubleTapsHDTest::openViewer, byName("deleteButton"),
         [] { return photosOf("cam1"); }, 3, 2, 1},
        {"the photo page's Save to album", &MediaDoubleTapsHDTest::openViewer, byName("saveButton"), album, 0, 1, 2},
        {"the player's Save to album", &MediaDoubleTapsHDTest::openPlayer, byName("saveButton"), album, 0, 1, 2},
        {"the player's trash", &MediaDoubleTapsHDTest::openPlayer, byName("deleteButton"), records, 2, 1, 0},
        {"a grid item's delete mark", &MediaDoubleTapsHDTest::editGrid, &MediaDoubleTapsHDTest::firstMark,
         [] { return photosOf("cam1"); }, 3, 2, 1},
        {"the folder list's Delete", &MediaDoubleTapsHDTest::editFolders, &MediaDoubleTapsHDTest::firstFolderDelete,
         folders, 2, 1, 0},
    };
    for (const Case& c : cases) {
        for (const test::DoubleTapPace& pace : test::kDoubleTapPaces) {
            SCOPED_TRACE(std::string(c.what) + ", " + pace.what);
            ASSERT_NO_FATAL_FAILURE(stock());
            ASSERT_NO_FATAL_FAILURE((this->*c.open)());
            auto shown = manager->presentedViewController();
            const int folder = manager->curDeviceIdx();
            ASSERT_EQ(c.count(), c.before);
            ASSERT_TRUE(driver.tapViewTwice(c.button(*this), pace.late, pace.apart)) << driver.lastError();
            EXPECT_EQ(c.count(), c.afterTwo);
            EXPECT_EQ(UIAlertView::topmost(driver.window()), nullptr);
            if (c.afterThree == 0) continue;
            EXPECT_EQ(manager->presentedViewController(), shown) << "nothing opened or closed under the finger";
            EXPECT_EQ(manager->curDeviceIdx(), folder);
            // At a user's pace, once it has settled: one more.
            driver.waitUntilStill();
            ASSERT_TRUE(driver.tapView(c.button(*this))) << driver.lastError();
            EXPECT_EQ(c.count(), c.afterThree);
        }
    }
}

}  // namespace

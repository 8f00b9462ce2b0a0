/*
 * Drives the tablet photo viewer and recording player in a simulated landscape tablet window,
 * checking their layout, paging, which neighbouring pages are loaded, saving to the photo album
 * and deleting. SetUp builds a temporary media store holding two clips and five snapshots of
 * device "cam1". It sorts both file lists by name and keeps them as shared vectors, and each
 * viewer is given the same vector, so a viewer's deletions show up in the lists the tests hold.
 * Each test presents a viewer or player on a Presenter, feeds taps and drags through KitTestDriver
 * and advances its clock before checking. Two helpers hold the save checks that both kinds of
 * viewer share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/FileManager.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/graphics/GLContext.h"
#include "platform/storage/StorageFaults.h"
#include "support/TempDir.h"
#include "ui/common/ALMoviePlayerControls.h"
#include "ui/common/LocalMediaFiles.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/tablet/SingleImageViewControllerDelegate.h"
#include "ui/tablet/SingleImageViewControllerHD.h"
#include "ui/tablet/SingleMediaPlayerControllerHD.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

using Files = std::shared_ptr<std::vector<QvFileItem>>;

// Stands for the media manager: a landscape screen that presents the viewers.
class Presenter : public UIViewController {
public:
    // The root view takes the main screen's bounds, so after the landscape rotation in SetUp it is
    // 1024 by 768, and every frame expected below assumes that size.
    void loadView() override { setView(new UIView(UIScreen::mainScreen().bounds())); }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return UIInterfaceOrientationIsLandscape(o);
    }
};

// Keeps zoom out of the tests: any pinch is answered by resetting the scale to 1.0, and a dismiss
// request is ignored.
struct IgnoringDelegate : SingleImageViewControllerDelegate {
    void singleImageViewControllerPinch(SingleImageViewControllerHD*, double& scale) override { scale = 1.0; }
    void singleImageViewControllerDismiss(SingleImageViewControllerHD*) override {}
};

void shot(KitTestDriver& driver, const std::string& name) {
    // A screenshot is written only when LUMORA_SCREENSHOT_DIR is set, as that directory plus "/"
    // plus the name; otherwise nothing is saved.
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) driver.saveScreenshot(std::string(out) + "/" + name);
}

// Five snapshots and two recordings of device "cam1" in a landscape tablet
// window, each photo a different moment of the recording.
class TabletMediaViewersTest : public ::testing::Test {
protected:
    TabletMediaViewersTest() : driver(KitTestDriver::Options{.profile = ScreenProfile::Tablet}) {}

    // Config::shared() outlives the fixture, so its data root, which points into this fixture's
    // temporary folder, is cleared after each test.
    void TearDown() override { Config::shared().dataRoot.clear(); }
    void SetUp() override {
        std::string why;
        // Without a GL context nothing can be drawn, so the test is skipped and the reason is
        // printed.
        if (!GLContext::available(&why)) GTEST_SKIP() << "no GL: " << why;
        ASSERT_TRUE(test::useMediaStore(dir.path()));
        auto& files = FileManager::sharedInstance();
        // The folder is dereferenced without a check and used as a plain prefix, so the file names
        // below are appended to it directly.
        const std::string folder = *files.getRecordPath("cam1", 1, true);
        ASSERT_TRUE(test::recordClip(folder + "2026_12_10_10_00_00.mp4"));
        ASSERT_TRUE(test::recordClip(folder + "2026_12_10_11_00_00.mp4"));
        // Frames are taken at 0, 0.4, 0.8, 1.2 and 1.6 seconds of the first clip, so each photo
        // differs. The suffix digits 0 to 4 make the name order match the index order.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(test::snapshotOf(folder + "2026_12_10_10_00_00.mp4", i * 0.4,
                                         *files.getPhotoPath("cam1", 1, true) + "10_00_0" + std::to_string(i) + ".png"));
        // Sorting by name gives each index a fixed meaning no matter what order the store lists
        // the files in.
        photos = sorted(files.getAllPhotosForDevice("cam1"));
        records = sorted(files.getAllRecordsForDevice("cam1"));
        ASSERT_EQ(photos->size(), 5u);
        ASSERT_EQ(records->size(), 2u);

        presenter = std::make_shared<Presenter>();
        driver.setRoot(presenter);
        // Every frame check depends on the window being 1024 points wide, so the rotation must
        // succeed first.
        ASSERT_TRUE(driver.rotate(UIInterfaceOrientation::LandscapeLeft));
        ASSERT_EQ(driver.window()->bounds().size.width, 1024);
    }

    // Takes the list by value, sorts it by name and wraps it in a shared_ptr, so the fixture and
    // any viewer handed the pointer see the same vector.
    static Files sorted(std::vector<QvFileItem> items) {
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return std::make_shared<std::vector<QvFileItem>>(std::move(items));
    }

    // Presents the viewer as the media manager does and shows the photo.
    std::shared_ptr<SingleImageViewControllerHD> openViewer(int index) {
        auto viewer = std::make_shared<SingleImageViewControllerHD>();
        viewer->setPhotos(photos);
        viewer->setDelegate(&ignoring);
        // The viewer is given its list and delegate before it is presented. The photo is loaded
        // only after presenting, and half a second of clock lets the present animation finish.
        presenter->presentViewController(viewer, true);
        viewer->loadPhotos(index);
        driver.advance(0.5);
        return viewer;
    }

    std::shared_ptr<SingleMediaPlayerControllerHD> openPlayer(int index) {
        auto player = std::make_shared<SingleMediaPlayerControllerHD>();
        // Running the engine on the main thread lets driver.advance move playback forward
        // deterministically.
        player->setEngineRunsOnMainThread(true);
        player->setRecords(records);
        presenter->presentViewController(player, true);
        player->playRecordAtIndex(index);
        driver.advance(0.5);
        return player;
    }

    // The save button: "Saved" shows once the album holds the file, the toast goes.
    void saveShowsTheToastAndAddsOne() {
        // The album count is taken before the tap so exactly one new item can be checked. Three
        // seconds later the toast must be gone again.
        const size_t before = PhotoAlbum::items().size();
        ASSERT_TRUE(driver.tap("saveButton")) << driver.lastError();
        ASSERT_TRUE(driver.waitUntil([&] { return driver.find("toastView") != nullptr; }));
        EXPECT_EQ(PhotoAlbum::items().size(), before + 1);
        driver.advance(3);
        EXPECT_EQ(driver.find("toastView"), nullptr);
    }

    // The album cannot take the copy (`block` makes it so; `why` the reason
    // it gives): no "Saved", an alert says why, and nothing is added.
    void saveSaysWhyNot(const std::function<void()>& block, const std::function<void()>& unblock,
                        const std::string& why) {
        const size_t before = PhotoAlbum::items().size();
        // The fault is set before the tap and removed only after the alert is dismissed, so the
        // save attempt sees it the whole time. The count is compared after unblocking.
        block();
        ASSERT_TRUE(driver.tap("saveButton")) << driver.lastError();
        auto alert = [&] { return UIAlertView::topmost(driver.window()); };
        ASSERT_TRUE(driver.waitUntil([&] { return alert() != nullptr; }));
        // The alert must carry the SAVE_FAILED_ALBUM text together with the given reason, and no
        // "Saved" toast may appear.
        EXPECT_TRUE(test::saysMediaNotSaved(alert(), "SAVE_FAILED_ALBUM", why));
        EXPECT_EQ(driver.find("toastView"), nullptr);
        EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
        unblock();
        EXPECT_EQ(PhotoAlbum::items().size(), before);
    }

    // imageViews has one slot per photo and a slot is null while its page is not loaded, so this
    // returns the indices of the pages that are loaded.
    static std::vector<int> loadedPages(const SingleImageViewControllerHD& viewer) {
        std::vector<int> out;
        for (size_t i = 0; i < viewer.imageViews().size(); ++i)
            if (viewer.imageViews()[i]) out.push_back(static_cast<int>(i));
        return out;
    }

    // A photo entry the store cannot remove: a folder with content under
    // its name (root may delete any plain file).
    static QvFileItem stuckEntry(QvFileItem item, const std::string& name) {
        // The item is taken by value, so the list entry it was copied from keeps its name. The
        // folder is non-empty because of "inner", so removing it as a file fails.
        item.name = name;
        fs::create_directories(item.fullPath() + "/inner");
        return item;
    }

    test::TempDir dir;
    KitTestDriver driver;
    IgnoringDelegate ignoring;
    std::shared_ptr<Presenter> presenter;
    Files photos;
    Files records;
};

// The RGBA of a picture's pixel.
uint32_t picturePixel(const UIImage& image, int x, int y) {
    const QRgb p = KitQt::image(image).pixel(x, y);
    // Packs red, green and blue into the top three bytes and sets alpha to 255; for example, pure
    // red becomes 0xFF0000FF.
    return (uint32_t(qRed(p)) << 24) | (uint32_t(qGreen(p)) << 16) | (uint32_t(qBlue(p)) << 8) | 255u;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    // Only the bytes at shifts 8, 16 and 24 (blue, green, red) are compared, so alpha is ignored.
    // For example, 0xFF0000FF against 0xE01010FF differs by 31, 16 and 16, which is within a
    // tolerance of 40.
    for (int shift = 8; shift <= 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
    return true;
}

}  // namespace

TEST_F(TabletMediaViewersTest, PhotoViewerKeepsOnlyTheCurrentPhotoAndItsNeighboursLoaded) {
    auto viewer = openViewer(2);
    ASSERT_EQ(presenter->presentedViewController(), viewer.get());
    EXPECT_EQ(viewer->indicatorLabel()->text(), "3 of 5");
    EXPECT_EQ(viewer->pageControl()->numberOfPages(), 5);
    EXPECT_EQ(viewer->pageControl()->currentPage(), 2);
    // 58 is the toolbar height, and 695 is 768 minus 58 minus the 15-point page control below.
    EXPECT_EQ(viewer->scrollView()->frame(), CGRectMake(0, 58, 1024, 695));
    EXPECT_EQ(viewer->scrollView()->contentSize(), (CGSize{5 * 1024, 695}));
    EXPECT_EQ(viewer->scrollView()->contentOffset(), (CGPoint{2 * 1024, 0}));
    EXPECT_EQ(viewer->pageControl()->frame(), CGRectMake(0, 753, 1024, 15));
    // Only the current page and its two neighbours hold image views.
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{1, 2, 3}));
    // Each picture is inset one point on each side of its 1024-point page.
    EXPECT_EQ(viewer->imageViews()[2]->frame(), CGRectMake(2 * 1024 + 1, 0, 1022, 695));
    EXPECT_TRUE(driver.isTappable(driver.find("saveButton"))) << driver.lastError();

    // The third photo is what the screen shows in the middle of the picture area.
    driver.settle();
    const auto& picture = viewer->imageViews()[2]->image();
    ASSERT_NE(picture, nullptr);
    const auto file = UIImage::imageWithContentsOfFile((*photos)[2].fullPath());
    EXPECT_EQ(KitQt::image(*picture), KitQt::image(*file));
    // Scaled to fit: 320x240 becomes 926.7x695, centred in the 1022-point page.
    const double scale = 695.0 / 240, left = 1 + (1022 - 320 * scale) / 2;
    int compared = 0, close = 0;
    const QImage window = driver.screenshot();
    // Rows 30 to 230 and columns 30 to 310 in steps of 40 give 6 × 8 = 48 samples. Each one maps a
    // pixel centre of the file into window coordinates below the 58-point toolbar.
    for (int y = 30; y < 240; y += 40)
        for (int x = 30; x < 320; x += 40, ++compared)
            if (near(KitTestDriver::pixel(window, int(left + (x + 0.5) * scale), int(58 + (y + 0.5) * scale)), picturePixel(*file, x, y), 40))
                ++close;
    // Passes when at least 90% of the samples match within 40 per colour.
    EXPECT_GE(close * 10, compared * 9) << close << " of " << compared;
    shot(driver, "tablet_photo_viewer.png");

    // More than half a page along changes the indicator while the finger is still down.
    driver.press(CGPoint{900, 400});
    // Eleven moves in steps of 58 carry the finger 600 points left, more than half of the
    // 1024-point page, before the release.
    for (int x = 880; x >= 300; x -= 58) driver.moveTo(CGPoint{double(x), 400});
    EXPECT_EQ(viewer->indicatorLabel()->text(), "4 of 5");
    driver.release(CGPoint{300, 400});
    driver.advance(1);
    EXPECT_EQ(viewer->scrollView()->contentOffset(), (CGPoint{3 * 1024, 0}));
    EXPECT_EQ(viewer->pageControl()->currentPage(), 3);
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{2, 3, 4}));  // page 1 went, two pages away

    // To the last photo: it has no right neighbour.
    driver.drag(CGPoint{900, 400}, CGPoint{100, 400});
    driver.advance(1);
    EXPECT_EQ(viewer->indicatorLabel()->text(), "5 of 5");
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{3, 4}));

    // And back two pages.
    for (int i = 0; i < 2; ++i) {
        // Each drag goes one page back, from page 4 to 3 and then to 2.
        driver.drag(CGPoint{100, 400}, CGPoint{900, 400});
        driver.advance(1);
    }
    EXPECT_EQ(viewer->indicatorLabel()->text(), "3 of 5");
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{1, 2, 3}));

    // Back to the media list.
    ASSERT_TRUE(driver.tap("backButton")) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

// The dots take taps: the pictures follow, so a delete removes the photo on screen.
TEST_F(TabletMediaViewersTest, TappingThePageDotsMovesThePictures) {
    auto viewer = openViewer(1);
    const CGRect dots = viewer->pageControl()->frame();
    // A tap at three quarters of the dots' width lies to the right of the current dot, which moves
    // one page on, from 1 to 2.
    driver.tapAt(CGPoint{dots.size.width * 0.75, dots.origin.y + dots.size.height / 2});
    driver.advance(0.5);
    EXPECT_EQ(viewer->pageControl()->currentPage(), 2);
    EXPECT_EQ(viewer->scrollView()->contentOffset(), (CGPoint{2 * 1024, 0}));
    EXPECT_EQ(viewer->indicatorLabel()->text(), "3 of 5");
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{1, 2, 3}));
    // The entry is copied before the delete because the shared list shrinks.
    const QvFileItem shown = (*photos)[2];
    ASSERT_TRUE(driver.tap("deleteButton"));
    driver.advance(0.5);
    EXPECT_FALSE(fs::exists(shown.fullPath()));
    EXPECT_TRUE(fs::exists((*photos)[1].fullPath()));
}

TEST_F(TabletMediaViewersTest, PhotoViewerOpenedAtTheLastPhoto) {
    auto viewer = openViewer(4);
    EXPECT_EQ(viewer->indicatorLabel()->text(), "5 of 5");
    // The last page has no right neighbour, so only it and the one before it are loaded.
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{3, 4}));
    ASSERT_TRUE(viewer->imageViews()[4]);
    EXPECT_EQ(KitQt::image(*viewer->imageViews()[4]->image()),
              KitQt::image(*UIImage::imageWithContentsOfFile((*photos)[4].fullPath())));
}

TEST_F(TabletMediaViewersTest, TapTogglesTheFullScreenLayout) {
    auto viewer = openViewer(1);
    // The tap lands in the middle of the picture area and switches to full screen.
    driver.tapAt(CGPoint{512, 400});
    driver.settle();
    EXPECT_TRUE(viewer->isFullScreenMode());
    // In full screen the toolbar moves up by its own height, the scroll view takes the whole 768
    // points, and the dots move 73 points below the bottom edge.
    EXPECT_EQ(viewer->toolBarBgView()->frame(), CGRectMake(0, -58, 1024, 58));
    EXPECT_EQ(viewer->scrollView()->frame(), CGRectMake(0, 0, 1024, 768));
    EXPECT_EQ(viewer->scrollView()->contentSize(), (CGSize{5 * 1024, 768}));
    EXPECT_EQ(viewer->pageControl()->frame(), CGRectMake(0, 768 + 73, 1024, 15));
    EXPECT_FALSE(driver.isTappable(driver.find("saveButton")));
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{0, 1, 2}));
    for (int page : {0, 1, 2})
        EXPECT_EQ(viewer->imageViews()[page]->frame(), CGRectMake(page * 1024 + 1, 0, 1022, 768)) << page;
    driver.advance(1.0);
    shot(driver, "tablet_photo_fullscreen.png");

    // The second tap brings back the toolbar and the page indicator.
    driver.tapAt(CGPoint{512, 400});
    driver.advance(1.0);
    EXPECT_FALSE(viewer->isFullScreenMode());
    EXPECT_EQ(viewer->toolBarBgView()->frame(), CGRectMake(0, 0, 1024, 58));
    EXPECT_EQ(viewer->scrollView()->frame(), CGRectMake(0, 58, 1024, 695));
    EXPECT_EQ(viewer->pageControl()->frame(), CGRectMake(0, 753, 1024, 15));
    EXPECT_TRUE(driver.isTappable(driver.find("saveButton"))) << driver.lastError();
    EXPECT_TRUE(driver.isTappable(driver.find("pageControl"))) << driver.lastError();
    for (int page : {0, 1, 2})
        EXPECT_EQ(viewer->imageViews()[page]->frame(), CGRectMake(page * 1024 + 1, 0, 1022, 695)) << page;
}

TEST_F(TabletMediaViewersTest, SavingAPhotoShowsTheToastAndFillsTheAlbum) {
    // The last entry is not a picture: its page stays empty and it is not saved.
    QvFileItem broken = photos->front();
    // The copy keeps the first photo's folder under a new name, and the text written into it
    // cannot be decoded as a picture.
    broken.name = "broken.png";
    std::ofstream(broken.fullPath()) << "not a picture";
    photos->push_back(broken);

    auto viewer = openViewer(0);
    // Counted after the viewer opens, so the one successful save below is the only change
    // expected.
    const size_t before = PhotoAlbum::items().size();
    saveShowsTheToastAndAddsOne();

    viewer->pageControl()->setCurrentPage(5);
    // Selects the sixth page the same way a tap on the dots does.
    viewer->changePage();
    driver.advance(1);
    ASSERT_TRUE(viewer->imageViews()[5]);
    EXPECT_EQ(viewer->imageViews()[5]->image(), nullptr);
    ASSERT_TRUE(driver.tap("saveButton"));
    EXPECT_EQ(driver.find("toastView"), nullptr);
    // Waiting for pending saves makes sure a late save of the broken entry would be counted.
    PhotoAlbum::waitForPendingSaves();
    EXPECT_EQ(PhotoAlbum::items().size(), before + 1);
}

// The title is in the middle of the bar, and the "Saved" toast keeps the
// bar live: the first tap on Back goes back; the picture under the toast
// ignores taps meanwhile, as under any toast.
TEST_F(TabletMediaViewersTest, TheTitleIsCentredAndBackWorksWhileSavedShows) {
    auto viewer = openViewer(2);
    UILabel* title = viewer->indicatorLabel();
    ASSERT_NE(title, nullptr);
    // The title's top-middle point is converted to window coordinates and must lie within one
    // point of the window's centre.
    const CGPoint centre = title->pointInWindow(CGPoint{title->bounds().size.width / 2, 0});
    EXPECT_NEAR(centre.x, driver.window()->bounds().size.width / 2, 1.0);
    ASSERT_TRUE(driver.tap("saveButton")) << driver.lastError();
    ASSERT_TRUE(driver.waitUntil([&] { return driver.find("toastView") != nullptr; }));
    // The bar's state is recorded while the toast shows, so the tap on the picture can be checked
    // to leave it unchanged.
    const bool barShown = driver.isTappable(driver.find("saveButton"));
    // A tap on the picture does not hide the bar while the toast shows.
    const CGRect b = driver.window()->bounds();
    // 80 points above the bottom edge is inside the picture area.
    driver.tapAt(CGPoint{b.size.width / 2, b.size.height - 80});
    EXPECT_EQ(driver.isTappable(driver.find("saveButton")), barShown);
    ASSERT_TRUE(driver.tap("backButton")) << driver.lastError();
    driver.advance(0.6);
    EXPECT_EQ(presenter->presentedViewController(), nullptr) << "the first Back went back";
    // Waits for the save started above so it does not run on after the test ends.
    PhotoAlbum::waitForPendingSaves();
}

TEST_F(TabletMediaViewersTest, DeletingClosesTheGapOrTheViewer) {
    struct Case {
        const char* what;
        int count;         // photos in the list
        int open;          // page deleted
        int page;          // page shown after
        const char* text;  // indicator after
        // For example, deleting page 4 of 5 leaves page 3 shown, which is still original photo 3.
        int shown;         // which of the original photos is shown after (-1: viewer closed)
    };
    const Case cases[] = {
        {"middle photo: the next slides in", 5, 2, 2, "3 of 4", 3},
        {"last photo: back to the one before", 5, 4, 3, "4 of 4", 3},
        {"first photo", 5, 0, 0, "1 of 4", 1},
        {"only photo: the viewer closes", 1, 0, -1, "", -1},
    };
    const std::vector<QvFileItem> all = *photos;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files deleted by earlier cases are made again from a frame at 0.5 seconds of the first
        // clip, so each case starts with all five files on disk.
        for (const auto& item : all) {
            if (!fs::exists(item.fullPath())) {
                ASSERT_TRUE(test::snapshotOf((*records)[0].fullPath(), 0.5, item.fullPath()));
            }
        }
        // The fixture's vector is reused and cut down to the case's count, so grid stays the same
        // object the viewer edits.
        photos->assign(all.begin(), all.begin() + c.count);
        const Files grid = photos;  // the media grid's list: the same object
        auto viewer = openViewer(c.open);
        // The path is read before the delete, because the entry at c.open changes afterwards.
        const std::string gone = (*photos)[c.open].fullPath();
        ASSERT_TRUE(driver.tap("deleteButton")) << driver.lastError();
        driver.advance(0.5);
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_EQ(grid->size(), static_cast<size_t>(c.count - 1));
        EXPECT_EQ(std::find(grid->begin(), grid->end(), all[c.open]), grid->end());
        // For the single-photo case the viewer is dismissed and there is no page left to check.
        if (c.shown < 0) {
            EXPECT_EQ(presenter->presentedViewController(), nullptr);
            continue;
        }
        ASSERT_EQ(presenter->presentedViewController(), viewer.get());
        EXPECT_EQ(viewer->pageControl()->currentPage(), c.page);
        EXPECT_EQ(viewer->pageControl()->numberOfPages(), c.count - 1);
        EXPECT_EQ(viewer->indicatorLabel()->text(), c.text);
        EXPECT_EQ(viewer->imageViews().size(), static_cast<size_t>(c.count - 1));
        EXPECT_EQ(viewer->scrollView()->contentSize(), (CGSize{1024.0 * (c.count - 1), 695}));
        EXPECT_EQ(viewer->scrollView()->contentOffset(), (CGPoint{1024.0 * c.page, 0}));
        auto& shown = viewer->imageViews()[c.page];
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->frame(), CGRectMake(1024.0 * c.page + 1, 0, 1022, 695));
        // The picture shown must be the original photo given by c.shown, read from its file now.
        EXPECT_EQ(KitQt::image(*shown->image()),
                  KitQt::image(*UIImage::imageWithContentsOfFile(all[c.shown].fullPath())));
        EXPECT_LE(viewer->loadedPageCount(), 3);
        // The viewer is dismissed before the next case presents a new one.
        viewer->returnToMediaList();
        driver.advance(0.5);
    }
}

TEST_F(TabletMediaViewersTest, PhotoThatCannotBeRemovedStaysAndTheUserIsTold) {
    // Inserted at index 1, so the list has six entries and the viewer opens on the stuck one.
    photos->insert(photos->begin() + 1, stuckEntry(photos->front(), "stuck.png"));
    auto viewer = openViewer(1);
    ASSERT_TRUE(driver.tap("deleteButton"));
    driver.settle();
    // The folder is still there, the list is unchanged and the same page stays loaded with its
    // neighbours.
    EXPECT_TRUE(fs::exists(photos->at(1).fullPath() + "/inner"));
    EXPECT_EQ(photos->size(), 6u);
    EXPECT_EQ(viewer->indicatorLabel()->text(), "2 of 6");
    EXPECT_EQ(loadedPages(*viewer), (std::vector<int>{0, 1, 2}));
    // The alert that explains the failure is dismissed, and the viewer stays presented.
    EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    EXPECT_EQ(presenter->presentedViewController(), viewer.get());
}

TEST_F(TabletMediaViewersTest, RecordingPlayerPlaysTheFileUnderItsToolbar) {
    auto player = openPlayer(1);
    ALMoviePlayerController* movie = player->player();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(player->index(), 1);
    // The movie's URL must resolve to the second sorted recording.
    EXPECT_EQ(MPMoviePlayerController::filePath(movie->contentURL()), (*records)[1].fullPath());
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    EXPECT_EQ(movie->controlStyle(), MPMovieControlStyleEmbedded);
    ASSERT_NE(movie->controls(), nullptr);
    EXPECT_EQ(movie->controls()->style(), ALMoviePlayerControlsStyleEmbedded);
    // The movie view fills the window below the 58-point toolbar: 768 minus 58 is 710.
    EXPECT_EQ(movie->view()->frame(), CGRectMake(0, 58, 1024, 710));
    EXPECT_EQ(player->toolBarBgView()->frame(), CGRectMake(0, 0, 1024, 58));
    EXPECT_TRUE(driver.isTappable(driver.find("deleteButton"))) << driver.lastError();

    // Pictures of the file come up on the screen.
    driver.advance(0.5);
    // Pausing after half a second freezes the picture, so the shown frame's time is past zero.
    movie->pause();
    driver.settle();
    ASSERT_TRUE(movie->shownPicture());
    EXPECT_GT(movie->shownPicture()->time, 0);
    static_cast<MPMoviePlayerController*>(movie)->view().waitUntilDrawn();
    ASSERT_TRUE(driver.waitUntil([&] { return movie->view()->image() != nullptr; }));
    shot(driver, "tablet_player.png");

    // Full screen from the embedded controls, and back under the toolbar.
    movie->controls()->fullscreenPressed();
    driver.advance(2);
    EXPECT_TRUE(movie->isFullscreen());
    movie->controls()->fullscreenPressed();
    driver.advance(2);
    EXPECT_FALSE(movie->isFullscreen());
    // After leaving full screen, the movie view is back inside the player's view with the same
    // frame.
    EXPECT_EQ(movie->view()->superview(), player->view());
    EXPECT_EQ(movie->view()->frame(), CGRectMake(0, 58, 1024, 710));

    // An index outside the list plays nothing new.
    const std::string url = movie->contentURL();
    // Index 2 equals the list size, and -1 is below it, so neither changes the content or the
    // index.
    player->playRecordAtIndex(2);
    player->playRecordAtIndex(-1);
    EXPECT_EQ(movie->contentURL(), url);
    EXPECT_EQ(player->index(), 1);

    // Saved: the toast at once, the copy in the album.
    saveShowsTheToastAndAddsOne();

    ASSERT_TRUE(driver.tap("backButton"));
    driver.advance(0.5);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

// The album cannot take a copy: a plain file stands in its folder's place,
// or the disk is full. The viewer and the player say so and why, never
// "Saved".
TEST_F(TabletMediaViewersTest, ACopyTheAlbumCannotTakeSaysWhyAndNeverSaved) {
    struct Cleared {
        // The destructor clears the storage faults even when an ASSERT ends the test early.
        ~Cleared() { StorageFaults::clear(); }
    } cleared;
    const std::string album = PhotoAlbum::folder();
    auto blockAlbum = [&] { test::blockFolderWithFile(album); };
    auto unblockAlbum = [&] { test::unblockFolder(album); };
    auto fill = [&] { StorageFaults::setFreeSpace(dir.path(), 0); };
    auto unfill = [] { StorageFaults::clear(); };
    auto viewer = openViewer(0);
    saveSaysWhyNot(blockAlbum, unblockAlbum, test::becauseOf(album, ENOTDIR));
    // The path expected with ENOSPC depends on whether the album already holds an item at this
    // point.
    const std::string next = album + "/IMG_" + (PhotoAlbum::items().empty() ? "0001" : "0002") + ".png";
    saveSaysWhyNot(fill, unfill, test::becauseOf(next, ENOSPC));
    driver.settle();
    // With both faults removed, an ordinary save must succeed again.
    saveShowsTheToastAndAddsOne();
    ASSERT_TRUE(driver.tap("backButton"));
    driver.advance(0.6);

    auto player = openPlayer(0);
    saveSaysWhyNot(blockAlbum, unblockAlbum, test::becauseOf(album, ENOTDIR));
    // For the player, the ENOSPC path ends in VID_0001.mp4.
    saveSaysWhyNot(fill, unfill, test::becauseOf(album + "/VID_0001.mp4", ENOSPC));
    saveShowsTheToastAndAddsOne();
    ASSERT_TRUE(driver.tap("backButton"));
    driver.advance(0.5);
}

TEST_F(TabletMediaViewersTest, DeletingThePlayingRecordingClosesThePlayer) {
    // This shares the fixture's list, just as the media grid does.
    const Files grid = records;
    auto player = openPlayer(0);
    ALMoviePlayerController* movie = player->player();
    ASSERT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    const QvFileItem gone = (*records)[0];
    ASSERT_TRUE(driver.tap("deleteButton")) << driver.lastError();
    // Playback is stopped right after the tap, before any clock is advanced.
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStateStopped);
    EXPECT_FALSE(fs::exists(gone.fullPath()));
    EXPECT_EQ(grid->size(), 1u);
    // The remaining entry is the other recording, and the store also reports only one.
    EXPECT_NE((*grid)[0], gone);
    driver.advance(0.5);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_EQ(FileManager::sharedInstance().getAllRecordsForDevice("cam1").size(), 1u);
}

TEST_F(TabletMediaViewersTest, RecordingThatCannotBeRemovedKeepsThePlayerOpenAndTellsTheUser) {
    const QvFileItem stuck = stuckEntry(records->front(), "stuck.mp4");
    // Appended at index 2, so the player opens on the stuck entry itself.
    records->push_back(stuck);
    auto player = openPlayer(2);
    ASSERT_TRUE(driver.tap("deleteButton"));
    driver.advance(0.5);
    EXPECT_TRUE(fs::exists(stuck.fullPath() + "/inner"));
    EXPECT_EQ(records->size(), 3u);
    // The failed delete keeps the player open both before and after its alert is dismissed.
    EXPECT_EQ(presenter->presentedViewController(), player.get());
    EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    EXPECT_EQ(presenter->presentedViewController(), player.get());
}

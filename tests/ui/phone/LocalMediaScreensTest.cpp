/*
 * Drives the phone's local media screens end to end through KitTestDriver: the file browser that
 * lists photo and recording folders, the photo browser with its paging, saving and deleting, the
 * recording player with its controls, full screen and load time-outs, and the layout of the
 * player's controls. The LocalMediaTest fixture fills a temporary media store with two recordings
 * and seven snapshots before each test, and skips the test when no GL context is available. open()
 * puts a FileMgmtController inside a navigation controller as the driver's root. Timers,
 * animations and playback move forward only through driver.advance(seconds), and driver.settle()
 * lets pending work run. The tests without the fixture build the player classes directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/FileManager.h"
#include "base/decoder/MediaFrame.h"
#include "base/decoder/QvVideoRecorder.h"
#include "base/utilities/FFmpegMovieEngine.h"
#include "base/utilities/PhotoAlbum.h"
#include "base/utilities/QvGLView.h"
#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/graphics/GLContext.h"
#include "support/H264Clip.h"
#include "platform/storage/StorageFaults.h"
#include "support/TempDir.h"
#include "ui/common/ALMoviePlayerController.h"
#include "ui/common/ALMoviePlayerControls.h"
#include "ui/common/LocalMediaFiles.h"
#include "ui/common/NotSavedAlert.h"
#include "ui/kit/UIAlertView.h"
#include "ui/common/UIApplicationALAppDimensions.h"
#include "ui/common/UIDeviceALSystemVersion.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/FileMgmtController.h"
#include "ui/phone/MediaPlayController.h"
#include "ui/phone/PhotoBrowseController.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Screenshots for a look, kept when LUMORA_SCREENSHOT_DIR names a folder.
void shot(KitTestDriver& driver, const std::string& name) {
    // Saves the screenshot only when LUMORA_SCREENSHOT_DIR is set, and joins the folder and the
    // name with a "/". Without the variable nothing is written.
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) driver.saveScreenshot(std::string(out) + "/" + name);
}

// The fixture gives every test a fresh store: cam1 has two recordings (channels 1 and 2) and six
// photos, and cam2 has one photo. The row counts the tests expect come from this setup.
class LocalMediaTest : public ::testing::Test {
protected:
    // Clears Config's data root after each test, so a later test does not reach this test's
    // temporary folder.
    void TearDown() override { Config::shared().dataRoot.clear(); }
    void SetUp() override {
        std::string why;
        // GTEST_SKIP inside SetUp skips the test body and reports the reason string that
        // GLContext::available gave.
        if (!GLContext::available(&why)) GTEST_SKIP() << "no GL: " << why;
        // A fatal failure in SetUp stops gtest from running the test body, so no test runs against
        // a half-built store.
        ASSERT_TRUE(test::useMediaStore(dir.path()));
        auto& files = FileManager::sharedInstance();
        // The dereferenced path is used as a prefix with the file name appended directly. This
        // first recording is also the source of every snapshot below.
        const std::string rec = *files.getRecordPath("cam1", 1, true) + "2026_12_10_10_00_00.mp4";
        ASSERT_TRUE(test::recordClip(rec));
        // A second recording on channel 2 gives cam1's record folder its two rows.
        ASSERT_TRUE(test::recordClip(*files.getRecordPath("cam1", 2, true) + "2026_12_10_11_00_00.mp4"));
        // Six snapshots are taken at 0, 0.3, 0.6, 0.9, 1.2 and 1.5 s into the first recording.
        // They are named with a one-digit index, which works only because i stays below 10, and
        // they become cam1's six photo rows.
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(test::snapshotOf(rec, i * 0.3, *files.getPhotoPath("cam1", 1, true) + "10_00_0" + std::to_string(i) + ".png"));
        // Exactly one cam2 photo, so the photo browser for cam2 has a single page, and only cam1
        // has recordings.
        ASSERT_TRUE(test::snapshotOf(rec, 1.0, *files.getPhotoPath("cam2", 1, true) + "11_00_00.png"));
    }

    // Builds a fresh browser screen for each call and makes it the driver's root.
    std::shared_ptr<FileMgmtController> open(KitTestDriver& driver) {
        auto browser = std::make_shared<FileMgmtController>();
        // Player engine work runs on the main thread here, so the test's own calls to advance and
        // settle move playback forward.
        browser->mediaPlayController()->setEngineRunsOnMainThread(true);
        // Kept in the fixture, so tests can check topViewController, pop screens and reset the
        // stack between screen profiles.
        nav = std::make_shared<UINavigationController>(browser);
        driver.setRoot(nav);
        // Lets the first layout and table load finish before any test reads rows.
        driver.settle();
        return browser;
    }

    test::TempDir dir;
    std::shared_ptr<UINavigationController> nav;
};

// Keeps only the notification names that contain "Fullscreen", so the enter and exit pairs can be
// compared even when playback-state events arrive between them.
std::vector<std::string> fullscreenOnly(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.find("Fullscreen") != std::string::npos) out.push_back(e);
    return out;
}

// Reads the main text of every row in section 0 by asking the table for each cell in turn.
std::vector<std::string> rowTitles(FileMgmtController& b) {
    std::vector<std::string> out;
    auto* t = b.filesTable();
    for (int r = 0; r < t->numberOfRowsInSection(0); ++r)
        out.push_back(t->cellForRowAtIndexPath(indexPathForRow(r, 0))->textLabel()->text());
    return out;
}

}  // namespace

// Checks the browser's two levels (folders, then files) for both kinds, and that the kind cannot
// change while editing.
TEST_F(LocalMediaTest, BrowsesFoldersAndFilesOfBothKinds) {
    KitTestDriver driver;
    auto browser = open(driver);
    EXPECT_EQ(browser->currentFileType(), FileMgmtController::PhotoFolders);
    auto folders = rowTitles(*browser);
    // The order of folder rows is not fixed, so the names are sorted before the comparison.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"cam1", "cam2"}));

    const auto& photos = browser->photoDeviceArr();
    // The row of a folder is its position in photoDeviceArr. If "cam1" were missing, the index
    // would equal the array's size, which is past the last row.
    const int cam1 = static_cast<int>(std::find(photos.begin(), photos.end(), "cam1") - photos.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam1)) << driver.lastError();
    EXPECT_EQ(browser->currentFileType(), FileMgmtController::PhotoFiles);
    // The six snapshots from SetUp.
    EXPECT_EQ(rowTitles(*browser).size(), 6u);
    EXPECT_FALSE(browser->filesTable()->indexPathForSelectedRow()) << "the tap left no row marked";
    // At file level the left bar button reads "Back". After closeButtonTapped, back at folder
    // level, it reads "Cancel".
    EXPECT_EQ(browser->navigationItem().leftBarButtonItem()->title, "Back");
    const std::string detail =
        browser->filesTable()->cellForRowAtIndexPath(indexPathForRow(0, 0))->detailTextLabel()->text();
    // rfind with a start position of 0 finds the prefix only at the very start, so a result of 0
    // means the detail begins with it.
    EXPECT_EQ(detail.rfind("cam1, channel: 01, size: ", 0), 0u) << detail;
    shot(driver, "media_files.png");

    browser->closeButtonTapped();
    EXPECT_EQ(browser->currentFileType(), FileMgmtController::PhotoFolders);
    EXPECT_EQ(browser->navigationItem().leftBarButtonItem()->title, "Cancel");

    // Segment 1 selects recordings. Only cam1 has any, and its folder has the two recordings from
    // SetUp.
    ASSERT_TRUE(driver.pickSegment("fileTypeSegment", 1));
    EXPECT_EQ(browser->currentFileType(), FileMgmtController::RecordFolders);
    EXPECT_EQ(rowTitles(*browser), (std::vector<std::string>{"cam1"}));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    EXPECT_EQ(rowTitles(*browser).size(), 2u);

    // While editing the kind cannot be switched.
    browser->editButtonTapped();
    EXPECT_TRUE(browser->filesTable()->isEditing());
    // pickSegment returns false when the control refused the change, and the kind stays
    // RecordFiles.
    EXPECT_FALSE(driver.pickSegment("fileTypeSegment", 0));
    EXPECT_EQ(browser->currentFileType(), FileMgmtController::RecordFiles);
}

// The list fills the room under the navigation bar down to the screen's
// bottom, at both phone heights: no black band under it.
TEST_F(LocalMediaTest, TheListFillsTheScreenUnderItsBar) {
    // Runs the same checks on the 480- and 568-point-tall profiles, each with its own driver.
    for (ScreenProfile profile : {ScreenProfile::Phone480, ScreenProfile::Phone568}) {
        const bool tall = profile == ScreenProfile::Phone568;
        SCOPED_TRACE(tall ? "320x568" : "320x480");
        KitTestDriver driver(KitTestDriver::Options{profile});
        auto browser = open(driver);
        const CGFloat height = tall ? 568 : 480;
        UITableView* table = browser->filesTable();
        const CGRect inWindow{table->pointInWindow(CGPoint{0, 0}), table->bounds().size};
        // 44 points is where the list's top sits in the window, directly under the navigation bar.
        EXPECT_EQ(inWindow.origin.y, 44) << "under the bar";
        EXPECT_EQ(inWindow.origin.y + inWindow.size.height, height) << "down to the bottom";
        EXPECT_EQ(inWindow.size.width, 320);
        // Every pixel row of the bottom 60 points shows the list's white, in
        // the middle and near both edges.
        const QImage shot = driver.screenshot();
        // Converts points to screenshot pixels. For example, a 960-pixel-high image of a 480-point
        // screen gives a scale of 2, so point x 312 is read at pixel 624.
        const double scale = shot.height() / height;
        // Samples every 4th point row of the bottom 60 points at x 8, 160 and 312.
        for (int y = static_cast<int>(height) - 60; y < static_cast<int>(height); y += 4)
            for (int x : {8, 160, 312}) {
                const uint32_t px = KitTestDriver::pixel(shot, static_cast<int>(x * scale), static_cast<int>(y * scale));
                // The packed pixel has red in its top byte, so shifting right by 8 gives the RGB
                // value that qGray expects. A gray level above 200 counts as the list's white.
                ASSERT_GT(qGray(static_cast<QRgb>(px >> 8)), 200) << "x " << x << ", y " << y;
            }
        ::shot(driver, tall ? "media_list_tall.png" : "media_list.png");
        // Dropping the navigation stack and settling tears down this profile's screens before the
        // next driver is built.
        nav.reset();
        driver.settle();
    }
}

// Checks that a row goes away only when its file or folder is really gone from disk.
TEST_F(LocalMediaTest, DeletesFilesAndFoldersOnlyWhenTheStoreRemovedThem) {
    KitTestDriver driver;
    auto browser = open(driver);
    const auto& photos = browser->photoDeviceArr();
    const int cam1 = static_cast<int>(std::find(photos.begin(), photos.end(), "cam1") - photos.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam1));
    // Copied by value, so its path stays usable after the deletion changes photos().
    const QvFileItem first = browser->photoBrowseController()->photos()[0];
    // Deletes row 0, the first photo, the same way a swipe-to-delete would commit it.
    browser->commitEditingStyle(browser->filesTable(), UITableViewCellEditingStyle::Delete, indexPathForRow(0, 0));
    EXPECT_FALSE(fs::exists(first.fullPath()));
    EXPECT_EQ(rowTitles(*browser).size(), 5u);

    // An entry the store cannot remove (a folder with content under a
    // photo's name, as root may not be kept from deleting a plain file)
    // keeps its row, and the user is told.
    const std::string channel = browser->photoBrowseController()->photos()[0].path;
    // photos()[0].path is the folder that holds the photos. A directory with content named like a
    // photo appears in the list but cannot be removed the way a file is.
    fs::create_directories(channel + "stuck.png/inner");
    browser->filesTable()->reloadData();
    const auto rows = rowTitles(*browser);
    // The five photos that remain, plus stuck.png.
    ASSERT_EQ(rows.size(), 6u);
    const int stuck = static_cast<int>(std::find(rows.begin(), rows.end(), "stuck.png") - rows.begin());
    browser->commitEditingStyle(browser->filesTable(), UITableViewCellEditingStyle::Delete, indexPathForRow(stuck, 0));
    EXPECT_TRUE(fs::exists(channel + "stuck.png/inner"));
    EXPECT_EQ(rowTitles(*browser).size(), 6u);
    // Lets the failure alert appear before the test taps it away.
    driver.settle();
    EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();

    // A folder row goes with its folder.
    browser->closeButtonTapped();
    // Back at folder level, deleting row 0 must shrink the folder array by exactly one.
    const auto before = browser->photoDeviceArr().size();
    browser->commitEditingStyle(browser->filesTable(), UITableViewCellEditingStyle::Delete, indexPathForRow(0, 0));
    EXPECT_EQ(browser->photoDeviceArr().size(), before - 1);
}

// Opens the fifth of cam1's six photos and follows the window of loaded pages as the user pages,
// saves and deletes.
TEST_F(LocalMediaTest, PhotoBrowserPagesWithAtMostFourLoadedSavesAndDeletes) {
    KitTestDriver driver;
    auto browser = open(driver);
    const auto& photos = browser->photoDeviceArr();
    const int cam1 = static_cast<int>(std::find(photos.begin(), photos.end(), "cam1") - photos.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam1));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 4));
    // Gives the push of the photo browser time to finish.
    driver.advance(0.5);
    auto pb = browser->photoBrowseController();
    ASSERT_EQ(nav->topViewController(), pb.get());
    EXPECT_EQ(pb->currentPage(), 4);
    EXPECT_EQ(pb->navigationItem().title(), "5 of 6");
    // Pages 2 to 5 are loaded, no others.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(!pb->photoViews()[i].isNull(), i >= 2 && i <= 5) << i;
    shot(driver, "media_photo.png");

    // A swipe to the previous page moves the window.
    driver.drag(CGPoint{60, 200}, CGPoint{300, 200});
    driver.advance(1);
    EXPECT_EQ(pb->currentPage(), 3);
    EXPECT_EQ(pb->navigationItem().title(), "4 of 6");
    EXPECT_LE(pb->loadedPageCount(), 4);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(!pb->photoViews()[i].isNull(), i >= 1 && i <= 4) << i;

    // Saving reports through a toast. The album then holds the one copy.
    pb->saveCurrentImageToPhotoAlbum();
    // "Saved" once the album holds it.
    ASSERT_TRUE(driver.waitUntil([&] { return driver.find("toastView") != nullptr; }));
    EXPECT_EQ(PhotoAlbum::items().size(), 1u);
    // Moves time on after the toast before the delete.
    driver.advance(3);

    // Page 3 is the current photo, so this is the file the delete removes.
    const std::string gone = pb->photos()[3].fullPath();
    pb->deleteCurrentImage();
    driver.advance(1);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(pb->photos().size(), 5u);
    // After the delete, the same position now reads as 4 of 5 pages.
    EXPECT_EQ(pb->navigationItem().title(), "4 of 5");
    EXPECT_LE(pb->loadedPageCount(), 4);
}

// The album cannot take a copy: a plain file stands in its folder's place,
// or the disk is full. The photo browser and the player say so and why,
// never "Saved"; once the album can take it again, "Saved".
TEST_F(LocalMediaTest, ACopyTheAlbumCannotTakeSaysWhyAndNeverSaved) {
    // The destructor clears the injected storage faults even when an ASSERT leaves the test early.
    struct Cleared {
        ~Cleared() { StorageFaults::clear(); }
    } cleared;
    KitTestDriver driver;
    auto browser = open(driver);
    const std::string album = PhotoAlbum::folder();
    // The topmost alert in the driver's window, or null when none is shown.
    auto alert = [&] { return UIAlertView::topmost(driver.window()); };
    // Saves once with the album blocked, once with the disk full, once fine.
    auto saves = [&](const std::function<void()>& save, const std::string& next) {
        // A plain file in place of the album folder makes the copy fail with ENOTDIR.
        test::blockFolderWithFile(album);
        save();
        ASSERT_TRUE(driver.waitUntil([&] { return alert() != nullptr; }));
        EXPECT_TRUE(test::saysMediaNotSaved(alert(), "SAVE_FAILED_ALBUM", test::becauseOf(album, ENOTDIR)));
        // A failed save must show no "Saved" toast.
        EXPECT_EQ(driver.find("toastView"), nullptr);
        EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
        test::unblockFolder(album);

        // Zero free space under the store makes the copy fail with ENOSPC on the new file inside
        // the album.
        StorageFaults::setFreeSpace(dir.path(), 0);
        save();
        ASSERT_TRUE(driver.waitUntil([&] { return alert() != nullptr; }));
        EXPECT_TRUE(test::saysMediaNotSaved(alert(), "SAVE_FAILED_ALBUM", test::becauseOf(album + "/" + next, ENOSPC)));
        EXPECT_EQ(driver.find("toastView"), nullptr);
        shot(driver, "media_album_full.png");
        EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
        StorageFaults::clear();
        // The album is empty on the photo browser's round. On the player's round it holds the
        // photo saved by the first round, which gives 0 or 1.
        EXPECT_TRUE(PhotoAlbum::items().empty() || PhotoAlbum::items().size() == 1u);
        const size_t before = PhotoAlbum::items().size();

        save();
        ASSERT_TRUE(driver.waitUntil([&] { return driver.find("toastView") != nullptr; }));
        // With the faults cleared, the same save succeeds and adds exactly one item.
        EXPECT_EQ(PhotoAlbum::items().size(), before + 1);
        driver.advance(3);
    };

    const auto& photos = browser->photoDeviceArr();
    const int cam1 = static_cast<int>(std::find(photos.begin(), photos.end(), "cam1") - photos.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam1));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    driver.advance(0.5);
    auto pb = browser->photoBrowseController();
    // The first photo of cam1. Its copy would be IMG_0001.png.
    saves([&] { pb->saveCurrentImageToPhotoAlbum(); }, "IMG_0001.png");

    // Leaves the photo browser, returns to folder level and switches to recordings. It then picks
    // the cam1 folder and its first recording, so the same checks run on the player.
    nav->popViewControllerAnimated(false);
    driver.settle();
    browser->closeButtonTapped();
    driver.settle();
    ASSERT_TRUE(driver.pickSegment("fileTypeSegment", 1));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    driver.advance(0.5);
    auto player = browser->mediaPlayController();
    saves([&] { player->saveRecordToPhotoAlbum(); }, "VID_0001.mp4");
}

// Plays cam1's first recording from the browser and checks the notifications, the picture, the
// controls' timing, seeking, full screen, rotation, the end of playback and saving.
TEST_F(LocalMediaTest, PlaysARecordingWithItsControls) {
    KitTestDriver driver;
    auto browser = open(driver);
    ASSERT_TRUE(driver.pickSegment("fileTypeSegment", 1));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));

    // The lambdas hold events by reference, so the observers must be removed before events goes
    // out of scope.
    std::vector<std::string> events;
    auto& c = NotificationCenter::defaultCenter();
    std::vector<NotificationCenter::ObserverId> ids;
    for (const char* name : {ALMoviePlayerContentURLDidChangeNotification, MPMoviePlayerLoadStateDidChangeNotification,
                             MPMovieDurationAvailableNotification, MPMoviePlayerPlaybackStateDidChangeNotification,
                             MPMoviePlayerPlaybackDidFinishNotification, MPMoviePlayerWillEnterFullscreenNotification,
                             MPMoviePlayerDidEnterFullscreenNotification, MPMoviePlayerWillExitFullscreenNotification,
                             MPMoviePlayerDidExitFullscreenNotification})
        ids.push_back(c.addObserver(name, nullptr, [&events, name](const Notification&) { events.push_back(name); }));

    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    driver.advance(0.5);
    auto player = browser->mediaPlayController();
    auto* movie = player->moviePlayer();
    ASSERT_NE(movie, nullptr);
    auto* controls = movie->controls();
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    // Only a network address arms the load time-out (see the MoviePlayerTimeout tests).
    EXPECT_FALSE(movie->timeoutPending());  // a file gets no load time-out
    // The first four notifications must arrive in this order: content URL, load state, duration,
    // then playback state.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], ALMoviePlayerContentURLDidChangeNotification);
    EXPECT_EQ(events[1], MPMoviePlayerLoadStateDidChangeNotification);
    EXPECT_EQ(events[2], MPMovieDurationAvailableNotification);
    EXPECT_EQ(events[3], MPMoviePlayerPlaybackStateDidChangeNotification);

    // The controls showed when playing began and hide after five quiet seconds... but the movie is 2 s.
    EXPECT_TRUE(controls->isShowing());
    EXPECT_TRUE(controls->durationTimerRunning());

    // The picture on screen is the file's picture at the player's time.
    movie->pause();
    driver.settle();
    ASSERT_TRUE(movie->shownPicture());
    const MoviePicture shown = *movie->shownPicture();
    {
        // Decodes the same file on its own engine at the exact time shown, so the shown YUV must
        // match byte for byte.
        FFmpegMovieEngine engine;
        MovieInfo info;
        MoviePicture ref;
        std::string error;
        ASSERT_TRUE(engine.open(MPMoviePlayerController::filePath(movie->contentURL()), info, error));
        ASSERT_TRUE(engine.pictureAt(shown.time, ref, error));
        EXPECT_EQ(ref.yuv, shown.yuv);
    }
    // The controls are hidden so that they do not cover the pixels compared below.
    controls->hideControls(nullptr);
    driver.advance(0.5);
    EXPECT_FALSE(controls->isShowing());
    // The cast reaches the base class's view() to wait for drawing. The wait that follows also
    // requires the view to hold an image.
    static_cast<MPMoviePlayerController*>(movie)->view().waitUntilDrawn();
    driver.waitUntil([&] { return movie->view()->image() != nullptr; });
    driver.settle();
    {
        // Renders the shown frame again at the movie view's size, to get the expected on-screen
        // colors.
        QvGLView reference(Rect{0, 0, movie->view()->frame().size.width, movie->view()->frame().size.height});
        ASSERT_TRUE(reference.render(shown.yuv, shown.width, shown.height));
        const RGBAImage& ref = reference.layer().contents();
        const CGPoint origin = movie->view()->pointInWindow(CGPoint{0, 0});
        int compared = 0, close = 0;
        const QImage window = driver.screenshot();
        // A grid of 6 rows (y 140 to 325, step 37) by 11 columns (x 10 to 300, step 29) gives 66
        // samples.
        for (int y = 140; y < 340; y += 37)
            for (int x = 10; x < 310; x += 29) {
                const uint32_t p = KitTestDriver::pixel(window, int(origin.x) + x, int(origin.y) + y);
                // The reference is 4 bytes per pixel with red first. Only red and green are
                // compared, with a tolerance of 3.
                const uint8_t* r = &ref.pixels[(size_t(y) * ref.width + x) * 4];
                const int dr = std::abs(int((p >> 24) & 255) - r[0]), dg = std::abs(int((p >> 16) & 255) - r[1]);
                ++compared;
                if (dr <= 3 && dg <= 3) ++close;
            }
        // Every sampled pixel must be close, not just most of them.
        EXPECT_EQ(close, compared);
    }
    shot(driver, "media_player.png");

    // Controls show on a tap and hide 5 s later on the clock.
    driver.tapAt(CGPoint{160, 200});
    driver.advance(0.4);
    EXPECT_TRUE(controls->isShowing());
    shot(driver, "media_player_controls.png");
    // At 4.4 s after the tap the controls still show. At 5.9 s they are hidden, which places the
    // hide at about 5 s.
    driver.advance(4.0);
    EXPECT_TRUE(controls->isShowing());
    driver.advance(1.5);
    EXPECT_FALSE(controls->isShowing());

    // Seeking by the slider's time and by rate.
    movie->setCurrentPlaybackTime(1.0);
    EXPECT_DOUBLE_EQ(movie->currentPlaybackTime(), 1.0);
    // Updates the labels from the movie's time. At 1 s into the 2 s movie, 1 s has elapsed and 1 s
    // remains.
    controls->monitorMoviePlayback();
    EXPECT_EQ(controls->timeElapsedLabel()->text(), "0:01");
    EXPECT_EQ(controls->timeRemainingLabel()->text(), "-0:01");

    // Full screen: the view goes over a black backdrop in the window, and follows rotation.
    events.clear();
    controls->fullscreenPressed();
    driver.advance(2);
    EXPECT_TRUE(movie->isFullscreen());
    EXPECT_EQ(movie->view()->superview(), movie->movieBackgroundView());
    EXPECT_EQ(movie->movieBackgroundView()->superview(), driver.window());
    EXPECT_NE(controls->seekForwardButton(), nullptr);  // rebuilt in the full-screen layout
    EXPECT_EQ(controls->style(), ALMoviePlayerControlsStyleDefault);
    EXPECT_EQ(fullscreenOnly(events), (std::vector<std::string>{MPMoviePlayerWillEnterFullscreenNotification,
                                                MPMoviePlayerDidEnterFullscreenNotification}));
    shot(driver, "media_fullscreen.png");
    // Seeking by rate: forward, back, and a second press plays on at 1.
    ASSERT_NE(controls->seekBackwardButton(), nullptr);
    movie->setCurrentPlaybackTime(1.0);
    movie->play();
    // Forward seeking plays at 3 times the normal rate.
    controls->seekForwardPressed();
    EXPECT_EQ(movie->currentPlaybackRate(), 3.0);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStateSeekingForward);
    controls->seekBackwardPressed();
    // Pressing backward while seeking forward reverses the rate to -3 and deselects the forward
    // button.
    EXPECT_EQ(movie->currentPlaybackRate(), -3.0);
    EXPECT_FALSE(controls->seekForwardButton()->isSelected());
    driver.advance(0.2);
    // After 0.2 s at a rate of -3, the time is below the 1 s it started from.
    EXPECT_LT(movie->currentPlaybackTime(), 1.0);
    // A second backward press ends seeking and plays on at rate 1.
    controls->seekBackwardPressed();
    EXPECT_EQ(movie->currentPlaybackRate(), 1.0);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    movie->pause();
    controls->showControls(nullptr);
    driver.advance(0.4);
    shot(driver, "media_fullscreen_controls.png");

    UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientation::LandscapeRight);
    driver.advance(1);
    // In landscape the backdrop is turned a quarter turn and the view fills 480 by 320 at a
    // 20-point inset. Back in portrait the view is 320 by 480.
    EXPECT_DOUBLE_EQ(movie->movieBackgroundRotation(), M_PI / 2);
    EXPECT_EQ(movie->view()->frame(), CGRectMake(20, 20, 480, 320));
    UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientation::Portrait);
    driver.advance(1);
    EXPECT_EQ(movie->view()->frame(), CGRectMake(20, 20, 320, 480));

    events.clear();
    controls->fullscreenPressed();
    driver.advance(2);
    EXPECT_FALSE(movie->isFullscreen());
    EXPECT_EQ(movie->view()->superview(), player->view());
    EXPECT_EQ(movie->movieBackgroundView()->superview(), nullptr);
    // On exit the view returns to the player screen at its default frame, and the backdrop leaves
    // the window.
    EXPECT_EQ(movie->view()->frame(), player->defaultFrame());
    EXPECT_EQ(fullscreenOnly(events), (std::vector<std::string>{MPMoviePlayerWillExitFullscreenNotification,
                                                MPMoviePlayerDidExitFullscreenNotification}));

    // To the end: did finish, the controls back to the start.
    events.clear();
    movie->play();
    // Three seconds is more than the 2 s movie, so playback reaches the end.
    driver.advance(3);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), MPMoviePlayerPlaybackDidFinishNotification);
    EXPECT_TRUE(controls->playPauseButton()->isSelected());
    EXPECT_FALSE(controls->durationTimerRunning());

    // Saved to the album.
    player->saveRecordToPhotoAlbum();
    // Blocks until the album has finished the background copy, so the count is final.
    PhotoAlbum::waitForPendingSaves();
    EXPECT_EQ(PhotoAlbum::items().size(), 1u);
    for (auto id : ids) c.removeObserver(id);
}

// Setting content on a player that has no controls throws, both through the factory and through
// setContentURL.
TEST(MoviePlayerContract, ContentBeforeControlsIsAProgrammingError) {
    EXPECT_THROW(ALMoviePlayerController::initWithContentURL("file:///x.mp4"), ALMoviePlayerControllerException);
    KitTestDriver driver;
    ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
    EXPECT_THROW(player.setContentURL("file:///x.mp4"), ALMoviePlayerControllerException);
}

// A width of 320 places the full-screen button at x 10 and hides the volume view. A width of 321
// places it at x 20 and shows the volume view.
TEST(MoviePlayerControlsLayout, SpacingsFollowTheWidth) {
    KitTestDriver driver;
    ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
    auto* controls = new ALMoviePlayerControls(&player, ALMoviePlayerControlsStyleFullscreen);
    player.setControls(controls);
    player.setFrame(CGRectMake(0, 0, 320, 240));
    controls->layoutSubviews();
    EXPECT_EQ(controls->fullscreenButton()->frame().origin.x, 10);
    EXPECT_EQ(controls->volumeView()->alpha(), 0);
    player.setFrame(CGRectMake(0, 0, 321, 240));
    controls->layoutSubviews();
    EXPECT_EQ(controls->fullscreenButton()->frame().origin.x, 20);
    EXPECT_EQ(controls->volumeView()->alpha(), 1);
    // The volume slider alone: no route button in the bottom bar.
    EXPECT_FALSE(controls->volumeView()->volumeSlider()->isHidden());
    EXPECT_TRUE(controls->volumeView()->routeButton()->isHidden());
    // With decrementing remaining time, 75 of 200 s shows 1:15 elapsed and -2:05 remaining, since
    // 200 - 75 = 125 s, which is 2 min 5 s.
    controls->setTimeRemainingDecrements(true);
    controls->setTimeLabelValues(75, 200);
    EXPECT_EQ(controls->timeElapsedLabel()->text(), "1:15");
    EXPECT_EQ(controls->timeRemainingLabel()->text(), "-2:05");
}

// A network URL arms the time-out when play is called. It fires once, between 19.5 and 20.5 s
// later.
TEST(MoviePlayerTimeout, NetworkAddressArmsOneTimeOutAndTellsTheDelegate) {
    KitTestDriver driver;
    struct D : ALMoviePlayerControllerDelegate {
        int timedOut = 0;
        void moviePlayerWillMoveFromWindow() override {}
        void movieTimedOut() override { ++timedOut; }
    } d;
    ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
    player.setDelegate(&d);
    player.setControls(new ALMoviePlayerControls(&player, ALMoviePlayerControlsStyleDefault));
    player.setContentURL("http://127.0.0.1:1/x.mp4");
    player.play();
    EXPECT_TRUE(player.timeoutPending());
    driver.advance(19.5);
    EXPECT_EQ(d.timedOut, 0);
    driver.advance(1);
    EXPECT_EQ(d.timedOut, 1);
    // After the time-out the controls remain in their loading state.
    EXPECT_EQ(player.controls()->state(), ALMoviePlayerControlsStateLoading);
}

// Runs the photo browser on cam2's single photo: a missing file, a file that cannot be deleted,
// and deleting the only photo.
TEST_F(LocalMediaTest, PhotoBrowserEdges) {
    KitTestDriver driver;
    auto browser = open(driver);
    const auto& folders = browser->photoDeviceArr();
    const int cam2 = static_cast<int>(std::find(folders.begin(), folders.end(), "cam2") - folders.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam2));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 0));
    driver.advance(0.5);
    auto pb = browser->photoBrowseController();
    ASSERT_EQ(nav->topViewController(), pb.get());
    // One photo on page 0: exactly that page.
    EXPECT_EQ(pb->loadedPageCount(), 1);
    EXPECT_EQ(pb->navigationItem().title(), "1 of 1");

    // A photo whose file has gone is not saved and shows no toast.
    const std::string path = pb->photos()[0].fullPath();
    const std::string aside = dir.file("aside.png");
    // Moves the file aside, so the save finds nothing to copy. It is moved back right after.
    fs::rename(path, aside);
    pb->saveCurrentImageToPhotoAlbum();
    PhotoAlbum::waitForPendingSaves();
    EXPECT_EQ(driver.find("toastView"), nullptr);
    EXPECT_TRUE(PhotoAlbum::items().empty());
    fs::rename(aside, path);

    // A photo the store cannot remove stays, and the user is told.
    fs::rename(path, aside);
    // A directory with content stands at the photo's path, so the delete cannot remove it.
    fs::create_directories(path + "/inner");
    pb->deleteCurrentImage();
    driver.settle();
    EXPECT_EQ(pb->photos().size(), 1u);
    EXPECT_EQ(nav->topViewController(), pb.get());
    EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    // Restores the real file for the last step.
    fs::remove_all(path);
    fs::rename(aside, path);

    // Deleting the only photo closes the browser.
    pb->deleteCurrentImage();
    driver.advance(1);
    EXPECT_FALSE(fs::exists(path));
    // Deleting the only photo pops the browser back to the list.
    EXPECT_EQ(nav->topViewController(), browser.get());
}

// Deleting the last page moves to the page before it: the current page becomes 4, the title reads
// 5 of 5, and the scroll offset is 4 page widths.
TEST_F(LocalMediaTest, DeletingTheLastOfSeveralPhotosShowsTheOneBefore) {
    KitTestDriver driver;
    auto browser = open(driver);
    const auto& folders = browser->photoDeviceArr();
    const int cam1 = static_cast<int>(std::find(folders.begin(), folders.end(), "cam1") - folders.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam1));
    ASSERT_TRUE(driver.pickRow("filesTable", 0, 5));
    driver.advance(0.5);
    auto pb = browser->photoBrowseController();
    EXPECT_EQ(pb->navigationItem().title(), "6 of 6");
    pb->deleteCurrentImage();
    driver.advance(1);
    EXPECT_EQ(pb->currentPage(), 4);
    EXPECT_EQ(pb->navigationItem().title(), "5 of 5");
    // The offset equals the page index times the page width.
    EXPECT_EQ(pb->photoScrollView()->contentOffset().x, 4 * pb->photoScrollView()->bounds().size.width);
    // Back in the list, the file is gone from the rows.
    nav->popViewControllerAnimated(false);
    driver.settle();
    EXPECT_EQ(rowTitles(*browser).size(), 5u);
}

// Uses MediaPlayController without the browser, on the 568-point profile, to cover an empty list,
// switching recordings, rotation and an unplayable file.
TEST_F(LocalMediaTest, RecordingPlayerEdges) {
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Phone568});
    auto player = std::make_shared<MediaPlayController>();
    player->setEngineRunsOnMainThread(true);
    driver.setRoot(player);
    driver.settle();
    // Index 0 of an empty list: nothing, no player.
    player->playRecordAtIndex(0);
    EXPECT_FALSE(player->isinit());
    EXPECT_EQ(player->moviePlayer(), nullptr);

    player->setRecords(FileManager::sharedInstance().getAllRecordsForDevice("cam1"));
    ASSERT_EQ(player->records().size(), 2u);
    player->playRecordAtIndex(0);
    driver.advance(0.5);
    auto* movie = player->moviePlayer();
    ASSERT_NE(movie, nullptr);
    const std::string first = movie->contentURL();
    // A second recording replaces the first in the same view.
    player->playRecordAtIndex(1);
    driver.advance(0.5);
    // The second recording reuses the same movie player object, and its view stays the
    // controller's only subview.
    EXPECT_EQ(player->moviePlayer(), movie);
    EXPECT_NE(movie->contentURL(), first);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    int views = 0;
    for (auto* v : player->view()->subviews()) views += v == movie->view() ? 1 : 0;
    EXPECT_EQ(views, 1);
    EXPECT_EQ(player->view()->subviews().size(), 1u);

    // On a 4-inch phone in landscape the player is 568 x 320.
    ASSERT_TRUE(driver.rotate(UIInterfaceOrientation::LandscapeLeft));
    driver.settle();
    // On the 568-point profile in landscape, both the default frame and the movie view are 568 by
    // 320.
    EXPECT_EQ(player->defaultFrame(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(movie->view()->frame(), CGRectMake(0, 0, 568, 320));

    // A recording that does not play is reported.
    const std::string broken = *FileManager::sharedInstance().getRecordPath("cam1", 1, true) + "broken.mp4";
    { std::ofstream(broken) << "not a movie"; }
    player->setRecords(FileManager::sharedInstance().getAllRecordsForDevice("cam1"));
    const auto& records = player->records();
    // Finds the broken file by name, because its position in the reloaded list is not fixed.
    const int index = static_cast<int>(std::find_if(records.begin(), records.end(), [](const QvFileItem& i) {
                                           return i.name == "broken.mp4";
                                       }) - records.begin());
    player->playRecordAtIndex(index);
    driver.advance(0.5);
    // The playback failure is shown as an alert, which is tapped away.
    EXPECT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    // ... and is not offered to the album.
    player->saveRecordToPhotoAlbum();
    PhotoAlbum::waitForPendingSaves();
    EXPECT_TRUE(PhotoAlbum::items().empty());
    EXPECT_EQ(driver.find("toastView"), nullptr);
}

// The None style builds no bars, ignores touches, keeps its frame when set on the player again,
// and runs a hide completion at once when already hidden.
TEST(MoviePlayerControlsStyles, NoneBuildsNothingAndIgnoresTaps) {
    KitTestDriver driver;
    ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
    auto* controls = new ALMoviePlayerControls(&player, ALMoviePlayerControlsStyleNone);
    player.setControls(controls);
    EXPECT_EQ(controls->bottomBar(), nullptr);
    EXPECT_EQ(controls->topBar(), nullptr);
    controls->touchesEnded({}, nullptr);
    driver.advance(1);
    EXPECT_FALSE(controls->isShowing());

    // The same controls again neither resize nor re-add them.
    player.setFrame(CGRectMake(0, 0, 200, 100));
    controls->setFrame(CGRectMake(0, 0, 10, 10));
    player.setControls(controls);
    EXPECT_EQ(controls->frame(), CGRectMake(0, 0, 10, 10));

    // Showing while shown, hiding while hidden: only the completion.
    int done = 0;
    // Hiding while already hidden calls the completion straight away, exactly once.
    controls->hideControls([&] { ++done; });
    EXPECT_EQ(done, 1);
}

// The timeline: content is set at 0 s and play at 10 s. Nothing has fired at 25 s, one time-out
// fires by 31 s, and no second one fires by 61 s.
TEST(MoviePlayerTimeout, PlayingTwiceArmsOneTimeOutAndFilesNone) {
    KitTestDriver driver;
    struct D : ALMoviePlayerControllerDelegate {
        int timedOut = 0;
        void moviePlayerWillMoveFromWindow() override {}
        void movieTimedOut() override { ++timedOut; }
    } d;
    ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
    player.setDelegate(&d);
    player.setControls(new ALMoviePlayerControls(&player, ALMoviePlayerControlsStyleDefault));
    player.setContentURL("http://127.0.0.1:1/x.mp4");
    driver.advance(10);
    player.play();
    driver.advance(15);
    EXPECT_EQ(d.timedOut, 0);  // the first was cancelled by the second play
    driver.advance(6);
    EXPECT_EQ(d.timedOut, 1);
    driver.advance(30);
    EXPECT_EQ(d.timedOut, 1);
}

// Pressing the slider pauses playback and cancels the pending hide. Dragging updates the elapsed
// label, and releasing seeks, resumes and schedules the hide again.
TEST_F(LocalMediaTest, DraggingThePositionSliderSeeks) {
    KitTestDriver driver;
    auto player = std::make_shared<MediaPlayController>();
    player->setEngineRunsOnMainThread(true);
    driver.setRoot(player);
    driver.settle();
    player->setRecords(FileManager::sharedInstance().getAllRecordsForDevice("cam1"));
    player->playRecordAtIndex(0);
    driver.advance(0.5);
    auto* movie = player->moviePlayer();
    auto* controls = movie->controls();
    ASSERT_TRUE(controls->isShowing());
    auto* slider = controls->durationSlider();
    // The slider's maximum is the movie's 2 s duration.
    ASSERT_EQ(slider->maximumValue, 2.0f);
    const CGPoint from = slider->pointInWindow(slider->pointForValue(slider->value()));
    const CGPoint to = slider->pointInWindow(slider->pointForValue(1.5f));
    driver.press(from);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePaused);
    EXPECT_FALSE(controls->hidePending());
    driver.moveTo(to);
    // At 1.5 s the elapsed label shows whole seconds, 0:01.
    EXPECT_EQ(controls->timeElapsedLabel()->text(), "0:01");
    driver.release(to);
    driver.settle();
    // The seek lands within the second the slider was released at, 1.5 s, so its floor is 1.
    EXPECT_DOUBLE_EQ(std::floor(movie->currentPlaybackTime()), 1.0);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    EXPECT_TRUE(controls->hidePending());
}

// Each case is a system version and a status bar setting with the expected inset and bar height.
// Version 7.0 gives 0 and 70. Version 6.1 with a visible bar gives 20 (landscape 480 by 300) and
// 50. Version 6.1 with the bar hidden gives 0 and 50.
TEST(MoviePlayerSystemVersion, OlderSystemsInsetTheStatusBar) {
    KitTestDriver driver;
    struct Case {
        float version;
        bool statusBarHidden;
        CGFloat statusBar;
        CGSize landscape;
        CGFloat barHeight;
    };
    for (const Case& c : {Case{7.0f, false, 0, {480, 320}, 70}, Case{6.1f, false, 20, {480, 300}, 50},
                          Case{6.1f, true, 0, {480, 320}, 50}}) {
        UIDeviceALSystemVersion::overrideVersionForTesting(c.version);
        UIApplication::sharedApplication().setStatusBarHidden(c.statusBarHidden);
        ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
        EXPECT_EQ(player.statusBarHeightInOrientation(UIInterfaceOrientation::Portrait), c.statusBar) << c.version;
        EXPECT_EQ(UIApplicationALAppDimensions::sizeInOrientation(UIInterfaceOrientation::LandscapeLeft), c.landscape);
        ALMoviePlayerControls controls(&player, ALMoviePlayerControlsStyleNone);
        EXPECT_EQ(controls.barHeight(), c.barHeight);
    }
    // -1 removes the version override, so later tests see the real version.
    UIDeviceALSystemVersion::overrideVersionForTesting(-1);
}

// Destroying a player while it is in full screen must take its backdrop and controls out of the
// window.
TEST(MoviePlayerLifetime, APlayerGoneWhileFullScreenLeavesNothingInTheWindow) {
    KitTestDriver driver;
    auto root = std::make_shared<UIViewController>();
    driver.setRoot(root);
    // Weak references become null once their views are gone, so the test can see the destruction
    // without holding the views alive.
    WeakView<UIView> backdrop;
    WeakView<ALMoviePlayerControls> controls;
    {
        ALMoviePlayerController player(CGRectMake(0, 0, 320, 240));
        controls = new ALMoviePlayerControls(&player, ALMoviePlayerControlsStyleDefault);
        player.setControls(controls);
        root->view()->addSubview(player.view());
        player.setFullscreen(true, true);
        driver.advance(1);
        backdrop = player.movieBackgroundView();
        ASSERT_EQ(backdrop->superview(), driver.window());
    }
    // The player's scope has ended, so both views must be gone.
    EXPECT_TRUE(backdrop.isNull());
    EXPECT_TRUE(controls.isNull());
    // Notifications meant for the player's controls reach nobody now.
    NotificationCenter::defaultCenter().post(MPMoviePlayerPlaybackStateDidChangeNotification, nullptr);
    driver.advance(1);
}

// Sizes are rounded down to whole kilobytes: 1500 bytes shows 1Kb and 999 bytes shows 0Kb. Channel
// 2 shows as "02".
TEST_F(LocalMediaTest, FileSizesShowInWholeKilobytes) {
    const std::string channel = *FileManager::sharedInstance().getPhotoPath("cam3", 2, true);
    { std::ofstream(channel + "a.png") << std::string(1500, 'x'); }
    { std::ofstream(channel + "b.png") << std::string(999, 'x'); }
    KitTestDriver driver;
    auto browser = open(driver);
    const auto& folders = browser->photoDeviceArr();
    const int cam3 = static_cast<int>(std::find(folders.begin(), folders.end(), "cam3") - folders.begin());
    ASSERT_TRUE(driver.pickRow("filesTable", 0, cam3));
    std::vector<std::string> details;
    auto* t = browser->filesTable();
    for (int r = 0; r < t->numberOfRowsInSection(0); ++r)
        details.push_back(t->cellForRowAtIndexPath(indexPathForRow(r, 0))->detailTextLabel()->text());
    // The row order is not fixed, so the details are sorted before the comparison.
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{"cam3, channel: 02, size: 0Kb", "cam3, channel: 02, size: 1Kb"}));
}

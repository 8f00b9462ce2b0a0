/*
 * Tests the tablet media grid alone: the fixture writes photos and records for one device folder,
 * builds a FileViewMgmtControllerHD at 762 x 710, hands it both lists and a layout, then drives it
 * with taps, drags and long presses. The first argument of setLayoutType picks the list shown,
 * which list() reads back through imgvdo(), and the second turns on edit mode with its delete
 * marks. GridLog receives the delegate calls so tests can compare the indexes opened and the
 * long-press flags. Helpers turn a position on the shown page into a window point and group
 * views() into pages of nine to see which pages have views.
 */
#include "ui/tablet/FileViewMgmtControllerHD.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "MediaFoldersFixture.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// Appends each delegate call in arrival order: the index of a shown photo or played record, and
// the editable flag of each long press.
struct GridLog : FileMgmtControllerHDDelegate {
    std::vector<int> shown, played;
    std::vector<bool> longPresses;
    void longPressedCatchedInFileViewController(FileViewMgmtControllerHD*, bool editable) override {
        longPresses.push_back(editable);
    }
    void showTappedImageForIndex(int index) override { shown.push_back(index); }
    void playTappedVideoForIndex(int index) override { played.push_back(index); }
};

// The grid alone at the size the media manager gives it (762 x 710 points:
// cells of 254 x 230, pages 762 wide), on the photos of one folder.
class FileViewMgmtControllerHDTest : public test::MediaFoldersFixture {
protected:
    // Width of one page: the content width is pages times this, and a page turns once the offset
    // passes half of it.
    static constexpr CGFloat kWs = 762;

    // The lists are read from FileManager after the files are written, so the grid sees exactly
    // what addPhotos and addRecords left in the folder; settle lets layout and page creation
    // finish before any check.
    void open(int photos, int records = 0, bool editable = false, int medium = 0) {
        addPhotos("cam1", photos);
        if (records > 0) addRecords("cam1", records);
        auto& files = FileManager::sharedInstance();
        grid = std::make_shared<FileViewMgmtControllerHD>();
        home->view()->addSubview(grid->view());
        // 762 / 3 gives the 254-point cell width, and three rows of 230 fit in the 710-point
        // height.
        grid->view()->setFrame(CGRectMake(0, 58, kWs, 710));
        grid->setDelegate(&log);
        grid->setPhotos(std::make_shared<std::vector<QvFileItem>>(files.getAllPhotosForDevice("cam1")));
        grid->setVideos(std::make_shared<std::vector<QvFileItem>>(files.getAllRecordsForDevice("cam1")));
        grid->setLayoutType(medium, editable);
        driver.settle();
    }
    void TearDown() override {
        // Unhooks log before the fixture tears down, as the grid's view is still a subview of
        // home's view.
        if (grid) grid->setDelegate(nullptr);
        MediaFoldersFixture::TearDown();
    }

    // Indexes into this list match indexes into views() and the delegate's reported indexes.
    std::vector<QvFileItem>& list() { return grid->imgvdo() == 0 ? *grid->photos() : *grid->videos(); }
    // Pages whose item views exist; each page is either complete or has none.
    std::set<int> madePages() {
        // Walks views() in chunks of nine; a chunk with some but not all views fails the test.
        // With 40 items the last chunk is 36..39, so four views make page 4.
        std::set<int> pages;
        const auto& views = grid->views();
        for (size_t i = 0; i < views.size(); i += 9) {
            size_t made = 0, end = std::min(views.size(), i + 9);
            for (size_t j = i; j < end; ++j) made += views[j] ? 1 : 0;
            EXPECT_TRUE(made == 0 || made == end - i) << "page " << i / 9 << " made " << made;
            if (made) pages.insert(static_cast<int>(i / 9));
        }
        return pages;
    }
    // Null for items whose page has not been made.
    ShotViewHD* at(int index) { return grid->views()[static_cast<size_t>(index)].data(); }
    CGPoint centreOfPosition(int position) {
        // The frame is taken on page 0 and converted from the grid's own view, not the scrolled
        // content, so the point hits the same slot on whichever page is shown: after one swipe,
        // position 0 opens item 9.
        CGRect f = grid->frameForIndex(position, 0);
        return grid->view()->pointInWindow(CGPoint{CGRectGetMidX(f), CGRectGetMidY(f)});
    }
    // A swipe of two thirds of a page to the next (+1) or the previous (-1) page.
    void swipe(int direction) {
        // 650 to 110 is 540 points, about 71% of 762, well past the half-page threshold.
        const CGFloat y = 300, from = direction > 0 ? 650 : 110, to = direction > 0 ? 110 : 650;
        driver.drag(grid->view()->pointInWindow(CGPoint{from, y}), grid->view()->pointInWindow(CGPoint{to, y}), 12);
        driver.advance(0.1);
    }

    GridLog log;
    std::shared_ptr<FileViewMgmtControllerHD> grid;
};

TEST_F(FileViewMgmtControllerHDTest, PagesHoldNineItemsAndTheLastPageTheRest) {
    struct Case {
        int items, pages;
    } cases[] = {{0, 0}, {1, 1}, {9, 1}, {10, 2}, {27, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Dropping the last grid and clearing the folder keep each case to its own item count.
        if (grid) grid->view()->removeFromSuperview();
        fs::remove_all(dir.path() + "/Data/Photos/cam1");
        open(c.items);
        EXPECT_EQ(grid->numberOfPages(), c.pages);
        EXPECT_EQ(grid->pageControl()->numberOfPages(), c.pages);
        EXPECT_EQ(grid->scrollView()->contentSize().width, c.pages * kWs);
        EXPECT_EQ(grid->views().size(), static_cast<size_t>(c.items));
    }
    // Ten items: the tenth alone at the first position of the second page.
    ShotViewHD* tenth = at(9);
    // After the loop the grid holds 27 items; index 9 is the first of page 1, made as page 0's
    // neighbour.
    ASSERT_NE(tenth, nullptr);
    fs::remove_all(dir.path() + "/Data/Photos/cam1");
    grid->view()->removeFromSuperview();
    open(10);
    tenth = at(9);
    ASSERT_NE(tenth, nullptr);
    // Index 9 starts page 1 at x = 762; index 4 is column 1, row 1 (254, 230); index 8 is column
    // 2, row 2 (508, 460).
    EXPECT_EQ(tenth->frame(), CGRectMake(kWs, 0, 254, 230));
    EXPECT_EQ(at(4)->frame(), CGRectMake(254, 230, 254, 230));
    EXPECT_EQ(at(8)->frame(), CGRectMake(508, 460, 254, 230));
    // The first page is shown: its items know their positions, the neighbour's do not.
    EXPECT_EQ(at(4)->layoutTag(), 4);
    // Views off the shown page carry tag -1.
    EXPECT_EQ(tenth->layoutTag(), -1);
}

TEST_F(FileViewMgmtControllerHDTest, OnlyTheCurrentPageAndItsNeighboursAreMade) {
    // 40 / 9 rounds up to 5 pages, and 40 - 36 leaves four items on the last.
    open(40);  // pages 0..4, the last with four items
    EXPECT_EQ(madePages(), (std::set<int>{0, 1}));
    swipe(+1);
    EXPECT_EQ(grid->curPicPageIdx(), 1);
    EXPECT_EQ(grid->scrollView()->contentOffset().x, kWs);
    EXPECT_EQ(madePages(), (std::set<int>{0, 1, 2}));
    // Position 0 of page 1 holds item 1 * 9 + 0.
    EXPECT_EQ(grid->locationAt(0), 9);
    EXPECT_EQ(at(9)->layoutTag(), 0);
    EXPECT_EQ(at(0)->layoutTag(), -1);
    swipe(+1);
    swipe(+1);
    EXPECT_EQ(grid->curPicPageIdx(), 3);
    EXPECT_EQ(grid->pageControl()->currentPage(), 3);
    // Pages already made keep their views; the last page came in as a neighbour.
    EXPECT_EQ(madePages(), (std::set<int>{0, 1, 2, 3, 4}));
    // Item 36 starts page 4, made only as a neighbour, so it has no position.
    EXPECT_EQ(at(36)->layoutTag(), -1);
    swipe(-1);
    EXPECT_EQ(grid->curPicPageIdx(), 2);
    // Page 2, position 8 is item 2 * 9 + 8 = 26.
    EXPECT_EQ(grid->locationAt(8), 26);
}

TEST_F(FileViewMgmtControllerHDTest, ThePageChangesWhenTheOffsetPassesHalfAPage) {
    open(20);
    UIScrollView* s = grid->scrollView();
    // kWs / 2 is 381: 380.5 stays on page 0 and 381 moves to page 1; likewise 1142.5 and 1143
    // around page 2.
    s->setContentOffset(CGPoint{kWs / 2 - 0.5, 0});
    EXPECT_EQ(grid->curPicPageIdx(), 0);
    s->setContentOffset(CGPoint{kWs / 2, 0});
    EXPECT_EQ(grid->curPicPageIdx(), 1);
    EXPECT_EQ(grid->pageControl()->currentPage(), 1);
    s->setContentOffset(CGPoint{kWs * 1.5 - 0.5, 0});
    EXPECT_EQ(grid->curPicPageIdx(), 1);
    s->setContentOffset(CGPoint{kWs * 1.5, 0});
    EXPECT_EQ(grid->curPicPageIdx(), 2);
}

TEST_F(FileViewMgmtControllerHDTest, TapsOpenTheItemOfTheirPositionExceptInEditMode) {
    // Position 4 opens item 4; after a swipe position 0 opens item 9, and position 5 would be item
    // 14, beyond the twelve photos.
    open(12, 3);
    driver.tapAt(centreOfPosition(4));
    swipe(+1);
    driver.tapAt(centreOfPosition(0));
    driver.tapAt(centreOfPosition(5));  // no item there
    EXPECT_EQ(log.shown, (std::vector<int>{4, 9}));

    // The records list: its taps are reported as plays.
    grid->setLayoutType(1, false);
    driver.tapAt(centreOfPosition(2));
    EXPECT_EQ(log.played, (std::vector<int>{2}));

    // Edit mode: taps open nothing, so the count stays at two.
    grid->setLayoutType(0, true);
    driver.tapAt(centreOfPosition(1));
    EXPECT_EQ(log.shown.size(), 2u);
}

TEST_F(FileViewMgmtControllerHDTest, LongPressNeedsHalfASecondAndFewerThanFourMoves) {
    open(5);
    const CGPoint p = centreOfPosition(1);
    driver.press(p);
    // At 0.4 s nothing fires; by 0.6 s the half-second wait has passed and the press is reported
    // with editable false.
    driver.advance(0.4);
    EXPECT_TRUE(log.longPresses.empty());
    driver.advance(0.2);
    EXPECT_EQ(log.longPresses, (std::vector<bool>{false}));
    driver.release(p);
    // The release that ends a long press opens nothing.
    EXPECT_TRUE(log.shown.empty());

    // Four small moves end the wait.
    driver.press(p);
    // Four moves of one point each end the wait, so even a whole second later no second long press
    // arrives.
    for (int i = 1; i <= 4; ++i) driver.moveTo(CGPoint{p.x + i, p.y});
    driver.advance(1);
    driver.release(CGPoint{p.x + 4, p.y});
    EXPECT_EQ(log.longPresses.size(), 1u);

    grid->setLayoutType(0, true);
    // In edit mode the long press reports editable true.
    driver.longPressAt(p, 0.6);
    EXPECT_EQ(log.longPresses, (std::vector<bool>{false, true}));
}

TEST_F(FileViewMgmtControllerHDTest, DeleteClosesTheGapWithTheNextPagesFirstItem) {
    open(20, 0, true);
    std::vector<ShotViewHD*> before;
    for (int i = 0; i < 20; ++i) before.push_back(at(i));
    const QvFileItem gone = list()[3];
    auto* mark = at(3)->viewWithName("deleteMark");
    ASSERT_NE(mark, nullptr);
    // Top right corner of the cell: x = 254 - 45 = 209, y = 10, a 35-point square.
    EXPECT_EQ(mark->frame(), CGRectMake(254 - 45, 10, 35, 35));
    ASSERT_TRUE(driver.tapView(mark)) << driver.lastError();
    EXPECT_FALSE(fs::exists(gone.fullPath()));
    ASSERT_EQ(list().size(), 19u);
    ASSERT_EQ(grid->views().size(), 19u);
    EXPECT_EQ(std::find(list().begin(), list().end(), gone), list().end());
    for (int j = 0; j < 9; ++j) {
        SCOPED_TRACE(j);
        ShotViewHD* v = at(j);
        // Views before the gap stay; from position 3 on each slot takes the view of the next item,
        // so page 1's first view ends at position 8.
        EXPECT_EQ(v, before[static_cast<size_t>(j < 3 ? j : j + 1)]);
        EXPECT_EQ(v->frame(), grid->frameForIndex(j, 0));
        EXPECT_EQ(v->layoutTag(), j);
        EXPECT_EQ(grid->locationAt(j), j);
        EXPECT_EQ(v->mediaItem(), list()[static_cast<size_t>(j)]);
    }
    // Lets the gap animation finish before the next page is shown.
    driver.advance(FileViewMgmtControllerHD::kGapAnimation);

    // The next page's items take their places when it is shown, none on top of another.
    swipe(+1);
    std::set<std::pair<double, double>> origins;
    for (int j = 9; j < 18; ++j) {
        ShotViewHD* v = at(j);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->frame(), grid->frameForIndex(j, 1));
        origins.insert({v->frame().origin.x, v->frame().origin.y});
    }
    // Nine distinct origins mean no two of page 1's views overlap.
    EXPECT_EQ(origins.size(), 9u);
}

TEST_F(FileViewMgmtControllerHDTest, DeletingTheOnlyItemOfTheLastPageDropsThePage) {
    // Ten items: page 1 holds only item 9, so deleting it leaves one page and the offset returns
    // to 0.
    open(10, 0, true);
    swipe(+1);
    ASSERT_EQ(grid->curPicPageIdx(), 1);
    ASSERT_TRUE(driver.tapView(at(9)->viewWithName("deleteMark")));
    EXPECT_EQ(list().size(), 9u);
    EXPECT_EQ(grid->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(grid->scrollView()->contentOffset().x, 0);
    EXPECT_EQ(grid->scrollView()->contentSize().width, kWs);
    EXPECT_EQ(grid->curPicPageIdx(), 0);
    EXPECT_EQ(at(8)->layoutTag(), 8);
}

// Repeated deletions without scrolling pull items of a page that was never
// made into the page shown: the gap is closed with views made for them,
// never by taking the empty marker for a view.
TEST_F(FileViewMgmtControllerHDTest, RepeatedDeletionsFillThePageFromPagesNeverMade) {
    // 30 items make four pages, with only pages 0 and 1 made at first.
    open(30, 0, true);
    ASSERT_EQ(madePages(), (std::set<int>{0, 1}));
    // Each deletion pulls the next item into position 8: deletions 0..8 take page 1's items 9..17,
    // and deletions 9..11 take items 18..20 from page 2, which was never made.
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        ShotViewHD* first = at(0);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(driver.tapView(first->viewWithName("deleteMark"))) << driver.lastError();
        ASSERT_EQ(list().size(), 29u - k);
        driver.advance(0.1);
    }
    // Lets the pending gap animations finish before frames are checked.
    driver.advance(1);
    ASSERT_EQ(list().size(), 18u);
    for (int j = 0; j < 9; ++j) {
        SCOPED_TRACE(j);
        ShotViewHD* v = at(j);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->layoutTag(), j);
        EXPECT_EQ(v->frame(), grid->frameForIndex(j, 0));
        EXPECT_EQ(v->mediaItem(), list()[static_cast<size_t>(j)]);
    }
    EXPECT_EQ(grid->pageControl()->numberOfPages(), 2);
    driver.tapAt(centreOfPosition(8));
    EXPECT_TRUE(log.shown.empty());  // edit mode
}

TEST_F(FileViewMgmtControllerHDTest, AFileThatCannotBeRemovedStays) {
    open(3, 0, true);
    // A folder with content under a photo's name cannot be removed as a file.
    const std::string channel = list()[0].path;
    // A directory that holds a child is listed under a photo's name but cannot be removed as a
    // file.
    fs::create_directories(channel + "stuck.png/inner");
    // Reloading the photos picks up the new entry, making four, and resetting the layout rebuilds
    // the views for it.
    grid->setPhotos(std::make_shared<std::vector<QvFileItem>>(FileManager::sharedInstance().getAllPhotosForDevice("cam1")));
    grid->setLayoutType(0, true);
    ASSERT_EQ(list().size(), 4u);
    // The entry is found by name, so its position in the list's order is not assumed.
    const int stuck = static_cast<int>(std::find_if(list().begin(), list().end(),
                                                    [](const QvFileItem& f) { return f.name == "stuck.png"; }) -
                                       list().begin());
    ShotViewHD* v = at(stuck);
    ASSERT_TRUE(driver.tapView(v->viewWithName("deleteMark")));
    EXPECT_TRUE(fs::exists(channel + "stuck.png/inner"));
    EXPECT_EQ(list().size(), 4u);
    // A failed removal leaves the same view in the same slot with its position.
    EXPECT_EQ(at(stuck), v);
    EXPECT_EQ(v->layoutTag(), stuck);
}

TEST_F(FileViewMgmtControllerHDTest, ItemsShowTheirPictureNameAndCaption) {
    // Layout 1 shows records, so at(0) is a record; not editable, so no delete marks.
    open(2, 2, false, 1);
    ShotViewHD* record = at(0);
    ASSERT_NE(record, nullptr);
    auto* thumb = dynamic_cast<UIImageView*>(record->viewWithTag(ShotViewHD::kThumbnailTag));
    ASSERT_NE(thumb, nullptr);
    // Inset 10 from the cell: 254 - 20 = 234 wide, 185 high.
    EXPECT_EQ(thumb->frame(), CGRectMake(10, 10, 234, 185));
    EXPECT_EQ(thumb->image(), nullptr);
    // The play mark lies over the middle of the blank thumbnail.
    auto* play = record->viewWithName("playMark");
    ASSERT_NE(play, nullptr);
    // Origin is 10 plus half the mark's size: x = 68.5, which centres the 117-wide mark in the
    // 234-wide thumbnail, and y = 58.75.
    EXPECT_EQ(play->frame(), CGRectMake(117 / 2.0 + 10, 97.5 / 2 + 10, 117, 97.5));
    EXPECT_EQ(dynamic_cast<UILabel*>(record->viewWithName("captionLabel"))->text(),
              "device:cam1   channel:01   size:2k");
    EXPECT_EQ(record->viewWithName("deleteMark"), nullptr);

    grid->setLayoutType(0, false);
    ShotViewHD* photo = at(1);
    thumb = dynamic_cast<UIImageView*>(photo->viewWithTag(ShotViewHD::kThumbnailTag));
    // Photos get a picture, while the record's thumbnail stays blank.
    ASSERT_NE(thumb->image(), nullptr);
    EXPECT_EQ(photo->viewWithName("playMark"), nullptr);
    EXPECT_EQ(dynamic_cast<UILabel*>(photo->viewWithName("nameLabel"))->text(), list()[1].name);
    // The picture fills the thumbnail's width (64 x 48 scaled to fit 234 x 185).
    const CGPoint mid = thumb->pointInWindow(CGPoint{117, 92});
    const uint32_t rgba = driver.pixel(static_cast<int>(mid.x), static_cast<int>(mid.y));
    EXPECT_EQ((rgba >> 16) & 0xff, 90u);  // green
}

}  // namespace

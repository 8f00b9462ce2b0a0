/*
 * Drives the tablet's channel grid with a tablet-profile test driver, feeding it touches, layout
 * changes and timed advances. Each test builds the grid's tiles inside a full-screen holder view,
 * sets the grid to 700x500 points and gives it one scripted device whose tiles' session starters
 * do nothing. A delegate log counts the grid's touch-begin and touch-end callbacks, so a test can
 * tell whether a drag reached the grid. Tile places are read through tileAtPosition, locationQueue
 * and each tile's layout tag, so a swap is checked by where a tile stands rather than by its
 * index. TearDown stops every live tile and lets a second pass before the device leaves the shared
 * manager.
 */
#include "ui/tablet/ChannelMgmtControllerHD.h"

#include <gtest/gtest.h>

#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "platform/Config.h"
#include "platform/text/Localization.h"
#include "support/TempDir.h"
#include "ui/common/ZoomedBars.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// Root controller whose view covers the main screen's bounds, so the grid's view has a parent
// inside the driver's window.
class Holder : public UIViewController {
public:
    void loadView() override { setView(new UIView(UIScreen::mainScreen().bounds())); }
};

// Counts the grid's touch-begin and touch-end delegate calls and keeps the tile passed with the
// last end. A one-finger drag shows as one begin and one end; the two-finger test expects no end
// call at all.
struct GridLog : ChannelMgmtControllerDelegate {
    int begins = 0, ends = 0;
    ChannelViewControllerHD* lastEnd = nullptr;
    void channelMgmtControllerTouchesBegin(ChannelMgmtControllerHD*, const UITouchSet&) override { ++begins; }
    void channelMgmtControllerTouchesEnd(ChannelMgmtControllerHD*, ChannelViewControllerHD* t, const UITouchSet&) override {
        ++ends;
        lastEnd = t;
    }
};

// A buffer of w*h*3/2 bytes, every byte 128. For 32x24 that is 1152 bytes, and renderShow is given
// the same width and height.
std::vector<uint8_t> grey(int w, int h) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * 3 / 2, 128); }

// The grid at 700x500 points (odd thirds and halves) in a tablet window,
// its tiles on a scripted session that never connects.
class ChannelMgmtControllerHDTest : public ::testing::Test {
protected:
    // The driver gets the tablet profile in the initializer list, before SetUp creates any view.
    ChannelMgmtControllerHDTest() : driver(KitTestDriver::Options{.profile = ScreenProfile::Tablet}) {}
    void SetUp() override {
        // The data root is set before setDefaultPaths is called, so that call sees the temporary
        // folder.
        Config::shared().dataRoot = dir.path();
        FileManager::sharedInstance().setDefaultPaths();
        // One device on the loopback address, port 1, connection type 1 and 16 channels. It is
        // added to the shared manager so tiles can start on it, and TearDown removes it again.
        gate = std::make_shared<Device>();
        gate->name = std::string("Gate");
        gate->address = std::string("127.0.0.1");
        gate->mediaPort = 1;
        gate->deviceConType = 1;
        gate->channelNum = 16;
        QvDeviceManager::sharedInstance().addDevice(gate);
        holder = std::make_shared<Holder>();
        driver.setRoot(holder);
        grid = std::make_shared<ChannelMgmtControllerHD>();
        grid->createAllChannelViewControllers();
        // Every tile gets a session starter that does nothing. startLive therefore opens no
        // connection, and a tile shows only what renderShow hands it.
        for (int i = 0; i < grid->numberOfChannelViewControllerHDs(); ++i)
            grid->ChannelViewControllerHDAtIndex(i)->setSessionStarter([](const std::shared_ptr<Device>&, int) {});
        holder->view()->addSubview(grid->view());
        grid->setDelegate(log);
        // Set after the view is attached and the delegate given. Every expected rectangle below is
        // measured inside this 700x500 frame.
        grid->setViewFrame(CGRect{{0, 0}, {700, 500}});
    }
    void TearDown() override {
        // Tiles are stopped and the driver runs one more second while their device is still
        // registered. Only then is the device removed and the data root cleared.
        grid->stopAllLive();
        driver.advance(1);
        QvDeviceManager::sharedInstance().removeDevice(gate);
        Config::shared().dataRoot.clear();
    }
    // A tile showing pictures (live, spinner stopped).
    void live(ChannelViewControllerHD* t, int channel) {
        t->startLive(gate, channel);
        // A single grey 32x24 frame is what the tile-choice and swipe tests rely on to treat a
        // tile as showing pictures.
        t->renderShow(grey(32, 24), 32, 24);
    }
    CGRect frameAt(int position) { return grid->tileAtPosition(position)->view()->frame(); }
    // Midpoint of the tile now at a position, read from its current frame. In mode 1, position 3
    // has frame (350, 250, 350, 250), which gives (525, 375).
    CGPoint centreAt(int position) {
        CGRect f = frameAt(position);
        return CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    }

    test::TempDir dir;
    KitTestDriver driver;
    std::shared_ptr<Device> gate;
    std::shared_ptr<Holder> holder;
    std::shared_ptr<ChannelMgmtControllerHD> grid;
    std::shared_ptr<GridLog> log = std::make_shared<GridLog>();
};

// Compares all four fields with EXPECT_DOUBLE_EQ, which allows only a few units in the last place,
// so each layout's rounding must match exactly. The what text labels every failure.
void expectRect(const CGRect& r, double x, double y, double w, double h, const std::string& what) {
    EXPECT_DOUBLE_EQ(r.origin.x, x) << what;
    EXPECT_DOUBLE_EQ(r.origin.y, y) << what;
    EXPECT_DOUBLE_EQ(r.size.width, w) << what;
    EXPECT_DOUBLE_EQ(r.size.height, h) << what;
}

TEST_F(ChannelMgmtControllerHDTest, FiveLayoutsWithTheirRoundingAndTheSavedStyle) {
    // The expected height and top of position 8 in the nine-tile layout are built in single
    // precision from 167.3. The top is twice that value.
    const float third = static_cast<float>(167.0 + 0.3);  // nine tiles: whole third plus 0.3, single precision
    struct Case {
        int mode, shown, position;
        double x, y, w, h;
    } cases[] = {
        {0, 1, 0, 0, 0, 700, 500},
        {1, 4, 3, 350, 250, 350, 250},
        {2, 6, 0, 0, 0, 467, 333},
        {2, 6, 2, 467, 167, 234, 167},
        {2, 6, 4, 234, 332, 234, 167},  // two points above the big tile's edge
        {3, 9, 8, 466, double(2 * third), 233, double(third)},
        {4, 16, 15, 525, 375, 175, 125},
    };
    // Each case switches the layout, then checks several things: the tile count, the ids listed as
    // showing, the style saved in the preferences, one tile's frame, and that exactly that many of
    // the 16 tiles are unhidden. For example, mode 4 position 15 sits at 3*175 and 3*125 in a 4x4
    // grid of 175x125 tiles.
    for (const Case& c : cases) {
        grid->setLayoutMode(c.mode);
        const std::string what = "mode " + std::to_string(c.mode) + " position " + std::to_string(c.position);
        EXPECT_EQ(grid->curViewNum(), c.shown) << what;
        EXPECT_EQ(static_cast<int>(grid->curShowingViewIds().size()), c.shown) << what;
        EXPECT_EQ(QvApplicationPreference::sharedInstance().layoutStyle(), c.mode) << what;
        expectRect(frameAt(c.position), c.x, c.y, c.w, c.h, what);
        int visible = 0;
        for (int i = 0; i < 16; ++i) visible += grid->ChannelViewControllerHDAtIndex(i)->view()->isHidden() ? 0 : 1;
        EXPECT_EQ(visible, c.shown) << what;
    }
    // A mode past the five used above. No tile is listed as showing, layoutMode reports the 7 it
    // was given, curMode reads 4 and the saved style reads 0.
    grid->setLayoutMode(7);
    EXPECT_TRUE(grid->curShowingViewIds().empty());
    EXPECT_EQ(grid->layoutMode(), 7);
    EXPECT_EQ(grid->curMode(), 4);
    EXPECT_EQ(QvApplicationPreference::sharedInstance().layoutStyle(), 0);
    driver.settle();
    // The laid-out grid is saved as a picture only when the screenshot directory variable is set.
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) driver.saveScreenshot(std::string(out) + "/grid16.png");
}

TEST_F(ChannelMgmtControllerHDTest, DraggingATileOntoAnotherSwapsTheirPositionsButNeverWithAHiddenOne) {
    // In the four-tile layout, a 10-step drag from position 0's centre (175, 125) to position 1's
    // (525, 125) swaps the two tiles. Their positions, layout tags and frames trade places, the
    // dragged tile becomes selected, and the delegate sees one begin and one end naming it.
    grid->setLayoutMode(1);
    ChannelViewControllerHD* first = grid->tileAtPosition(0);
    ChannelViewControllerHD* second = grid->tileAtPosition(1);
    driver.drag(centreAt(0), centreAt(1), 10);
    driver.advance(0.5);
    EXPECT_EQ(grid->tileAtPosition(1), first);
    EXPECT_EQ(grid->tileAtPosition(0), second);
    EXPECT_EQ(first->channelView()->layoutTag(), 1);
    EXPECT_EQ(second->channelView()->layoutTag(), 0);
    expectRect(first->view()->frame(), 350, 0, 350, 250, "dragged home");
    expectRect(second->view()->frame(), 0, 0, 350, 250, "other moved");
    EXPECT_EQ(grid->selectedChannelViewIndex(), grid->indexOfChannelViewControllerHD(first));
    EXPECT_TRUE(first->channelView()->selected());
    EXPECT_EQ(log->begins, 1);
    EXPECT_EQ(log->ends, 1);
    EXPECT_EQ(log->lastEnd, first);
    // Hidden tiles (positions 4..15) keep their places whatever lies under the finger.
    grid->setLayoutMode(0);
    // Both points lie inside the single 700x500 tile, the only one shown. The loop then checks
    // through locationQueue that each position p still holds a tile tagged p, and that position 0
    // still holds the tile swapped there above.
    driver.drag(CGPoint{100, 100}, CGPoint{600, 400}, 10);
    driver.advance(0.5);
    for (int p = 0; p < 16; ++p) EXPECT_EQ(grid->ChannelViewControllerHDAtIndex(grid->locationQueue(p))->channelView()->layoutTag(), p);
    EXPECT_EQ(grid->tileAtPosition(0), second);
}

TEST_F(ChannelMgmtControllerHDTest, DoubleTapFillsTheGridAndBackIntoTheExactCell) {
    // In the nine-tile layout, position 4 is the middle cell. A double tap fills the grid at once;
    // after 0.6 s the tile's frame is the whole 700x500, with zoom allowed up to 10.
    grid->setLayoutMode(3);
    ChannelViewControllerHD* t = grid->tileAtPosition(4);
    driver.doubleTapAt(centreAt(4));
    EXPECT_TRUE(grid->fullMode());
    driver.advance(0.6);
    expectRect(t->view()->frame(), 0, 0, 700, 500, "full");
    EXPECT_TRUE(t->channelView()->fullScreen());
    EXPECT_EQ(t->scrollView()->maximumZoomScale(), 10);
    // Re-applying the mode keeps the full tile's frame.
    grid->setLayoutMode(3);
    expectRect(t->view()->frame(), 0, 0, 700, 500, "full after re-layout");
    // The grid's centre lies inside the full tile. 0.8 s after this second double tap, the tile is
    // back in its cell at a third of each side, origin about (233.3, 166.7), and zoom is capped at
    // 1 again.
    driver.doubleTapAt(CGPoint{350, 250});
    driver.advance(0.8);
    EXPECT_FALSE(grid->fullMode());
    EXPECT_FALSE(t->channelView()->fullScreen());
    expectRect(t->view()->frame(), 700.0 / 3, 500.0 / 3, 700.0 / 3, 500.0 / 3, "back");
    EXPECT_EQ(t->scrollView()->maximumZoomScale(), 1);
    // A double tap after a finger moved does nothing.
    driver.press(centreAt(4));
    driver.moveTo(CGPoint{centreAt(4).x + 3, centreAt(4).y});
    grid->setDoubleTappedSubview(t, true);
    EXPECT_FALSE(grid->fullMode());
    driver.release(CGPoint{centreAt(4).x + 3, centreAt(4).y});
}

TEST_F(ChannelMgmtControllerHDTest, SwipeOnTheFullTileSteersOncePer300Milliseconds) {
    grid->setLayoutMode(1);
    ChannelViewControllerHD* t = grid->tileAtPosition(0);
    live(t, 0);
    driver.doubleTapAt(centreAt(0));
    driver.advance(0.6);
    ASSERT_TRUE(t->channelView()->fullScreen());
    driver.advance(0.4);
    // Every later move is measured from this press point. From (300, 300), (351, 300) is 51 right,
    // (300, 240) is 60 up, and (250, 250) is 50 left and 50 up.
    driver.press(CGPoint{300, 300});
    driver.advance(0.35);
    driver.moveTo(CGPoint{351, 300});  // more than 50 points right
    EXPECT_EQ(t->titleLabel()->text(), Localization::string("IDS_LEFT"));
    driver.moveTo(CGPoint{351, 200});  // within 300 ms: ignored
    EXPECT_EQ(t->titleLabel()->text(), Localization::string("IDS_LEFT"));
    driver.advance(0.31);
    driver.moveTo(CGPoint{300, 240});  // up by exactly 60 but sideways 0
    EXPECT_EQ(t->titleLabel()->text(), Localization::string("IDS_DOWN"));
    driver.advance(0.31);
    driver.moveTo(CGPoint{250, 250});  // exactly 50 each way: nothing
    EXPECT_EQ(t->titleLabel()->text(), Localization::string("IDS_DOWN"));
    driver.release(CGPoint{250, 250});
    EXPECT_EQ(t->titleLabel()->text(), "Gate ch01");  // the stop restores the caption
}

TEST_F(ChannelMgmtControllerHDTest, TileChoiceForANewViewAlsoAfterSwapsAndAfterTheViewWasUnloaded) {
    // In the 16-tile layout, the drag swaps positions 0 and 9 and selects the dragged tile.
    // Switching to four tiles leaves that tile at hidden position 9.
    grid->setLayoutMode(4);
    // Swap positions 0 and 9, then show four tiles.
    driver.drag(centreAt(0), centreAt(9), 12);
    driver.advance(0.5);
    grid->setLayoutMode(1);
    // The selected tile now stands at hidden position 9: a new view goes to a shown one.
    ChannelViewControllerHD* selected = grid->ChannelViewControllerHDAtIndex(grid->selectedChannelViewIndex());
    ASSERT_EQ(selected->channelView()->layoutTag(), 9);
    // With the selected tile hidden, the first free shown position is chosen, which is 0. Once
    // that tile is live, the next free one is position 1.
    ChannelViewControllerHD* next = grid->findAvailableChannelViewControllerHD();
    EXPECT_EQ(next, grid->tileAtPosition(0));
    live(next, 0);
    next = grid->findAvailableChannelViewControllerHD();
    EXPECT_EQ(next, grid->tileAtPosition(1));
    // By device and channel first.
    EXPECT_EQ(grid->findAvailableChannelViewControllerHD(gate->deviceId, 0), grid->tileAtPosition(0));
    // Unloaded: no tile selected; the first free shown tile, else position 0.
    grid->viewDidUnload();
    // After viewDidUnload nothing is selected and the count reads 17. The choice then skips live
    // position 0 for position 1, then 2. With all four shown tiles live, it falls back to position
    // 0.
    EXPECT_EQ(grid->selectedChannelViewIndex(), -1);
    EXPECT_EQ(grid->numberOfChannelViewControllerHDs(), 17);
    next = grid->findAvailableChannelViewControllerHD();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next, grid->tileAtPosition(1));
    live(next, 1);
    EXPECT_EQ(grid->findAvailableChannelViewControllerHD(), grid->tileAtPosition(2));
    for (int p = 2; p < 4; ++p) live(grid->tileAtPosition(p), p);
    EXPECT_EQ(grid->findAvailableChannelViewControllerHD(), grid->tileAtPosition(0));
    grid->setViewFrame(CGRect{{0, 0}, {700, 500}});  // no selected tile: nothing to do for it
    // Tiles at positions 0 to 3 were made live, and stopAllLive reports that number.
    EXPECT_EQ(grid->stopAllLive(), 4);
}

TEST_F(ChannelMgmtControllerHDTest, TwoFingersNeitherDragNorSwapAndTheirEndActsAsACancel) {
    // Two fingers 40 points apart on position 3's tile move together by (-350, -250) onto position
    // 0's area and lift there. The tile keeps its frame and place, and the delegate gets no end
    // call.
    grid->setLayoutMode(1);
    ChannelViewControllerHD* t = grid->tileAtPosition(3);
    const CGRect home = t->view()->frame();
    const CGPoint a = centreAt(3), b{centreAt(3).x + 40, centreAt(3).y};
    driver.touchesBegin({a, b});
    driver.touchesMove({CGPoint{a.x - 350, a.y - 250}, CGPoint{b.x - 350, b.y - 250}});
    driver.touchesEnd({CGPoint{a.x - 350, a.y - 250}, CGPoint{b.x - 350, b.y - 250}});
    driver.advance(0.5);
    expectRect(t->view()->frame(), home.origin.x, home.origin.y, home.size.width, home.size.height, "not dragged");
    EXPECT_EQ(grid->tileAtPosition(3), t);
    EXPECT_EQ(log->ends, 0);
    // The cancel cleared the moved flag: a double tap now fills the grid.
    grid->setDoubleTappedSubview(t, true);
    EXPECT_TRUE(grid->fullMode());
}

}  // namespace

// A tile zooms only while it fills the grid: there two fingers enlarge its
// picture about them, up to ten times, through the grid's re-layouts; pinched
// back or put back in its cell it is fitted again.
TEST_F(ChannelMgmtControllerHDTest, PinchingTheFullTileEnlargesItsPictureWithinItsLimits) {
    grid->setLayoutMode(1);
    ChannelViewControllerHD* t = grid->tileAtPosition(0);
    t->startLive(gate, 0);
    // The probe shows the live tile's picture and reads back how it looks, so zoom is checked on
    // what is drawn as well as on the scroll view.
    test::ZoomProbe probe{driver, t};
    ASSERT_TRUE(probe.show());
    // In the grid the maximum is 1.
    const test::BarsLook cell = probe.look();
    // In a cell the maximum zoom is 1, so a 1.4 pinch leaves the scale at 1 and the measured bar
    // within one point of the cell look.
    ASSERT_TRUE(probe.pinch(1.4));
    EXPECT_EQ(t->scrollView()->zoomScale(), 1);
    EXPECT_NEAR(probe.look().bar, cell.bar, 1);

    driver.doubleTapAt(centreAt(0));
    driver.advance(0.6);
    ASSERT_TRUE(t->channelView()->fullScreen());
    ASSERT_TRUE(probe.show());
    const test::BarsLook fitted = probe.look();
    // Thresholds the fitted full-tile picture must pass before the pinch steps are compared
    // against it.
    ASSERT_GT(fitted.bar, 14);
    ASSERT_GT(fitted.darkest, 60);

    // Each step pinches by its factor and expects its zoom within 0.01, with scrolling on only
    // above zoom 1. Re-applying layout mode 1 after the step must keep that zoom.
    for (const test::PinchStep& s : test::kPinchSteps) {
        ASSERT_TRUE(probe.pinch(s.factor)) << s.what;
        EXPECT_NEAR(t->scrollView()->zoomScale(), s.zoom, 0.01) << s.what;
        EXPECT_EQ(t->scrollView()->isScrollEnabled(), s.zoom > 1) << s.what;
        // The live screen re-lays the grid after every touch on it.
        grid->setLayoutMode(1);
        EXPECT_NEAR(t->scrollView()->zoomScale(), s.zoom, 0.01) << s.what;
        ASSERT_NO_FATAL_FAILURE(test::expectStepLooks(probe, s, fitted));
    }

    // Zoomed, back into its cell: fitted, and no zoom there.
    ASSERT_TRUE(probe.pinch(2));
    // Put back in its cell while zoomed 2x, the tile drops to zoom 1 with maximum 1. The GL view's
    // own scale is awaited before its look is compared with the first cell look.
    driver.doubleTapAt(centreAt(0));
    driver.advance(0.8);
    ASSERT_FALSE(t->channelView()->fullScreen());
    EXPECT_EQ(t->scrollView()->zoomScale(), 1);
    EXPECT_EQ(t->scrollView()->maximumZoomScale(), 1);
    ASSERT_TRUE(driver.waitUntil([&] { return t->glView()->zoomScale() == 1.0f; }));
    ASSERT_TRUE(probe.show());
    const test::BarsLook back = probe.look();
    EXPECT_GT(back.darkest, 60);
    EXPECT_NEAR(back.bar, cell.bar, 1);
}

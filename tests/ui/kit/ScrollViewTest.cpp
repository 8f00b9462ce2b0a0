/*
 * Checks UIScrollView's touch handling through the test driver: when a drag takes a touch away
 * from a button, paging and its snapping, pinch zoom with its delegate calls, and
 * scrollRectToVisible. Fixture places a 320 x 200 scroll view at the window's top left, with
 * content three pages wide and Recorder as its delegate. Recorder logs each call, folding a run of
 * didScroll or didZoom calls into one entry so the logs do not depend on how many steps a drag
 * takes. It also records the view and scale that zooming ended with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/UIButton.h"
#include "ui/kit/UIScrollView.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

using Log = std::vector<std::string>;

class Recorder : public UIScrollViewDelegate {
public:
    explicit Recorder(Log& log) : log_(log) {}
    // Only the start of a run is logged; repeated calls in a row leave one entry.
    void scrollViewDidScroll(UIScrollView*) override {
        if (log_.empty() || log_.back() != "didScroll") log_.push_back("didScroll");
    }
    void scrollViewWillBeginDragging(UIScrollView*) override { log_.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(UIScrollView*, bool decelerate) override {
        log_.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(UIScrollView*) override { log_.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView*) override { log_.push_back("didEndDecelerating"); }
    // Returns whichever view the test sets; it stays null in tests that do not zoom.
    UIView* viewForZoomingInScrollView(UIScrollView*) override { return zoomed; }
    void scrollViewDidZoom(UIScrollView*) override {
        if (log_.empty() || log_.back() != "didZoom") log_.push_back("didZoom");
    }
    void scrollViewWillBeginZooming(UIScrollView*, UIView*) override { log_.push_back("willBeginZooming"); }
    void scrollViewDidEndZooming(UIScrollView*, UIView* v, CGFloat scale) override {
        log_.push_back("didEndZooming");
        endScale = scale;
        endView = v;
    }
    UIView* zoomed = nullptr;
    UIView* endView = nullptr;
    CGFloat endScale = 0;

private:
    Log& log_;
};

class Screen : public UIViewController {};

struct Fixture {
    KitTestDriver driver;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    UIScrollView* scroll = nullptr;
    Log log;
    Recorder delegate{log};
    Fixture() {
        driver.setRoot(screen);
        scroll = new UIScrollView(CGRectMake(0, 0, 320, 200));
        scroll->setContentSize(CGSize{960, 200});
        scroll->delegate = &delegate;
        screen->view()->addSubview(scroll);
    }
};

TEST(ScrollViewTest, DragOverTenPointsClaimsTheTouchAndCancelsTheContent) {
    Fixture f;
    auto* button = new UIButton(CGRectMake(100, 50, 120, 100));
    f.scroll->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(nullptr, [&](UIControl*, UIEvent*) { events.push_back("down"); }, UIControlEventTouchDown);
    button->addTarget(nullptr, [&](UIControl*, UIEvent*) { events.push_back("cancel"); }, UIControlEventTouchCancel);
    button->addTarget(nullptr, [&](UIControl*, UIEvent*) { events.push_back("up"); }, UIControlEventTouchUpInside);
    // Within 10 points: still the button's tap.
    f.driver.drag(CGPoint{160, 100}, CGPoint{152, 100}, 4);
    // The 8-point move in 4 steps above stays under the threshold, so the button gets down and up
    // and nothing scrolls.
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up"}));
    EXPECT_EQ(f.scroll->contentOffset().x, 0);
    events.clear();
    // A 60-point move passes the threshold: the button's touch is cancelled and the offset becomes
    // 60.
    f.driver.drag(CGPoint{200, 100}, CGPoint{140, 100}, 6);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
    // The whole finger movement scrolls, including the first 10 points.
    EXPECT_EQ(f.scroll->contentOffset().x, 60);
    EXPECT_EQ(f.log.front(), "willBeginDragging");
    // Content views keep their content coordinates; the widget moves.
    EXPECT_EQ(button->frame().origin.x, 100);
    // The button's frame stays at 100 in content coordinates, while in the window it sits at 100
    // minus the 60 offset, which is 40.
    EXPECT_EQ(button->pointInWindow(CGPoint{0, 0}).x, 40);
}

TEST(ScrollViewTest, PagingSnapsByHalfAPageAndCallsTheDelegateInOrder) {
    Fixture f;
    f.scroll->setPagingEnabled(true);
    // Slowly past half a page: the next page.
    f.driver.drag(CGPoint{300, 100}, CGPoint{130, 100}, 40);
    // A 170-point drag, more than half of 320, ends on the next page at offset 320.
    EXPECT_EQ(f.scroll->contentOffset().x, 320);
    f.driver.settle();
    // didScroll appears twice because the snap during deceleration scrolls again after the drag's
    // own scrolling.
    EXPECT_EQ(f.log, (Log{"willBeginDragging", "didScroll", "didEndDragging decelerate", "willBeginDecelerating",
                          "didScroll", "didEndDecelerating"}));
    // Slowly less than half: back to the same page.
    f.log.clear();
    // Dragging 100 points further is under half a page, so the offset returns to 320.
    f.driver.drag(CGPoint{300, 100}, CGPoint{200, 100}, 40);
    EXPECT_EQ(f.scroll->contentOffset().x, 320);
    // A quick flick of under half a page turns it.
    f.driver.drag(CGPoint{300, 100}, CGPoint{220, 100}, 2);
    // An 80-point flick in 2 steps is fast enough to turn the page to 640.
    EXPECT_EQ(f.scroll->contentOffset().x, 640);
    // Never past the last page.
    f.driver.drag(CGPoint{300, 100}, CGPoint{20, 100}, 2);
    // 640 is the last page: the 960-point content minus the 320-point width.
    EXPECT_EQ(f.scroll->contentOffset().x, 640);
}

TEST(ScrollViewTest, DragEndingOnAPageDoesNotDecelerate) {
    Fixture f;
    f.scroll->setPagingEnabled(true);
    f.scroll->setContentOffset(CGPoint{320, 0});
    f.log.clear();
    // Out and back to where it started.
    f.driver.press(CGPoint{200, 100});
    f.driver.moveTo(CGPoint{150, 100});
    f.driver.advance(0.5);
    f.driver.moveTo(CGPoint{200, 100});
    f.driver.advance(0.5);
    f.driver.release(CGPoint{200, 100});
    // A drag that ends where it started needs no deceleration, so no deceleration calls follow and
    // didEndDragging carries no decelerate flag.
    EXPECT_EQ(f.log, (Log{"willBeginDragging", "didScroll", "didEndDragging"}));
}

TEST(ScrollViewTest, PinchGrowsTheZoomingViewsFrameAndEndsZooming) {
    Fixture f;
    f.scroll->setContentSize(CGSize{320, 200});
    auto* video = new UIView(CGRectMake(0, 0, 320, 200));
    f.scroll->addSubview(video);
    f.delegate.zoomed = video;
    // Without a zoom range two fingers do nothing.
    f.driver.pinch(CGPoint{160, 100}, 40, 80);
    EXPECT_EQ(f.scroll->zoomScale(), 1);
    f.scroll->setMinimumZoomScale(1);
    f.scroll->setMaximumZoomScale(4);
    f.log.clear();
    // Spreading the fingers from 40 to 80 doubles the scale. The zoomed view's frame and the
    // content size grow to 640 x 400, while its bounds stay 320 x 200.
    f.driver.pinch(CGPoint{160, 100}, 40, 80);
    EXPECT_DOUBLE_EQ(f.scroll->zoomScale(), 2);
    EXPECT_EQ(video->frame().size, (CGSize{640, 400}));
    EXPECT_EQ(video->bounds().size, (CGSize{320, 200}));
    EXPECT_EQ(f.scroll->contentSize(), (CGSize{640, 400}));
    // The content scrolls as it grows (the point between the fingers stays).
    EXPECT_GT(f.scroll->contentOffset().x, 150);
    EXPECT_GT(f.scroll->contentOffset().y, 90);
    // Each step of the fingers zooms, then scrolls.
    ASSERT_GE(f.log.size(), 4u);
    EXPECT_EQ(f.log.front(), "willBeginZooming");
    EXPECT_EQ(f.log.back(), "didEndZooming");
    // Between the first and last entries, odd positions are didZoom and even ones didScroll:
    // willBeginZooming, didZoom, didScroll, ..., didEndZooming.
    for (size_t i = 1; i + 1 < f.log.size(); ++i) EXPECT_EQ(f.log[i], i % 2 ? "didZoom" : "didScroll") << i;
    EXPECT_EQ(f.delegate.endView, video);
    EXPECT_DOUBLE_EQ(f.delegate.endScale, 2);
    // Beyond the limits the scale stops at them.
    f.driver.pinch(CGPoint{160, 100}, 20, 200);
    // Spreading from 20 to 200 asks for 10x, which stops at the maximum of 4.
    EXPECT_DOUBLE_EQ(f.scroll->zoomScale(), 4);
    // setZoomScale also clamps: 0.2 becomes the minimum of 1, the frame returns to its unzoomed
    // size and the offset returns to the origin.
    f.scroll->setZoomScale(0.2);
    EXPECT_DOUBLE_EQ(f.scroll->zoomScale(), 1);
    EXPECT_EQ(video->frame().size, (CGSize{320, 200}));
    EXPECT_EQ(f.scroll->contentOffset(), (CGPoint{0, 0}));
}

// Where the test driver's touches land in the window (its touch points sit a
// little off the points asked for).
class Spot : public UIView {
public:
    using UIView::UIView;
    // Records the window point of the first touch, so the test can measure the driver's offset.
    void touchesBegan(const UITouchSet& touches, UIEvent*) override { at = touches.front()->locationInWindow(); }
    CGPoint at;
};

TEST(ScrollViewTest, APinchKeepsThePointBetweenTheFingersUnderThemAsFarAsTheContentReaches) {
    Fixture f;
    auto* spot = new Spot(CGRectMake(0, 300, 320, 100));
    f.screen->view()->addSubview(spot);
    f.driver.touchesBegin({CGPoint{100, 350}});
    f.driver.touchesEnd({CGPoint{100, 350}});
    // This is the driver's offset from the point asked for; it is added to each case's point to
    // know where the fingers really are.
    const CGPoint shift{spot->at.x - 100, spot->at.y - 350};
    auto* video = new UIView(CGRectMake(0, 0, 320, 200));
    f.scroll->addSubview(video);
    f.delegate.zoomed = video;
    f.scroll->setMinimumZoomScale(1);
    f.scroll->setMaximumZoomScale(4);
    struct Case {
        CGPoint at;
        double from, to;
        double zoom;
        bool atTopLeft;  // the content's top left reached: offset 0
    };
    // The cases run in order, and each starts from the zoom and offset the previous one left; for
    // example, the second goes from 2 to 4.
    const Case cases[] = {
        {{80, 50}, 40, 80, 2, false},  {{80, 50}, 40, 80, 4, false},   {{100, 60}, 40, 20, 2, false},
        {{60, 60}, 40, 10, 1, true},   {{30, 30}, 40, 80, 2, false},   {{160, 100}, 40, 300, 4, false},
        {{290, 170}, 40, 20, 2, true}, {{250, 100}, 20, 120, 4, false},
    };
    for (const Case& c : cases) {
        // Zooming about the fingers keeps (offset + finger) / scale fixed. For example, at scale 1
        // with offset 0 and fingers at 80, going to scale 2 needs offset 80, since (80 + 80) / 2 =
        // 80.
        const CGPoint fingers{c.at.x + shift.x, c.at.y + shift.y};
        const CGPoint before = f.scroll->contentOffset();
        const double zoomBefore = f.scroll->zoomScale();
        f.driver.pinch(c.at, c.from, c.to);
        const std::string what = std::to_string(c.at.x) + "," + std::to_string(c.at.y);
        EXPECT_DOUBLE_EQ(f.scroll->zoomScale(), c.zoom) << what;
        const CGPoint after = f.scroll->contentOffset();
        // Here keeping the point would need a negative offset, so the offset stops at 0 and only
        // the origin is checked.
        if (c.atTopLeft) {
            EXPECT_EQ(after, (CGPoint{0, 0})) << what;
            continue;
        }
        // The content point under the fingers, in the unzoomed content.
        EXPECT_NEAR((after.x + fingers.x) / c.zoom, (before.x + fingers.x) / zoomBefore, 0.01) << what;
        EXPECT_NEAR((after.y + fingers.y) / c.zoom, (before.y + fingers.y) / zoomBefore, 0.01) << what;
    }
}

TEST(ScrollViewTest, ScrollRectToVisibleMovesTheLeastAndStaysInTheContent) {
    Fixture f;
    struct Case {
        CGRect rect;
        CGFloat x;
    };
    // The offset carries over from case to case. A rect past the right edge scrolls just enough to
    // show its right side: 400 + 100 - 320 = 180. A rect already visible leaves 180. A rect to the
    // left scrolls to its left edge, 10. A rect beyond the content stops at 640.
    for (Case c : {Case{CGRectMake(400, 0, 100, 10), 180}, Case{CGRectMake(190, 0, 50, 10), 180},
                   Case{CGRectMake(10, 0, 50, 10), 10}, Case{CGRectMake(900, 0, 200, 10), 640}}) {
        f.scroll->scrollRectToVisible(c.rect, false);
        EXPECT_EQ(f.scroll->contentOffset().x, c.x);
    }
}

}  // namespace

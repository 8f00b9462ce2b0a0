/*
 * Exercises the view behaviour that layout code leans on: subview stacking order, autoresizing
 * when a superview's frame changes, point and rect conversion through nested and scaled views,
 * label truncation, shrinking and wrapping, the navigation bar's share of the screen, and when a
 * transition's block and completion run. Each test makes its own KitTestDriver before any view,
 * and the one timing check moves time only through driver.advance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/UIFont.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIView.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// Lists the tags in subviews() order, read here as back to front: bringSubviewToFront puts a view
// last and sendSubviewToBack puts it first.
std::vector<int> tags(UIView* v) {
    std::vector<int> out;
    for (UIView* s : v->subviews()) out.push_back(s->tag());
    return out;
}

// A 10 by 10 view at the origin whose tag is all the order checks look at.
UIView* tagged(int tag) {
    auto* v = new UIView(CGRectMake(0, 0, 10, 10));
    v->setTag(tag);
    return v;
}

TEST(UIViewTest, SubviewOrderOperations) {
    KitTestDriver driver;
    auto* root = new UIView(CGRectMake(0, 0, 100, 100));
    UIView* a = tagged(1);
    UIView* b = tagged(2);
    UIView* c = tagged(3);
    root->addSubview(a);
    root->addSubview(b);
    // Index 0 is the back, so c lands before a and b, giving {3, 1, 2}.
    root->insertSubviewAtIndex(c, 0);
    EXPECT_EQ(tags(root), (std::vector<int>{3, 1, 2}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(tags(root), (std::vector<int>{1, 2, 3}));
    root->sendSubviewToBack(b);
    EXPECT_EQ(tags(root), (std::vector<int>{2, 1, 3}));
    UIView* d = tagged(4);
    // Below a means just before it in the list; above b, on the next step, means just after it.
    root->insertSubviewBelowSubview(d, a);
    EXPECT_EQ(tags(root), (std::vector<int>{2, 4, 1, 3}));
    UIView* e = tagged(5);
    root->insertSubviewAboveSubview(e, b);
    EXPECT_EQ(tags(root), (std::vector<int>{2, 5, 4, 1, 3}));
    // Adding a subview again brings it to the front.
    root->addSubview(b);
    EXPECT_EQ(tags(root), (std::vector<int>{5, 4, 1, 3, 2}));
    // Removing a closes the gap and clears its superview, so the test deletes the detached a
    // itself.
    a->removeFromSuperview();
    EXPECT_EQ(tags(root), (std::vector<int>{5, 4, 3, 2}));
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(root->viewWithTag(3), c);
    EXPECT_EQ(root->viewWithTag(9), nullptr);
    delete a;
    delete root;
}

// The root goes from 320 by 480 to 480 by 320, so it is 160 wider and 160 shorter. A flexible
// width keeps both margins: 300 wide at x 10 becomes 460. Flexible left and top margins keep the
// right and bottom ones: x 220 becomes 380 and y 430 becomes 270. Both side margins flexible split
// the extra 160 evenly, moving x 110 to 190.
TEST(UIViewTest, SpringsAndStrutsFollowTheSuperviewsSize) {
    KitTestDriver driver;
    auto* root = new UIView(CGRectMake(0, 0, 320, 480));
    struct Case {
        unsigned mask;
        CGRect before;
        CGRect after;
    };
    const Case cases[] = {
        {UIViewAutoresizingNone, CGRectMake(10, 10, 100, 50), CGRectMake(10, 10, 100, 50)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(0, 0, 320, 480),
         CGRectMake(0, 0, 480, 320)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin, CGRectMake(220, 430, 100, 50),
         CGRectMake(380, 270, 100, 50)},
        {UIViewAutoresizingFlexibleWidth, CGRectMake(10, 0, 300, 44), CGRectMake(10, 0, 460, 44)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin, CGRectMake(110, 0, 100, 10),
         CGRectMake(190, 0, 100, 10)},
    };
    std::vector<UIView*> views;
    for (const Case& c : cases) {
        auto* v = new UIView(c.before);
        v->setAutoresizingMask(c.mask);
        root->addSubview(v);
        views.push_back(v);
    }
    root->setFrame(CGRectMake(0, 0, 480, 320));
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->frame(), cases[i].after) << i;
    delete root;
}

// Unscaled, a point moves up by each frame origin: (1, 2) plus (5, 5) plus (20, 30) is (26, 37).
// Scaling inner by 2 about its centre (70, 80) makes its frame 200 by 200 at (-30, -20) but leaves
// its bounds. Leaf's origin sits 45 left of and above that centre, 90 once scaled, so it lands at
// (-20, -10) in root.
TEST(UIViewTest, ConvertsPointsThroughScrolledAndZoomedViews) {
    KitTestDriver driver;
    auto* root = new UIView(CGRectMake(0, 0, 320, 480));
    auto* inner = new UIView(CGRectMake(20, 30, 100, 100));
    auto* leaf = new UIView(CGRectMake(5, 5, 10, 10));
    root->addSubview(inner);
    inner->addSubview(leaf);
    EXPECT_EQ(leaf->convertPointToView(CGPoint{1, 2}, root), (CGPoint{26, 37}));
    EXPECT_EQ(root->convertPointToView(CGPoint{26, 37}, leaf), (CGPoint{1, 2}));
    EXPECT_EQ(leaf->convertRectToView(CGRectMake(0, 0, 10, 10), inner), CGRectMake(5, 5, 10, 10));
    inner->setTransformScale(2);
    EXPECT_EQ(inner->frame(), CGRectMake(-30, -20, 200, 200));
    EXPECT_EQ(inner->bounds(), CGRectMake(0, 0, 100, 100));
    EXPECT_EQ(leaf->convertPointToView(CGPoint{0, 0}, root), (CGPoint{-20, -10}));
    delete root;
}

// The ellipsis is three bytes in UTF-8, hence the three-byte tail check. Tail truncation keeps the
// start and middle truncation keeps the extension. With shrinking on, text that does not fit at
// the minimum is shown at that minimum, 12; text that fits goes back to 17 and is shown whole.
TEST(UIViewTest, LabelsTruncateAtTheTailOrMiddleAndShrinkToFit) {
    KitTestDriver driver;
    auto* label = new UILabel(CGRectMake(0, 0, 120, 20));
    label->setText("camera-front-door-0001.mp4");
    std::string tail = label->displayedText();
    EXPECT_EQ(tail.substr(0, 6), "camera");
    EXPECT_EQ(tail.substr(tail.size() - 3), "\u2026");
    label->setLineBreakMode(UILineBreakMode::MiddleTruncation);
    std::string middle = label->displayedText();
    EXPECT_EQ(middle.substr(middle.size() - 4), ".mp4");
    EXPECT_NE(middle.find("\u2026"), std::string::npos);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(12);
    EXPECT_EQ(label->displayedFontSize(), 12);
    label->setText("Short");
    EXPECT_EQ(label->displayedFontSize(), 17);
    EXPECT_EQ(label->displayedText(), "Short");
    delete label;
}

// What a label needs: one line as long as its text, or with lines other
// than one and a width given, the text wrapped at words within that width
// (taller, never wider unless a word is), at most numberOfLines lines.
TEST(UIViewTest, LabelsSizeThatFitsWrapsAtWordsWithinTheWidth) {
    KitTestDriver driver;
    UILabel label(CGRectMake(0, 0, 100, 20));
    label.setFont(UIFont::systemFontOfSize(10));
    label.setText("No answer at this address and port.");
    // With the default line count the text stays on one line, wider than the 100 offered.
    const CGSize line = label.sizeThatFits(CGSize{100, 0});
    EXPECT_GT(line.width, 100);
    // Zero lines means no limit, so the same text wraps within 100 into at least two lines and
    // within 60 into at least three.
    label.setNumberOfLines(0);
    const CGSize wrapped = label.sizeThatFits(CGSize{100, 0});
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 2 * line.height);
    const CGSize narrow = label.sizeThatFits(CGSize{60, 0});
    EXPECT_GE(narrow.height, 3 * line.height);
    // A two-line cap keeps the height below the unlimited wrap at 60.
    label.setNumberOfLines(2);
    EXPECT_LT(label.sizeThatFits(CGSize{60, 0}).height, narrow.height);
    label.setNumberOfLines(0);
    label.setText("Reconnecting");
    EXPECT_EQ(label.sizeThatFits(CGSize{40, 0}).width, label.sizeThatFits(CGSize{400, 0}).width)
        << "a word wider than the width is not broken";
    EXPECT_GT(label.sizeThatFits(CGSize{40, 0}).width, 40);
}

// The 44-point bar pushes the top view's origin to y 44 in the window and leaves it 480 minus 44,
// so 436, high; hidden, the bar gives all 320 by 480 back.
TEST(UIViewTest, HiddenNavigationBarGivesTheContentTheWholeView) {
    KitTestDriver driver;
    auto top = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(top);
    driver.setRoot(nav);
    EXPECT_EQ(top->view()->pointInWindow(CGPoint{0, 0}), (CGPoint{0, 44}));
    EXPECT_EQ(top->view()->frame().size, (CGSize{320, 436}));
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(top->view()->pointInWindow(CGPoint{0, 0}), (CGPoint{0, 0}));
    EXPECT_EQ(top->view()->frame().size, (CGSize{320, 480}));
    EXPECT_TRUE(nav->navigationBar()->isHidden());
}

// The block runs before transitionWithView returns, so the colour is already set; the completion
// waits out the 0.4 seconds on the driver's clock, not yet at 0.39 and done at 0.41.
TEST(UIViewTest, TransitionsRunTheirBlockAtOnceAndCompleteOnTheClock) {
    KitTestDriver driver;
    auto* v = new UIView(CGRectMake(0, 0, 10, 10));
    bool done = false;
    UIViewAnimation::transitionWithView(v, 0.4, UIViewAnimationOptionTransitionFlipFromLeft,
                                        [&] { v->setBackgroundColor(UIColor::redColor()); }, [&](bool) { done = true; });
    EXPECT_EQ(v->backgroundColor(), UIColor::redColor());
    driver.advance(0.39);
    EXPECT_FALSE(done);
    driver.advance(0.02);
    EXPECT_TRUE(done);
    delete v;
}

}  // namespace

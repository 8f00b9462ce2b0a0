#include "ui/kit/CurlUpTransition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/kit/UIButton.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

struct Rgb {
    int r, g, b;
};

Rgb rgbAt(KitTestDriver& driver, int x, int y) {
    const uint32_t p = driver.pixel(x, y);
    return Rgb{int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255)};
}
bool isRed(const Rgb& c) { return c.r > 200 && c.g < 40 && c.b < 40; }
bool isBlue(const Rgb& c) { return c.b > 200 && c.r < 40 && c.g < 40; }
// The page's light back.
bool isPaper(const Rgb& c) { return c.r > 180 && c.g > 180 && c.b > 180; }

// A red view of 200 x 200 points at (60, 100) that turns blue in a curl-up
// transition of half a second.
class CurlUpTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver.setRoot(screen);
        view = new UIView(CGRectMake(60, 100, 200, 200));
        view->setBackgroundColor(UIColor::redColor());
        screen->view()->addSubview(view);
        driver.settle();
    }
    void curl(unsigned options = UIViewAnimationOptionTransitionCurlUp) {
        UIViewAnimation::transitionWithView(view, 0.5, options, [this] { view->setBackgroundColor(UIColor::blueColor()); },
                                            [this](bool) {
                                                log.push_back(CurlUpTransition::runningOver(view) ? "done, curling"
                                                                                                  : "done");
                                            });
        driver.settle();
    }
    // The view's column in the middle, `y` points from its top.
    Rgb at(int y) { return rgbAt(driver, 160, 100 + y); }

    KitTestDriver driver;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    UIView* view = nullptr;
    std::vector<std::string> log;
};

// The picture from before the change lies over the view and rolls up from
// its bottom edge, showing its light back and uncovering the new look; after
// half a second it is gone, before the completion runs.
TEST_F(CurlUpTransitionTest, TheOldPictureRollsUpOverHalfASecondAndLeavesBeforeTheCompletion) {
    curl();
    ASSERT_NE(CurlUpTransition::runningOver(view), nullptr);
    EXPECT_EQ(view->backgroundColor(), UIColor::blueColor()) << "the change is made at once";
    for (int y : {10, 100, 190}) EXPECT_TRUE(isRed(at(y))) << "the old page covers the view at first, at " << y;

    driver.advance(0.25);  // half way (eased): the edge in the middle
    const CurlUpTransition* page = CurlUpTransition::runningOver(view);
    ASSERT_NE(page, nullptr);
    EXPECT_NEAR(page->foldLine(), 100, 1);
    EXPECT_TRUE(isRed(at(20))) << "the page still lies at the top";
    EXPECT_TRUE(isPaper(at(75))) << "its rolled back above the edge";
    EXPECT_TRUE(isBlue(at(160))) << "the view's new look below it";
    const Rgb shade = at(103);
    EXPECT_LT(shade.b, 200) << "the edge casts a shadow";
    EXPECT_TRUE(log.empty());

    driver.advance(0.2);  // near the end: little of the page is left
    EXPECT_TRUE(isBlue(at(100)));
    EXPECT_LT(CurlUpTransition::runningOver(view)->foldLine(), 10);

    driver.advance(0.06);
    EXPECT_EQ(CurlUpTransition::runningOver(view), nullptr);
    for (int y : {2, 100, 198}) EXPECT_TRUE(isBlue(at(y))) << y;
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));
}

// The page takes no touches: a button under it stays tappable while it curls.
TEST_F(CurlUpTransitionTest, ThePageTakesNoTouches) {
    auto* button = new UIButton(CGRectMake(50, 150, 100, 40));
    setViewName(button, "under");
    int taps = 0;
    button->addTarget(this, [&](UIControl*, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    view->addSubview(button);
    curl();
    driver.advance(0.1);
    ASSERT_NE(CurlUpTransition::runningOver(view), nullptr);
    ASSERT_TRUE(driver.tap("under")) << driver.lastError();
    EXPECT_EQ(taps, 1);
}

// A second curl while one runs starts afresh from what the view shows; other
// transitions, and views out of any window, draw nothing.
TEST_F(CurlUpTransitionTest, OnlyTheCurlOfAViewOnScreenIsDrawnAndOneAtATime) {
    curl();
    driver.advance(0.3);
    curl();
    std::vector<UIView*> pages;
    for (UIView* v : view->subviews())
        if (dynamic_cast<CurlUpTransition*>(v)) pages.push_back(v);
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_NEAR(CurlUpTransition::runningOver(view)->foldLine(), 200, 0.5);
    driver.advance(0.51);
    EXPECT_EQ(CurlUpTransition::runningOver(view), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"done, curling", "done"}));

    log.clear();
    curl(UIViewAnimationOptionTransitionFlipFromLeft);
    EXPECT_EQ(CurlUpTransition::runningOver(view), nullptr);
    auto* away = new UIView(CGRectMake(0, 0, 50, 50));
    UIViewAnimation::transitionWithView(away, 0.5, UIViewAnimationOptionTransitionCurlUp, [] {},
                                        [&](bool) { log.push_back("away done"); });
    EXPECT_EQ(CurlUpTransition::runningOver(away), nullptr);
    driver.advance(0.6);
    EXPECT_EQ(log, (std::vector<std::string>{"done", "away done"}));
    delete away;
}

}  // namespace

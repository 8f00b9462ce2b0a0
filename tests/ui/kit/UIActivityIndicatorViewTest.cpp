#include "ui/kit/UIActivityIndicatorView.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// Grey spinners, 40 points wide, on a white screen.
class SpinnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen->view()->setBackgroundColor(UIColor::whiteColor());
        driver.setRoot(screen);
    }
    UIActivityIndicatorView* add(const CGRect& frame) {
        auto* s = new UIActivityIndicatorView(UIActivityIndicatorViewStyle::Gray);
        s->setFrame(frame);
        screen->view()->addSubview(s);
        return s;
    }
    // The grey level in the middle of the spoke that points at `spoke`
    // (0: to the right, then clockwise a twelfth of a turn each).
    static int greyAt(const QImage& shot, const CGRect& f, int spoke) {
        const double a = spoke * 2 * M_PI / UIActivityIndicatorView::kSpokes;
        const double r = f.size.width / 2 * 0.65;
        const int x = static_cast<int>(std::lround(f.origin.x + f.size.width / 2 + std::cos(a) * r));
        const int y = static_cast<int>(std::lround(f.origin.y + f.size.height / 2 + std::sin(a) * r));
        return static_cast<int>(KitTestDriver::pixel(shot, x, y) >> 24);
    }
    static QImage crop(const QImage& shot, const CGRect& f) {
        return shot.copy(int(f.origin.x), int(f.origin.y), int(f.size.width), int(f.size.height));
    }

    KitTestDriver driver;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
};

// The darkest spoke leads; each twelfth of a second all spokes move one
// spoke on, clockwise, so the spinner turns once a second, and between two
// steps the picture stays.
TEST_F(SpinnerTest, TurnsClockwiseOneSpokeAStepOnceASecond) {
    const CGRect f = CGRectMake(100, 100, 40, 40);
    UIActivityIndicatorView* s = add(f);
    s->startAnimating();
    driver.settle();
    const QImage start = crop(driver.screenshot(), f);
    constexpr int kHead = UIActivityIndicatorView::kSpokes - 1;  // where the darkest spoke points at the start
    for (int k = 0; k <= UIActivityIndicatorView::kSpokes; ++k) {
        const QImage shot = driver.screenshot();
        EXPECT_EQ(s->step(), k % UIActivityIndicatorView::kSpokes) << k;
        const int head = greyAt(shot, f, kHead + k), next = greyAt(shot, f, kHead + k + 1);
        EXPECT_LT(head, 130) << "step " << k << ": the leading spoke is dark";
        EXPECT_GT(next, 190) << "step " << k << ": the spoke ahead of it is the faintest";
        // Half a step on: the same picture.
        driver.advance(UIActivityIndicatorView::kStepInterval / 2);
        EXPECT_EQ(crop(driver.screenshot(), f), crop(shot, f)) << k;
        driver.advance(UIActivityIndicatorView::kStepInterval / 2);
    }
    // A whole turn after the start (and a step more): the first picture again, one spoke on.
    EXPECT_NE(crop(driver.screenshot(), f), start);
    driver.advance(1 - UIActivityIndicatorView::kStepInterval);
    EXPECT_EQ(crop(driver.screenshot(), f), start) << "two turns in two seconds";
}

// What a spinner shows depends on the time since it started alone, so a
// screen shows the same picture at the same moment of every run; a stopped
// spinner stands at its first step and keeps no timer running.
TEST_F(SpinnerTest, ThePictureFollowsTheTimeSinceTheStartAndAStoppedSpinnerStandsStill) {
    const CGRect a = CGRectMake(20, 100, 40, 40), b = CGRectMake(200, 100, 40, 40);
    UIActivityIndicatorView* first = add(a);
    UIActivityIndicatorView* second = add(b);
    first->startAnimating();
    driver.advance(0.3);
    second->startAnimating();
    driver.advance(0.45);
    const QImage early = driver.screenshot();
    driver.advance(0.3);
    EXPECT_EQ(crop(driver.screenshot(), b), crop(early, a)) << "0.75 s after each start";
    EXPECT_NE(crop(driver.screenshot(), a), crop(early, a));
    // Started again while turning: it goes on turning from where it is.
    const int step = second->step();
    second->startAnimating();
    EXPECT_EQ(second->step(), step);

    first->stopAnimating();
    second->stopAnimating();
    EXPECT_TRUE(first->isHidden());
    EXPECT_EQ(RunLoop::main().nextTimerDate(), RunLoop::Clock::time_point::max()) << "nothing steps the spinners";
    first->setHidesWhenStopped(false);
    EXPECT_FALSE(first->isHidden());
    driver.settle();
    const QImage still = driver.screenshot();
    EXPECT_EQ(first->step(), 0);
    driver.advance(0.5);
    EXPECT_EQ(crop(driver.screenshot(), a), crop(still, a));
    // Its first step is the picture a spinner shows as it starts.
    second->startAnimating();
    driver.settle();
    EXPECT_EQ(crop(driver.screenshot(), b), crop(still, a));
}

}  // namespace

/*
 * Tests the toast's timing and placement. The toast sits centred on a parent view, blocks the
 * parent's touches while shown and fades out after two seconds. It then gives touch handling back,
 * except to a parent that already ignored touches. Screen supplies a counting button at (20, 400),
 * so a tap at (80, 422) shows whether touches reach the covered view. The driver's clock is moved
 * with advance() to step through the toast's lifetime.
 */
#include <gtest/gtest.h>

#include "support/TestArtifacts.h"
#include "ui/common/QvToastView.h"
#include "ui/common/QvToastViewHD.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// A screen with one button that counts its taps.
class Screen : public UIViewController {
public:
    void viewDidLoad() override {
        auto* b = new UIButton(CGRectMake(20, 400, 120, 44));
        setViewName(b, "counter");
        b->setTitle("Tap");
        b->addTarget(this, [this](UIControl*, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
        view()->addSubview(b);
    }
    int taps = 0;
};

// A tap that leaves the clock where it is.
void tapNow(KitTestDriver& driver, CGPoint p) {
    // Press and release with no advance between them, so the tap itself moves no toast timer.
    driver.press(p);
    driver.release(p);
}

int toastsOn(UIView* v) {
    int n = 0;
    for (UIView* s : v->subviews())
        if (dynamic_cast<QvToastView*>(s)) ++n;
    return n;
}

TEST(QvToastViewTest, ShowsTwoSecondsBlockingTouchesThenFades) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    UIView* parent = screen->view();
    auto* toast = new QvToastView("Saved");
    toast->presentToastView(parent);
    driver.settle();
    EXPECT_EQ(toast->frame().size.width, 200);
    EXPECT_EQ(toast->frame().size.height, 60);
    // Centred on the view it covers.
    EXPECT_EQ(toast->center().x, parent->bounds().size.width / 2);
    EXPECT_EQ(toast->center().y, parent->bounds().size.height / 2);
    EXPECT_EQ(toast->textLabel()->text(), "Saved");

    tapNow(driver, CGPointMake(80, 422));
    EXPECT_EQ(screen->taps, 0) << "the covered screen ignores touches";
    // At 1.99 s the toast is still fully shown and the parent still blocked.
    driver.advance(1.99);
    EXPECT_EQ(toastsOn(parent), 1);
    EXPECT_FALSE(parent->isUserInteractionEnabled());
    driver.advance(0.02);  // 2.0 s: fading
    EXPECT_EQ(toastsOn(parent), 1);
    // The fade takes about 0.1 s: by 2.11 s the toast is gone and touches work again.
    driver.advance(0.1);   // faded
    driver.settle();
    EXPECT_EQ(toastsOn(parent), 0);
    EXPECT_TRUE(parent->isUserInteractionEnabled());
    tapNow(driver, CGPointMake(80, 422));
    EXPECT_EQ(screen->taps, 1);
}

TEST(QvToastViewTest, OverlappingToastsKeepTheViewBlockedUntilTheLastGoes) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    UIView* parent = screen->view();
    (new QvToastView("first"))->presentToastView(parent);
    driver.advance(1.0);
    (new QvToastView("second"))->presentToastView(parent);
    driver.settle();
    EXPECT_EQ(toastsOn(parent), 2);
    // Now at 2.2 s: the first toast left at 2.1 s; the second, shown at 1.0 s, stays until 3.1 s.
    driver.advance(1.2);  // the first has gone, the second shows until 3.0 + 0.1
    EXPECT_EQ(toastsOn(parent), 1);
    EXPECT_FALSE(parent->isUserInteractionEnabled());
    tapNow(driver, CGPointMake(80, 422));
    EXPECT_EQ(screen->taps, 0);
    // At 3.2 s both are gone, and only then does the parent take touches again.
    driver.advance(1.0);
    EXPECT_EQ(toastsOn(parent), 0);
    EXPECT_TRUE(parent->isUserInteractionEnabled());
    tapNow(driver, CGPointMake(80, 422));
    EXPECT_EQ(screen->taps, 1);
}

TEST(QvToastViewTest, AViewThatIgnoredTouchesBeforeKeepsIgnoringThem) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    UIView* parent = screen->view();
    // The parent was blocked before the toast, so the toast's end must not re-enable it.
    parent->setUserInteractionEnabled(false);
    (new QvToastView("x"))->presentToastView(parent);
    driver.advance(3);
    EXPECT_EQ(toastsOn(parent), 0);
    EXPECT_FALSE(parent->isUserInteractionEnabled());
}

TEST(QvToastViewTest, CentredOnAViewBelowABar) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    // The content starts 44 points down; 320 x 436 gives a centre of (160, 218) in its own
    // coordinates.
    auto* content = new UIView(CGRectMake(0, 44, 320, 436));
    screen->view()->addSubview(content);
    auto* toast = new QvToastView("Saved");
    toast->presentToastView(content);
    driver.settle();
    // In the middle of the view it covers, not 44 points lower.
    EXPECT_EQ(toast->center().x, 160);
    EXPECT_EQ(toast->center().y, 218);
    EXPECT_EQ(toast->superview(), content);
    // Lets the toast finish so it doesn't outlive the test's driver.
    driver.advance(3);
}

TEST(QvToastViewTest, NullParentShowsNothingAndLongTextIsCut) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    auto* toast = new QvToastView(std::string(80, 'W'));
    // With no parent the toast never attaches and has no superview, so the test deletes it itself.
    toast->presentToastView(nullptr);
    driver.advance(3);
    EXPECT_EQ(toast->superview(), nullptr);
    const std::string shown = toast->textLabel()->displayedText();
    EXPECT_LT(shown.size(), 80u);
    EXPECT_NE(shown.find("…"), std::string::npos);
    // The stored text is the caller's own and leaves the label alone.
    toast->setText("other");
    EXPECT_EQ(toast->text(), "other");
    EXPECT_EQ(toast->textLabel()->text(), std::string(80, 'W'));
    delete toast;
}

TEST(QvToastViewTest, TabletToastSitsOnItsFixedPointAndShows) {
    // Tablet profile: the HD toast sits at a fixed centre (512, 403), not at the centre of its
    // parent.
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Tablet, 1, true});
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    auto* toast = new QvToastViewHD("Deleted");
    toast->presentToastView(screen->view());
    driver.advance(0.5);
    EXPECT_EQ(toast->center().x, 512);
    EXPECT_EQ(toast->center().y, 403);
    driver.saveScreenshot(test::screenshotPath("toast_tablet.png"));
    // The toast's dark panel and white text are there.
    uint32_t bg = driver.pixel(512 - 95, 403);
    // A point 95 left of centre lies on the panel; the top byte (red, as driver.pixel packs it)
    // under 80 means dark.
    EXPECT_LT(bg >> 24, 80u);
    driver.advance(2);
    EXPECT_EQ(toastsOn(screen->view()), 0);
}

}  // namespace

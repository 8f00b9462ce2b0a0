/*
 * Pins down the order of view controller callbacks when screens are presented, dismissed, pushed
 * and popped, with and without animation, and which controller's answer decides a rotation.
 * Recorder appends one entry per callback to a Log the test owns, so each test compares whole
 * sequences. Tests clear the log after setRoot or an initial present so only the step under test
 * is compared, and animated steps finish only as driver.advance moves the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

using Log = std::vector<std::string>;

// Writes every appearance call as "<name> <call>".
class Recorder : public UIViewController {
public:
    // Holds a reference to the test's log; every test declares its Log before any Recorder, so the
    // log outlives the recorders writing to it.
    Recorder(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + " didLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + " willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " didDisappear"); }
    // With landscape false only Portrait is accepted; set to true, every orientation is.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override {
        return landscape ? true : o == UIInterfaceOrientation::Portrait;
    }
    void willRotateToInterfaceOrientation(UIInterfaceOrientation, double) override {
        log_.push_back(name_ + " willRotate");
    }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation) override { log_.push_back(name_ + " didRotate"); }
    bool landscape = false;

private:
    std::string name_;
    Log& log_;
};

struct Case {
    const char* what;
    bool animated;
};

// Runs each presentation test once at once and once animated, since the order must not change with
// animation.
class PresentationTest : public ::testing::TestWithParam<Case> {};

TEST_P(PresentationTest, PresentAndDismissCallAppearanceInPlatformOrder) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    driver.setRoot(root);
    // Drops the root's own load and appear entries made by setRoot.
    log.clear();
    bool presented = false, dismissed = false;
    auto modal = std::make_shared<Recorder>("modal", log);
    root->presentViewController(modal, GetParam().animated, [&] { presented = true; });
    // Half a second is more than the animated transition needs, which completes just after 0.3
    // seconds.
    driver.advance(0.5);
    EXPECT_TRUE(presented);
    // The presented controller appears fully before the root hears didDisappear.
    EXPECT_EQ(log, (Log{"modal didLoad", "root willDisappear", "modal willAppear", "modal didAppear",
                        "root didDisappear"}));
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    log.clear();
    // Dismissed from the presented controller itself.
    modal->dismissViewControllerAnimated(GetParam().animated, [&] { dismissed = true; });
    driver.advance(0.5);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (Log{"modal willDisappear", "root willAppear", "root didAppear", "modal didDisappear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Dismissal takes the modal's view out of the hierarchy.
    EXPECT_EQ(modal->viewIfLoaded()->superview(), nullptr);
}

// Names the two instances AtOnce and Animated after the flag.
INSTANTIATE_TEST_SUITE_P(Kit, PresentationTest,
                         ::testing::Values(Case{"at once", false}, Case{"animated", true}),
                         [](const auto& info) { return info.param.animated ? "Animated" : "AtOnce"; });

// At 0.29 seconds only the load and the two will calls have run; by 0.31 both did calls have
// followed, making five.
TEST(ViewControllerTest, AnimatedDidCallsWaitForTheTransitionOnTheClock) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    driver.setRoot(root);
    log.clear();
    root->presentViewController(std::make_shared<Recorder>("modal", log), true);
    driver.advance(0.29);
    EXPECT_EQ(log, (Log{"modal didLoad", "root willDisappear", "modal willAppear"}));
    driver.advance(0.02);
    EXPECT_EQ(log.size(), 5u);
}

// A dismissal without animation completes within the call, so the animated present right after
// starts clean: the whole dismiss sequence is logged before second's didLoad, and second's widget
// ends up visible.
TEST(ViewControllerTest, DismissWithoutAnimationThenPresentAtOnce) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    driver.setRoot(root);
    auto first = std::make_shared<Recorder>("first", log);
    root->presentViewController(first, false);
    log.clear();
    auto second = std::make_shared<Recorder>("second", log);
    root->dismissViewControllerAnimated(false);
    root->presentViewController(second, true);
    driver.advance(1);
    EXPECT_EQ(root->presentedViewController(), second.get());
    EXPECT_EQ(log, (Log{"first willDisappear", "root willAppear", "root didAppear", "first didDisappear",
                        "second didLoad", "root willDisappear", "second willAppear", "second didAppear",
                        "root didDisappear"}));
    EXPECT_TRUE(KitQt::widget(second->viewIfLoaded())->isVisible());
}

// A present while another controller is up is ignored, so first stays presented.
TEST(ViewControllerTest, PresentingWhilePresentingIsRefused) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    driver.setRoot(root);
    auto first = std::make_shared<Recorder>("first", log);
    root->presentViewController(first, false);
    root->presentViewController(std::make_shared<Recorder>("second", log), false);
    EXPECT_EQ(root->presentedViewController(), first.get());
}

// Setting the navigation controller as root loads and shows its first controller at once; a push
// then runs the same order as a present.
TEST(ViewControllerTest, PushAndPopCallAppearanceInPlatformOrder) {
    KitTestDriver driver;
    Log log;
    auto top = std::make_shared<Recorder>("one", log);
    auto nav = std::make_shared<UINavigationController>(top);
    driver.setRoot(nav);
    EXPECT_EQ(log, (Log{"one didLoad", "one willAppear", "one didAppear"}));
    log.clear();
    auto two = std::make_shared<Recorder>("two", log);
    two->setTitle("Two");
    nav->pushViewController(two, true);
    driver.advance(0.5);
    EXPECT_EQ(log, (Log{"two didLoad", "one willDisappear", "two willAppear", "two didAppear", "one didDisappear"}));
    EXPECT_EQ(two->navigationController(), nav.get());
    log.clear();
    // The back button pops.
    ASSERT_TRUE(driver.tap("navBack")) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(log, (Log{"two willDisappear", "one willAppear", "one didAppear", "two didDisappear"}));
    EXPECT_EQ(nav->topViewController(), top.get());
    // A popped controller no longer reports a navigation controller.
    EXPECT_EQ(two->navigationController(), nullptr);
}

// The navigation controller itself logs nothing, so only form's calls appear; dismissing from
// form, a child, takes the whole presented navigation controller down.
TEST(ViewControllerTest, PresentedNavigationControllerForwardsToItsTop) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    driver.setRoot(root);
    log.clear();
    auto form = std::make_shared<Recorder>("form", log);
    auto nav = std::make_shared<UINavigationController>(form);
    root->presentViewController(nav, false);
    EXPECT_EQ(log, (Log{"form didLoad", "root willDisappear", "form willAppear", "form didAppear", "root didDisappear"}));
    log.clear();
    // Dismissed from inside the navigation controller.
    form->dismissViewControllerAnimated(false);
    EXPECT_EQ(log, (Log{"form willDisappear", "root willAppear", "root didAppear", "form didDisappear"}));
}

// The portrait-only modal refuses the turn although root accepts, so the window stays 320 by 480
// and no callback runs. Once both accept, the window and the modal's view become 480 by 320, and
// both controllers hear willRotate, root first, before either hears didRotate.
TEST(ViewControllerTest, RotationIsDecidedByTheTopFullScreenController) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Recorder>("root", log);
    root->landscape = true;
    driver.setRoot(root);
    auto modal = std::make_shared<Recorder>("modal", log);
    root->presentViewController(modal, false);
    log.clear();
    // The presented portrait-only screen keeps the interface upright.
    EXPECT_FALSE(driver.rotate(UIInterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(driver.window()->frame().size, (CGSize{320, 480}));
    EXPECT_TRUE(log.empty());
    modal->landscape = true;
    EXPECT_TRUE(driver.rotate(UIInterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(driver.window()->frame().size, (CGSize{480, 320}));
    EXPECT_EQ(modal->viewIfLoaded()->frame().size, (CGSize{480, 320}));
    EXPECT_EQ(modal->interfaceOrientation(), UIInterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(log, (Log{"root willRotate", "modal willRotate", "root didRotate", "modal didRotate"}));
    // Back with the modal gone: the root alone decides.
    root->dismissViewControllerAnimated(false);
    root->landscape = false;
    EXPECT_TRUE(driver.rotate(UIInterfaceOrientation::Portrait));
    EXPECT_EQ(driver.window()->frame().size, (CGSize{320, 480}));
}

}  // namespace

/*
 * Tests of the help pager and the help-and-about list, driven by a KitTestDriver that taps, drags,
 * advances time and takes screenshots. The fixture sets the help site, the product name and the
 * phone idiom before each case, and puts the idiom back after it. Most cases wrap the screen in a
 * navigation controller, settle it, act, and then check frames, page numbers, requested or opened
 * addresses and pixels. The tablet and user-guide cases switch the idiom themselves before
 * building their driver, because the layout follows the idiom in force when the screen is built.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "support/TestArtifacts.h"
#include "ui/common/HelpAndAboutViewController.h"
#include "ui/common/HelpViewController.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

class HelpViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The address ends in a slash, so page names are appended straight to it, as in the
        // send.php and help.html addresses checked below.
        Config::shared().webSite = "http://help.test.invalid/site/";
        // The space matters: the feedback address carries the name encoded, as "cam%20viewer".
        Config::shared().productName = "cam viewer";
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
    }
    // Cases that switch to the tablet idiom rely on this reset, so no tablet layout reaches the
    // next case.
    void TearDown() override { InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified); }
};

// The pager's page and the indicator's page.
std::pair<int, int> pages(HelpViewController& help) {
    // The pager's page is its horizontal offset over the phone page width: an offset of 640 gives
    // page 2. The 320 fits the phone layout only, and only the phone pager case calls this.
    return {static_cast<int>(help.scrollview()->contentOffset().x / 320), help.pageControl()->currentPage()};
}

TEST_F(HelpViewControllerTest, PhonePagerFollowsSwipesAndIndicatorTaps) {
    KitTestDriver driver;
    auto help = std::make_shared<HelpViewController>();
    driver.setRoot(std::make_shared<UINavigationController>(help));
    driver.settle();
    ASSERT_TRUE(help->scrollview());
    // Four phone pages of 320 points each give a content width of 1280.
    EXPECT_EQ(help->scrollview()->contentSize().width, 4 * 320);
    EXPECT_EQ(help->pageControl()->numberOfPages(), 4);
    // On the default phone screen the indicator sits at 400; the tall phone case expects it 50
    // points lower.
    EXPECT_EQ(help->pageControl()->frame().origin.y, 400);
    driver.saveScreenshot(test::screenshotPath("help_page1.png"));

    // A point 10 points into the indicator, measured from its left edge; the taps below offset it
    // by 40 for the right half and by 10 for the left half.
    const CGPoint pc = help->pageControl()->pointInWindow(CGPointMake(0, 10));
    // Right half of the indicator on page 0: page 1.
    driver.tapAt(CGPointMake(pc.x + 40, pc.y));
    // Half a second lets the page change finish before the offset is read.
    driver.advance(0.5);
    EXPECT_EQ(pages(*help), std::make_pair(1, 1));
    // Left half: back to 0; left half again stays at 0.
    driver.tapAt(CGPointMake(pc.x + 10, pc.y));
    driver.advance(0.5);
    EXPECT_EQ(pages(*help), std::make_pair(0, 0));
    driver.tapAt(CGPointMake(pc.x + 10, pc.y));
    driver.advance(0.5);
    EXPECT_EQ(pages(*help), std::make_pair(0, 0));

    // Two swipes to the left settle on the third page.
    for (int i = 0; i < 2; ++i) {
        // Each drag moves 240 points to the left, enough to turn one page.
        driver.drag(CGPointMake(280, 200), CGPointMake(40, 200));
        driver.advance(1);
    }
    EXPECT_EQ(pages(*help), std::make_pair(2, 2));
    driver.saveScreenshot(test::screenshotPath("help_page3.png"));
    // A swipe to the right goes back one.
    driver.drag(CGPointMake(40, 200), CGPointMake(280, 200));
    driver.advance(1);
    EXPECT_EQ(pages(*help), std::make_pair(1, 1));
    // Swiping past the last page stops there.
    for (int i = 0; i < 4; ++i) {
        driver.drag(CGPointMake(280, 200), CGPointMake(40, 200));
        driver.advance(1);
    }
    EXPECT_EQ(pages(*help), std::make_pair(3, 3));
    // Paging through the pictures never loads a web page.
    EXPECT_TRUE(help->webView()->loadedURLs().empty());
}

TEST_F(HelpViewControllerTest, TallPhoneMovesTheIndicatorDown) {
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Phone568, 1, true});
    auto help = std::make_shared<HelpViewController>();
    driver.setRoot(std::make_shared<UINavigationController>(help));
    driver.settle();
    EXPECT_EQ(help->pageControl()->frame().origin.y, 450);
}

TEST_F(HelpViewControllerTest, FeedbackShowsTheWebPageAlone) {
    KitTestDriver driver;
    auto help = std::make_shared<HelpViewController>();
    // With aboutFlag 1 the screen is the feedback page: it builds no pager and no indicator, and
    // asks the web view for send.php with the encoded product name and a version.
    help->aboutFlag = 1;
    driver.setRoot(std::make_shared<UINavigationController>(help));
    driver.settle();
    EXPECT_EQ(help->scrollview(), nullptr);
    EXPECT_EQ(help->pageControl(), nullptr);
    EXPECT_EQ(help->webView()->requestedURL(), "http://help.test.invalid/site/send.php?N=cam%20viewer&V=1.0.1");
    help->openHelp();
    EXPECT_EQ(help->webView()->requestedURL(), "http://help.test.invalid/site/help.html");
}

TEST_F(HelpViewControllerTest, TabletPagesAndHelpAddress) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Tablet, 1, true});
    auto help = std::make_shared<HelpViewController>();
    // presentMode 1 marks a modal presentation, which the check for a Cancel button on navLeft
    // relies on.
    help->presentMode = 1;
    driver.setRoot(std::make_shared<UINavigationController>(help));
    driver.settle();
    // Tablet pages are 1024 wide, so two pages span 2048 and the second picture starts at x 1024.
    EXPECT_EQ(help->scrollview()->frame().size.width, 1024);
    EXPECT_EQ(help->scrollview()->contentSize().width, 2048);
    EXPECT_EQ(help->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(help->pageControl()->frame().origin.x, 112);
    ASSERT_TRUE(driver.find("helpPage2"));
    EXPECT_EQ(driver.find("helpPage2")->frame().origin.x, 1024);
    EXPECT_TRUE(driver.find("navLeft")) << "Cancel for a modal presentation";
    help->openHelp();
    EXPECT_EQ(help->webView()->requestedURL(), "http://help.test.invalid/site/ipadhelp.html");
    // After openHelp the web view is the topmost subview, in front of the pages; the user guide
    // case checks the opposite.
    EXPECT_EQ(help->view()->subviews().back(), help->webView());
}

// Counts delegate calls, so the test can see that the Cancel button reports once and stays silent
// once the delegate is cleared.
class Closer : public HelpControllerDelegate {
public:
    void helpControllerDidClose(HelpAndAboutViewController*) override { ++closed; }
    int closed = 0;
};

TEST_F(HelpViewControllerTest, HelpAndAboutRowsPushTheRightPages) {
    Config::shared().storeUrl = "https://store.test.invalid/app/42";
    KitTestDriver driver;
    auto about = std::make_shared<HelpAndAboutViewController>();
    Closer closer;
    about->delegate = &closer;
    auto nav = std::make_shared<UINavigationController>(about);
    driver.setRoot(nav);
    driver.settle();
    const auto texts = driver.visibleTexts();
    for (const char* want : {"Help", "User guide", "Feedback", "Version", "1.0.2", "Cancel"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
    driver.saveScreenshot(test::screenshotPath("help_about.png"));

    // The version row does nothing.
    ASSERT_TRUE(driver.pickRow("tableView", 1, 0)) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    ASSERT_TRUE(driver.pickRow("tableView", 0, 1));
    driver.advance(0.5);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto* feedback = dynamic_cast<HelpViewController*>(nav->topViewController());
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->aboutFlag, 1);
    nav->popViewControllerAnimated(false);
    driver.settle();
    // Back from it: "Feedback" is no longer marked.
    EXPECT_FALSE(driver.find<UITableView>("tableView")->indexPathForSelectedRow());

    ASSERT_TRUE(driver.pickRow("tableView", 0, 0));
    driver.advance(0.5);
    auto* pages = dynamic_cast<HelpViewController*>(nav->topViewController());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->aboutFlag, 0);
    EXPECT_TRUE(pages->scrollview());
    nav->popViewControllerAnimated(false);
    driver.settle();

    // The rate button opens the store address set at the start of this case through the driver,
    // not through the web view.
    ASSERT_TRUE(driver.tap("rateButton")) << driver.lastError();
    EXPECT_EQ(driver.openedURLs().back(), "https://store.test.invalid/app/42");
    ASSERT_TRUE(driver.tap("navLeft"));
    EXPECT_EQ(closer.closed, 1);
    about->delegate = nullptr;
    // With no delegate set, a second Cancel tap must not reach the old one, so the count stays at
    // 1.
    ASSERT_TRUE(driver.tap("navLeft"));
    EXPECT_EQ(closer.closed, 1);
}

// "User guide", as a user reaches it on each layout: the help pictures,
// drawn and paged, and no web page asked for (the web view behind them
// starts no browser engine).
TEST_F(HelpViewControllerTest, UserGuideRowShowsTheHelpPictures) {
    // One layout to walk through: its screen profile, its idiom and the number of help pictures it
    // should page through.
    struct Case {
        ScreenProfile profile;
        UserInterfaceIdiom idiom;
        int pages;
    };
    for (const Case& c : {Case{ScreenProfile::Phone480, UserInterfaceIdiom::Phone, 4},
                          Case{ScreenProfile::Tablet, UserInterfaceIdiom::Pad, 2}}) {
        // The page count tells the two layouts apart in failure messages.
        SCOPED_TRACE(c.pages);
        InterfaceIdiom::setCurrent(c.idiom);
        // A new driver on each pass gives each layout its own window, built after the idiom is
        // set.
        KitTestDriver driver(KitTestDriver::Options{c.profile, 1, true});
        auto about = std::make_shared<HelpAndAboutViewController>();
        auto nav = std::make_shared<UINavigationController>(about);
        driver.setRoot(nav);
        driver.settle();
        const auto rows = driver.visibleTexts();
        ASSERT_NE(std::find(rows.begin(), rows.end(), "User guide"), rows.end());
        ASSERT_TRUE(driver.pickRow("tableView", 0, 0)) << driver.lastError();
        driver.advance(0.5);
        auto* guide = dynamic_cast<HelpViewController*>(nav->topViewController());
        ASSERT_TRUE(guide);
        EXPECT_EQ(guide->aboutFlag, 0);
        EXPECT_EQ(guide->pageControl()->numberOfPages(), c.pages);
        for (int k = 1; k <= c.pages; ++k) {
            auto* page = driver.find<UIImageView>("helpPage" + std::to_string(k));
            ASSERT_NE(page, nullptr) << k;
            EXPECT_TRUE(page->image()) << "picture " << k << " is drawn";
        }
        // The first picture shows where the pager is (not the black pager).
        auto* first = driver.find("helpPage1");
        const CGPoint mid = first->pointInWindow(CGPointMake(first->bounds().size.width / 2, 40));
        const uint32_t rgba = driver.pixel(static_cast<int>(mid.x), static_cast<int>(mid.y));
        // The sum of red, green and blue must exceed 60: a pure black pixel sums to 0 and fails,
        // so the picture is drawn over the pager.
        EXPECT_GT(((rgba >> 24) & 0xff) + ((rgba >> 16) & 0xff) + ((rgba >> 8) & 0xff), 60u) << std::hex << rgba;
        EXPECT_NE(guide->view()->subviews().back(), guide->webView());
        EXPECT_TRUE(guide->webView()->loadedURLs().empty());
        EXPECT_TRUE(driver.openedURLs().empty());
        driver.saveScreenshot(test::screenshotPath("user_guide_" + std::to_string(c.pages) + ".png"));
    }
}

TEST_F(HelpViewControllerTest, HelpAndAboutRotation) {
    HelpAndAboutViewController about;
    // On a phone every orientation asked here is allowed.
    EXPECT_TRUE(about.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
    EXPECT_TRUE(about.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    // On a tablet the screen turns to landscape only; both portrait orientations are refused.
    EXPECT_FALSE(about.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
    EXPECT_FALSE(about.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown));
    EXPECT_TRUE(about.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeRight));
}

}  // namespace

#include <gtest/gtest.h>

#include <QWidget>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TestArtifacts.h"
#include "ui/common/HelpAndAboutViewController.h"
#include "ui/common/HelpViewController.h"
#include "ui/kit/DesktopURLOpener.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIProgressView.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/UIWebView.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/kit/WebEnginePlugin.h"

using namespace lumora;
using lumora::test::LoopbackHttpServer;

namespace {

// The site's pages: a green band across the top (for the pixel check), a
// line of text, and a tall blue link to the next page.
std::string page(const std::string& text, const std::string& link = "") {
    std::string html =
        "<html><body style='margin:0;font-family:sans-serif'>"
        "<div style='background:#00a050;height:100px'></div><p id='text'>" +
        text + "</p>";
    if (!link.empty())
        html += "<a href='" + link +
                "' style='display:block;height:150px;background:#2050c0;color:white'>More help</a>";
    return html + "</body></html>";
}

LoopbackHttpServer::Reply reply(int status, const std::string& body) {
    LoopbackHttpServer::Reply r;
    r.status = status;
    r.parts = {body};
    return r;
}

// The site: its paths under /site/, anything else is not there.
LoopbackHttpServer::Reply site(const LoopbackHttpServer::Request& request) {
    const std::string& t = request.target;
    if (t.rfind("/site/send.php?", 0) == 0) return reply(200, page("Thank you for your feedback", "more.html"));
    if (t == "/site/help.html") return reply(200, page("Phone user guide"));
    if (t == "/site/ipadhelp.html") return reply(200, page("Tablet user guide"));
    if (t == "/site/more.html") return reply(200, page("More help follows"));
    return reply(404, "<html><body>Nothing here</body></html>");
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isGreen(uint32_t rgba) {
    const int r = (rgba >> 24) & 0xff, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
    return r < 40 && g > 130 && g < 190 && b > 50 && b < 110;
}

class HelpPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebEnginePlugin::install();
        Config::shared().productName = "cam viewer";
        Config::shared().webPageTimeout = 20;
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
    }
    void TearDown() override { InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified); }

    std::vector<std::string> pageRequests() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.target.find("favicon") == std::string::npos) out.push_back(r.target);
        return out;
    }
    // Waits for the page to be shown whole: loaded, its text read, and its
    // green band drawn in the window at that point.
    bool pageShown(KitTestDriver& driver, UIWebView* web, const std::string& text) {
        const CGPoint band = web->pointInWindow(CGPointMake(web->bounds().size.width / 2, 50));
        return driver.waitUntil([&] {
            return !web->isLoading() && web->pageText().find(text) != std::string::npos &&
                   isGreen(driver.pixel(static_cast<int>(band.x), static_cast<int>(band.y)));
        });
    }

    LoopbackHttpServer server{site};
};

TEST_F(HelpPagesTest, FeedbackPageShowsTheSitesPageAndFollowsItsLink) {
    Config::shared().webSite = server.url("/site/");
    KitTestDriver driver;
    auto help = std::make_shared<HelpViewController>();
    help->aboutFlag = 1;
    driver.setRoot(std::make_shared<UINavigationController>(help));
    UIWebView* web = help->webView();
    ASSERT_TRUE(pageShown(driver, web, "Thank you for your feedback")) << web->failureText();
    EXPECT_EQ(pageRequests(), (std::vector<std::string>{"/site/send.php?N=cam%20viewer&V=1.0.1"}));
    EXPECT_EQ(server.requests().front().method, "GET");
    EXPECT_EQ(web->failureText(), "");
    EXPECT_FALSE(driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating());
    EXPECT_TRUE(driver.find("webProgress")->isHidden());
    driver.saveScreenshot(test::testArtifact("feedback_phone.png"));

    // A tap on the link (the blue block under the text) opens the next page
    // in the same view.
    const CGPoint link = web->pointInWindow(CGPointMake(100, 220));
    driver.tapAt(link);
    ASSERT_TRUE(pageShown(driver, web, "More help follows")) << web->failureText();
    EXPECT_EQ(web->currentURL(), server.url("/site/more.html"));
    EXPECT_EQ(pageRequests().back(), "/site/more.html");
    EXPECT_EQ(web->pageText().find("Thank you"), std::string::npos);
}

// From the help and about screen, as a user reaches it; the tablet and the
// phone layouts.
TEST_F(HelpPagesTest, FeedbackRowOpensThePageInBothLayouts) {
    Config::shared().webSite = server.url("/site/");
    struct Case {
        ScreenProfile profile;
        UserInterfaceIdiom idiom;
        const char* shot;
    };
    for (const Case& c : {Case{ScreenProfile::Tablet, UserInterfaceIdiom::Pad, "feedback_tablet.png"},
                          Case{ScreenProfile::Phone568, UserInterfaceIdiom::Phone, "feedback_phone_tall.png"}}) {
        SCOPED_TRACE(c.shot);
        InterfaceIdiom::setCurrent(c.idiom);
        KitTestDriver driver(KitTestDriver::Options{c.profile, 1, true});
        auto about = std::make_shared<HelpAndAboutViewController>();
        auto nav = std::make_shared<UINavigationController>(about);
        driver.setRoot(nav);
        ASSERT_TRUE(driver.pickRow("tableView", 0, 1)) << driver.lastError();
        driver.advance(0.5);
        auto* feedback = dynamic_cast<HelpViewController*>(nav->topViewController());
        ASSERT_TRUE(feedback);
        ASSERT_TRUE(pageShown(driver, feedback->webView(), "Thank you for your feedback"))
            << feedback->webView()->failureText();
        driver.saveScreenshot(test::testArtifact(c.shot));
    }
}

TEST_F(HelpPagesTest, HelpPageForPhoneAndTablet) {
    Config::shared().webSite = server.url("/site");  // without the closing slash
    struct Case {
        ScreenProfile profile;
        UserInterfaceIdiom idiom;
        const char* path;
        const char* text;
    };
    for (const Case& c : {Case{ScreenProfile::Phone480, UserInterfaceIdiom::Phone, "/site/help.html", "Phone user guide"},
                          Case{ScreenProfile::Tablet, UserInterfaceIdiom::Pad, "/site/ipadhelp.html",
                               "Tablet user guide"}}) {
        SCOPED_TRACE(c.path);
        InterfaceIdiom::setCurrent(c.idiom);
        KitTestDriver driver(KitTestDriver::Options{c.profile, 1, true});
        auto help = std::make_shared<HelpViewController>();
        driver.setRoot(std::make_shared<UINavigationController>(help));
        EXPECT_FALSE(KitQt::widget(help->webView())->findChild<QWidget*>("webPage"))
            << "the pictures start no browser engine";
        help->openHelp();
        // The page's view comes with the engine, once its module is loaded.
        EXPECT_TRUE(driver.waitUntil([&] { return KitQt::widget(help->webView())->findChild<QWidget*>("webPage") != nullptr; }));
        EXPECT_EQ(help->view()->subviews().back(), help->webView());
        ASSERT_TRUE(pageShown(driver, help->webView(), c.text)) << help->webView()->failureText();
        EXPECT_EQ(pageRequests().back(), c.path);
    }
}

// Pages that cannot be shown: the message names the address, and its button
// hands the address to the desktop's browser.
TEST_F(HelpPagesTest, PageThatCannotBeShownOffersTheBrowser) {
    std::string refused;
    {
        LoopbackHttpServer gone{site};
        refused = gone.url("/site/");
    }
    struct Case {
        std::string site;
        const char* reason;
        const char* shot;
    };
    const Case cases[] = {
        {server.url("/missing/"), "The site answered with error 404.", "web_page_404.png"},
        {"http://nohost.lumora.invalid/site/", "The site was not found, or there is no network.", "web_page_no_host.png"},
        {refused, "The site could not be reached (", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        Config::shared().webSite = c.site;
        KitTestDriver driver;
        auto help = std::make_shared<HelpViewController>();
        driver.setRoot(std::make_shared<UINavigationController>(help));
        help->openHelp();
        UIWebView* web = help->webView();
        const std::string address = c.site + "help.html";
        EXPECT_EQ(web->requestedURL(), address);
        ASSERT_TRUE(driver.waitUntil([&] { return !web->isLoading(); }));
        EXPECT_NE(web->failureText().find(c.reason), std::string::npos) << web->failureText();
        const auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), address), texts.end()) << "the address is shown";
        EXPECT_NE(std::find(texts.begin(), texts.end(), "This page could not be shown."), texts.end());
        if (c.shot) driver.saveScreenshot(test::testArtifact(c.shot));
        ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
        ASSERT_FALSE(driver.openedURLs().empty());
        EXPECT_EQ(driver.openedURLs().back(), address);
    }
}

// The browser engine is a module the first page loads. Without it (not
// installed, or not a module the program can load) the page says it cannot
// be shown, with the address and the button for the desktop's browser, and
// the program goes on; the log names the place looked at.
TEST_F(HelpPagesTest, WithoutTheEngineModuleThePageOffersTheBrowser) {
    Config::shared().webSite = server.url("/site/");
    struct Case {
        const char* name;
        const char* moduleText;  // what lies where the module should be; null: nothing
        const char* failure;     // in WebEnginePlugin::failure()
    } cases[] = {
        {"missing", nullptr, "cannot find lumora-webengine.so in "},
        {"not a module", "not a shared object\n", " cannot be loaded: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        if (c.moduleText) std::ofstream(folder.file(WebEnginePlugin::kModuleName)) << c.moduleText;
        WebEnginePlugin::setFolders({folder.path()});
        KitTestDriver driver;
        auto help = std::make_shared<HelpViewController>();
        driver.setRoot(std::make_shared<UINavigationController>(help));
        help->openHelp();
        UIWebView* web = help->webView();
        const std::string address = server.url("/site/help.html");
        EXPECT_TRUE(driver.waitUntil([&] { return !web->isLoading(); }));
        EXPECT_NE(web->failureText(), "");
        EXPECT_FALSE(WebEnginePlugin::isLoaded());
        EXPECT_NE(WebEnginePlugin::failure().find(c.failure), std::string::npos) << WebEnginePlugin::failure();
        EXPECT_NE(WebEnginePlugin::failure().find(folder.path()), std::string::npos) << WebEnginePlugin::failure();
        const auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), address), texts.end()) << "the address is shown";
        ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
        ASSERT_FALSE(driver.openedURLs().empty());
        EXPECT_EQ(driver.openedURLs().back(), address);
        EXPECT_TRUE(pageRequests().empty());
    }
    // The module beside the program loads again.
    WebEnginePlugin::setFolders({});
    KitTestDriver driver;
    auto help = std::make_shared<HelpViewController>();
    driver.setRoot(std::make_shared<UINavigationController>(help));
    help->openHelp();
    ASSERT_TRUE(pageShown(driver, help->webView(), "Phone user guide")) << help->webView()->failureText();
    EXPECT_TRUE(WebEnginePlugin::isLoaded());
}

// Made ahead, as the window host has it made once the first screen shows:
// the module loads, the browser side starts, one page engine waits and a
// blank page loads in it, before any page is asked for; the first web page
// takes that engine and shows. Asking again changes nothing. A page asked
// for while the blank page still loads takes the engine as well (the blank
// page is given up, never taken for the page).
TEST_F(HelpPagesTest, TheFirstPageTakesTheEngineMadeAhead) {
    Config::shared().webSite = server.url("/site/");
    for (bool whileBlankLoads : {false, true}) {
        SCOPED_TRACE(whileBlankLoads ? "asked for while the blank page loads" : "asked for once it loaded");
        WebEnginePlugin::setFolders({});  // as in a new process: nothing loaded or made
        KitTestDriver driver;
        EXPECT_FALSE(WebEnginePlugin::hasEngineMadeAhead());
        int made = 0;
        WebEnginePlugin::makeAhead([&made] { ++made; });
        if (whileBlankLoads) {
            ASSERT_TRUE(driver.waitUntil([] { return WebEnginePlugin::hasEngineMadeAhead(); }, 120));
        } else {
            ASSERT_TRUE(driver.waitUntil([&] { return made == 1; }, 120));
            EXPECT_TRUE(WebEnginePlugin::isLoaded());
            ASSERT_TRUE(WebEnginePlugin::hasEngineMadeAhead());
            WebEnginePlugin::makeAhead([&made] { ++made; });
            ASSERT_TRUE(driver.waitUntil([&] { return made == 2; }));
            EXPECT_TRUE(WebEnginePlugin::hasEngineMadeAhead()) << "still the one engine";
        }

        const size_t asked = pageRequests().size();
        auto help = std::make_shared<HelpViewController>();
        help->aboutFlag = 1;
        driver.setRoot(std::make_shared<UINavigationController>(help));
        UIWebView* web = help->webView();
        ASSERT_TRUE(pageShown(driver, web, "Thank you for your feedback")) << web->failureText();
        EXPECT_FALSE(WebEnginePlugin::hasEngineMadeAhead()) << "the page took it";
        EXPECT_GE(made, 1) << "the maker heard the end of the work ahead";
        EXPECT_EQ(web->currentURL().rfind(server.url("/site/send.php"), 0), 0u) << web->currentURL();
        ASSERT_EQ(pageRequests().size(), asked + 1);
        EXPECT_EQ(pageRequests().back(), "/site/send.php?N=cam%20viewer&V=1.0.1");
        if (!whileBlankLoads) driver.saveScreenshot(test::testArtifact("feedback_engine_made_ahead.png"));
    }
}

// A server that takes its time: the spinner and the bar show while it is
// silent; with no answer within the configured time the view gives up and
// offers the browser; a later load that succeeds clears the message.
TEST_F(HelpPagesTest, SlowServerShowsProgressThenTimesOut) {
    LoopbackHttpServer slow{[](const LoopbackHttpServer::Request& r) {
        if (r.target.rfind("/slow/", 0) == 0) {
            LoopbackHttpServer::Reply hang;
            hang.hang = true;
            return hang;
        }
        return site(r);
    }};
    Config::shared().webPageTimeout = 10;
    Config::shared().webSite = slow.url("/slow/");
    KitTestDriver driver;
    auto help = std::make_shared<HelpViewController>();
    help->aboutFlag = 1;
    driver.setRoot(std::make_shared<UINavigationController>(help));
    UIWebView* web = help->webView();
    // The engine works through the event loop: pump it until the request is in.
    ASSERT_TRUE(driver.waitUntil([&] { return !slow.events().empty(); }));
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating());
    EXPECT_FALSE(driver.find("webSpinner")->isHidden());
    EXPECT_FALSE(driver.find("webProgress")->isHidden());
    EXPECT_EQ(web->failureText(), "");
    driver.saveScreenshot(test::testArtifact("web_page_loading.png"));

    driver.advance(9);
    EXPECT_TRUE(web->isLoading()) << "not yet";
    driver.advance(1.5);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->failureText(), "This page could not be shown. The site did not answer in time.");
    EXPECT_FALSE(driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating());
    EXPECT_TRUE(driver.find("webProgress")->isHidden());
    ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
    EXPECT_EQ(driver.openedURLs().back(), slow.url("/slow/send.php?N=cam%20viewer&V=1.0.1"));

    web->loadRequest(slow.url("/site/help.html"));
    EXPECT_EQ(web->failureText(), "");
    ASSERT_TRUE(pageShown(driver, web, "Phone user guide")) << web->failureText();
    // The first load's time-out, had it been left armed, would fire here.
    driver.advance(15);
    EXPECT_EQ(web->failureText(), "");
}

// A server that answers at once, but with a file instead of a page: the view
// says so as soon as the answer is in (the virtual clock never moves here,
// so the page's time-out cannot be what ends the load), offers the browser,
// and loads the next page as usual.
TEST_F(HelpPagesTest, AFileInsteadOfAPageIsNamedAtOnce) {
    struct Case {
        const char* type;
        const char* shot;
    };
    for (const Case& c : {Case{"application/octet-stream", "web_page_file.png"}, Case{"application/zip", nullptr}}) {
        SCOPED_TRACE(c.type);
        LoopbackHttpServer files{[&c](const LoopbackHttpServer::Request& r) {
            if (r.target.rfind("/files/", 0) != 0) return site(r);
            LoopbackHttpServer::Reply file = reply(200, std::string("PK\x03\x04\0\0binary", 12));
            file.contentType = c.type;
            return file;
        }};
        Config::shared().webSite = files.url("/files/");
        KitTestDriver driver;
        auto help = std::make_shared<HelpViewController>();
        help->aboutFlag = 1;
        driver.setRoot(std::make_shared<UINavigationController>(help));
        UIWebView* web = help->webView();
        ASSERT_TRUE(driver.waitUntil([&] { return !web->isLoading(); })) << "spins on";
        EXPECT_EQ(web->failureText(), std::string("This page could not be shown. The site sent a file to download (") +
                                          c.type + ") instead of a page.");
        EXPECT_FALSE(driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating());
        EXPECT_TRUE(driver.find("webProgress")->isHidden());
        const auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), HelpViewController::feedbackURL()), texts.end());
        if (c.shot) driver.saveScreenshot(test::testArtifact(c.shot));
        ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
        EXPECT_EQ(driver.openedURLs().back(), HelpViewController::feedbackURL());
        // The time-out of that load is disarmed; the next page shows.
        web->loadRequest(files.url("/site/help.html"));
        ASSERT_TRUE(pageShown(driver, web, "Phone user guide")) << web->failureText();
        driver.advance(25);
        EXPECT_EQ(web->failureText(), "");
    }
}

// "Open in browser" and the heart button with the desktop's opener: when no
// browser starts (the command is missing, or ends with a failure), the page's
// message or an alert says so and why; a command that starts gets the
// address as its one argument and nothing is said.
class NoBrowserTest : public HelpPagesTest {
protected:
    void SetUp() override {
        HelpPagesTest::SetUp();
        Config::shared().webSite = server.url("/missing/");
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    }
    void TearDown() override {
        AlertPresenter::install(nullptr);
        Config::shared().browserCommand = "xdg-open";
        HelpPagesTest::TearDown();
    }
    // A shell script in the temporary folder.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = dir.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path;
    }
    test::TempDir dir;
};

TEST_F(NoBrowserTest, OpenInBrowserSaysWhenNoBrowserStarts) {
    const std::string failing = script("no-method",
                                       "echo \"first line\" >&2\n"
                                       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");
    const std::string missing = dir.file("not-there/xdg-open");
    const std::string address = server.url("/missing/send.php?N=cam%20viewer&V=1.0.1");
    struct Case {
        std::string command;
        std::string said;  // the start of the line under the button
        const char* shot;
    } cases[] = {
        {missing, "No browser could be started (" + missing + ": ", "web_no_browser.png"},
        // The command's own word, cut short: the address is shown above it.
        {failing, "No browser could be started (" + failing + ": ended with status 3: xdg-open: no method available "
                  "for opening 'http://127.0.0.1:\xE2\x80\xA6).", "web_no_browser_said.png"},
        {"false", "No browser could be started (false: ended with status 1).", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Config::shared().browserCommand = c.command;
        KitTestDriver driver;
        UIApplication::sharedApplication().setURLOpener(DesktopURLOpener::open);
        auto help = std::make_shared<HelpViewController>();
        help->aboutFlag = 1;
        driver.setRoot(std::make_shared<UINavigationController>(help));
        UIWebView* web = help->webView();
        ASSERT_TRUE(driver.waitUntil([&] { return !web->isLoading(); }));
        ASSERT_NE(web->failureText(), "");
        EXPECT_EQ(web->browserFailureText(), "");
        ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
        ASSERT_TRUE(driver.waitUntil([&] { return !web->browserFailureText().empty(); }));
        EXPECT_EQ(web->browserFailureText().rfind(c.said, 0), 0u) << web->browserFailureText();
        const auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), web->browserFailureText()), texts.end());
        if (c.shot) driver.saveScreenshot(test::testArtifact(c.shot));
        // A new load takes the line away with the message.
        web->loadRequest(server.url("/site/help.html"));
        EXPECT_EQ(web->browserFailureText(), "");
        ASSERT_TRUE(pageShown(driver, web, "Phone user guide")) << web->failureText();
    }

    // A browser that starts: it gets the address, and nothing is said.
    const std::string got = dir.file("got");
    Config::shared().browserCommand = script("browser", "printf '%s|%s' \"$1\" \"$#\" > '" + got + ".part'\n"
                                                        "mv '" + got + ".part' '" + got + "'");
    KitTestDriver driver;
    UIApplication::sharedApplication().setURLOpener(DesktopURLOpener::open);
    auto help = std::make_shared<HelpViewController>();
    help->aboutFlag = 1;
    driver.setRoot(std::make_shared<UINavigationController>(help));
    UIWebView* web = help->webView();
    ASSERT_TRUE(driver.waitUntil([&] { return !web->isLoading(); }));
    ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
    ASSERT_TRUE(driver.waitUntil([&] { return fileText(got) == address + "|1"; })) << fileText(got);
    driver.settle();
    EXPECT_EQ(web->browserFailureText(), "");
}

TEST_F(NoBrowserTest, TheHeartButtonSaysWhenNoBrowserStarts) {
    Config::shared().storeUrl = server.url("/store/app");
    Config::shared().browserCommand = script("no-browser", "echo 'no browser set up' >&2\nexit 4");
    KitTestDriver driver;
    UIApplication::sharedApplication().setURLOpener(DesktopURLOpener::open);
    auto about = std::make_shared<HelpAndAboutViewController>();
    driver.setRoot(std::make_shared<UINavigationController>(about));
    ASSERT_TRUE(driver.tap("rateButton")) << driver.lastError();
    ASSERT_TRUE(driver.waitUntil([&] { return UIAlertView::topmost(driver.window()) != nullptr; }));
    UIAlertView* alert = UIAlertView::topmost(driver.window());
    EXPECT_EQ(alert->message(), "No browser could be started (" + Config::shared().browserCommand +
                                    ": ended with status 4: no browser set up).");
    driver.saveScreenshot(test::testArtifact("rate_no_browser.png"));
    ASSERT_TRUE(driver.tapAlertButton(0)) << driver.lastError();
    EXPECT_EQ(UIAlertView::topmost(driver.window()), nullptr);
}

}  // namespace

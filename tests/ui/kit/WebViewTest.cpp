/*
 * Covers how UIWebView presents a page load: spinner and progress bar while it runs, the page
 * time-out from Config, a failure message naming the reason with a button that opens the address
 * in a browser, and the wait for an engine prepared off the main thread. Each fixture installs a
 * factory through UIWebView::setEngineFactory that makes a FakeEngine and keeps a pointer to it,
 * then calls the engine's listener by hand. TearDown clears the factory so later tests do not get
 * the fake. Controls are found by the names the view gives them, such as webSpinner and
 * webOpenInBrowser.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/Config.h"
#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIProgressView.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWebView.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// Fills every outcome field; the tests pass ok true with status 0 for a good load.
WebPageEngine::Outcome makeOutcome(bool ok, int httpStatus, bool hostNotFound, const std::string& error,
                               bool download = false, const std::string& mimeType = "") {
    WebPageEngine::Outcome o;
    o.ok = ok;
    o.httpStatus = httpStatus;
    o.hostNotFound = hostNotFound;
    o.error = error;
    o.download = download;
    o.mimeType = mimeType;
    return o;
}

// A page engine the test steers: it records what it is asked and reports
// what the test tells it to.
class FakeEngine : public WebPageEngine {
public:
    QWidget* widget() override { return widget_; }
    void setListener(Listener l) override { listener = std::move(l); }
    // Records requests instead of loading, so tests compare exactly what the view asked of the
    // engine and in what order.
    void load(const std::string& url) override { asked.push_back("load " + url); }
    void loadHTML(const std::string&, const std::string& baseUrl) override { asked.push_back("html " + baseUrl); }
    void stop() override { asked.push_back("stop"); }
    // Calls done before returning, so the view gets the text without waiting on the run loop.
    void fetchText(std::function<void(const std::string&)> done) override { done(text); }

    // The view's callbacks as given to setListener; tests call started, progress and finished on
    // it directly.
    Listener listener;
    std::vector<std::string> asked;
    std::string text = "page text";

private:
    QWidget* widget_ = new QWidget;
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 10-second page time-out, which the time-out tests cross with advance.
        Config::shared().webPageTimeout = 10;
        // engine keeps a raw pointer to the engine the factory last made, while the returned
        // unique_ptr carries ownership away.
        UIWebView::setEngineFactory([this] {
            auto e = std::make_unique<FakeEngine>();
            engine = e.get();
            return e;
        });
        driver.setRoot(screen);
        web = new UIWebView(CGRectMake(0, 0, 320, 400));
        screen->view()->addSubview(web);
        driver.settle();
    }
    void TearDown() override { UIWebView::setEngineFactory(nullptr); }

    bool spinning() const { return driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating(); }
    // The bar holds a fraction of one while the view counts per cent, so 40 per cent reads as 0.4.
    float bar() const { return driver.find<UIProgressView>("webProgress")->progress(); }
    bool barShown() const { return !driver.find("webProgress")->isHidden(); }
    bool shows(const std::string& text) const {
        const auto texts = driver.visibleTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    KitTestDriver driver;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    FakeEngine* engine = nullptr;
    UIWebView* web = nullptr;
};

// A load runs from started to finished: the spinner turns and the bar shows from 0, progress 40
// moves the bar to 0.4, and finished stops the spinner and hides the bar.
TEST_F(WebViewTest, ProgressFollowsTheEngineAndEndsWithThePage) {
    web->loadRequest("http://site.test/help.html");
    EXPECT_EQ(engine->asked, (std::vector<std::string>{"load http://site.test/help.html"}));
    engine->listener.started("http://site.test/help.html");
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(spinning());
    EXPECT_TRUE(barShown());
    EXPECT_EQ(bar(), 0.0f);
    engine->listener.progress(40);
    EXPECT_EQ(web->progressPercent(), 40);
    EXPECT_FLOAT_EQ(bar(), 0.4f);
    engine->listener.finished("http://site.test/help.html", makeOutcome(true, 0, false, ""));
    EXPECT_FALSE(web->isLoading());
    EXPECT_FALSE(spinning());
    EXPECT_FALSE(barShown());
    // FakeEngine's text reaches the view, and a success leaves no message.
    EXPECT_EQ(web->pageText(), "page text");
    EXPECT_EQ(web->failureText(), "");
    // The finished load's time-out is dead.
    driver.advance(30);
    EXPECT_EQ(web->failureText(), "");
}

// By outcome: an HTTP status names the number, hostNotFound says not found, another error quotes
// the engine's text, and a download names its MIME type. Every message starts with the same
// sentence, the address is shown, the spinner stops, and the browser button opens that address;
// four addresses give four openings.
TEST_F(WebViewTest, EachFailureNamesItsReasonAndTheAddress) {
    struct Case {
        WebPageEngine::Outcome outcome;
        const char* reason;
    } cases[] = {
        {makeOutcome(false, 500, false, "server error"), "The site answered with error 500."},
        {makeOutcome(false, 0, true, "net::ERR_NAME_NOT_RESOLVED"), "The site was not found, or there is no network."},
        {makeOutcome(false, 0, false, "net::ERR_CONNECTION_RESET"),
         "The site could not be reached (net::ERR_CONNECTION_RESET)."},
        {makeOutcome(false, 0, false, "", true, "application/octet-stream"),
         "The site sent a file to download (application/octet-stream) instead of a page."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A distinct address per case, page1 to page4, so each opening can be told apart.
        const std::string url = "http://site.test/page" + std::to_string(++n) + ".html";
        web->loadRequest(url);
        EXPECT_EQ(web->failureText(), "") << "a new load clears the last message";
        engine->listener.started(url);
        engine->listener.finished(url, c.outcome);
        EXPECT_EQ(web->failureText(), std::string("This page could not be shown. ") + c.reason);
        EXPECT_TRUE(shows(url));
        EXPECT_FALSE(spinning());
        ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
        EXPECT_EQ(driver.openedURLs().back(), url);
    }
    EXPECT_EQ(driver.openedURLs().size(), 4u);
}

// A link followed in the page starts a load the view did not ask for: it
// shows progress, keeps the address, and gets its own time-out.
TEST_F(WebViewTest, LinkFollowedIsALoadOfItsOwn) {
    web->loadRequest("http://site.test/a.html");
    engine->listener.started("http://site.test/a.html");
    engine->listener.finished("http://site.test/a.html", makeOutcome(true, 0, false, ""));
    // Five seconds after a.html finished, a followed link starts b.html; its time-out counts from
    // that start, not from a.html.
    driver.advance(5);
    engine->listener.started("http://site.test/b.html");
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(spinning());
    EXPECT_EQ(web->requestedURL(), "http://site.test/b.html");
    EXPECT_EQ(web->currentURL(), "http://site.test/b.html");
    EXPECT_EQ(web->loadedURLs(), (std::vector<std::string>{"http://site.test/a.html", "http://site.test/b.html"}));
    // At 9.5 seconds after b's start it is still loading; by 10.5 the 10-second time-out has
    // passed, the view gives up with the time-out message and tells the engine to stop.
    driver.advance(9.5);
    EXPECT_TRUE(web->isLoading());
    driver.advance(1);
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->failureText(), "This page could not be shown. The site did not answer in time.");
    EXPECT_EQ(engine->asked.back(), "stop");
    // The engine's late word on the given-up load changes nothing.
    engine->listener.finished("http://site.test/b.html", makeOutcome(true, 0, false, ""));
    EXPECT_NE(web->failureText(), "");
    // The browser button offers the address that timed out.
    ASSERT_TRUE(driver.tap("webOpenInBrowser"));
    EXPECT_EQ(driver.openedURLs().back(), "http://site.test/b.html");
}

// The opener reports, later, that no browser started: the line under the
// button says so while the message of that address is up, and goes with it.
TEST_F(WebViewTest, ABrowserThatDoesNotStartIsSaidUnderTheButton) {
    // Replaces the URL opener so the test keeps each address with its OpenFailed callback and
    // answers it by hand, later.
    std::vector<std::pair<std::string, UIApplication::OpenFailed>> asked;
    UIApplication::sharedApplication().setURLOpener(
        [&asked](const std::string& url, UIApplication::OpenFailed failed) { asked.emplace_back(url, failed); });
    web->loadRequest("http://site.test/a.html");
    engine->listener.finished("http://site.test/a.html", makeOutcome(false, 404, false, ""));
    // A failed load alone puts nothing under the button.
    EXPECT_EQ(web->browserFailureText(), "");
    ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "http://site.test/a.html");
    EXPECT_EQ(web->browserFailureText(), "") << "nothing said before the opener answers";
    // The opener's reason is quoted in parentheses in the line under the button.
    asked[0].second("xdg-open: execve: No such file or directory");
    EXPECT_EQ(web->browserFailureText(), "No browser could be started (xdg-open: execve: No such file or directory).");
    EXPECT_TRUE(shows(web->browserFailureText()));
    // A second try takes the line away until the opener answers again.
    ASSERT_TRUE(driver.tap("webOpenInBrowser"));
    EXPECT_EQ(web->browserFailureText(), "");
    // A new load takes the line away; an answer about the old address that
    // comes after it says nothing.
    web->loadRequest("http://site.test/b.html");
    asked[1].second("late");
    EXPECT_EQ(web->browserFailureText(), "");
    // A failure of b.html does not bring back the line from the browser attempt on a.html, and
    // that line's view stays hidden.
    engine->listener.finished("http://site.test/b.html", makeOutcome(false, 500, false, ""));
    EXPECT_EQ(web->browserFailureText(), "");
    EXPECT_TRUE(driver.find("webBrowserFailure")->isHidden());
}

// An engine that gets ready off the main thread (a module to load): the
// first load shows the spinner at once, drawn, and makes no page engine
// until the preparer says ready; what was asked for last meanwhile is loaded
// then, once.
class WebViewWaitingForItsEngineTest : public ::testing::Test {
protected:
    // The second argument to setEngineFactory receives the view's ready callback and keeps it in
    // waiting, so no engine is made until ready() hands that callback to the run loop.
    void SetUp() override {
        Config::shared().webPageTimeout = 10;
        UIWebView::setEngineFactory(
            [this] {
                ++made;
                auto e = std::make_unique<FakeEngine>();
                engine = e.get();
                return e;
            },
            [this](std::function<void()> ready) { waiting.push_back(std::move(ready)); });
        driver.setRoot(screen);
        web = new UIWebView(CGRectMake(0, 0, 320, 400));
        screen->view()->addSubview(web);
        driver.settle();
    }
    void TearDown() override { UIWebView::setEngineFactory(nullptr); }

    // The engine is ready: the callbacks run on the main run loop.
    void ready() {
        // Taken out of waiting first, so a callback that asks for preparation again lands in an
        // empty list rather than the one being run; clear() puts the moved-from vector in a known
        // empty state.
        auto calls = std::move(waiting);
        waiting.clear();
        // Each call goes through the main run loop, which settle then lets run.
        for (auto& call : calls) RunLoop::main().perform(std::move(call));
        driver.settle();
    }
    bool spinning() const { return driver.find<UIActivityIndicatorView>("webSpinner")->isAnimating(); }
    // The spinner's darkest spoke, in the window: grey over the view's white.
    bool spinnerDrawn() const {
        // Carries the spinner's centre from web's coordinates to the window and reads one pixel
        // offset from it; a top byte under 160 counts as drawn over the white.
        const CGRect f = driver.find("webSpinner")->frame();
        const CGPoint c = web->pointInWindow(CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2));
        const uint32_t rgba = driver.pixel(static_cast<int>(c.x + 10.4), static_cast<int>(c.y - 6));
        return ((rgba >> 24) & 0xff) < 160;
    }

    KitTestDriver driver;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::vector<std::function<void()>> waiting;
    FakeEngine* engine = nullptr;
    int made = 0;
    UIWebView* web = nullptr;
};

TEST_F(WebViewWaitingForItsEngineTest, TheSpinnerShowsAtOnceAndThePageFollowsTheEngine) {
    // Before any load the spinner is not drawn.
    EXPECT_FALSE(spinnerDrawn()) << "nothing loads yet";
    web->loadRequest("http://site.test/send.php");
    driver.settle();
    // The first load asks the preparer once and makes no engine, yet the view already counts as
    // loading and the spinner turns and is drawn.
    EXPECT_EQ(waiting.size(), 1u);
    EXPECT_EQ(made, 0) << "no page engine before the engine is ready";
    EXPECT_TRUE(web->isWaitingForEngine());
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(spinning());
    EXPECT_TRUE(spinnerDrawn());
    ready();
    // Once ready, exactly one engine is made and given the request that was waiting.
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(web->isWaitingForEngine());
    EXPECT_EQ(engine->asked, (std::vector<std::string>{"load http://site.test/send.php"}));
    EXPECT_TRUE(spinning());
    engine->listener.finished("http://site.test/send.php", makeOutcome(true, 0, false, ""));
    EXPECT_FALSE(spinning());
    EXPECT_FALSE(spinnerDrawn());
    // The engine is there: the next load goes to it at once.
    web->loadRequest("http://site.test/help.html");
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(engine->asked.back(), "load http://site.test/help.html");
}

// Each case starts a load on a fresh view while the engine is being prepared, then does something
// before ready: a newer HTML load replaces the first so only it reaches the engine, a stop means
// no engine is made, and 11 seconds passes the 10-second time-out, leaving the message and no
// engine.
TEST_F(WebViewWaitingForItsEngineTest, WhatHappensMeanwhileDecidesWhatLoads) {
    struct Case {
        const char* name;
        std::function<void(UIWebView*, KitTestDriver&)> meanwhile;
        int made;                       // page engines made once ready
        std::vector<std::string> asked; // of the engine
        const char* failure;            // shown after all
    } cases[] = {
        {"a newer load takes the place of the first",
         [](UIWebView* w, KitTestDriver&) { w->loadHTMLString("<p>x</p>", "http://site.test/b.html"); }, 1,
         {"html http://site.test/b.html"}, ""},
        {"stopped: nothing loads", [](UIWebView* w, KitTestDriver&) { w->stopLoading(); }, 0, {}, ""},
        {"no answer in time: the message, and nothing loads",
         [](UIWebView*, KitTestDriver& d) { d.advance(11); }, 0, {},
         "This page could not be shown. The site did not answer in time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's counters, engine pointer and queue are shared by all cases, so each case
        // resets them.
        made = 0;
        engine = nullptr;
        waiting.clear();
        auto* view = new UIWebView(CGRectMake(0, 0, 320, 400));
        screen->view()->addSubview(view);
        view->loadRequest("http://site.test/a.html");
        c.meanwhile(view, driver);
        EXPECT_EQ(waiting.size(), 1u) << "one preparation for the view";
        ready();
        EXPECT_EQ(made, c.made);
        // engine stays null in the cases where no engine was made.
        if (engine) {
            EXPECT_EQ(engine->asked, c.asked);
        }
        // Only a view that got its engine is still loading after ready.
        EXPECT_EQ(view->isLoading(), c.made == 1);
        EXPECT_EQ(view->failureText(), c.failure);
        delete view;
    }
}

// Without a factory the view cannot load: after settle it is not loading and shows its own
// message, and the browser button still opens the address, seen in the driver's recorded openings.
TEST(WebViewWithoutEngineTest, ShowsTheAddressAndOffersTheBrowser) {
    UIWebView::setEngineFactory(nullptr);
    KitTestDriver driver;
    auto screen = std::make_shared<UIViewController>();
    driver.setRoot(screen);
    auto* web = new UIWebView(CGRectMake(0, 0, 320, 400));
    screen->view()->addSubview(web);
    web->loadRequest("http://site.test/help.html");
    driver.settle();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->failureText(), "This page could not be shown. This program cannot show web pages itself.");
    ASSERT_TRUE(driver.tap("webOpenInBrowser")) << driver.lastError();
    EXPECT_EQ(driver.openedURLs(), (std::vector<std::string>{"http://site.test/help.html"}));
}

}  // namespace

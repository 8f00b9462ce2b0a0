/*
 * Drives alerts, action sheets and popovers through the test driver and checks their button
 * indices, the order of delegate calls, and that alerts block touches. Each delegate class here
 * appends its calls to a shared Log of strings, so a test can compare the whole sequence at once.
 * The later tests bring alerts in from outside the kit. One path is a KitAlertPresenter installed
 * globally and called from another thread. The other is an Application's alerts passed through an
 * ApplicationAlertBridge. Both must end with no alert left on top.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/AlertPresenter.h"
#include "platform/Application.h"
#include "ui/kit/ApplicationAlertBridge.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIActionSheet.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIPopoverController.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

using Log = std::vector<std::string>;

class Screen : public UIViewController {};

class AlertLog : public UIAlertViewDelegate {
public:
    explicit AlertLog(Log& log) : log_(log) {}
    void alertViewClickedButtonAtIndex(UIAlertView* a, int i) override { note("clicked", a, i); }
    void alertViewWillDismissWithButtonIndex(UIAlertView* a, int i) override { note("willDismiss", a, i); }
    void alertViewDidDismissWithButtonIndex(UIAlertView* a, int i) override { note("didDismiss", a, i); }

private:
    // Each entry holds the call, the alert's tag and the button index; for example "clicked 2:1"
    // is button 1 of the alert tagged 2.
    void note(const char* what, UIAlertView* a, int i) {
        log_.push_back(std::string(what) + " " + std::to_string(a->tag()) + ":" + std::to_string(i));
    }
    Log& log_;
};

TEST(OverlayTest, AlertButtonIndices) {
    struct Case {
        std::string cancel;
        std::vector<std::string> others;
        int cancelIndex;
        int firstOther;
        std::vector<std::string> titles;
    };
    KitTestDriver driver;
    // A cancel title comes first at index 0 and the others follow from 1. An empty cancel title
    // means no cancel button (-1) and the others start at 0. With no others, firstOtherButtonIndex
    // is -1.
    for (const Case& c : {Case{"Cancel", {"OK", "Retry"}, 0, 1, {"Cancel", "OK", "Retry"}},
                          Case{"", {"OK", "Retry"}, -1, 0, {"OK", "Retry"}}, Case{"Close", {}, 0, -1, {"Close"}}}) {
        // These alerts are never shown, so the test deletes them itself.
        auto* a = new UIAlertView("T", "M", nullptr, c.cancel, c.others);
        EXPECT_EQ(a->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(a->firstOtherButtonIndex(), c.firstOther);
        ASSERT_EQ(a->numberOfButtons(), static_cast<int>(c.titles.size()));
        for (int i = 0; i < a->numberOfButtons(); ++i) EXPECT_EQ(a->buttonTitleAtIndex(i), c.titles[i]);
        delete a;
    }
}

TEST(OverlayTest, StackedAlertsAnswerTopmostFirst) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    Log log;
    AlertLog delegate(log);
    auto* first = new UIAlertView("First", "one", &delegate, "Cancel", {"OK"});
    first->setTag(1);
    first->show();
    auto* second = new UIAlertView("Second", "two", &delegate, "", {"Yes", "No"});
    second->setTag(2);
    second->show();
    driver.settle();
    // The alert shown last is on top, and the driver's taps reach it.
    EXPECT_EQ(UIAlertView::topmost(driver.window()), second);
    auto texts = driver.visibleTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Second"), texts.end());
    // "No" is index 1 of the second alert, which has Yes and No and no cancel button. The tap logs
    // click, will-dismiss and did-dismiss in that order, and then the first alert is on top again.
    ASSERT_TRUE(driver.tapAlertButton("No")) << driver.lastError();
    EXPECT_EQ(log, (Log{"clicked 2:1", "willDismiss 2:1", "didDismiss 2:1"}));
    log.clear();
    // Index 1 of the first alert is OK, which follows Cancel at 0.
    ASSERT_TRUE(driver.tapAlertButton(1)) << driver.lastError();
    EXPECT_EQ(log, (Log{"clicked 1:1", "willDismiss 1:1", "didDismiss 1:1"}));
    EXPECT_EQ(UIAlertView::topmost(driver.window()), nullptr);
    // With both alerts gone there is nothing to tap, so the driver reports failure.
    EXPECT_FALSE(driver.tapAlertButton(0));
}

TEST(OverlayTest, AlertDismissedInCodeCallsNoClick) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    Log log;
    AlertLog delegate(log);
    // The weak handle becomes null once the dismissed alert is gone, and the test checks that at
    // the end.
    WeakView<UIAlertView> alert = new UIAlertView("T", "", &delegate, "Cancel", {});
    alert->show();
    driver.settle();
    // Dismissing in code logs will-dismiss and did-dismiss with the given index but no click. The
    // tag reads 0 because none was set.
    alert->dismissWithClickedButtonIndex(0, true);
    driver.settle();
    EXPECT_EQ(log, (Log{"willDismiss 0:0", "didDismiss 0:0"}));
    EXPECT_TRUE(alert.isNull());
}

TEST(OverlayTest, AlertIsModal) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    auto* button = new UIButton(CGRectMake(0, 0, 320, 480));
    setViewName(button, "under");
    screen->view()->addSubview(button);
    (new UIAlertView("T", "", nullptr, "Cancel", {}))->show();
    driver.settle();
    // The full-window button lies under the alert, so the tap fails and the driver's error says it
    // is covered.
    EXPECT_FALSE(driver.tap("under"));
    EXPECT_NE(driver.lastError().find("covered"), std::string::npos);
}

class SheetLog : public UIActionSheetDelegate {
public:
    explicit SheetLog(Log& log) : log_(log) {}
    void actionSheetClickedButtonAtIndex(UIActionSheet*, int i) override {
        log_.push_back("clicked " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet*, int i) override {
        log_.push_back("didDismiss " + std::to_string(i));
    }

private:
    Log& log_;
};

TEST(OverlayTest, ActionSheetPutsOthersFirstAndCancelLast) {
    KitTestDriver driver;
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    Log log;
    SheetLog delegate(log);
    // The destructive button comes first at 0, the others follow from 1, and cancel is last at 3.
    auto* sheet = new UIActionSheet("Share", &delegate, "Cancel", "Delete", {"Mail", "Album"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    auto* custom = new UIView(CGRectMake(20, 0, 280, 0));
    setViewName(custom, "sheetExtra");
    sheet->addCustomView(custom, 60);
    sheet->showInView(screen->view());
    driver.settle();
    // The custom view added to the sheet must still be tappable once the sheet is shown.
    EXPECT_TRUE(driver.isTappable(driver.find("sheetExtra"))) << driver.lastError();
    ASSERT_TRUE(driver.tapSheetButton("Cancel")) << driver.lastError();
    EXPECT_EQ(log, (Log{"clicked 3", "didDismiss 3"}));
    // Without a destructive title there is none (-1), so the others start at 0 and cancel follows
    // them.
    auto* plain = new UIActionSheet("", &delegate, "Cancel", "", {"One"});
    EXPECT_EQ(plain->destructiveButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), 0);
    EXPECT_EQ(plain->cancelButtonIndex(), 1);
    delete plain;
}

class PopoverLog : public UIPopoverControllerDelegate {
public:
    explicit PopoverLog(Log& log) : log_(log) {}
    bool popoverControllerShouldDismissPopover(UIPopoverController*) override {
        log_.push_back("shouldDismiss");
        // Returning allow lets the test first refuse a dismissal and then permit one.
        return allow;
    }
    void popoverControllerDidDismissPopover(UIPopoverController*) override { log_.push_back("didDismiss"); }
    bool allow = true;

private:
    Log& log_;
};

class Content : public UIViewController {
public:
    explicit Content(Log& log) : log_(log) {}
    void viewWillAppear(bool) override { log_.push_back("content willAppear"); }
    void viewDidDisappear(bool) override { log_.push_back("content didDisappear"); }

private:
    Log& log_;
};

TEST(OverlayTest, PopoverTapOutsideAsksThenDismissesButDismissInCodeTellsNoDelegate) {
    // The popover test runs on the tablet screen profile.
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Tablet, 1, true});
    auto screen = std::make_shared<Screen>();
    driver.setRoot(screen);
    Log log;
    PopoverLog delegate(log);
    // The content controller writes to the same log, so its appear and disappear calls are ordered
    // among the delegate's calls.
    auto popover = std::make_shared<UIPopoverController>(std::make_shared<Content>(log));
    popover->delegate = &delegate;
    popover->setPopoverContentSize(CGSize{300, 200});
    popover->presentPopoverFromRect(CGRectMake(100, 100, 40, 40), screen->view(), UIPopoverArrowDirectionAny, true);
    driver.settle();
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(log, (Log{"content willAppear"}));
    // The delegate may refuse.
    delegate.allow = false;
    log.clear();
    // A refused tap outside only asks the delegate: the popover stays and its content does not
    // disappear.
    ASSERT_TRUE(driver.tapOutsidePopover()) << driver.lastError();
    EXPECT_EQ(log, (Log{"shouldDismiss"}));
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate.allow = true;
    log.clear();
    ASSERT_TRUE(driver.tapOutsidePopover());
    // When the dismissal is allowed, the content disappears before the delegate hears of it.
    EXPECT_EQ(log, (Log{"shouldDismiss", "content didDisappear", "didDismiss"}));
    EXPECT_FALSE(popover->isPopoverVisible());
    // Shown again and dismissed in code: no delegate call.
    popover->presentPopoverFromRect(CGRectMake(100, 100, 40, 40), screen->view(), UIPopoverArrowDirectionAny, false);
    log.clear();
    // Dismissing in code skips both delegate calls, so only the content's disappearance is logged.
    popover->dismissPopoverAnimated(true);
    driver.settle();
    EXPECT_EQ(log, (Log{"content didDisappear"}));
    // With no popover shown, a tap outside has nothing to hit and fails.
    EXPECT_FALSE(driver.tapOutsidePopover());
}

}  // namespace

namespace {

TEST(OverlayTest, EngineAlertsFromAnyThreadShowInTheWindow) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    // The alert is raised on another thread, which is joined at once. It reaches the window only
    // later, so the test waits for it rather than settling once.
    std::thread([] { AlertPresenter::show("Recording", "The disk is full.", "OK"); }).join();
    ASSERT_TRUE(driver.waitUntil([&] { return UIAlertView::topmost(driver.window()) != nullptr; }));
    UIAlertView* alert = UIAlertView::topmost(driver.window());
    EXPECT_EQ(alert->title(), "Recording");
    // The single OK button is the cancel button at 0.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    ASSERT_TRUE(driver.tapAlertButton("OK")) << driver.lastError();
    EXPECT_EQ(UIAlertView::topmost(driver.window()), nullptr);
    // The presenter is global, so it is removed here to keep it out of other tests.
    AlertPresenter::install(nullptr);
}

}  // namespace

namespace {

class AnswerLog : public ApplicationDelegate {
public:
    void alertViewClickedButtonAtIndex(const Application::Alert& alert, int buttonIndex) override {
        answers.push_back(alert.context + ":" + std::to_string(buttonIndex));
    }
    std::vector<std::string> answers;
};

TEST(OverlayTest, ApplicationAlertsAreDrawnAndAnswered) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    AnswerLog delegate;
    Application& app = driver.launch(delegate);
    ApplicationAlertBridge bridge(app);
    // Each alert carries a context string that returns to the delegate together with the answer
    // index.
    app.showAlert(Application::Alert{"Alarm", "Motion on Cam A", {"Close", "View"}, 1000, "first"});
    app.showAlert(Application::Alert{"Alarm", "Motion on Cam B", {"Close", "View"}, 1000, "second"});
    driver.settle();
    EXPECT_EQ(UIAlertView::topmost(driver.window())->message(), "Motion on Cam B");
    ASSERT_TRUE(driver.tapAlertButton("View")) << driver.lastError();
    ASSERT_TRUE(driver.tapAlertButton("Close")) << driver.lastError();
    // Answers arrive newest first: View is index 1 of the second alert and Close is index 0 of the
    // first. Afterwards the application holds no shown alerts.
    EXPECT_EQ(delegate.answers, (std::vector<std::string>{"second:1", "first:0"}));
    EXPECT_TRUE(app.shownAlerts().empty());
}

}  // namespace

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>

#include <string>
#include <vector>

#include "ui/kit/UILongPressGestureRecognizer.h"
#include "ui/kit/UITapGestureRecognizer.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

using Log = std::vector<std::string>;

// A view that writes the touch calls it gets; handled = false passes them up.
class TouchLog : public UIView {
public:
    TouchLog(const CGRect& f, std::string name, Log& log, bool handled = true)
        : UIView(f), name_(std::move(name)), log_(log), handled_(handled) {}
    void touchesBegan(const UITouchSet& t, UIEvent* e) override {
        if (note("began")) UIView::touchesBegan(t, e);
    }
    void touchesMoved(const UITouchSet& t, UIEvent* e) override {
        if (note("moved")) UIView::touchesMoved(t, e);
    }
    void touchesEnded(const UITouchSet& t, UIEvent* e) override {
        if (note("ended")) UIView::touchesEnded(t, e);
    }
    void touchesCancelled(const UITouchSet& t, UIEvent* e) override {
        if (note("cancelled")) UIView::touchesCancelled(t, e);
    }

private:
    // Answers whether the touches go on up the chain.
    bool note(const char* what) {
        log_.push_back(name_ + " " + what);
        return !handled_;
    }
    std::string name_;
    Log& log_;
    bool handled_;
};

class Screen : public UIViewController {
public:
    explicit Screen(Log& log) : log_(log) {}
    void touchesBegan(const UITouchSet&, UIEvent*) override { log_.push_back("controller began"); }
    void touchesEnded(const UITouchSet&, UIEvent*) override { log_.push_back("controller ended"); }

private:
    Log& log_;
};

TEST(TouchRoutingTest, TouchStaysWithItsViewAndUnhandledTouchesGoUpTheChain) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* outer = new TouchLog(CGRectMake(0, 0, 320, 300), "outer", log, false);
    auto* inner = new TouchLog(CGRectMake(50, 50, 100, 100), "inner", log, false);
    screen->view()->addSubview(outer);
    outer->addSubview(inner);
    // Pressed in the inner view, released far outside it: the inner view keeps the touch.
    driver.drag(CGPoint{60, 60}, CGPoint{300, 400}, 1);
    EXPECT_EQ(log, (Log{"inner began", "outer began", "controller began", "inner moved", "outer moved",
                        "inner ended", "outer ended", "controller ended"}));
}

TEST(TouchRoutingTest, HiddenAndNonInteractiveViewsAreSkippedByTheHitTest) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* back = new TouchLog(CGRectMake(0, 0, 320, 300), "back", log);
    auto* front = new TouchLog(CGRectMake(0, 0, 320, 300), "front", log);
    screen->view()->addSubview(back);
    screen->view()->addSubview(front);
    struct Case {
        std::function<void()> set;
        const char* who;
    };
    for (const Case& c : {Case{[&] {}, "front"}, Case{[&] { front->setHidden(true); }, "back"},
                          Case{[&] {
                                   front->setHidden(false);
                                   front->setUserInteractionEnabled(false);
                               },
                               "back"},
                          Case{[&] {
                                   front->setUserInteractionEnabled(true);
                                   front->setAlpha(0.0);
                               },
                               "back"},
                          Case{[&] {
                                   front->setAlpha(1);
                                   screen->view()->sendSubviewToBack(front);
                               },
                               "back"},
                          Case{[&] { screen->view()->bringSubviewToFront(front); }, "front"}}) {
        c.set();
        log.clear();
        driver.tapAt(CGPoint{100, 100});
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), std::string(c.who) + " began");
    }
}

TEST(TouchRoutingTest, TapRecogniserCancelsTheViewsTouches) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* pane = new TouchLog(CGRectMake(0, 0, 320, 300), "pane", log);
    screen->view()->addSubview(pane);
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->numberOfTapsRequired = 2;
    doubleTap->addTarget(nullptr, [&](UIGestureRecognizer&) { log.push_back("double tap"); });
    pane->addGestureRecognizer(doubleTap);
    driver.doubleTapAt(CGPoint{100, 100});
    EXPECT_EQ(log, (Log{"pane began", "pane ended", "pane began", "double tap", "pane cancelled"}));
    log.clear();
    // A single tap leaves the view its touches.
    driver.tapAt(CGPoint{100, 100});
    EXPECT_EQ(log, (Log{"pane began", "pane ended"}));
}

// Counts the double clicks Qt hands to the widgets (the filter sees them
// before the router, which was installed earlier).
class DoubleClickCount : public QObject {
public:
    DoubleClickCount() { qApp->installEventFilter(this); }
    ~DoubleClickCount() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType()) ++count;
        return false;
    }
};

TEST(TouchRoutingTest, EveryPressCountsOnceWhateverQtCallsIt) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* pane = new TouchLog(CGRectMake(0, 0, 320, 300), "pane", log);
    screen->view()->addSubview(pane);
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->numberOfTapsRequired = 2;
    doubleTap->addTarget(nullptr, [&](UIGestureRecognizer&) { log.push_back("double tap"); });
    pane->addGestureRecognizer(doubleTap);
    const Log doubleTapped{"pane began", "pane ended", "pane began", "double tap", "pane cancelled"};

    // Through Qt's platform input: the second press reaches the widgets only
    // as a double click.
    for (double gap : {0.12, 0.15, 0.25}) {
        DoubleClickCount seen;
        log.clear();
        driver.platformTapAt(CGPoint{100, 100});
        driver.advance(gap);
        driver.platformTapAt(CGPoint{100, 100});
        driver.advance(0.5);
        EXPECT_EQ(seen.count, 1) << gap;
        EXPECT_EQ(log, doubleTapped) << gap;
    }
    // Three quick presses: two double clicks from Qt, three touches here.
    {
        DoubleClickCount seen;
        log.clear();
        for (int i = 0; i < 3; ++i) {
            driver.platformTapAt(CGPoint{100, 100});
            driver.advance(0.15);
        }
        driver.advance(0.5);
        EXPECT_GE(seen.count, 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "pane began"), 3);
    }

    // Where a platform sends the press and then a double click for the same
    // finger, the double click adds no touch.
    QWidget* target = KitQt::widget(pane);
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        const QPointF at(100, 100);
        QMouseEvent e(type, target->mapFrom(target->window(), at), at, target->mapToGlobal(at), Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
        driver.settle();
    };
    log.clear();
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    driver.advance(0.15);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    driver.advance(0.5);
    EXPECT_EQ(log, doubleTapped);
}

TEST(TouchRoutingTest, LongPressBeginsOnTheClockAndCancelsTheViewsTouches) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* pane = new TouchLog(CGRectMake(0, 0, 320, 300), "pane", log);
    screen->view()->addSubview(pane);
    auto press = std::make_shared<UILongPressGestureRecognizer>();
    press->minimumPressDuration = 1.0;
    press->addTarget(nullptr, [&](UIGestureRecognizer& r) {
        log.push_back(r.state() == UIGestureRecognizerState::Began ? "press began" : "press ended");
    });
    pane->addGestureRecognizer(press);
    driver.press(CGPoint{100, 100});
    driver.advance(0.99);
    EXPECT_EQ(log, (Log{"pane began"}));
    driver.advance(0.02);
    EXPECT_EQ(log, (Log{"pane began", "press began", "pane cancelled"}));
    driver.release(CGPoint{100, 100});
    EXPECT_EQ(log.back(), "press ended");
    log.clear();
    // Released early: no press, the view ends its touch.
    driver.longPressAt(CGPoint{100, 100}, 0.5);
    EXPECT_EQ(log, (Log{"pane began", "pane ended"}));
}

}  // namespace

namespace {

// A handler that turns the device (which cancels every touch) while its own
// touch is being delivered gets its release once and no cancel.
TEST(TouchRoutingTest, AHandlerThatCancelsEveryTouchDoesNotPullTheTouchAway) {
    KitTestDriver driver;
    Log log;
    class Turning : public Screen {
    public:
        using Screen::Screen;
        bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    };
    auto screen = std::make_shared<Turning>(log);
    driver.setRoot(screen);
    class Turner : public TouchLog {
    public:
        using TouchLog::TouchLog;
        void touchesEnded(const UITouchSet& t, UIEvent* e) override {
            TouchLog::touchesEnded(t, e);
            window()->rotateTo(UIInterfaceOrientation::LandscapeLeft);
        }
    };
    auto* turner = new Turner(CGRectMake(0, 0, 100, 100), "turner", log);
    screen->view()->addSubview(turner);
    driver.tapAt(CGPoint{50, 50});
    EXPECT_EQ(log, (Log{"turner began", "turner ended"}));
    EXPECT_EQ(driver.window()->frame().size, (CGSize{480, 320}));
}

}  // namespace

// The view a press lands on may hide before the finger lifts (a tile's
// spinner stops as its first picture comes): Qt then gives the release to no
// widget, and the touch still ends where it began.
TEST(TouchRoutingTest, AReleaseEndsTheTouchWhenThePressedViewHidMeanwhile) {
    KitTestDriver driver;
    Log log;
    auto screen = std::make_shared<Screen>(log);
    driver.setRoot(screen);
    auto* pane = new TouchLog(CGRectMake(0, 0, 320, 300), "pane", log);
    auto* spinner = new TouchLog(CGRectMake(140, 130, 40, 40), "spinner", log, false);
    screen->view()->addSubview(pane);
    pane->addSubview(spinner);
    driver.settle();
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden between press and release" : "shown");
        spinner->setHidden(false);
        driver.settle();
        log.clear();
        driver.press(CGPoint{160, 150});
        if (hide) spinner->setHidden(true);
        driver.release(CGPoint{160, 150});
        driver.advance(0.5);
        EXPECT_EQ(log, (Log{"spinner began", "pane began", "spinner ended", "pane ended"}));
    }
}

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

// ---------------------------------------------------------------- a screen that is changing

#include "ui/kit/UIActionSheet.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIPopoverController.h"
#include "ui/kit/UIToolbar.h"

namespace {

// Where the tests' buttons sit, and the point inside them the finger taps.
constexpr CGRect kSpot{{100, 200}, {120, 44}};

// A button at `frame` of `parent` that runs `action` on a tap.
UIButton* button(UIView* parent, const CGRect& frame, const std::string& name, std::function<void()> action) {
    auto* b = new UIButton(frame);
    setViewName(b, name);
    b->setTitle(name);
    b->addTarget(nullptr, [action = std::move(action)](UIControl*, UIEvent*) { action(); },
                 UIControlEventTouchUpInside);
    parent->addSubview(b);
    return b;
}

CGPoint centreOf(UIView* v) {
    const CGRect b = v->bounds();
    return v->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2});
}

CGRect frameInWindow(UIView* v) { return CGRect{v->pointInWindow(CGPoint{0, 0}), v->bounds().size}; }

// What a case counts, and what its screens need kept (delegates, popovers):
// made before the driver, it outlives the window.
struct Env {
    int started = 0;  // the first tap's action: it starts the change
    int then = 0;     // what the change brings to the spot, or leaves there
    std::vector<std::shared_ptr<void>> keep;
    template <class T>
    T* hold(std::shared_ptr<T> p) {
        keep.push_back(p);
        return p.get();
    }
};

class Root : public UIViewController {};

// A presented or pushed screen with a button on the spot.
std::shared_ptr<UIViewController> screenWithButton(const std::string& name, std::function<void()> action) {
    auto c = std::make_shared<Root>();
    button(c->view(), kSpot, name, std::move(action));
    return c;
}

class Counting : public UIAlertViewDelegate, public UIActionSheetDelegate, public UIPopoverControllerDelegate {
public:
    explicit Counting(int& n) : n_(n) {}
    void alertViewClickedButtonAtIndex(UIAlertView*, int) override { ++n_; }
    void actionSheetClickedButtonAtIndex(UIActionSheet*, int) override { ++n_; }
    void popoverControllerDidDismissPopover(UIPopoverController*) override { ++n_; }

private:
    int& n_;
};

// Where an alert's (a sheet's) first button stands in the window.
template <class Overlay>
CGRect firstButtonFrame(KitTestDriver& driver, Overlay* overlay) {
    const CGRect f = frameInWindow(overlay->buttonViewAtIndex(0));
    overlay->dismissWithClickedButtonIndex(0, false);
    driver.waitUntilStill();
    return f;
}

UIAlertView* newAlert(UIAlertViewDelegate* d) { return new UIAlertView("Title", "Message", d, "OK", {}); }
UIActionSheet* newSheet(UIActionSheetDelegate* d) { return new UIActionSheet("", d, "Cancel", "", {"One"}); }

std::shared_ptr<Root> rootOf(KitTestDriver& d) {
    auto root = std::make_shared<Root>();
    d.setRoot(root);
    return root;
}

// One way the screen changes under a finger: the first of two quick taps
// starts it, and the second would land on what the change brings to the
// same spot, or leaves there.
struct Change {
    const char* what;
    // Builds the screen in the driver's window; answers the tapped point.
    std::function<CGPoint(KitTestDriver&, Env&)> arrange;
    // What the two taps 0.15 s apart did.
    int startedAfterTwo;
    int thenAfterTwo;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all{
        {"a presentation",
         [](KitTestDriver& d, Env& env) {
             std::weak_ptr<Root> root = rootOf(d);
             auto top = screenWithButton("top", [&env] { ++env.then; });
             return centreOf(button(root.lock()->view(), kSpot, "present", [&env, root, top] {
                 ++env.started;
                 root.lock()->presentViewController(top, true);
             }));
         },
         1, 0},
        {"a dismissal",
         [](KitTestDriver& d, Env& env) {
             std::weak_ptr<Root> root = rootOf(d);
             button(root.lock()->view(), kSpot, "below", [&env] { ++env.then; });
             root.lock()->presentViewController(screenWithButton("dismiss",
                                                                 [&env, root] {
                                                                     ++env.started;
                                                                     root.lock()->dismissViewControllerAnimated(true);
                                                                 }),
                                                false);
             return centreOf(d.find("dismiss"));
         },
         1, 0},
        {"a push",
         [](KitTestDriver& d, Env& env) {
             auto nav = std::make_shared<UINavigationController>();
             std::weak_ptr<UINavigationController> weak = nav;
             auto next = screenWithButton("next", [&env] { ++env.then; });
             nav->pushViewController(screenWithButton("push",
                                                      [&env, weak, next] {
                                                          ++env.started;
                                                          weak.lock()->pushViewController(next, true);
                                                      }),
                                     false);
             d.setRoot(nav);
             return centreOf(d.find("push"));
         },
         1, 0},
        {"a pop",
         [](KitTestDriver& d, Env& env) {
             auto nav = std::make_shared<UINavigationController>(screenWithButton("back", [&env] { ++env.then; }));
             d.setRoot(nav);
             std::weak_ptr<UINavigationController> weak = nav;
             nav->pushViewController(screenWithButton("pop",
                                                      [&env, weak] {
                                                          ++env.started;
                                                          weak.lock()->popViewControllerAnimated(true);
                                                      }),
                                     false);
             d.settle();
             return centreOf(d.find("pop"));
         },
         1, 0},
        {"an alert coming",
         [](KitTestDriver& d, Env& env) {
             auto root = rootOf(d);
             auto* probe = newAlert(nullptr);
             probe->show();
             const CGRect ok = firstButtonFrame(d, probe);
             Counting* clicks = env.hold(std::make_shared<Counting>(env.then));
             return centreOf(button(root->view(), ok, "alert", [&env, clicks] {
                 ++env.started;
                 newAlert(clicks)->show();
             }));
         },
         1, 0},
        {"an alert going",
         [](KitTestDriver& d, Env& env) {
             auto root = rootOf(d);
             auto* alert = newAlert(env.hold(std::make_shared<Counting>(env.started)));
             alert->show();
             d.waitUntilStill();
             button(root->view(), frameInWindow(alert->buttonViewAtIndex(0)), "below", [&env] { ++env.then; });
             return centreOf(alert->buttonViewAtIndex(0));
         },
         1, 0},
        {"an action sheet coming",
         [](KitTestDriver& d, Env& env) {
             UIView* v = rootOf(d)->view();
             auto* probe = newSheet(nullptr);
             probe->showInView(v);
             const CGRect one = firstButtonFrame(d, probe);
             Counting* clicks = env.hold(std::make_shared<Counting>(env.then));
             return centreOf(button(v, one, "sheet", [&env, clicks, v] {
                 ++env.started;
                 newSheet(clicks)->showInView(v);
             }));
         },
         1, 0},
        {"an action sheet going",
         [](KitTestDriver& d, Env& env) {
             UIView* v = rootOf(d)->view();
             auto* sheet = newSheet(env.hold(std::make_shared<Counting>(env.started)));
             sheet->showInView(v);
             d.waitUntilStill();
             button(v, frameInWindow(sheet->buttonViewAtIndex(0)), "below", [&env] { ++env.then; });
             return centreOf(sheet->buttonViewAtIndex(0));
         },
         1, 0},
        {"a popover coming",
         [](KitTestDriver& d, Env& env) {
             UIView* v = rootOf(d)->view();
             auto* popover = env.hold(std::make_shared<UIPopoverController>(std::make_shared<Root>()));
             popover->setPopoverContentSize(CGSize{100, 60});
             popover->delegate = env.hold(std::make_shared<Counting>(env.then));
             // The box opens below the top left corner, clear of the spot: a
             // tap on the spot is a tap outside, which dismisses it.
             return centreOf(button(v, kSpot, "open", [&env, popover, v] {
                 ++env.started;
                 popover->presentPopoverFromRect(CGRectMake(0, 0, 20, 20), v, UIPopoverArrowDirectionAny, true);
             }));
         },
         1, 0},
        {"a popover going",
         [](KitTestDriver& d, Env& env) {
             UIView* v = rootOf(d)->view();
             auto* popover = env.hold(std::make_shared<UIPopoverController>(std::make_shared<Root>()));
             popover->setPopoverContentSize(CGSize{100, 60});
             popover->delegate = env.hold(std::make_shared<Counting>(env.started));
             button(v, kSpot, "below", [&env] { ++env.then; });
             popover->presentPopoverFromRect(CGRectMake(0, 0, 20, 20), v, UIPopoverArrowDirectionAny, false);
             return centreOf(d.find("below"));
         },
         1, 0},
        {"a navigation bar's button replaced",
         [](KitTestDriver& d, Env& env) {
             auto first = std::make_shared<Root>();
             d.setRoot(std::make_shared<UINavigationController>(first));
             UINavigationItem* item = &first->navigationItem();
             item->setRightBarButtonItem(
                 UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Edit, [&env, item](UIBarButtonItem&) {
                     ++env.started;
                     item->setRightBarButtonItem(UIBarButtonItem::withSystemItem(
                         UIBarButtonSystemItem::Done, [&env](UIBarButtonItem&) { ++env.then; }));
                 }));
             d.settle();
             return centreOf(d.find("navRight"));
         },
         1, 0},
        {"a toolbar's buttons replaced",
         [](KitTestDriver& d, Env& env) {
             UIView* v = rootOf(d)->view();
             auto* bar = new UIToolbar(CGRectMake(0, 400, 320, 44));
             v->addSubview(bar);
             auto edit = UIBarButtonItem::withTitle("Edit", UIBarButtonItemStyle::Bordered,
                                                    [&env](UIBarButtonItem&) { ++env.then; });
             auto save = UIBarButtonItem::withTitle("Save", UIBarButtonItemStyle::Bordered,
                                                    [&env, bar, edit](UIBarButtonItem&) {
                                                        ++env.started;
                                                        bar->setItems({edit}, true);
                                                    });
             save->width = edit->width = 80;
             bar->setItems({save});
             d.settle();
             return centreOf(d.find("toolbarItem0"));
         },
         1, 0},
        // What holds no touches: a change without animation (nothing in
        // flight), and quick taps on a screen that stays.
        {"a presentation without animation",
         [](KitTestDriver& d, Env& env) {
             std::weak_ptr<Root> root = rootOf(d);
             auto top = screenWithButton("top", [&env] { ++env.then; });
             return centreOf(button(root.lock()->view(), kSpot, "present", [&env, root, top] {
                 ++env.started;
                 root.lock()->presentViewController(top, false);
             }));
         },
         1, 1},
        {"a screen that stays",
         [](KitTestDriver& d, Env& env) {
             return centreOf(button(rootOf(d)->view(), kSpot, "toggle", [&env] { ++env.started; }));
         },
         2, 0},
    };
    return all;
}

// Two quick taps through the platform's input (Qt makes the second a double
// click): the second one, landing while the screen changes, goes nowhere,
// also when a busy window gets it only after the change's end; a tap at
// the change's end on the transition clock acts.
TEST(ScreenChangeTest, TheSecondOfTwoQuickTapsGoesNowhereWhileTheScreenChanges) {
    for (const Change& c : changes()) {
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (late ? ", the second tap got late" : ""));
            Env env;
            KitTestDriver driver;
            const CGPoint at = c.arrange(driver, env);
            driver.waitUntilStill();
            driver.platformTapAt(at);
            if (late) {
                // Pressed 0.15 s after the first, handled once the change is over.
                driver.advance(UIViewController::kTransitionDuration + 0.2);
                driver.platformTapAt(at, UIViewController::kTransitionDuration + 0.05);
            } else {
                driver.advance(0.15);
                driver.platformTapAt(at);
            }
            EXPECT_EQ(env.started, c.startedAfterTwo);
            EXPECT_EQ(env.then, c.thenAfterTwo);
            if (c.thenAfterTwo > 0 || c.startedAfterTwo > 1) continue;
            if (!late) driver.advance(UIViewController::kTransitionDuration - 0.15);
            driver.platformTapAt(at);
            EXPECT_EQ(env.started, 1);
            EXPECT_EQ(env.then, 1);
        }
    }
}

// A control that writes its touch events.
class EventLog : public UIButton {
public:
    EventLog(const CGRect& f, Log& log) : UIButton(f), log_(log) {
        addTarget(nullptr, [this](UIControl*, UIEvent*) { log_.push_back("down"); }, UIControlEventTouchDown);
        addTarget(nullptr, [this](UIControl*, UIEvent*) { log_.push_back("up inside"); }, UIControlEventTouchUpInside);
        addTarget(nullptr, [this](UIControl*, UIEvent*) { log_.push_back("cancel"); }, UIControlEventTouchCancel);
    }

private:
    Log& log_;
};

// A finger already down when the screen starts changing (a transition
// started by the clock, an alert from the engine) loses its touch: the view
// hears the cancel and nothing of its release; a control sends its cancel
// event, not its action. A touch a recogniser took (a long press held)
// keeps going to its end.
TEST(ScreenChangeTest, AFingerDownWhenTheScreenStartsChangingIsCancelled) {
    struct Case {
        const char* what;
        std::function<void(UIViewController& root)> change;
    };
    const Case cases[] = {
        {"a presentation", [](UIViewController& root) { root.presentViewController(std::make_shared<Root>(), true); }},
        {"an alert", [](UIViewController&) { newAlert(nullptr)->show(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitTestDriver driver;
        Log log;
        auto root = std::make_shared<Screen>(log);
        driver.setRoot(root);
        auto* control = new EventLog(kSpot, log);
        auto* pane = new TouchLog(CGRectMake(0, 300, 320, 100), "pane", log);
        root->view()->addSubview(control);
        root->view()->addSubview(pane);
        auto press = std::make_shared<UILongPressGestureRecognizer>();
        press->minimumPressDuration = 0.5;
        press->addTarget(nullptr, [&](UIGestureRecognizer& r) {
            log.push_back(r.state() == UIGestureRecognizerState::Began ? "press began" : "press ended");
        });
        pane->addGestureRecognizer(press);

        driver.press(centreOf(control));
        c.change(*root);
        driver.settle();
        driver.release(centreOf(control));
        EXPECT_EQ(log, (Log{"down", "cancel"}));

        // Held long enough to be a long press: the recogniser keeps its touch.
        driver.waitUntilStill();
        if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
        if (UIAlertView* a = UIAlertView::topmost(driver.window())) a->dismissWithClickedButtonIndex(0, false);
        driver.waitUntilStill();
        log.clear();
        driver.press(CGPoint{160, 350});
        driver.advance(0.6);
        c.change(*root);
        driver.settle();
        driver.release(CGPoint{160, 350});
        EXPECT_EQ(log, (Log{"pane began", "press began", "pane cancelled", "press ended"}));
    }
}

// A view with a tap recogniser gets nothing of a touch that begins while
// the window changes: neither the view nor the recogniser sees it.
TEST(ScreenChangeTest, RecognisersSeeNothingOfATouchThatBeginsWhileTheWindowChanges) {
    KitTestDriver driver;
    Log log;
    auto root = std::make_shared<Screen>(log);
    driver.setRoot(root);
    auto* pane = new TouchLog(CGRectMake(0, 0, 320, 300), "pane", log);
    root->view()->addSubview(pane);
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(nullptr, [&](UIGestureRecognizer&) { log.push_back("tap"); });
    pane->addGestureRecognizer(tap);
    newAlert(nullptr)->show();
    UIAlertView::topmost(driver.window())->setHidden(true);  // the pane stays under the finger
    driver.platformTapAt(CGPoint{100, 100});
    EXPECT_EQ(log, Log{});
    driver.waitUntilStill();
    driver.platformTapAt(CGPoint{100, 100});
    EXPECT_EQ(log, (Log{"pane began", "tap", "pane cancelled"}));
}

}  // namespace

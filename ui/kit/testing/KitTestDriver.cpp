/*
 * Drives the toolkit's headless window the way a user would, with the main run loop on a virtual
 * clock. The constructor sets up the Qt application, resets the shared toolkit state and opens one
 * window; the destructor tears these down in reverse. Mouse input enters through Qt's platform
 * input with hand-made time stamps, and touches go in as QTest sequences, so the window's own hit
 * testing routes both. After each step, settle() runs queued work until it goes quiet, and
 * advance() moves the clock from one timer to the next. Gestures first call waitUntilStill, and
 * lookups that fail record a message in error_.
 */
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/kit/testing/TextReadability.h"

#include "platform/text/Pasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPointingDevice>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "platform/Application.h"
#include "platform/runloop/RunLoop.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/RunLoopBridge.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIActionSheet.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIDatePicker.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIPickerView.h"
#include "ui/kit/UIPopoverController.h"
#include "ui/kit/UISegmentedControl.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITextField.h"
#include "ui/kit/UIView.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"

// The font and desktop-bus libraries and the browser engine keep caches for
// the life of the process that the leak checker cannot see through.
extern "C" const char* __lsan_default_suppressions() {
    // Each newline-separated entry names a shared library whose leaks LeakSanitizer ignores; the
    // sanitizer finds this function by its C-linkage name.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6WebEngineCore.so\n";
}

namespace lumora {

namespace {

// One touch screen for the process (Qt keeps the devices it knows).
QPointingDevice* touchScreen() {
    // A function-local static, so the device is created on the first call only and every later
    // driver in the process reuses it.
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// Rounds to the nearest whole pixel, halves away from zero: (10.5, 3.4) becomes (11, 3).
QPoint qp(CGPoint p) { return QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))); }

// Walks up to the root, where superview() is null; any hidden ancestor, or one with alpha below
// 0.01, makes the view count as invisible.
bool visibleInTree(const UIView* v) {
    for (; v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

// A secure field gives an empty string, so typed secrets never show up in visibleTexts or
// dumpTree. Callers skip views of any other kind because their text is empty.
std::string textOf(UIView* v) {
    if (auto* l = dynamic_cast<UILabel*>(v)) return l->displayedText();
    if (auto* b = dynamic_cast<UIButton*>(v)) return b->currentTitle();
    if (auto* t = dynamic_cast<UITextField*>(v)) return t->isSecureTextEntry() ? std::string() : t->text();
    return {};
}

}  // namespace

void KitTestDriver::ensureApplication() { KitApplication::ensure(KitApplication::Mode::Headless); }

KitTestDriver::KitTestDriver() : KitTestDriver(Options{}) {}

// The order matters: the application must exist first, and the screen profile must be set before
// the window is built, because the window takes its size from mainScreen().bounds().
KitTestDriver::KitTestDriver(Options options) : options_(options) {
    ensureApplication();
    RunLoop::setVirtualClock(options_.virtualClock);
    UIApplication::sharedApplication().reset();
    // Screens under test share the engine's pasteboard text in memory.
    Pasteboard::generalPasteboard().setBackend(nullptr);
    UIScreen::mainScreen().setProfile(options_.profile, options_.scale);
    // Cleared before the window is built, so no image cached by an earlier driver carries over.
    UIImage::clearCache();
    window_ = std::make_unique<UIWindow>(UIScreen::mainScreen().bounds());
    // This name is what lets find("window") fall back to the window itself.
    setViewName(window_.get(), "window");
    window_->makeKeyAndVisible();
    touchDevice_ = touchScreen();
    settle();
}

// Touches are cancelled and delivered while the window still exists. The window goes before the
// application, and pending deleteLater objects are flushed before the clock returns to real time.
KitTestDriver::~KitTestDriver() {
    TouchRouter::shared().cancelAll();
    settle();
    window_.reset();
    application_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RunLoop::setVirtualClock(false);
}

UIWindow* KitTestDriver::window() const { return window_.get(); }

void KitTestDriver::setRoot(std::shared_ptr<UIViewController> controller) {
    window_->setRootViewController(std::move(controller));
    settle();
}

Application& KitTestDriver::launch(ApplicationDelegate& delegate) {
    application_ = std::make_unique<Application>(delegate);
    application_->launch();
    settle();
    return *application_;
}

// Each round drains the bridge twice around Qt's event processing. quiet counts consecutive rounds
// in which the bridge drained nothing, and two such rounds end the loop. Example: 3 items, then 0,
// then 0 stops after round three. Only bridge work resets quiet, and the 200-round cap ends work
// that keeps rescheduling itself.
void KitTestDriver::settle() {
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 2; ++round) {
        size_t n = RunLoopBridge::drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Objects deleted with deleteLater are flushed by type on every round, so they are gone
        // before the next drain.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        n += RunLoopBridge::drain();
        quiet = n == 0 ? quiet + 1 : 0;
    }
}

void KitTestDriver::advance(double seconds) {
    using namespace std::chrono;
    // The target is taken before settling, so the span is measured from the moment of the call.
    auto target = RunLoop::main().now() + duration_cast<RunLoop::Clock::duration>(duration<double>(seconds));
    settle();
    // The clock jumps to each due timer in date order. Example: now 0, advance(1), timers at 0.3
    // and 0.7: it jumps to 0.3, settles, jumps to 0.7, settles, then the final step below jumps to
    // 1.0. A timer already due only gets a settle. The guard bounds repeating timers.
    for (int guard = 0; guard < 100000; ++guard) {
        auto next = RunLoop::main().nextTimerDate();
        if (next > target) break;
        auto now = RunLoop::main().now();
        if (next > now) RunLoop::advanceVirtualClock(next - now);
        settle();
    }
    auto now = RunLoop::main().now();
    if (target > now) RunLoop::advanceVirtualClock(target - now);
    settle();
}

// The wait is in real time on steady_clock, not the virtual clock. The 2 ms sleeps give other
// threads room to post their results, and a predicate that already holds returns after one settle.
bool KitTestDriver::waitUntil(const std::function<bool()>& predicate, double realSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        settle();
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

UIView* KitTestDriver::find(const std::string& name) const {
    // Overlays and presented views first (frontmost), then the rest.
    std::vector<UIView*> subs = window_->subviews();
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (UIView* v = (*it)->viewWithName(name)) return v;
    return window_->objectName().toStdString() == name ? window_.get() : nullptr;
}

// Returns false so that callers can write `return fail(...)`. error_ is not cleared on success, so
// it only means something right after a false result.
bool KitTestDriver::fail(const std::string& message) {
    error_ = message;
    return false;
}

// The checks run in order, so the message gives the first reason found. Being enabled and taking
// touches is checked on the view and on every ancestor.
bool KitTestDriver::isTappable(UIView* view) {
    if (!view) return fail("no such view");
    std::string name = view->objectName().toStdString();
    if (view->window() != window_.get()) return fail("\"" + name + "\" is not in the window");
    if (!visibleInTree(view)) return fail("\"" + name + "\" is hidden");
    for (UIView* v = view; v; v = v->superview()) {
        if (auto* c = dynamic_cast<UIControl*>(v); c && !c->isEnabled()) return fail("\"" + name + "\" is disabled");
        if (!v->isUserInteractionEnabled()) return fail("\"" + name + "\" does not take touches");
    }
    CGRect b = view->bounds();
    // The centre is in the view's own bounds: a 100x40 view gives (50, 20), which is then
    // converted to window points.
    CGPoint c = view->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2});
    UIView* hit = window_->hitTest(c, nullptr);
    // Whatever the window's hit test returns at that point must lie inside the view; otherwise the
    // covering view is named, when it has a name.
    if (!hit || !hit->isDescendantOfView(view)) {
        std::string by = hit ? hit->objectName().toStdString() : "";
        return fail("\"" + name + "\" is covered" + (by.empty() ? std::string() : " by \"" + by + "\""));
    }
    return true;
}

bool KitTestDriver::tap(const std::string& name) {
    UIView* v = find(name);
    if (!v) return fail("no view named \"" + name + "\"");
    return tapView(v);
}

bool KitTestDriver::tapView(UIView* view) {
    if (!isTappable(view)) return false;
    CGRect b = view->bounds();
    tapAt(view->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2}));
    return true;
}

// type 0 is a press, 1 a move and 2 a release. The stamp is base + milliseconds of run-loop time
// since the epoch, minus lateBy, and it is never below the last stamp.
void KitTestDriver::sendMouse(int type, CGPoint p, double lateBy) {
    // As a window system hands them to Qt, stamped with the run loop's
    // clock: Qt's own double-click detection sees the taps' real spacing.
    QWindow* w = window_->windowHandle();
    if (!w) return;
    const auto now = RunLoop::main().now();
    // Another QTest event has changed lastMouseTimestamp since our last call, or this is the first
    // call: rebase. Example: last 5000 and interval 400 give base 6400 at epoch now.
    if (QTest::lastMouseTimestamp != platformStampSet_) {
        // Input sent since (or the first of these): stamped later than all
        // of it, and too late to pair with it.
        platformStampBase_ = QTest::lastMouseTimestamp + QTest::mouseDoubleClickInterval + 1000;
        platformEpoch_ = now;
        platformStampLast_ = 0;
    }
    const auto late = std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double>(lateBy));
    // Example: a first tap at 6400, then advance(0.5) and lateBy 0.35: 6400 + 500 - 350 = 6550, so
    // Qt sees the taps 150 ms apart.
    int stamp = platformStampBase_ + static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          now - late - platformEpoch_)
                                                          .count());
    // Never before input already sent (a queue keeps its order).
    stamp = std::max(stamp, platformStampLast_);
    platformStampLast_ = stamp;
    const QPointF local(qp(p));
    switch (type) {
    case 0:
        // mouseDown_ makes later moves report the left button held (a drag) instead of a hover.
        mouseDown_ = true;
        qt_handleMouseEvent(w, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, stamp);
        break;
    case 1:
        qt_handleMouseEvent(w, local, w->mapToGlobal(local), mouseDown_ ? Qt::LeftButton : Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, stamp);
        break;
    case 2:
        mouseDown_ = false;
        qt_handleMouseEvent(w, local, w->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, stamp);
        break;
    }
    // Delivers the event queued through the window-system interface before the stamp is published
    // below.
    QCoreApplication::processEvents();
    // QTest's own clicks after this stay clear of it.
    platformStampSet_ = QTest::lastMouseTimestamp = stamp + 1 + QTest::mouseDoubleClickInterval;
}

void KitTestDriver::waitUntilStill() {
    TouchRouter& router = TouchRouter::shared();
    // Each round waits in real time up to 0.05 s for in-flight actions, stepping the clock 0.05 s
    // whenever they outlast that. It then advances by the time left until the screen is still, and
    // checks again, since firing may start new changes. The loop is capped at 100 rounds.
    for (int guard = 0; guard < 100; ++guard) {
        // An action kept in flight ends with work on the clock or on the
        // project's other queues (a copy being written): a moment in real
        // time, then a step on the clock, for as long as it lasts
        // (TouchRouter::kLongestInFlight at most).
        while (router.hasActionsInFlight())
            if (!waitUntil([&] { return !router.hasActionsInFlight(); }, 0.05)) advance(0.05);
        const double left = router.secondsUntilStill();
        if (left <= 0) return;
        advance(left);
    }
}

void KitTestDriver::press(CGPoint p) {
    waitUntilStill();
    sendMouse(0, p);
    settle();
}
// Neither moveTo nor release waits, so a gesture already in progress is never held up for the
// screen.
void KitTestDriver::moveTo(CGPoint p) {
    sendMouse(1, p);
    settle();
}
void KitTestDriver::release(CGPoint p) {
    sendMouse(2, p);
    settle();
}

// The event goes straight to the deepest widget at the point, not through platform input, so it
// carries no stamp. Each notch is 120 angle-delta units, and a positive y means away from the
// user.
void KitTestDriver::scrollWheel(CGPoint p, int notches) {
    // Qt gives the wheel to the widget under the pointer and up its parents.
    QWidget* target = window_->childAt(qp(p));
    if (!target) target = window_.get();
    const QPointF local = target->mapFrom(window_.get(), QPointF(qp(p)));
    QWheelEvent event(local, QPointF(qp(p)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    settle();
}

void KitTestDriver::tapAt(CGPoint p) {
    waitUntilStill();
    sendMouse(0, p);
    sendMouse(2, p);
    // Settles before advancing, so release handlers run at tap time, not after the gap.
    settle();
    // Taps further apart than a double tap.
    advance(0.4);
}

// Waits once only, then two platform taps 0.1 s apart on the clock, which Qt pairs as a double
// click.
void KitTestDriver::doubleTapAt(CGPoint p) {
    waitUntilStill();
    platformTapAt(p);
    advance(0.1);
    platformTapAt(p);
    advance(0.4);
}

bool KitTestDriver::tapTwice(const std::string& name, bool late, double apart) {
    UIView* v = find(name);
    if (!v) return fail("no view named \"" + name + "\"");
    return tapViewTwice(v, late, apart);
}

// Tappability is checked once, before waiting; the second press is not checked again. With late,
// the clock moves apart + 0.35 s and the press is stamped 0.35 s back, keeping the stamps `apart`
// seconds apart.
bool KitTestDriver::tapViewTwice(UIView* v, bool late, double apart) {
    if (!isTappable(v)) return false;
    waitUntilStill();
    const CGRect b = v->bounds();
    const CGPoint at = v->pointInWindow(CGPoint{b.size.width / 2, b.size.height / 2});
    platformTapAt(at);
    advance(late ? apart + 0.35 : apart);
    platformTapAt(at, late ? 0.35 : 0);
    advance(1);
    return true;
}

// Does not wait for stillness; the press and release share one stamp.
void KitTestDriver::platformTapAt(CGPoint p, double lateBy) {
    sendMouse(0, p, lateBy);
    sendMouse(2, p, lateBy);
    settle();
}

// The button stays down while the clock moves, so timers due during the hold fire with the press
// still active.
void KitTestDriver::longPressAt(CGPoint p, double seconds) {
    waitUntilStill();
    sendMouse(0, p);
    settle();
    advance(seconds);
    sendMouse(2, p);
    settle();
}

// Each step moves the clock 16 ms, then moves to a linear interpolation. From (0,0) to (100,0) in
// 10 steps gives x = 10, 20, ..., 100. Steps below 1 become 1.
void KitTestDriver::drag(CGPoint from, CGPoint to, int steps) {
    steps = std::max(1, steps);
    waitUntilStill();
    sendMouse(0, from);
    settle();
    for (int i = 1; i <= steps; ++i) {
        advance(0.016);
        sendMouse(1, CGPoint{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        settle();
    }
    sendMouse(2, to);
    settle();
}

// Touch ids are vector indices, so a finger must keep its index across begin, move and end.
// touchPoints_ keeps the last positions sent.
void KitTestDriver::touchesBegin(const std::vector<CGPoint>& points) {
    waitUntilStill();
    auto seq = QTest::touchEvent(window_->windowHandle(), touchDevice_);
    for (size_t i = 0; i < points.size(); ++i) seq.press(static_cast<int>(i), qp(points[i]), window_->windowHandle());
    seq.commit();
    touchPoints_ = points;
    settle();
}

void KitTestDriver::touchesMove(const std::vector<CGPoint>& points) {
    auto seq = QTest::touchEvent(window_->windowHandle(), touchDevice_);
    for (size_t i = 0; i < points.size(); ++i) seq.move(static_cast<int>(i), qp(points[i]), window_->windowHandle());
    seq.commit();
    touchPoints_ = points;
    settle();
}

void KitTestDriver::touchesEnd(const std::vector<CGPoint>& points) {
    auto seq = QTest::touchEvent(window_->windowHandle(), touchDevice_);
    for (size_t i = 0; i < points.size(); ++i)
        seq.release(static_cast<int>(i), qp(points[i]), window_->windowHandle());
    seq.commit();
    touchPoints_.clear();
    settle();
}

// Two points on a horizontal line at c.x ± d/2. From 100 to 200 in 8 steps gives distances 112.5,
// 125, ..., 200. touchesBegin waits for stillness; moves do not.
void KitTestDriver::pinch(CGPoint c, double from, double to, int steps) {
    auto at = [&](double d) {
        return std::vector<CGPoint>{CGPoint{c.x - d / 2, c.y}, CGPoint{c.x + d / 2, c.y}};
    };
    touchesBegin(at(from));
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        advance(0.016);
        touchesMove(at(from + (to - from) * i / steps));
    }
    touchesEnd(at(to));
}

// Keys go to the editing field's QLineEdit, with the text decoded as UTF-8; the call fails when no
// field is being edited.
bool KitTestDriver::typeText(const std::string& text) {
    UITextField* f = UITextField::editingField();
    if (!f) return fail("no text field is being edited");
    QTest::keyClicks(f->lineEdit(), QString::fromStdString(text));
    settle();
    return true;
}

bool KitTestDriver::pressReturn() {
    UITextField* f = UITextField::editingField();
    if (!f) return fail("no text field is being edited");
    QTest::keyClick(f->lineEdit(), Qt::Key_Return);
    settle();
    return true;
}

// Select-all, then Backspace, as on a keyboard; both go to the same line edit.
bool KitTestDriver::clearText() {
    UITextField* f = UITextField::editingField();
    if (!f) return fail("no text field is being edited");
    QTest::keyClick(f->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f->lineEdit(), Qt::Key_Backspace);
    settle();
    return true;
}

bool KitTestDriver::pickSegment(const std::string& name, int index) {
    // find<T> also returns null for a view of that name but another type, so the message then says
    // there is no control.
    auto* s = find<UISegmentedControl>(name);
    if (!s) return fail("no segmented control named \"" + name + "\"");
    if (!isTappable(s)) return false;
    // The index is checked only after tappability, so a covered control reports being covered
    // first.
    if (index < 0 || index >= s->numberOfSegments()) return fail("no segment " + std::to_string(index));
    CGRect r = s->rectForSegment(index);
    tapAt(s->pointInWindow(CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)}));
    return true;
}

bool KitTestDriver::pickRow(const std::string& tableName, int section, int row) {
    auto* t = find<UITableView>(tableName);
    if (!t) return fail("no table named \"" + tableName + "\"");
    NSIndexPath path{section, row};
    if (section < 0 || section >= t->numberOfSections() || row < 0 || row >= t->numberOfRowsInSection(section))
        return fail("no such row");
    // Scrolls without animation so that the row's cell exists and sits on screen before it is
    // fetched and tapped.
    t->scrollToRowAtIndexPath(path, false);
    settle();
    UITableViewCell* cell = t->cellForRowAtIndexPath(path);
    // The cell can still be null after scrolling; tapView then checks that it is visible and
    // uncovered.
    if (!cell) return fail("the row has no cell");
    return tapView(cell);
}

bool KitTestDriver::pickPickerRow(const std::string& name, int component, int row) {
    auto* p = find<UIPickerView>(name);
    if (!p) return fail("no picker named \"" + name + "\"");
    if (!isTappable(p)) return false;
    // Selects through the picker directly, not by dragging; note that the row comes before the
    // component in this call.
    if (!p->userSelectRow(row, component)) return fail("no such picker row");
    settle();
    return true;
}

bool KitTestDriver::pickDate(const std::string& name, std::chrono::system_clock::time_point date) {
    auto* p = find<UIDatePicker>(name);
    if (!p) return fail("no date picker named \"" + name + "\"");
    if (!isTappable(p)) return false;
    // Sets the date through the picker directly once it is tappable; there is no failure case
    // after that.
    p->userSetDate(date);
    settle();
    return true;
}

bool KitTestDriver::tapAlertButton(int index) {
    UIAlertView* a = UIAlertView::topmost(window_.get());
    if (!a) return fail("no alert is shown");
    // Goes through tapView, so a disabled or covered button still fails.
    UIView* b = a->buttonViewAtIndex(index);
    if (!b) return fail("the alert has no button " + std::to_string(index));
    return tapView(b);
}

bool KitTestDriver::tapAlertButton(const std::string& title) {
    UIAlertView* a = UIAlertView::topmost(window_.get());
    if (!a) return fail("no alert is shown");
    // With duplicate titles, the lowest index wins.
    for (int i = 0; i < a->numberOfButtons(); ++i)
        if (a->buttonTitleAtIndex(i) == title) return tapAlertButton(i);
    return fail("the alert has no button \"" + title + "\"");
}

bool KitTestDriver::tapSheetButton(int index) {
    UIActionSheet* s = UIActionSheet::topmost(window_.get());
    if (!s) return fail("no action sheet is shown");
    UIView* b = s->buttonViewAtIndex(index);
    if (!b) return fail("the sheet has no button " + std::to_string(index));
    return tapView(b);
}

bool KitTestDriver::tapSheetButton(const std::string& title) {
    UIActionSheet* s = UIActionSheet::topmost(window_.get());
    if (!s) return fail("no action sheet is shown");
    // With duplicate titles, the lowest index wins.
    for (int i = 0; i < s->numberOfButtons(); ++i)
        if (s->buttonTitleAtIndex(i) == title) return tapSheetButton(i);
    return fail("the sheet has no button \"" + title + "\"");
}

bool KitTestDriver::tapOutsidePopover() {
    std::vector<UIView*> overlays = window_->overlays();
    // Non-popover overlays are skipped; only the frontmost popover layer is tried.
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
        auto* layer = dynamic_cast<UIPopoverLayer*>(*it);
        if (!layer) continue;
        CGRect content = layer->contentFrame();
        CGRect b = window_->bounds();
        // A corner of the window that the content does not cover.
        for (CGPoint p : {CGPoint{2, b.size.height - 3}, CGPoint{b.size.width - 3, b.size.height - 3}, CGPoint{2, 2},
                          CGPoint{b.size.width - 3, 2}}) {
            if (!CGRectContainsPoint(content, p)) {
                tapAt(p);
                return true;
            }
        }
        return fail("the popover covers the window");
    }
    return fail("no popover is shown");
}

bool KitTestDriver::rotate(UIInterfaceOrientation orientation) {
    // Settles whether or not the window turned, and passes on rotateTo's answer.
    bool turned = window_->rotateTo(orientation);
    settle();
    return turned;
}

void KitTestDriver::resignActive() {
    // Without a shared Application (a driver used through setRoot), this only settles.
    if (Application* a = Application::shared()) a->resignActive();
    settle();
}

void KitTestDriver::becomeActive() {
    if (Application* a = Application::shared()) a->becomeActive();
    settle();
}

void KitTestDriver::memoryWarning() {
    UIApplication::sharedApplication().simulateMemoryWarning();
    settle();
}

// A depth-first walk in which a hidden view skips its whole subtree. Each text is placed at its
// view's top-left corner in the window.
std::vector<std::string> KitTestDriver::visibleTexts() const {
    struct Item {
        CGPoint at;
        std::string text;
    };
    std::vector<Item> items;
    std::vector<UIView*> stack{window_.get()};
    while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        if (v->isHidden() || v->alpha() < 0.01) continue;
        std::string t = textOf(v);
        if (!t.empty()) items.push_back(Item{v->pointInWindow(CGPoint{0, 0}), t});
        for (UIView* s : v->subviews()) stack.push_back(s);
    }
    // Views whose tops differ by more than 4 points are ordered by y, nearer ones by x. The stable
    // sort keeps traversal order on ties.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (std::fabs(a.at.y - b.at.y) > 4) return a.at.y < b.at.y;
        return a.at.x < b.at.x;
    });
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i.text);
    return out;
}

// Unlike visibleTexts, alpha is not checked here; only isHidden skips a subtree. typeid names are
// implementation-defined, and frames are in superview coordinates.
std::string KitTestDriver::dumpTree() const {
    std::ostringstream out;
    std::function<void(UIView*, int)> walk = [&](UIView* v, int depth) {
        if (v->isHidden()) return;
        CGRect f = v->frame();
        const char* cls = typeid(*v).name();
        out << std::string(depth * 2, ' ') << cls << " \"" << v->objectName().toStdString() << "\" (" << f.origin.x
            << "," << f.origin.y << " " << f.size.width << "x" << f.size.height << ")";
        std::string t = textOf(v);
        if (!t.empty()) out << " '" << t << "'";
        out << "\n";
        for (UIView* s : v->subviews()) walk(s, depth + 1);
    };
    walk(window_.get(), 0);
    return out.str();
}

QImage KitTestDriver::screenshot() const {
    // RGBA8888 fixes the byte layout for pixel reads, and the size is in device pixels.
    return window_->grab().toImage().convertToFormat(QImage::Format_RGBA8888);
}

bool KitTestDriver::saveScreenshot(const std::string& path) const {
    return screenshot().save(QString::fromStdString(path), "PNG");
}

uint32_t KitTestDriver::pixel(int x, int y) const { return pixel(screenshot(), x, y); }

uint32_t KitTestDriver::pixel(const QImage& img, int x, int y) {
    // Out-of-range points read 0, the same value as transparent black. Otherwise the colour is
    // packed as 0xRRGGBBAA, so opaque red is 0xFF0000FF.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0;
    QColor c = img.pixelColor(x, y);
    return (uint32_t(c.red()) << 24) | (uint32_t(c.green()) << 16) | (uint32_t(c.blue()) << 8) | uint32_t(c.alpha());
}

double KitTestDriver::contrastRatio(uint32_t a, uint32_t b) { return TextReadability::contrastRatio(a, b); }

KitTestDriver::TextCheck KitTestDriver::stringsTableTexts() {
    TextCheck check;
    // minimumContrast keeps its default of 4.5.
    check.checked = TextReadability::stringsTableMatcher();
    return check;
}

std::vector<std::string> KitTestDriver::textProblems(const TextCheck& check) const {
    return TextReadability::problems(window_.get(), check.checked, check.minimumContrast);
}

// The constructor removed the pasteboard backend, so these calls read and write the in-memory
// text.
std::string KitTestDriver::pasteboardText() const { return Pasteboard::generalPasteboard().string(); }

void KitTestDriver::setPasteboardText(const std::string& text) { Pasteboard::generalPasteboard().setString(text); }

const std::vector<std::string>& KitTestDriver::openedURLs() const { return UIApplication::sharedApplication().openedURLs(); }

}  // namespace lumora

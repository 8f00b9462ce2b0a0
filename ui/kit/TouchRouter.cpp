/*
 * Turns Qt's mouse and touch events into the toolkit's touch sequences. An application-wide event
 * filter maps the left mouse button to id 0 and each touch point to 1000 plus its id, keeps an
 * Active record per id, and delivers each phase first to the gesture recognisers the touch
 * gathered at its start, then to the hit views. Alongside, it keeps a list of screen changes: a
 * press into a changing scope is dropped, and touches already down in a scope that starts changing
 * are cancelled, or cancelled after the delivery in progress when one is running. When the last
 * touch goes, the recognisers are reset and the work queued by whenTouchesEnd runs.
 */
#include "ui/kit/TouchRouter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIGestureRecognizer.h"
#include "ui/kit/UIView.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"

namespace lumora {

namespace {
// A press counts on as a further tap only within this interval and within kTapSlop points of the
// last release.
constexpr double kTapInterval = TouchRouter::kDoubleTapInterval;
constexpr double kTapSlop = 20;

// Dynamic property set by letWidgetTakeMouse and looked for by takesMouse.
constexpr const char* kTakesMouse = "lumoraTakesMouse";
// How long after a change's end a press stamped before it may still come.
constexpr std::chrono::seconds kLateInput{5};

// The widget or one of its parents up to the nearest view takes the mouse itself.
bool takesMouse(QObject* o) {
    // The walk stops at the first widget that is a toolkit view, so a marked widget above that
    // view does not count.
    for (auto* w = qobject_cast<QWidget*>(o); w && !KitQt::view(w); w = w->parentWidget())
        if (w->property(kTakesMouse).toBool()) return true;
    return false;
}

UIWindow* windowOf(QObject* o) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return nullptr;
    // Null when the top-level widget is not a UIWindow; the filter then leaves the event to Qt.
    return KitQt::view<UIWindow>(w->window());
}
}  // namespace

TouchRouter& TouchRouter::shared() {
    // Made once and never deleted, so every caller shares the one router for the life of the
    // process.
    static TouchRouter* router = new TouchRouter;
    return *router;
}

void TouchRouter::letWidgetTakeMouse(QWidget* widget) {
    if (widget) widget->setProperty(kTakesMouse, true);
}

void TouchRouter::install() {
    // Without a QApplication there is nothing to filter, and a second call adds no second filter.
    if (installed_ || !qApp) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

double TouchRouter::clockSeconds() const {
    // Seconds on the main run loop's clock, the same clock the changes use, so tap intervals and
    // change windows are measured alike.
    return std::chrono::duration<double>(RunLoop::main().now().time_since_epoch()).count();
}

namespace {
// The time stamp of the mouse event in hand while it is handled.
class StampInHand {
public:
    // Saves the previous stamp and puts it back on destruction, so a nested event sent from inside
    // a handler leaves no stamp of its own behind.
    StampInHand(uint64_t& slot, uint64_t stamp) : slot_(slot), before_(slot) { slot_ = stamp; }
    ~StampInHand() { slot_ = before_; }

private:
    uint64_t& slot_;
    uint64_t before_;
};
}  // namespace

bool TouchRouter::eventFilter(QObject* watched, QEvent* event) {
    const bool mouse = event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
    // Events other than mouse ones pass the current stamp, so for them the guard changes nothing.
    StampInHand stamp(eventStamp_, mouse ? static_cast<QInputEvent*>(event)->timestamp() : eventStamp_);
    switch (event->type()) {
    // Qt gives the second press of a quick pair to the widgets only as a
    // double click (press, release, double click, release): it is a press
    // like any other, and the router counts the taps itself. A double click
    // while the finger is still down from its own press adds nothing.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // Widgets marked by letWidgetTakeMouse get the raw mouse events as Qt sends them.
        if (takesMouse(watched)) return false;
        UIWindow* window = windowOf(watched);
        if (!window) {
            // The window sees a release before its widgets. Qt gives it to
            // no widget when the one the press went to was hidden meanwhile
            // (a spinner that stops as the first picture comes): the touch
            // ends here, and the widget's copy, should one come, finds it
            // ended.
            auto* me = static_cast<QMouseEvent*>(event);
            // Only a left release that the window system sent to the top-level window itself,
            // while the mouse touch is down, ends it; touchEnded finds the touch by id and does
            // not need the window.
            if (event->type() == QEvent::MouseButtonRelease && watched->isWindowType() &&
                me->button() == Qt::LeftButton && me->source() == Qt::MouseEventNotSynthesized && active_.count(0))
                touchEnded(nullptr, 0, CGPoint{me->scenePosition().x(), me->scenePosition().y()});
            return false;
        }
        auto* me = static_cast<QMouseEvent*>(event);
        // Synthesized mouse events are swallowed, so a contact is never delivered twice.
        if (me->source() != Qt::MouseEventNotSynthesized) return true;
        CGPoint p{me->scenePosition().x(), me->scenePosition().y()};
        if (event->type() == QEvent::MouseMove) {
            // Moves without the left button held are hover and reach no touch.
            if (me->buttons() & Qt::LeftButton) touchMoved(window, 0, p);
        } else if (me->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonRelease)
                touchEnded(window, 0, p);
            else if (event->type() == QEvent::MouseButtonPress || !active_.count(0))
                touchBegan(window, 0, p);
        }
        // Every mouse event handled for a toolkit window is consumed, so its widgets never see it.
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        UIWindow* window = windowOf(watched);
        if (!window) return false;
        auto* te = static_cast<QTouchEvent*>(event);
        // A system cancel ends every touch, the mouse's included.
        if (event->type() == QEvent::TouchCancel) {
            cancelAll();
            return true;
        }
        for (const QEventPoint& pt : te->points()) {
            // The offset keeps touch ids apart from the mouse's id 0.
            int id = 1000 + pt.id();
            CGPoint p{pt.scenePosition().x(), pt.scenePosition().y()};
            switch (pt.state()) {
            case QEventPoint::Pressed: touchBegan(window, id, p); break;
            case QEventPoint::Updated: touchMoved(window, id, p); break;
            case QEventPoint::Released: touchEnded(window, id, p); break;
            // Points that did not change send nothing.
            default: break;
            }
        }
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

void TouchRouter::touchBegan(UIWindow* window, int id, CGPoint point) {
    if (!window) return;
    // A second begin for an id still down ends the old touch first, so each id has one live touch.
    if (active_.count(id)) touchEnded(window, id, point);
    Active a;
    a.touch = std::make_shared<UITouch>();
    UITouch& t = *a.touch;
    t.setWindow(window);
    t.setLocation(point);
    t.phase = UITouchPhase::Began;
    t.timestamp = clockSeconds();
    // The hit test comes before the change check, which needs the view under the point.
    UIView* hit = window->hitTest(point, &event_);
    // Meant for what was there before the change, or for what comes: it
    // goes to neither.
    if (changing(hit ? hit : window)) return;
    // The tap count is worked out only for the first finger of a sequence; fingers added while
    // others are down keep what UITouch gives them.
    if (active_.empty()) {
        bool near = std::hypot(point.x - lastReleasePoint_.x, point.y - lastReleasePoint_.y) <= kTapSlop;
        bool soon = lastReleaseTime_ >= 0 && t.timestamp - lastReleaseTime_ <= kTapInterval;
        // E.g. a release at (100,100) with tapCount 1 and a press at (110,105): the distance is
        // about 11.2, within 20, so if the time between them is within kTapInterval the new
        // tapCount is 2.
        t.tapCount = near && soon ? lastTapCount_ + 1 : 1;
    }
    t.setView(hit);
    // Recognisers are gathered from the hit view up through its superviews, only enabled ones
    // still Possible, and stay fixed for the touch's life.
    for (UIView* v = hit; v; v = v->superview())
        for (const auto& r : v->gestureRecognizers())
            if (r->isEnabled() && r->state() == UIGestureRecognizerState::Possible) a.recognizers.push_back(r);
    // Stored before delivery, so the handlers find the new touch in the event's set.
    active_[id] = std::move(a);
    deliver({id}, Phase::Began);
}

void TouchRouter::touchMoved(UIWindow*, int id, CGPoint point) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    UITouch& t = *it->second.touch;
    // An unchanged position sends no Moved phase.
    if (t.locationInWindow() == point) return;
    t.moveTo(point);
    t.phase = UITouchPhase::Moved;
    t.timestamp = clockSeconds();
    deliver({id}, Phase::Moved);
}

void TouchRouter::touchEnded(UIWindow*, int id, CGPoint point) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    UITouch& t = *it->second.touch;
    if (!(t.locationInWindow() == point)) t.moveTo(point);
    t.phase = UITouchPhase::Ended;
    t.timestamp = clockSeconds();
    // The release's time, point and tap count are what the next press's tap count is measured
    // against.
    lastReleaseTime_ = t.timestamp;
    lastReleasePoint_ = point;
    lastTapCount_ = t.tapCount;
    auto keep = it->second.touch;
    deliver({id}, Phase::Ended);
    // Erased only after delivery, so the release's handlers still find the touch active.
    active_.erase(id);
    finishSequenceIfDone();
}

void TouchRouter::cancelAll() {
    // A touch whose release is being delivered (the handler cancels
    // everything) has ended already: it is not cancelled as well.
    std::vector<int> ids;
    for (auto& [id, a] : active_) {
        // Whatever a handler does, a touch whose release is being delivered keeps the Ended phase.
        if (a.touch->phase == UITouchPhase::Ended) continue;
        a.touch->phase = UITouchPhase::Cancelled;
        ids.push_back(id);
    }
    if (!ids.empty()) deliver(ids, Phase::Cancelled);
    // Every record is flagged, ended ones too, so a delivery in progress sends nothing more to
    // their views.
    for (auto& [id, a] : active_) *a.cancelledFlag = true;
    active_.clear();
    // Taps are not counted on across a cancel (a rotation, a window going
    // away): the next press is a first tap.
    lastReleaseTime_ = -1;
    lastTapCount_ = 0;
    // With active_ now empty, this resets the recognisers and runs the queued work.
    finishSequenceIfDone();
}

// True when a live touch's hit view is view or lies inside it; cancelled and finished touches do
// not count.
bool TouchRouter::holdsTouchIn(const UIView* view) const {
    if (!view) return false;
    for (const auto& [id, a] : active_) {
        if (*a.cancelledFlag) continue;
        const UITouchPhase p = a.touch->phase;
        if (p == UITouchPhase::Ended || p == UITouchPhase::Cancelled) continue;
        for (const UIView* v = a.touch->view(); v; v = v->superview())
            if (v == view) return true;
    }
    return false;
}

void TouchRouter::whenTouchesEnd(std::function<void()> work) {
    if (!work) return;
    // With no finger down, the work runs at once, inside this call.
    if (active_.empty()) {
        work();
        return;
    }
    afterTouches_.push_back(std::move(work));
}

namespace {
bool inside(const UIView* view, const UIView* scope) { return view && scope && view->isDescendantOfView(scope); }
}  // namespace

// kept 0 makes a timed change that ends on its own.
void TouchRouter::screenChanges(double seconds, UIView* scope) { addChange(seconds, scope, 0); }

void TouchRouter::addChange(double seconds, UIView* scope, uint64_t kept) {
    // A null scope or a zero or negative length adds nothing.
    if (!scope || seconds <= 0) return;
    const auto now = RunLoop::main().now();
    const auto until = now + std::chrono::duration_cast<RunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
    // The end stamp lies seconds × 1000 ms past the stamp of the event in hand: a 0.35 s change
    // during an event stamped 5000 gets 5350. With no event in hand it stays 0 and only the
    // run-loop clock applies.
    const uint64_t untilStamp = eventStamp_ ? eventStamp_ + static_cast<uint64_t>(std::lround(seconds * 1000)) : 0;
    Change change;
    change.scope = WeakView<UIView>(scope);
    change.until = until;
    change.fromStamp = eventStamp_;
    change.untilStamp = untilStamp;
    change.kept = kept;
    change.since = now;
    // A kept change is held at most kLongestInFlight seconds, even when its holder is never let
    // go.
    change.keptAtMost = now + std::chrono::duration_cast<RunLoop::Clock::duration>(
                                  std::chrono::duration<double>(kLongestInFlight));
    changes_.push_back(change);
    if (dynamic_cast<UIWindow*>(scope)) {
        // The screen under the finger is another one: no tap counts on.
        lastReleaseTime_ = -1;
        lastTapCount_ = 0;
    }
    // Inside a delivery the cancel waits until the delivery ends; outside one, touches in the
    // scope are cancelled at once.
    if (delivering_ > 0)
        pendingCancels_.push_back(WeakView<UIView>(scope));
    else
        cancelForChange(WeakView<UIView>(scope));
}

namespace {
// The view that holds both (the actor alone without content, or when they
// are in different windows).
UIView* partHolding(UIView* actor, UIView* content) {
    // Going up from the actor, the first ancestor that holds the content is the smallest part
    // holding both.
    if (!actor || !content) return actor;
    for (UIView* v = actor; v; v = v->superview())
        if (content->isDescendantOfView(v)) return v;
    return actor;
}
}  // namespace

void TouchRouter::actOnShownContent(UIView* actor, UIView* content, const std::function<void()>& action) {
    if (!action) return;
    UIView* scope = partHolding(actor, content);
    // Only a null actor leads here, and then nothing is guarded.
    if (!scope) {
        action();
        return;
    }
    // The change lasts at least a transition or a double-tap interval, whichever is longer.
    const double least = std::max(UIViewController::kTransitionDuration, kTapInterval);
    // A fresh non-zero id links the change to the hold below.
    const uint64_t id = ++lastKept_;
    addChange(least, scope, id);
    // When the last copy of hold is released, the change is let go; code that copies inFlight_
    // while the action runs keeps the change held for as long as it keeps that copy.
    std::shared_ptr<void> hold(new uint64_t(id), [](void* p) {
        auto* kept = static_cast<uint64_t*>(p);
        TouchRouter::shared().letGo(*kept);
        delete kept;
    });
    struct InFlight {
        std::shared_ptr<void>& slot;
        std::shared_ptr<void> before;
        ~InFlight() { slot = std::move(before); }
    } inFlight{inFlight_, std::exchange(inFlight_, hold)};
    // This is the only place the action is passed, and the answer is the seconds until its
    // animations end.
    const double settling = UIViewAnimation::settlingTimeOf(action);
    // The content has settled once the action's own animations end.
    auto it = std::find_if(changes_.begin(), changes_.end(), [&](const Change& c) { return c.kept == id; });
    if (it != changes_.end() && settling > least) {
        const auto settled = it->since + std::chrono::duration_cast<RunLoop::Clock::duration>(
                                             std::chrono::duration<double>(settling));
        // A longer settling stretches the change: if least were 0.35 and settling 0.6, the change
        // would end 0.6 s after since and its stamp window 600 ms after fromStamp.
        it->until = std::max(it->until, settled);
        if (it->untilStamp) it->untilStamp = it->fromStamp + static_cast<uint64_t>(std::lround(settling * 1000));
    }
}

// Letting go ends the hold but never shortens the change: until only moves later, and the stamp
// window grows to cover until minus since in milliseconds.
void TouchRouter::letGo(Change& c, std::chrono::steady_clock::time_point at) {
    c.kept = 0;
    c.until = std::max(c.until, at);
    if (c.untilStamp) {
        const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(c.until - c.since).count();
        c.untilStamp = std::max(c.untilStamp, c.fromStamp + static_cast<uint64_t>(std::max<int64_t>(0, held)));
    }
}

void TouchRouter::letGo(uint64_t kept) {
    for (Change& c : changes_)
        if (c.kept == kept) letGo(c, std::min(RunLoop::main().now(), c.keptAtMost));
}

void TouchRouter::prune() {
    const auto now = RunLoop::main().now();
    for (Change& c : changes_)
        if (c.kept && c.keptAtMost <= now) letGo(c, c.keptAtMost);
    // Kept a while after their end for presses that come late.
    changes_.erase(std::remove_if(changes_.begin(), changes_.end(),
                                  [&](const Change& c) {
                                      // Removed once its scope view is gone, or once it is not
                                      // kept and ended at least kLateInput ago.
                                      return c.scope.isNull() || (!c.kept && c.until + kLateInput <= now);
                                  }),
                   changes_.end());
}

bool TouchRouter::hasActionsInFlight() {
    prune();
    return std::any_of(changes_.begin(), changes_.end(), [](const Change& c) { return c.kept != 0; });
}

double TouchRouter::secondsUntilStill() {
    prune();
    const auto now = RunLoop::main().now();
    RunLoop::Clock::duration left{};
    for (const Change& c : changes_)
        if (c.until > now) left = std::max(left, c.until - now);
    return std::chrono::duration<double>(left).count();
}

bool TouchRouter::changing(const UIView* view) {
    prune();
    const auto now = RunLoop::main().now();
    return std::any_of(changes_.begin(), changes_.end(), [&](const Change& c) {
        // Only changes whose scope holds the view count.
        if (!inside(view, c.scope.data())) return false;
        // Kept or still timed counts as changing; after the end, a press whose window-system stamp
        // lies within the change's stamp window still counts, for input queued while the change
        // ran.
        if (c.kept || now < c.until) return true;
        // Stamped during the change on the window system's clock.
        return c.untilStamp && eventStamp_ >= c.fromStamp && eventStamp_ < c.untilStamp;
    });
}

void TouchRouter::cancelForChange(const WeakView<UIView>& scope) {
    if (!scope) return;
    std::vector<int> ids;
    for (auto& [id, a] : active_) {
        if (*a.cancelledFlag) continue;
        const UITouchPhase p = a.touch->phase;
        if (p == UITouchPhase::Ended || p == UITouchPhase::Cancelled) continue;
        if (!inside(a.touch->view(), scope.data())) continue;
        // A touch that a recogniser has already taken (Began, Changed or Ended) is left to it.
        const bool recognised = std::any_of(a.recognizers.begin(), a.recognizers.end(), [](const auto& w) {
            auto r = w.lock();
            if (!r) return false;
            const auto s = r->state();
            return s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Changed ||
                   s == UIGestureRecognizerState::Ended;
        });
        if (recognised) continue;
        ids.push_back(id);
    }
    if (ids.empty()) return;
    // Marked before delivery so the handlers see Cancelled.
    for (int id : ids) active_[id].touch->phase = UITouchPhase::Cancelled;
    deliver(ids, Phase::Cancelled);
    // Its moves and release go nowhere either.
    for (int id : ids) {
        auto it = active_.find(id);
        if (it == active_.end()) continue;
        *it->second.cancelledFlag = true;
        active_.erase(it);
    }
    finishSequenceIfDone();
}

void TouchRouter::finishSequenceIfDone() {
    if (!active_.empty()) return;
    // Every recogniser starts afresh.
    for (UIWindow* w : UIWindow::allWindows()) {
        // Depth-first over each window's whole tree.
        std::vector<UIView*> stack{w};
        while (!stack.empty()) {
            UIView* v = stack.back();
            stack.pop_back();
            for (const auto& r : v->gestureRecognizers()) r->reset();
            for (UIView* s : v->subviews()) stack.push_back(s);
        }
    }
    event_.setTouches({});
    // Work held back while fingers were down, in the order it was asked for.
    std::vector<std::function<void()>> work;
    // Swapped out first, so work that calls whenTouchesEnd again does not change the list being
    // run.
    work.swap(afterTouches_);
    for (auto& w : work) w();
}

void TouchRouter::deliver(const std::vector<int>& ids, Phase phase) {
    // Counts nesting, as a handler may start another delivery.
    ++delivering_;
    deliverNow(ids, phase);
    // Only the outermost delivery runs the pending cancels.
    if (--delivering_ > 0) return;
    // Changes that began in a handler cancel the touches down once the
    // delivery is over (not the touch in the handler's hands).
    while (!pendingCancels_.empty()) {
        WeakView<UIView> scope = pendingCancels_.front();
        // Taken off before cancelling, as cancelForChange delivers too and can add more.
        pendingCancels_.erase(pendingCancels_.begin());
        cancelForChange(scope);
    }
}

void TouchRouter::deliverNow(const std::vector<int>& ids, Phase phase) {
    // Everything this delivery needs, taken before any handler runs: a
    // handler may end or cancel the sequence (and so empty active_).
    struct Item {
        std::shared_ptr<UITouch> touch;
        std::shared_ptr<bool> cancelled;
        std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers;
    };
    std::vector<Item> items;
    for (int id : ids) {
        auto it = active_.find(id);
        if (it != active_.end())
            items.push_back(Item{it->second.touch, it->second.cancelledFlag, it->second.recognizers});
    }
    UITouchSet all;
    // The event's set holds every active touch, not only those in this phase.
    for (auto& [id, a] : active_) all.push_back(a.touch.get());
    event_.setTouches(all);
    event_.timestamp = clockSeconds();

    // Recognisers first, each with the touches it watches.
    std::vector<std::shared_ptr<UIGestureRecognizer>> recs;
    for (const Item& item : items)
        for (auto& w : item.recognizers) {
            auto r = w.lock();
            if (r && std::find(recs.begin(), recs.end(), r) == recs.end()) recs.push_back(r);
        }
    for (auto& r : recs) {
        // A failed or cancelled recogniser gets no more touches until it is reset.
        if (r->state() == UIGestureRecognizerState::Failed || r->state() == UIGestureRecognizerState::Cancelled)
            continue;
        UITouchSet mine;
        for (const Item& item : items)
            for (auto& w : item.recognizers)
                if (w.lock() == r) mine.push_back(item.touch.get());
        if (mine.empty()) continue;
        switch (phase) {
        case Phase::Began: r->touchesBegan(mine, &event_); break;
        case Phase::Moved: r->touchesMoved(mine, &event_); break;
        case Phase::Ended: r->touchesEnded(mine, &event_); break;
        case Phase::Cancelled: r->touchesCancelled(mine, &event_); break;
        }
    }

    // Then the views, grouped by view, for the touches not taken away.
    std::vector<std::pair<WeakView<UIView>, UITouchSet>> groups;
    for (const Item& item : items) {
        // Touches taken by a recogniser or a cancel, even one raised during this delivery, go to
        // no view.
        if (*item.cancelled || !item.touch->view()) continue;
        UIView* v = item.touch->view();
        auto g = std::find_if(groups.begin(), groups.end(), [&](auto& e) { return e.first == v; });
        if (g == groups.end())
            groups.push_back({WeakView<UIView>(v), {item.touch.get()}});
        else
            g->second.push_back(item.touch.get());
    }
    for (auto& [view, touches] : groups) {
        // A view deleted by an earlier handler is skipped.
        if (!view) continue;
        switch (phase) {
        case Phase::Began: view->touchesBegan(touches, &event_); break;
        case Phase::Moved: view->touchesMoved(touches, &event_); break;
        case Phase::Ended: view->touchesEnded(touches, &event_); break;
        case Phase::Cancelled: view->touchesCancelled(touches, &event_); break;
        }
    }
}

void TouchRouter::recognizerChangedState(UIGestureRecognizer* recognizer) {
    auto s = recognizer->state();
    bool recognised = s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended;
    // Only a recogniser reaching Began or Ended that cancels touches in its view takes the touches
    // away from the views.
    if (!recognised || !recognizer->cancelsTouchesInView()) return;
    shared().cancelForViews(recognizer);
}

void TouchRouter::cancelForViews(UIGestureRecognizer* winner) {
    struct Loser {
        std::shared_ptr<UIGestureRecognizer> recognizer;
        std::shared_ptr<UITouch> touch;
    };
    std::vector<Loser> losers;
    std::vector<std::shared_ptr<UITouch>> taken;
    for (auto& [id, a] : active_) {
        bool watched = false;
        for (auto& w : a.recognizers)
            if (w.lock().get() == winner) watched = true;
        if (!watched) continue;
        // The other recognisers of this touch lose.
        for (auto& w : a.recognizers) {
            auto r = w.lock();
            // The touch's other recognisers still Possible are told it was cancelled; those
            // already recognising are left alone.
            if (r && r.get() != winner && r->state() == UIGestureRecognizerState::Possible)
                losers.push_back(Loser{r, a.touch});
        }
        // A touch already taken still tells its losing recognisers, but its view is not told
        // twice.
        if (*a.cancelledFlag) continue;
        *a.cancelledFlag = true;
        taken.push_back(a.touch);
    }
    for (auto& l : losers) {
        UITouchSet one{l.touch.get()};
        l.recognizer->touchesCancelled(one, &event_);
    }
    std::vector<std::pair<WeakView<UIView>, UITouchSet>> groups;
    for (auto& t : taken) {
        UIView* v = t->view();
        if (!v) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](auto& e) { return e.first == v; });
        if (g == groups.end())
            groups.push_back({WeakView<UIView>(v), {t.get()}});
        else
            g->second.push_back(t.get());
    }
    for (auto& [view, touches] : groups) {
        if (!view) continue;
        // The phase is set before the views are told, so their handlers see Cancelled.
        for (UITouch* t : touches) t->phase = UITouchPhase::Cancelled;
        view->touchesCancelled(touches, &event_);
    }
}

void TouchRouter::cancelTouchesForView(UIView* view, const UITouchSet& touches) {
    UITouchSet taken;
    std::vector<std::shared_ptr<UITouch>> keep;
    for (auto& [id, a] : active_) {
        // Only touches that hit this view and are in the given set are taken; they stay in
        // active_, flagged, so their moves and end no longer reach the view.
        if (*a.cancelledFlag || a.touch->view() != view) continue;
        if (std::find(touches.begin(), touches.end(), a.touch.get()) == touches.end()) continue;
        *a.cancelledFlag = true;
        taken.push_back(a.touch.get());
        keep.push_back(a.touch);
    }
    if (!taken.empty() && view) view->touchesCancelled(taken, &event_);
}

}  // namespace lumora

#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/kit/HiddenQtFunctions.h"
#include "ui/kit/UIEvent.h"
#include "ui/kit/WeakView.h"

namespace lumora {

class UIGestureRecognizer;
class UIView;
class UIWindow;

// Turns the window's mouse and touch events into touches: one application
// event filter takes every press, runs the views' own hit test, fixes the
// touch's view at the press and sends it the moves and the release (the
// responder chain carries what a view does not handle). Gesture recognisers
// of the touched view and its superviews see each touch first; one that
// recognises cancels the touch for the views. The mouse is one finger.
// The filter's Qt object is a private base: the screens that route touches
// reach none of Qt through the router.
class TouchRouter : private QObject {
public:
    static TouchRouter& shared();
    // Installs the filter on the application (once).
    void install();
    // A widget that is no view (a page drawn by a browser engine) and takes
    // the mouse itself: presses on it and on its children reach it as Qt
    // delivers them.
    static void letWidgetTakeMouse(QWidget* widget);

    // Finger input in window points; id tells fingers apart.
    void touchBegan(UIWindow* window, int id, CGPoint point);
    void touchMoved(UIWindow* window, int id, CGPoint point);
    void touchEnded(UIWindow* window, int id, CGPoint point);
    // Cancels every touch in progress (a window going away, a rotation); the
    // next press counts as a first tap.
    void cancelAll();
    bool hasActiveTouches() const { return !active_.empty(); }
    // Whether a finger is down (pressed or moving, its touch not taken away
    // by a recogniser or a scroll) on that view or one inside it.
    bool holdsTouchIn(const UIView* view) const;
    // Runs once every finger is lifted or cancelled (at once when none is down).
    void whenTouchesEnd(std::function<void()> work);

    // `scope` (a window, or a part of one) changes for `seconds` on the run
    // loop's clock: a touch that begins on it meanwhile goes nowhere (no
    // view, no recogniser, nor its moves and release), and a touch down on
    // it now is cancelled, unless a recogniser already took it (a long press
    // keeps its touch to the end). A release being delivered (the tap that
    // started the change) ends as usual. A change started by the mouse also
    // holds a mouse press that the window system stamped during the change
    // but that comes only after its end (a busy main thread). After a
    // change of a whole window the next press counts as a first tap.
    void screenChanges(double seconds, UIView* scope);
    // Seconds until every change in progress has ended (0 when none); a
    // change an action keeps in flight counts with the time it has at
    // least (see hasActionsInFlight).
    double secondsUntilStill();

    // An action of the user's on what a part of the screen shows (it
    // deletes, saves, copies or sends it) after which other content shows
    // in the same place (the next photo, the row below), or which goes on
    // for a while (a copy being written). Runs `action` while the part that
    // holds `actor` and `content` (the actor alone when content is null)
    // changes as with screenChanges, until what the action set in motion
    // has settled: at least a transition's time and a double tap's
    // interval, as long as the longest animation the action began, and for
    // as long as something keeps the hold actionInFlight() answers inside
    // it (kLongestInFlight at most). The second tap of a double tap then
    // goes nowhere: it neither acts on the content that took the first
    // one's place nor repeats the action.
    // Controls, bar button items and tap recognisers opt in with their
    // setActsOnShownContent; toggles stay without.
    void actOnShownContent(UIView* actor, UIView* content, const std::function<void()>& action);
    // Inside such an action, its hold: work that finishes the action later
    // (a save's outcome) keeps it until then and drops it. Null outside one.
    std::shared_ptr<void> actionInFlight() const { return inFlight_; }
    // Whether a hold kept past its action still holds a part of the screen.
    bool hasActionsInFlight();
    static constexpr double kLongestInFlight = 10;
    // A press this soon after a release near it counts as one more tap.
    static constexpr double kDoubleTapInterval = 0.35;

    // From a recogniser whose state changed.
    static void recognizerChangedState(UIGestureRecognizer* recognizer);
    // Cancels the touches of a view (a scroll view that claimed a drag).
    void cancelTouchesForView(UIView* view, const UITouchSet& touches);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Active {
        // Shared: a delivery in progress keeps its touches when a handler
        // cancels everything (a rotation) or the sequence ends under it.
        std::shared_ptr<UITouch> touch;
        std::shared_ptr<bool> cancelledFlag = std::make_shared<bool>(false);
        std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers;
    };
    enum class Phase { Began, Moved, Ended, Cancelled };

    struct Change {
        WeakView<UIView> scope;
        std::chrono::steady_clock::time_point until;
        // Its start and end on the window system's clock (ms) when the
        // mouse started it, else 0.
        uint64_t fromStamp = 0;
        uint64_t untilStamp = 0;
        // An action's hold that something keeps (0: none): the change
        // lasts until it is dropped, or `keptAtMost`.
        uint64_t kept = 0;
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point keptAtMost;
    };

    void deliver(const std::vector<int>& ids, Phase phase);
    void deliverNow(const std::vector<int>& ids, Phase phase);
    void addChange(double seconds, UIView* scope, uint64_t kept);
    // Ends the hold of an action (dropped, or kept too long) at `at`.
    void letGo(Change& change, std::chrono::steady_clock::time_point at);
    void letGo(uint64_t kept);
    // Lets go of the holds kept too long, and forgets the changes long over.
    void prune();
    // Whether a touch on `view` begins while its part of the screen changes.
    bool changing(const UIView* view);
    // Cancels the touches down in `scope` (see screenChanges).
    void cancelForChange(const WeakView<UIView>& scope);
    void cancelForViews(UIGestureRecognizer* winner);
    void finishSequenceIfDone();
    double clockSeconds() const;

    std::map<int, Active> active_;
    std::vector<std::function<void()>> afterTouches_;
    UIEvent event_;
    bool installed_ = false;
    std::vector<Change> changes_;
    uint64_t lastKept_ = 0;
    std::shared_ptr<void> inFlight_;
    // The window system's time stamp (ms) of the mouse event in hand, 0
    // when none is.
    uint64_t eventStamp_ = 0;
    // Deliveries in progress, and the cancels of changes that began during
    // them (done once the delivery is over).
    int delivering_ = 0;
    std::vector<WeakView<UIView>> pendingCancels_;
    // Tap counting: a press soon after a release near it counts one more.
    double lastReleaseTime_ = -1;
    CGPoint lastReleasePoint_;
    int lastTapCount_ = 0;
};

}  // namespace lumora

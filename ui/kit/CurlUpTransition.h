#pragma once

#include <QPixmap>
#include <memory>

#include "platform/runloop/RunLoop.h"
#include "ui/kit/HiddenQtFunctions.h"
#include "ui/kit/UIView.h"

namespace lumora {

// The curl-up transition of a view, drawn: the view's picture from before
// the change lies over the view as a page whose bottom edge lifts and rolls
// up to the top, its light back and its shadow showing, uncovering the view
// as it is now. Eased in and out over the transition's duration, stepped by
// a run-loop timer (on the virtual clock in tests); the page leaves the view
// when the duration is over, before the transition's completion runs. It
// takes no touches. Main thread only.
class CurlUpTransition : public UIView {
public:
    // Seconds between the pictures of the curl.
    static constexpr double kFrameInterval = 1.0 / 30;

    // Lays the page over `view` for `duration` seconds. Nothing happens for
    // a view out of any window or hidden, or without a duration. A curl of
    // the view still running ends at once and the new one starts from what
    // the view shows now (the old page included).
    static void begin(UIView* view, double duration);
    // The curl running over the view (null when none).
    static CurlUpTransition* runningOver(UIView* view);

    ~CurlUpTransition() override;
    // How far the page has rolled up: 0 (flat) to 1 (gone), eased.
    double progress() const;
    // Where the page's bottom edge is now, in the view's points: the page
    // shows above it, the view below.
    CGFloat foldLine() const;

    void drawRect(const CGRect& rect) override;

private:
    CurlUpTransition(const CGRect& frame, QPixmap page, double duration);
    void end();

    QPixmap page_;
    double duration_;
    RunLoop::Clock::time_point start_;
    std::shared_ptr<RunLoopTimer> frames_;
};

}  // namespace lumora

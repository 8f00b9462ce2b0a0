#pragma once

#include "platform/runloop/RunLoop.h"
#include "ui/kit/UIView.h"

namespace lumora {

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// A spinner: twelve spokes, the darkest one leading, turning clockwise one
// spoke at a time, one turn a second while it animates. The turn is counted
// on the main run loop's clock from startAnimating(), so on a virtual clock
// the picture at a given moment is the same every run. One run-loop timer
// steps every spinner that animates (none runs while none does). Hidden
// while stopped when hidesWhenStopped; a stopped spinner shown anyway
// stands still at its first step.
class UIActivityIndicatorView : public UIView {
public:
    static constexpr int kSpokes = 12;
    // Seconds per step: a turn a second.
    static constexpr double kStepInterval = 1.0 / kSpokes;

    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    ~UIActivityIndicatorView() override;
    // Starts turning (a spinner that turns already keeps its step).
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    UIActivityIndicatorViewStyle style() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    // The step shown now: 0 to kSpokes - 1 spokes turned since the start
    // (0 while stopped).
    int step() const;

    void drawRect(const CGRect& rect) override;

private:
    // The timer's step: redraws each turning spinner whose step changed.
    static void stepAll();
    void turn(bool on);

    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    RunLoop::Clock::time_point startedAt_{};
    int drawnStep_ = 0;
};

}  // namespace lumora

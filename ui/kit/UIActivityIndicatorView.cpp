#include "ui/kit/UIActivityIndicatorView.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "ui/kit/CGContext.h"

namespace lumora {

namespace {

// The spinners that turn now, and the one timer that steps them.
struct Turning {
    std::vector<UIActivityIndicatorView*> spinners;
    std::shared_ptr<RunLoopTimer> timer;
};

Turning& turning() {
    static Turning t;
    return t;
}

std::chrono::nanoseconds stepInterval() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(UIActivityIndicatorView::kStepInterval));
}

}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(style == UIActivityIndicatorViewStyle::WhiteLarge ? CGRectMake(0, 0, 37, 37) : CGRectMake(0, 0, 20, 20)),
      style_(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

UIActivityIndicatorView::~UIActivityIndicatorView() { turn(false); }

void UIActivityIndicatorView::startAnimating() {
    if (!animating_) {
        animating_ = true;
        startedAt_ = RunLoop::main().now();
        drawnStep_ = 0;
        turn(true);
        update();
    }
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    if (animating_) {
        animating_ = false;
        turn(false);
        update();
    }
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    if (!animating_) setHidden(on);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    update();
}

int UIActivityIndicatorView::step() const {
    if (!animating_) return 0;
    // A microsecond's grace: a clock moved on by a step written in seconds
    // (rounded down to whole nanoseconds) reaches that step.
    const auto since = RunLoop::main().now() - startedAt_ + std::chrono::microseconds(1);
    if (since.count() <= 0) return 0;
    return static_cast<int>((since / stepInterval()) % kSpokes);
}

void UIActivityIndicatorView::turn(bool on) {
    Turning& t = turning();
    auto it = std::find(t.spinners.begin(), t.spinners.end(), this);
    if (on && it == t.spinners.end()) t.spinners.push_back(this);
    if (!on && it != t.spinners.end()) t.spinners.erase(it);
    if (t.spinners.empty()) {
        if (t.timer) t.timer->invalidate();
        t.timer.reset();
    } else if (!t.timer) {
        t.timer = RunLoopTimer::scheduled(RunLoop::main(), stepInterval(), true, [](RunLoopTimer&) { stepAll(); });
    }
}

void UIActivityIndicatorView::stepAll() {
    // A copy: nothing here starts or stops a spinner, but stay safe if a
    // repaint ever did.
    const std::vector<UIActivityIndicatorView*> spinners = turning().spinners;
    for (UIActivityIndicatorView* s : spinners) {
        const int now = s->step();
        if (now == s->drawnStep_) continue;
        s->drawnStep_ = now;
        // Qt skips the repaint of a widget out of sight.
        s->update();
    }
}

void UIActivityIndicatorView::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    if (!ctx) return;
    QPainter& p = ctx->painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor c = style_ == UIActivityIndicatorViewStyle::Gray ? QColor(90, 90, 90) : QColor(255, 255, 255);
    CGFloat cx = rect.size.width / 2, cy = rect.size.height / 2, r = std::min(cx, cy);
    const int turned = step();
    drawnStep_ = turned;
    // Spoke i fades from the tail (0) to the head (kSpokes - 1); each step
    // moves them all one spoke on, clockwise.
    for (int i = 0; i < kSpokes; ++i) {
        double a = (i + turned) * 2 * M_PI / kSpokes;
        c.setAlphaF(0.25 + 0.75 * i / double(kSpokes - 1));
        p.setPen(QPen(c, std::max(2.0, r / 5), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45),
                   QPointF(cx + std::cos(a) * r * 0.85, cy + std::sin(a) * r * 0.85));
    }
}

}  // namespace lumora

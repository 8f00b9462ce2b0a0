#include "ui/kit/CurlUpTransition.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <utility>

#include "ui/kit/CGContext.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/WeakView.h"
#include "ui/kit/qt/KitQt.h"

namespace lumora {

namespace {

std::chrono::nanoseconds seconds(double s) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

}  // namespace

CurlUpTransition* CurlUpTransition::runningOver(UIView* view) {
    if (!view) return nullptr;
    for (UIView* v : view->subviews())
        if (auto* curl = dynamic_cast<CurlUpTransition*>(v)) return curl;
    return nullptr;
}

void CurlUpTransition::begin(UIView* view, double duration) {
    if (!view || !(duration > 0) || !view->window()) return;
    ::QWidget* widget = KitQt::widget(view);
    if (!widget->isVisible()) return;
    if (CurlUpTransition* running = runningOver(view)) running->end();
    // The page: what the view shows before the change.
    QPixmap page = widget->grab();
    auto* curl = new CurlUpTransition(view->bounds(), std::move(page), duration);
    view->addSubview(curl);
    WeakView<CurlUpTransition> weak(curl);
    curl->frames_ = RunLoopTimer::scheduled(RunLoop::main(), seconds(kFrameInterval), true, [weak](RunLoopTimer&) {
        if (CurlUpTransition* c = weak.data()) c->setNeedsDisplay();
    });
    // On the animations' own schedule: gone before the completion runs.
    UIViewAnimation::schedule(duration, [weak] {
        if (CurlUpTransition* c = weak.data()) c->end();
    });
}

CurlUpTransition::CurlUpTransition(const CGRect& frame, QPixmap page, double duration)
    : UIView(frame), page_(std::move(page)), duration_(duration), start_(RunLoop::main().now()) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setViewName(this, "curlUpTransition");
}

CurlUpTransition::~CurlUpTransition() {
    if (frames_) frames_->invalidate();
}

void CurlUpTransition::end() {
    if (frames_) frames_->invalidate();
    frames_.reset();
    setHidden(true);
    removeFromSuperviewAndRelease();
}

double CurlUpTransition::progress() const {
    const double t =
        std::clamp(std::chrono::duration<double>(RunLoop::main().now() - start_).count() / duration_, 0.0, 1.0);
    return t * t * (3 - 2 * t);  // ease in, ease out
}

CGFloat CurlUpTransition::foldLine() const { return bounds().size.height * (1 - progress()); }

void CurlUpTransition::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    if (!ctx) return;
    QPainter& p = KitQt::painter(*ctx);
    const qreal W = rect.size.width, H = rect.size.height;
    const qreal fold = foldLine();
    if (fold <= 0 || W <= 0 || H <= 0) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // The flat part of the page, where it lay.
    // (The page's pixels cover the whole view, whatever the screen's scale.)
    const qreal sx = page_.width() / W, sy = page_.height() / H;
    p.drawPixmap(QRectF(0, 0, W, fold), page_, QRectF(0, 0, W * sx, fold * sy));

    // The shadow the lifted page casts on the view below its edge.
    const qreal shadow = std::min<qreal>(14, H - fold);
    if (shadow > 0) {
        QLinearGradient g(0, fold, 0, fold + shadow);
        g.setColorAt(0, QColor(0, 0, 0, 120));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, fold, W, shadow), g);
    }

    // The rolled part: the page's back, half as long as what has lifted
    // (it rolls), lying over the flat part above the edge; light paper,
    // brightest where it bends.
    const qreal roll = std::min(fold, (H - fold) / 2 + 2);
    if (roll > 0) {
        const qreal top = fold - roll;
        QLinearGradient back(0, top, 0, fold);
        back.setColorAt(0, QColor(200, 200, 205));
        back.setColorAt(0.7, QColor(248, 248, 250));
        back.setColorAt(1, QColor(225, 225, 230));
        p.fillRect(QRectF(0, top, W, roll), back);
        // Where the roll lies on the page: a thin shade above it.
        const qreal shade = std::min<qreal>(5, top);
        if (shade > 0) {
            QLinearGradient s(0, top - shade, 0, top);
            s.setColorAt(0, QColor(0, 0, 0, 0));
            s.setColorAt(1, QColor(0, 0, 0, 90));
            p.fillRect(QRectF(0, top - shade, W, shade), s);
        }
    }
}

}  // namespace lumora

/*
 * Keeps a page count and a current page held in range, draws one dot per page, and turns a tap on
 * the right or left half into a one-page step that sends a value-changed action.
 */
#include "ui/kit/UIPageControl.h"

#include <QPainter>
#include <algorithm>

#include "ui/kit/CGContext.h"

namespace lumora {

UIPageControl::UIPageControl(const CGRect& frame) : UIControl(frame) {}

void UIPageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // Shrinking the count pulls the current page back into range; zero pages leaves it at 0.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    update();
}

void UIPageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    update();
}

void UIPageControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // A weak self, because the base touchesEnded can send actions that remove this control.
    WeakView<UIPageControl> self(this);
    // Whether the touch ended inside is read before the base class handles the end.
    bool inside = !touches.empty() && trackingInside(touches.front());
    CGPoint p = touches.empty() ? CGPoint{} : touches.front()->locationInView(this);
    UIControl::touchesEnded(touches, event);
    if (!self || !inside || !isEnabled() || pages_ < 2) return;
    // Right half steps forward, left half back, clamped; a right tap on the last page changes
    // nothing and sends nothing.
    int page = std::clamp(current_ + (p.x >= bounds().size.width / 2 ? 1 : -1), 0, pages_ - 1);
    if (page == current_) return;
    current_ = page;
    update();
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UIPageControl::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    if (!ctx || pages_ <= 0 || (hidesForSinglePage && pages_ == 1)) return;
    QPainter& p = ctx->painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // Dots sit 16 apart, centred: 5 pages span 64 points around the middle.
    CGFloat step = 16, w = step * (pages_ - 1);
    CGFloat x0 = rect.size.width / 2 - w / 2, cy = rect.size.height / 2;
    for (int i = 0; i < pages_; ++i) {
        p.setBrush(i == current_ ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
        p.drawEllipse(QPointF(x0 + i * step, cy), 3.5, 3.5);
    }
}

}  // namespace lumora

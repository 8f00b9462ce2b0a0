/*
 * Draws a row of segments and keeps the selected index. Each segment has a title, an optional
 * image, an enabled flag and a width, where a width of 0 shares the space the fixed widths leave.
 * rectForSegment lays segments out left to right and is used both for drawing and for hit-testing.
 * selected_ holds an index or kNoSegment, setters ignore indexes out of range, and every change
 * calls update() to repaint. A touch that ends on an enabled segment selects it, or in momentary
 * mode leaves nothing selected, and sends ValueChanged.
 */
#include "ui/kit/TextAudit.h"
#include "ui/kit/UISegmentedControl.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/kit/CGContext.h"
#include "ui/kit/ElidedText.h"
#include "ui/kit/UIFont.h"

namespace lumora {

// The starting frame gives each title 60 points, with room for one even when there are no titles,
// and a height of 30.
UISegmentedControl::UISegmentedControl(const std::vector<std::string>& titles)
    : UIControl(CGRectMake(0, 0, 60.0 * std::max<size_t>(1, titles.size()), 30)) {
    for (const auto& t : titles) segments_.push_back(Segment{t, nullptr, true});
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, int index) {
    // An index out of range inserts at the nearer end; inserting at 5 among 3 segments appends.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{title, nullptr, true});
    // Keeps the selection on the same segment: with 1 selected, inserting at 0 moves it to 2.
    if (selected_ >= index) ++selected_;
    update();
}

void UISegmentedControl::setTitle(const std::string& title, int s) {
    if (s < 0 || s >= numberOfSegments()) return;
    segments_[s].title = title;
    update();
}

std::string UISegmentedControl::titleForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() ? segments_[s].title : std::string();
}

void UISegmentedControl::setImage(std::shared_ptr<UIImage> image, int s) {
    if (s < 0 || s >= numberOfSegments()) return;
    segments_[s].image = std::move(image);
    update();
}

void UISegmentedControl::setEnabled(bool enabled, int s) {
    if (s < 0 || s >= numberOfSegments()) return;
    segments_[s].enabled = enabled;
    update();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(int s) const {
    return s >= 0 && s < numberOfSegments() && segments_[s].enabled;
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = kNoSegment;
    update();
}

void UISegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index out of range clears the selection.
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
    update();
}

void UISegmentedControl::setWidth(CGFloat width, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    // A negative width becomes 0, so that segment shares the leftover space.
    segments_[static_cast<size_t>(segment)].width = std::max<CGFloat>(0, width);
    update();
}

// Example: bounds 300 wide, widths {80, 0, 0}: 220 is left for two shared segments, 110 each, so
// segment 2 is at x 190 with width 110. When fixed widths exceed the bounds, shared segments get
// 0. An index out of range gets a zero-width rectangle at the end of the row.
CGRect UISegmentedControl::rectForSegment(int s) const {
    CGFloat fixed = 0;
    int shared = 0;
    for (const Segment& g : segments_) {
        fixed += g.width;
        if (g.width <= 0) ++shared;
    }
    const CGFloat share = shared > 0 ? std::max<CGFloat>(0, bounds().size.width - fixed) / shared : 0;
    CGFloat x = 0;
    for (int i = 0; i < numberOfSegments(); ++i) {
        const CGFloat w = segments_[static_cast<size_t>(i)].width > 0 ? segments_[static_cast<size_t>(i)].width : share;
        if (i == s) return CGRectMake(x, 0, w, bounds().size.height);
        x += w;
    }
    return CGRectMake(x, 0, 0, bounds().size.height);
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Taken before the base call in case handling the touch there destroys the control.
    WeakView<UISegmentedControl> self(this);
    UIControl::touchesEnded(touches, event);
    if (!self || touches.empty() || !isEnabled()) return;
    CGPoint p = touches.front()->locationInView(this);
    if (!CGRectContainsPoint(bounds(), p)) return;
    for (int i = 0; i < numberOfSegments(); ++i) {
        // A touch on a disabled segment selects nothing.
        if (!CGRectContainsPoint(rectForSegment(i), p) || !segments_[i].enabled) continue;
        // Worked out before selected_ changes; in momentary mode every tap sends ValueChanged,
        // even on the same segment.
        bool changed = i != selected_;
        selected_ = momentary ? kNoSegment : i;
        update();
        if (changed || momentary) sendActionsForControlEvents(UIControlEventValueChanged, event);
        return;
    }
}

void UISegmentedControl::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    if (!ctx) return;
    QPainter& p = ctx->painter();
    QColor tint = tintColor.isNull() ? QColor(70, 110, 170) : tintColor.qColor();
    p.setFont(UIFont::boldSystemFontOfSize(13).qFont());
    for (int i = 0; i < numberOfSegments(); ++i) {
        CGRect r = rectForSegment(i);
        QRectF q(r.origin.x, r.origin.y, r.size.width, r.size.height);
        p.fillRect(q, i == selected_ ? tint : QColor(235, 235, 235));
        p.setPen(QColor(110, 110, 110));
        p.drawRect(q.adjusted(0, 0, -1, -1));
        if (segments_[i].image) {
            CGSize s = segments_[i].image->size();
            segments_[i].image->drawInRect(p, CGRectMake(CGRectGetMidX(r) - s.width / 2, CGRectGetMidY(r) - s.height / 2,
                                                         s.width, s.height));
        } else {
            p.setPen(i == selected_ ? Qt::white : (segments_[i].enabled ? QColor(60, 60, 60) : QColor(170, 170, 170)));
            // A title wider than its segment shrinks (down to 8 px), then is cut with an ellipsis.
            const QString title = QString::fromStdString(segments_[i].title);
            // Room is the segment width less 4 pixels of padding on each side, never below 1.
            const qreal room = std::max<qreal>(q.width() - 8, 1);
            QFont font = p.font();
            while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(title) > room)
                font.setPixelSize(font.pixelSize() - 1);
            // Save and restore keep a shrunk font from carrying over, because the next segment
            // starts from p.font().
            p.save();
            p.setFont(font);
            const QString shown = ElidedText::of(QFontMetricsF(font), title, Qt::ElideRight, room);
            TextAudit::drawText(p, this, q.adjusted(4, 0, -4, 0), Qt::AlignCenter, shown, segments_[i].title, shown != title,
                                !segments_[i].enabled);
            p.restore();
        }
    }
    (void)rect;
}

}  // namespace lumora

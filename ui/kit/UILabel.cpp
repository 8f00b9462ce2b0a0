/*
 * Draws a label's text into the current CGContext with Qt font metrics, and works out what one
 * line shows: first a font size shrunk to fit the width, then the text elided by the line-break
 * mode. Each setter stores its value and calls update() to ask for a redraw. displayedFontSize
 * feeds displayedText, and drawRect uses both, so a one-line label draws the same string
 * displayedText returns, while other labels draw the whole text wrapped at words. A backing colour
 * paints a rounded box around just the text before the text is drawn, and all text goes through
 * TextAudit::drawText with the full text and whether it was cut.
 */
#include "ui/kit/TextAudit.h"
#include "ui/kit/UILabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "ui/kit/CGContext.h"
#include "ui/kit/ElidedText.h"

namespace lumora {

UILabel::UILabel(const CGRect& frame) : UIView(frame) { setUserInteractionEnabled(false); }

void UILabel::setText(const std::string& text) {
    text_ = text;
    update();
}
void UILabel::setFont(const UIFont& font) {
    font_ = font;
    update();
}
void UILabel::setTextColor(const UIColor& color) {
    textColor_ = color;
    update();
}
void UILabel::setHighlightedTextColor(const UIColor& color) {
    highlightedTextColor_ = color;
    update();
}
void UILabel::setTextBackingColor(const UIColor& color) {
    backing_ = color;
    update();
}
void UILabel::setHighlighted(bool on) {
    highlighted_ = on;
    update();
}
void UILabel::setTextAlignment(UITextAlignment a) {
    alignment_ = a;
    update();
}
void UILabel::setLineBreakMode(UILineBreakMode m) {
    lineBreak_ = m;
    update();
}
void UILabel::setNumberOfLines(int n) {
    lines_ = n;
    update();
}
void UILabel::setAdjustsFontSizeToFitWidth(bool on) {
    shrink_ = on;
    update();
}
void UILabel::setMinimumFontSize(CGFloat s) {
    minimumFontSize_ = s;
    update();
}

CGFloat UILabel::displayedFontSize() const {
    // Shrinking only happens for one-line labels with adjustsFontSizeToFitWidth on; any other
    // label draws at the font's own size.
    if (!shrink_ || lines_ != 1) return font_.pointSize();
    CGFloat size = font_.pointSize();
    // A minimum of 0 or less means the size can fall as low as 1 point.
    CGFloat floor = minimumFontSize_ > 0 ? minimumFontSize_ : 1;
    QString s = QString::fromStdString(text_);
    // Steps down one point at a time, each time rebuilding a system font (bold when the label's
    // font is bold) and measuring the text, and stops at the first size whose width fits the
    // bounds.
    while (size > floor) {
        UIFont f = font_.isBold() ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
        if (QFontMetricsF(f.qFont()).horizontalAdvance(s) <= bounds().size.width) break;
        size -= 1;
    }
    // The last step can land below the floor: with 17 points and a floor of 13.5, the loop
    // measures 14, fails, drops to 13 and exits, so max returns 13.5, a size that was never
    // measured.
    return std::max(size, floor);
}

std::string UILabel::displayedText() const {
    // Text on more than one line is never truncated here.
    if (lines_ != 1) return text_;
    CGFloat size = displayedFontSize();
    UIFont f = font_.isBold() ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
    QFontMetricsF m(f.qFont());
    QString s = QString::fromStdString(text_);
    // WordWrap, CharacterWrap and Clip stay at ElideNone, so the text comes back whole and is only
    // clipped when drawn.
    Qt::TextElideMode mode = Qt::ElideNone;
    switch (lineBreak_) {
    case UILineBreakMode::TailTruncation: mode = Qt::ElideRight; break;
    case UILineBreakMode::MiddleTruncation: mode = Qt::ElideMiddle; break;
    case UILineBreakMode::HeadTruncation: mode = Qt::ElideLeft; break;
    default: break;
    }
    if (mode == Qt::ElideNone) return text_;
    // Elided with the metrics of the same shrunk font drawRect draws with, to the bounds width.
    return ElidedText::of(m, s, mode, bounds().size.width).toStdString();
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    // Measured with the label's own font, not the shrunk size displayedFontSize would give.
    QFontMetricsF m(font_.qFont());
    const QString s = QString::fromStdString(text_);
    // A width of 0 or less falls back to the one-line size even for a multi-line label.
    if (lines_ != 1 && size.width > 0) {
        // Wrapped at words within the width (a word wider than it makes the
        // answer wider), at most numberOfLines lines when that is set.
        const QRectF need = m.boundingRect(QRectF(0, 0, size.width, 1e6), Qt::TextWordWrap, s);
        // The measuring rect is 1e6 tall so its height never limits the wrap.
        CGFloat h = need.height();
        // A line count above 1 caps the height: 3 lines with a line spacing of 20 give at most 60.
        // A count of 0 sets no cap.
        if (lines_ > 1) h = std::min<CGFloat>(h, lines_ * m.lineSpacing());
        return CGSize{std::ceil(need.width()), std::ceil(h)};
    }
    return CGSize{std::ceil(m.horizontalAdvance(s)), std::ceil(m.height())};
}

void UILabel::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    // Nothing is drawn without a current context or with empty text.
    if (!ctx || text_.empty()) return;
    QPainter& p = ctx->painter();
    CGFloat size = displayedFontSize();
    UIFont f = font_.isBold() ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size);
    p.setFont(f.qFont());
    // The highlighted colour is used only while highlighted and when one has been set.
    UIColor c = highlighted_ && !highlightedTextColor_.isNull() ? highlightedTextColor_ : textColor_;
    p.setPen(c.qColor());
    int h = alignment_ == UITextAlignment::Center  ? Qt::AlignHCenter
            : alignment_ == UITextAlignment::Right ? Qt::AlignRight
                                                   : Qt::AlignLeft;
    QRectF r(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (!backing_.isNull()) {
        // The box is measured around the very string drawn below, with the same alignment and
        // wrapping flags.
        const QString all = QString::fromStdString(lines_ == 1 ? displayedText() : text_);
        QRectF ink = QFontMetricsF(f.qFont()).boundingRect(
            r, h | Qt::AlignVCenter | (lines_ == 1 ? Qt::TextSingleLine : Qt::TextWordWrap), all);
        // Padded 3 points left and right and 1 up and down, then cut to the drawing rect so it
        // never spills past it.
        ink = ink.adjusted(-3, -1, 3, 1) & r;
        // save and restore keep the box's NoPen and brush from reaching the text pen set above.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(backing_.qColor());
        p.drawRoundedRect(ink, 3, 3);
        p.restore();
    }
    if (lines_ == 1) {
        const std::string shown = displayedText();
        // The last argument tells TextAudit whether the shown text was truncated from the full
        // text.
        TextAudit::drawText(p, this, r, h | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(shown), text_,
                            shown != text_);
    } else {
        TextAudit::drawText(p, this, r, h | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(text_), text_,
                            false);
    }
}

}  // namespace lumora

/*
 * Lays out, draws and handles touches for one table row. The constructor builds a content view
 * holding an image view, a text label and, outside the Default style, a detail label.
 * layoutSubviews reserves room on the left for the delete control and on the right for the Delete
 * button or the accessory, then places the labels according to the style. A release inside the row
 * passes the tap to the table, or only dismisses the Delete button when it is showing. In editing
 * mode a round control toggles that button, and pressing the button asks the table to commit the
 * deletion.
 */
#include "ui/kit/UITableViewCell.h"

#include <QPainter>

#include "ui/kit/CGContext.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITableView.h"

namespace lumora {

// The 320 by 44 frame is only a starting size, since the table's layoutRows sets the real frame.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseId_(reuseIdentifier) {
    setBackgroundColor(UIColor::whiteColor());
    auto* content = new UIView(bounds());
    setViewName(content, "contentView");
    content_ = content;
    addSubview(content);
    auto* image = new UIImageView(CGRectZero);
    image_ = image;
    content->addSubview(image);
    auto* text = new UILabel(CGRectZero);
    setViewName(text, "textLabel");
    text->setFont(UIFont::boldSystemFontOfSize(style == UITableViewCellStyle::Value2 ? 12 : 18));
    text->setHighlightedTextColor(UIColor::whiteColor());  // on the blue of a selected row
    text_ = text;
    content->addSubview(text);
    // The Default style has no detail label, which is why layoutSubviews uses detail_ only in the
    // other styles.
    if (style != UITableViewCellStyle::Default) {
        auto* detail = new UILabel(CGRectZero);
        setViewName(detail, "detailTextLabel");
        detail->setFont(UIFont::systemFontOfSize(style == UITableViewCellStyle::Subtitle ? 14 : 17));
        detail->setTextColor(style == UITableViewCellStyle::Value1 ? UIColor::colorWithRed(0.22, 0.33, 0.53, 1)
                                                                   : UIColor::colorWithWhite(0.4, 1));  // reads on white
        if (style == UITableViewCellStyle::Value1) detail->setTextAlignment(UITextAlignment::Right);
        detail->setHighlightedTextColor(UIColor::whiteColor());
        detail_ = detail;
        content->addSubview(detail);
    }
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    accessory_ = type;
    // Any earlier accessory button is removed. Only DetailDisclosureButton creates a real button,
    // while the disclosure indicator and the checkmark are drawn in drawRect.
    if (accessoryButton_) {
        accessoryButton_->deleteLater();
        accessoryButton_->removeFromSuperview();
        accessoryButton_ = nullptr;
    }
    if (type == UITableViewCellAccessoryType::DetailDisclosureButton) {
        UIButton* b = UIButton::buttonWithType(UIButtonType::DetailDisclosure);
        setViewName(b, "accessoryButton");
        b->addTarget(this, [this](UIControl*, UIEvent*) {
            if (table_) table_->accessoryTapped(this);
        }, UIControlEventTouchUpInside);
        accessoryButton_ = b;
        addSubview(b);
    }
    layoutSubviews();
    update();
}

void UITableViewCell::setAccessoryView(UIView* view) {
    // A replaced accessory view is detached from the cell but not deleted here.
    if (accessoryView_ && accessoryView_ != view) accessoryView_->removeFromSuperview();
    accessoryView_ = view;
    if (view) addSubview(view);
    layoutSubviews();
}

void UITableViewCell::setSelected(bool selected, bool) {
    // Selection and highlight both feed the text colour and the painted background, and the
    // animation flag is ignored.
    selected_ = selected;
    markTexts();
    update();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    markTexts();
    update();
}

// The texts of a row on the blue selection turn white, so that they read on it.
void UITableViewCell::markTexts() {
    // Gray and None selection styles keep the normal text colours, because only the blue fill
    // needs white text.
    const bool on = (selected_ || highlighted_) && selectionStyle == UITableViewCellSelectionStyle::Blue;
    if (text_) text_->setHighlighted(on);
    if (detail_) detail_->setHighlighted(on);
}

void UITableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    // Leaving editing mode also hides a pending Delete confirmation.
    if (!editing) showDeleteButton(false);
    // The control is created only once, and only when the table reports the row as editable. This
    // needs the cell to be attached to a table that already lists it.
    if (editing && !deleteControl_ && table_ && table_->canEdit(this)) {
        auto* c = new UIButton(CGRectMake(0, 0, 32, 32));
        setViewName(c, "deleteControl");
        c->setTitle("-");
        c->setFont(UIFont::boldSystemFontOfSize(20));
        c->setBackgroundColor(UIColor::colorWithRed(0.85, 0.1, 0.1, 1));
        c->setCornerRadius(11);
        // Each press of the control shows or hides the Delete button.
        c->addTarget(this, [this](UIControl*, UIEvent*) { showDeleteButton(!confirming_); }, UIControlEventTouchUpInside);
        deleteControl_ = c;
        addSubview(c);
    }
    if (!editing && deleteControl_) {
        deleteControl_->removeFromSuperview();
        deleteControl_->deleteLater();
        deleteControl_ = nullptr;
    }
    layoutSubviews();
}

void UITableViewCell::showDeleteButton(bool on) {
    confirming_ = on;
    // The button is created on first show and is removed and deleted when hidden, so it exists
    // only while confirming_ is true.
    if (on && !deleteButton_) {
        auto* b = new UIButton(CGRectMake(0, 0, 64, 30));
        setViewName(b, "deleteButton");
        b->setTitle("Delete");
        b->setFont(UIFont::boldSystemFontOfSize(14));
        b->setBackgroundColor(UIColor::colorWithRed(0.85, 0.1, 0.1, 1));
        b->setCornerRadius(5);
        b->addTarget(this, [this](UIControl*, UIEvent*) {
            if (table_) table_->deleteConfirmed(this);
        }, UIControlEventTouchUpInside);
        // The rows below move up under the finger.
        b->setActsOnShownContent(true, table_.data());
        deleteButton_ = b;
        addSubview(b);
    }
    if (!on && deleteButton_) {
        deleteButton_->removeFromSuperview();
        deleteButton_->deleteLater();
        deleteButton_ = nullptr;
    }
    layoutSubviews();
}

void UITableViewCell::layoutSubviews() {
    CGRect b = bounds();
    // Reserved space is chosen in priority order: the Delete button takes 80, then an accessory
    // view its width plus 20, then an accessory button 44, then a drawn accessory 30. For example,
    // a 320-wide row in editing mode with an accessory button gets its content at x 38, 238 wide.
    CGFloat left = editing_ && deleteControl_ ? 38 : 0;
    CGFloat right = 0;
    if (deleteControl_) deleteControl_->setFrame(CGRectMake(6, (b.size.height - 22) / 2, 22, 22));
    if (deleteButton_) {
        deleteButton_->setFrame(CGRectMake(b.size.width - 74, (b.size.height - 30) / 2, 64, 30));
        right = 80;
    } else if (accessoryView_) {
        CGRect f = accessoryView_->frame();
        accessoryView_->setFrame(CGRectMake(b.size.width - 10 - f.size.width, (b.size.height - f.size.height) / 2,
                                            f.size.width, f.size.height));
        right = f.size.width + 20;
    } else if (accessoryButton_) {
        accessoryButton_->setFrame(CGRectMake(b.size.width - 39, (b.size.height - 31) / 2, 29, 31));
        right = 44;
    } else if (accessory_ != UITableViewCellAccessoryType::None) {
        right = 30;
    }
    if (content_) content_->setFrame(CGRectMake(left, 0, std::max(0.0, b.size.width - left - right), b.size.height));
    if (!content_) return;
    CGRect c = content_->bounds();
    CGFloat x = 10;
    if (image_ && image_->image()) {
        CGSize s = image_->image()->size();
        CGFloat h = std::min(s.height, c.size.height);
        // The image is scaled down to the content height with its proportions kept. For example, a
        // 60 by 60 image in a 44-high row becomes 44 by 44 at x 10, and the text then starts at
        // 64. The height check avoids dividing by zero.
        image_->setFrame(CGRectMake(x, (c.size.height - h) / 2, s.width * (s.height > 0 ? h / s.height : 1), h));
        x += image_->frame().size.width + 10;
    } else if (image_) {
        image_->setFrame(CGRectZero);
    }
    // The text width keeps a 10-point margin on the right and is never negative.
    CGFloat w = std::max(0.0, c.size.width - x - 10);
    switch (style_) {
    case UITableViewCellStyle::Default:
        text_->setFrame(CGRectMake(x, 0, w, c.size.height));
        break;
    case UITableViewCellStyle::Value1:
    {
        // The title takes what it needs when the value leaves room (at least
        // a little over half the row); the value, right-aligned, the rest.
        const CGFloat valueWidth = detail_->text().empty() ? 0 : detail_->sizeThatFits(CGSize{}).width + 8;
        // With w = 300 and a value needing 58, the title gets max(165, 242) = 242. A value needing
        // 200 leaves the title its minimum of 165. The value frame always spans the right 55
        // percent, and its right alignment keeps the text at the edge.
        const CGFloat textWidth = std::min(w, std::max(w * 0.55, w - valueWidth));
        text_->setFrame(CGRectMake(x, 0, textWidth, c.size.height));
        detail_->setFrame(CGRectMake(x + w * 0.45, 0, w * 0.55, c.size.height));
    }
        break;
    case UITableViewCellStyle::Value2:
        // Value2 has a fixed 70-wide right-aligned title and a detail column that starts 80 points
        // in.
        text_->setTextAlignment(UITextAlignment::Right);
        text_->setFrame(CGRectMake(x, 0, 70, c.size.height));
        detail_->setFrame(CGRectMake(x + 80, 0, std::max(0.0, w - 80), c.size.height));
        break;
    case UITableViewCellStyle::Subtitle:
        // Subtitle stacks the title in the top 55 percent and the detail in the next 40 percent.
        text_->setFrame(CGRectMake(x, 2, w, c.size.height * 0.55));
        detail_->setFrame(CGRectMake(x, c.size.height * 0.55, w, c.size.height * 0.4));
        break;
    }
}

void UITableViewCell::touchesBegan(const UITouchSet&, UIEvent*) {
    // The press highlight appears only when the row can show a selection.
    if (selectionStyle != UITableViewCellSelectionStyle::None) setHighlighted(true);
}

void UITableViewCell::touchesEnded(const UITouchSet& touches, UIEvent*) {
    setHighlighted(false);
    // The highlight is always cleared, but a release outside the row or with no touches does
    // nothing else.
    if (touches.empty() || !CGRectContainsPoint(bounds(), touches.front()->locationInView(this))) return;
    // While the Delete button shows, a tap on the row only dismisses it and does not select the
    // row.
    if (confirming_) {
        showDeleteButton(false);
        return;
    }
    if (table_) table_->cellTapped(this);
}

void UITableViewCell::touchesCancelled(const UITouchSet&, UIEvent*) { setHighlighted(false); }

void UITableViewCell::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    if (!ctx) return;
    QPainter& p = ctx->painter();
    // The Gray style fills light grey and the Blue style fills blue.
    if ((highlighted_ || selected_) && selectionStyle != UITableViewCellSelectionStyle::None)
        p.fillRect(QRectF(0, 0, rect.size.width, rect.size.height),
                   selectionStyle == UITableViewCellSelectionStyle::Gray ? QColor(200, 200, 200) : QColor(0, 100, 210));
    QPen pen(QColor(140, 140, 140), 2);
    p.setPen(pen);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The accessory shapes are centred 18 points in from the right edge. They are drawn only when
    // no accessory view replaces them.
    CGFloat cx = rect.size.width - 18, cy = rect.size.height / 2;
    if (accessory_ == UITableViewCellAccessoryType::DisclosureIndicator && !accessoryView_) {
        p.drawLine(QPointF(cx - 4, cy - 5), QPointF(cx + 1, cy));
        p.drawLine(QPointF(cx + 1, cy), QPointF(cx - 4, cy + 5));
    } else if (accessory_ == UITableViewCellAccessoryType::Checkmark && !accessoryView_) {
        p.setPen(QPen(QColor(50, 80, 140), 2.5));
        p.drawLine(QPointF(cx - 8, cy), QPointF(cx - 3, cy + 5));
        p.drawLine(QPointF(cx - 3, cy + 5), QPointF(cx + 5, cy - 6));
    }
}

}  // namespace lumora

/*
 * Shows bar items as views placed left to right and paints the bar's gradient background. setItems
 * builds one view per item and keeps views_ index-aligned with items_: a space or null item holds
 * nullptr, an item with a custom view uses that view, and any other item gets a generated button.
 * layoutSubviews then walks both vectors together, so it relies on that alignment. When the items
 * shown change inside a window, setItems asks the touch router to hold touches for a transition's
 * time.
 */
#include "ui/kit/UIToolbar.h"

#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/CGContext.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UIViewController.h"

namespace lumora {

UIToolbar::UIToolbar(const CGRect& frame) : UIView(frame) {}

void UIToolbar::setBarStyle(UIBarStyle style) {
    style_ = style;
    update();
}

namespace {
// What the items show, spaces left out: a custom view, or the item's own button.
std::vector<const void*> shownBy(const std::vector<std::shared_ptr<UIBarButtonItem>>& items) {
    // Pointers of two kinds share one list so that the before/after comparison sees any change of
    // shown content or order.
    std::vector<const void*> out;
    for (const auto& i : items)
        if (i && !i->isSpace()) out.push_back(i->customView() ? static_cast<const void*>(i->customView()) : i.get());
    return out;
}
}  // namespace

void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool) {
    // Buttons replaced in a window (a panel's Save giving way to its list's
    // buttons): a quick second tap meant for the one that went would press
    // the one that came.
    const std::vector<const void*> before = shownBy(items_), after = shownBy(items);
    // The first fill (before empty) and a repeat of the same content never block touches.
    if (!before.empty() && before != after && window())
        TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, this);
    // Old items tell which views are custom, so this must run before items_ is replaced. Custom
    // views belong to their items and are only detached; generated buttons are deleted later,
    // which is safe if one of them is the button being tapped.
    for (auto& v : views_) {
        if (!v) continue;
        bool custom = false;
        for (auto& i : items_)
            if (i && i->customView() == v.data()) custom = true;
        v->removeFromSuperview();
        if (!custom) v->deleteLater();
    }
    views_.clear();
    items_ = std::move(items);
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        UIView* v = nullptr;
        if (item && !item->isSpace()) {
            if (item->customView()) {
                v = item->customView();
            } else {
                auto* b = new UIButton(CGRectZero);
                setViewName(b, "toolbarItem" + std::to_string(i));
                if (item->image) {
                    b->setImage(item->image);
                    // An image button is 12 points wider than its image and at least 30 wide; a
                    // 20-point image gives 32.
                    b->setFrame(CGRectMake(0, 0, std::max(30.0, item->image->size().width + 12), 30));
                } else {
                    b->setTitle(item->displayTitle());
                    b->setFont(UIFont::boldSystemFontOfSize(12));
                    // A title button is its fitted text width plus 20, and at least 44.
                    b->setFrame(CGRectMake(0, 0, std::max(44.0, b->sizeThatFits(CGSize{}).width + 20), 30));
                    b->setBorder(1, UIColor::colorWithWhite(0, 0.45));
                    b->setCornerRadius(5);
                    b->setBackgroundColor(UIColor::colorWithWhite(1, 0.15));
                }
                // An item's explicit width replaces either computed width but keeps the height of
                // 30.
                if (item->width > 0) b->setFrame(CGRectMake(0, 0, item->width, 30));
                b->setEnabled(item->enabled);
                b->setActsOnShownContent(item->actsOnShownContent(), item->shownContent());
                // The button holds the item weakly, so it does not keep the item alive; once the
                // item is gone a tap does nothing.
                std::weak_ptr<UIBarButtonItem> weak = item;
                b->addTarget(nullptr, [weak](UIControl*, UIEvent*) {
                    if (auto it = weak.lock()) it->trigger();
                }, UIControlEventTouchUpInside);
                v = b;
            }
            addSubview(v);
        }
        views_.push_back(v);
    }
    layoutSubviews();
}

// There is a 6-point gap at each end and between items, and flexible spaces split what remains
// equally. For example, a 320-wide bar with a 60 button, a flexible space and a 44 button has
// fixed 104 and gaps 24, so share is 192. The first button sits at 6, the flexible space moves x
// to 270, and the second button ends at 314.
void UIToolbar::layoutSubviews() {
    CGFloat w = bounds().size.width, h = bounds().size.height;
    CGFloat fixed = 0;
    int flexible = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item) continue;
        if (item->systemItem == UIBarButtonSystemItem::FlexibleSpace) ++flexible;
        else if (item->systemItem == UIBarButtonSystemItem::FixedSpace) fixed += item->width;
        else if (views_[i]) fixed += views_[i]->frame().size.width;
    }
    CGFloat gaps = 6.0 * (items_.size() + 1);
    // When items overfill the bar, the share stays at 0 and does not go negative.
    CGFloat share = flexible > 0 ? std::max(0.0, (w - fixed - gaps) / flexible) : 0;
    CGFloat x = 6;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item) continue;
        if (item->systemItem == UIBarButtonSystemItem::FlexibleSpace) {
            x += share + 6;
            continue;
        }
        if (item->systemItem == UIBarButtonSystemItem::FixedSpace) {
            x += item->width + 6;
            continue;
        }
        if (UIView* v = views_[i]) {
            CGRect f = v->frame();
            // Each view keeps its own size and is centred vertically.
            v->setFrame(CGRectMake(x, (h - f.size.height) / 2, f.size.width, f.size.height));
            x += f.size.width + 6;
        }
    }
}

// A set background colour overrides the gradient. Otherwise the tint, or the style's base colour,
// runs from 130% lighter at the top down to the base at the bottom.
void UIToolbar::drawBackground(CGContext& context) {
    if (!backgroundColor().isNull()) {
        UIView::drawBackground(context);
        return;
    }
    QPainter& p = context.painter();
    QColor base = !tintColor.isNull() ? tintColor.qColor()
                  : style_ == UIBarStyle::Default ? QColor(56, 74, 100)  // white titles read on it, top to bottom
                                                  : QColor(20, 20, 20);
    QLinearGradient g(0, 0, 0, bounds().size.height);
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base);
    p.fillRect(QRectF(0, 0, bounds().size.width, bounds().size.height), g);
}

}  // namespace lumora

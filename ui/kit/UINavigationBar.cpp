/*
 * Builds and lays out a navigation bar's contents from the top UINavigationItem and the item below
 * it. showItems records both items and subscribes to the top item's changes. rebuild drops the
 * previous subviews, makes a title label or takes the item's title view, adds left or back and
 * right buttons, then calls layoutSubviews, which pins the buttons to the edges and fits the title
 * between them. Buttons the bar creates carry the "lumoraBarOwned" property so rebuild deletes
 * them, while views owned by items are only detached. rebuild also remembers what the shown
 * buttons stood for, so a button swapped in place can hold off touches for a transition's time.
 */
#include "ui/kit/UINavigationBar.h"

#include <QFontMetricsF>

#include <QLinearGradient>
#include <QPainter>

#include "ui/kit/CGContext.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/qt/KitQt.h"

namespace lumora {

namespace {

// A bar item as a view: the custom view itself, or a button with the item's
// image or title that triggers it.
UIView* viewForItem(const std::shared_ptr<UIBarButtonItem>& item, const std::string& name) {
    // No item gives no view. A custom view is used as it is and never tagged, so rebuild only
    // detaches it.
    if (!item) return nullptr;
    if (UIView* custom = item->customView()) return custom;
    auto* b = new UIButton(CGRectMake(0, 0, 60, 30));
    // The tag marks the button as the bar's own, so the next rebuild deletes it.
    KitQt::widget(b)->setProperty("lumoraBarOwned", true);
    setViewName(b, name);
    if (item->image) {
        b->setImage(item->image);
        // Image buttons are the image width plus 12, at least 30: a 24-wide image gives a 36-wide
        // button.
        b->setFrame(CGRectMake(0, 0, std::max(30.0, item->image->size().width + 12), 30));
    } else {
        b->setTitle(item->displayTitle());
        b->setFont(UIFont::boldSystemFontOfSize(12));
        // Title buttons are the title's width plus 20, at least 50, always 30 high.
        CGSize s = b->sizeThatFits(CGSize{});
        b->setFrame(CGRectMake(0, 0, std::max(50.0, s.width + 20), 30));
    }
    b->setBorder(1, UIColor::colorWithWhite(0, 0.45));
    b->setCornerRadius(5);
    b->setBackgroundColor(item->style == UIBarButtonItemStyle::Done ? UIColor::colorWithRed(0.2, 0.4, 0.85, 1)
                                                                    : UIColor::colorWithWhite(1, 0.15));
    b->setEnabled(item->enabled);
    b->setActsOnShownContent(item->actsOnShownContent(), item->shownContent());
    // The tap holds only a weak pointer, so the button never keeps the item alive; a tap after the
    // item is gone does nothing.
    std::weak_ptr<UIBarButtonItem> weak = item;
    b->addTarget(nullptr, [weak](UIControl*, UIEvent*) {
        if (auto i = weak.lock()) i->trigger();
    }, UIControlEventTouchUpInside);
    return b;
}

}  // namespace

UINavigationBar::UINavigationBar(const CGRect& frame) : UIView(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
}

void UINavigationBar::setBarStyle(UIBarStyle style) {
    style_ = style;
    update();
}

void UINavigationBar::setTintColor(const UIColor& color) {
    tint_ = color;
    update();
}

void UINavigationBar::drawBackground(CGContext& context) {
    QPainter& p = context.painter();
    // A tint wins over the style; without one, Default gets a blue-grey and both black styles a
    // near-black.
    QColor base = !tint_.isNull() ? tint_.qColor()
                  : style_ == UIBarStyle::Default ? QColor(56, 74, 100)  // white titles read on it, top to bottom
                                                  : QColor(20, 20, 20);
    // The gradient runs from a lighter shade at the top to the base colour at the bottom.
    QLinearGradient g(0, 0, 0, bounds().size.height);
    g.setColorAt(0, base.lighter(130));
    g.setColorAt(1, base);
    p.fillRect(QRectF(0, 0, bounds().size.width, bounds().size.height), g);
    // A translucent dark line along the bottom edge.
    p.fillRect(QRectF(0, bounds().size.height - 1, bounds().size.width, 1), QColor(0, 0, 0, 120));
}

void UINavigationBar::showItems(UINavigationItem* item, UINavigationItem* back) {
    // The old item stops calling this bar unless it is still the new top or back item.
    if (item_ && item_ != item && item_ != back) item_->setChangeHandler(nullptr);
    item_ = item;
    back_ = back;
    // Any change to the top item rebuilds the whole bar; the handler captures this bar.
    if (item_) item_->setChangeHandler([this] { rebuild(); });
    rebuild();
}

void UINavigationBar::rebuild() {
    // Buttons replaced on the bar in a window (Edit becoming Done): a quick
    // second tap meant for the one that went would press the one that came.
    const void* left = nullptr;
    const void* right = nullptr;
    // Left stands for the left item, else the back item when a back button shows, else nothing;
    // right stands for the right item. These pointers are only compared, never used.
    if (item_) {
        left = item_->leftBarButtonItem() ? static_cast<const void*>(item_->leftBarButtonItem().get())
               : back_ && !item_->hidesBackButton() ? static_cast<const void*>(back_)
                                                     : nullptr;
        right = item_->rightBarButtonItem().get();
    }
    const bool hadButtons = shownLeft_ || shownRight_;
    // Touches are held off only when the same item is still shown, it had buttons before, one of
    // them changed, and the bar is in a window; a first showing or a switch to another item does
    // not hold them.
    if (item_ == shownItem_ && hadButtons && (left != shownLeft_ || right != shownRight_) && window())
        TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, this);
    shownItem_ = item_;
    shownLeft_ = left;
    shownRight_ = right;

    // The bar's own buttons and title go; views that belong to items (title
    // views, custom item views) are only taken off the bar.
    for (UIView* v : subviews()) {
        // The title label counts as the bar's own by pointer, the buttons by their tag.
        bool own = v == title_.data() || v->property("lumoraBarOwned").toBool();
        v->removeFromSuperview();
        // deleteLater leaves the deletion to the event loop, so a button whose own tap led to this
        // rebuild is not freed while its handler runs.
        if (own) v->deleteLater();
    }
    // The weak references are cleared so layoutSubviews sees no stale views.
    title_ = nullptr;
    left_ = right_ = titleView_ = nullptr;
    if (!item_) return;
    if (item_->titleView()) {
        titleView_ = item_->titleView();
        addSubview(titleView_);
    } else {
        auto* t = new UILabel(CGRectZero);
        setViewName(t, "navTitle");
        t->setText(item_->title());
        t->setFont(UIFont::boldSystemFontOfSize(20));
        t->setTextColor(UIColor::whiteColor());
        t->setTextAlignment(UITextAlignment::Center);
        title_ = t;
        addSubview(t);
    }
    if (item_->leftBarButtonItem()) {
        left_ = viewForItem(item_->leftBarButtonItem(), "navLeft");
    } else if (back_ && !item_->hidesBackButton()) {
        std::shared_ptr<UIBarButtonItem> backItem = back_->backBarButtonItem();
        std::string text = backItem ? backItem->displayTitle() : back_->title();
        // With no back item title and no previous title, the button reads "Back".
        if (text.empty()) text = "Back";
        auto* b = new UIButton(CGRectMake(0, 0, 60, 30));
        KitQt::widget(b)->setProperty("lumoraBarOwned", true);
        setViewName(b, "navBack");
        b->setTitle(text);
        b->setFont(UIFont::boldSystemFontOfSize(12));
        // The back button is its title's width plus 24, at least 50.
        b->setFrame(CGRectMake(0, 0, std::max(50.0, b->sizeThatFits(CGSize{}).width + 24), 30));
        b->setBorder(1, UIColor::colorWithWhite(0, 0.45));
        b->setCornerRadius(5);
        b->setBackgroundColor(UIColor::colorWithWhite(1, 0.15));
        // The tap calls whatever back action the owner set; with none, it does nothing.
        b->addTarget(nullptr, [this](UIControl*, UIEvent*) {
            if (backAction_) backAction_();
        }, UIControlEventTouchUpInside);
        left_ = b;
    }
    if (item_->rightBarButtonItem()) right_ = viewForItem(item_->rightBarButtonItem(), "navRight");
    if (left_) addSubview(left_);
    if (right_) addSubview(right_);
    // Laid out at once so new buttons and title get their frames before the next draw.
    layoutSubviews();
}

void UINavigationBar::layoutSubviews() {
    CGFloat w = bounds().size.width, h = bounds().size.height;
    // 5-point margins at both ends, moved in past each button.
    CGFloat leftEdge = 5, rightEdge = w - 5;
    if (left_) {
        CGRect f = left_->frame();
        left_->setFrame(CGRectMake(5, (h - f.size.height) / 2, f.size.width, f.size.height));
        leftEdge = 5 + f.size.width + 5;
    }
    if (right_) {
        CGRect f = right_->frame();
        right_->setFrame(CGRectMake(w - 5 - f.size.width, (h - f.size.height) / 2, f.size.width, f.size.height));
        rightEdge = w - 5 - f.size.width - 5;
    }
    // side is the wider of the two button zones, so a title centred on the bar clears both. With w
    // 320, a 60-wide left button (leftEdge 70) and a 50-wide right one (rightEdge 260), side is 70
    // and the centred slot is 180 wide.
    CGFloat side = std::max(leftEdge, w - rightEdge);
    if (title_) {
        // Centred on the bar when it fits there; else in the room between
        // the buttons (a long back title would leave no centred room at
        // all), shrinking down to 13 points before it is cut.
        title_->setAdjustsFontSizeToFitWidth(true);
        // Set on every layout, so the title shrinks to no less than 13 before it is truncated.
        title_->setMinimumFontSize(13);
        // The width the title needs at its full font size, since sizeThatFits does not shrink.
        const CGFloat needed = title_->sizeThatFits(CGSize{w, h}).width;
        if (w - 2 * side >= needed) {
            title_->setFrame(CGRectMake(side, 0, w - 2 * side, h));
        } else {
            // Otherwise the title gets the room between the buttons, centred there when it needs
            // less: with room 190 and needed 250, the label is 190 wide starting at leftEdge.
            const CGFloat room = std::max(0.0, rightEdge - leftEdge);
            const CGFloat width = std::min(room, needed);
            title_->setFrame(CGRectMake(leftEdge + (room - width) / 2, 0, width, h));
        }
    }
    if (titleView_) {
        CGRect f = titleView_->frame();
        // A title view keeps its own size and is centred on the whole bar, whatever the buttons
        // take.
        titleView_->setFrame(CGRectMake((w - f.size.width) / 2, (h - f.size.height) / 2, f.size.width, f.size.height));
    }
}

}  // namespace lumora

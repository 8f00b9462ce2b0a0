/*
 * Builds a modal alert: a dimmed full-window overlay holding a 284-wide box with a title label, a
 * message label and one button per title, stacked top to bottom. Button titles and button views
 * sit in two parallel vectors that share the button index. Each button's touch-up calls click with
 * its own index, and the tellClicked, tellWillDismiss and tellDidDismiss overrides pass those
 * events on to the delegate when one is set. setMessage, addButtonWithTitle, arrange and each
 * layout pass call relayout, which places texts, custom subviews and buttons, then sizes and
 * centres the box from the height they used.
 */
#include "ui/kit/UIAlertView.h"

#include <QFontMetricsF>
#include <cmath>

#include "ui/kit/UIApplication.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"

namespace lumora {

UIAlertView::UIAlertView(const std::string& title, const std::string& message, UIAlertViewDelegate* d,
                         const std::string& cancelButtonTitle, const std::vector<std::string>& others)
    : delegate(d), title_(title), message_(message) {
    // The overlay itself is black at 40% alpha, so the screen behind stays visible but dimmed.
    setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    // The box's height of 120 lasts only until relayout, which sets the height from the content.
    auto* box = new UIView(CGRectMake(0, 0, 284, 120));
    setViewName(box, "alertBox");
    box->setBackgroundColor(UIColor::colorWithRed(0.12, 0.2, 0.38, 0.95));
    box->setCornerRadius(10);
    box->setBorder(2, UIColor::whiteColor());
    box_ = box;
    addSubview(box);
    auto* t = new UILabel(CGRectZero);
    setViewName(t, "alertTitle");
    t->setFont(UIFont::boldSystemFontOfSize(18));
    t->setTextColor(UIColor::whiteColor());
    t->setTextAlignment(UITextAlignment::Center);
    t->setNumberOfLines(0);  // a long title wraps rather than loses its end
    t->setText(title);
    titleLabel_ = t;
    box->addSubview(t);
    auto* m = new UILabel(CGRectZero);
    setViewName(m, "alertMessage");
    m->setFont(UIFont::systemFontOfSize(15));
    m->setTextColor(UIColor::whiteColor());
    m->setTextAlignment(UITextAlignment::Center);
    m->setNumberOfLines(0);
    m->setText(message);
    messageLabel_ = m;
    box->addSubview(m);
    // cancelIndex_ is set before the button is added, so the cancel title takes index 0 and
    // addButtonWithTitle gives it the darker cancel shade.
    if (!cancelButtonTitle.empty()) {
        cancelIndex_ = 0;
        addButtonWithTitle(cancelButtonTitle);
    }
    // Other titles follow in the given order, from 1 after a cancel button or from 0 without one.
    for (const auto& o : others) addButtonWithTitle(o);
}

UIAlertView* UIAlertView::topmost(UIView* window) { return topmostShown<UIAlertView>(window); }

void UIAlertView::setMessage(const std::string& message) {
    message_ = message;
    if (messageLabel_) messageLabel_->setText(message);
    relayout();
}

int UIAlertView::addButtonWithTitle(const std::string& title) {
    // The index is the count before the push, so indices run densely in the order titles were
    // added and match positions in both buttons_ and buttonViews_.
    int index = static_cast<int>(buttons_.size());
    buttons_.push_back(title);
    auto* b = new UIButton(CGRectMake(0, 0, 120, 40));
    setViewName(b, "alertButton" + std::to_string(index));
    b->setTitle(title);
    b->setFont(UIFont::boldSystemFontOfSize(16));
    // The cancel button gets a fainter white fill (0.12 alpha) than the others (0.25).
    b->setBackgroundColor(UIColor::colorWithWhite(1, index == cancelIndex_ ? 0.12 : 0.25));
    b->setCornerRadius(6);
    b->setBorder(1, UIColor::colorWithWhite(1, 0.5));
    // index is captured by value, so each button reports its own index however many buttons are
    // added later.
    b->addTarget(this, [this, index](UIControl*, UIEvent*) { click(index); }, UIControlEventTouchUpInside);
    box_->addSubview(b);
    buttonViews_.push_back(b);
    relayout();
    return index;
}

std::string UIAlertView::buttonTitleAtIndex(int index) const {
    // An index out of range gives an empty string rather than failing.
    return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

int UIAlertView::firstOtherButtonIndex() const {
    // The first non-cancel button is 1 when the cancel button holds 0, otherwise 0. With only a
    // cancel button, first is 1 and n is 1, so the result is -1.
    int first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

UIButton* UIAlertView::buttonViewAtIndex(int index) const {
    // The WeakView can be null if the button view was already deleted, so a valid index may still
    // yield nullptr.
    return index >= 0 && index < static_cast<int>(buttonViews_.size()) ? buttonViews_[index].data() : nullptr;
}

void UIAlertView::setRetainedDelegate(std::unique_ptr<UIAlertViewDelegate> owned) {
    // The raw delegate pointer is repointed before the move, and the move-assignment then destroys
    // any previously retained delegate.
    delegate = owned.get();
    retainedDelegate_ = std::move(owned);
}

void UIAlertView::show() { showOver(UIApplication::sharedApplication().keyWindow()); }

void UIAlertView::tellClicked(int index) {
    if (delegate) delegate->alertViewClickedButtonAtIndex(this, index);
}

void UIAlertView::tellWillDismiss(int index) {
    if (delegate) delegate->alertViewWillDismissWithButtonIndex(this, index);
}

void UIAlertView::tellDidDismiss(int index) {
    if (delegate) delegate->alertViewDidDismissWithButtonIndex(this, index);
}

void UIAlertView::layoutSubviews() { relayout(); }

void UIAlertView::relayout() {
    // Until the box exists there is nothing to place.
    if (!box_) return;
    // y is the running top of the next element, starting after a 14-point margin.
    CGFloat w = 284, y = 14;
    // The height the text takes wrapped in the box's width.
    auto wrapped = [w](const UILabel* l, const std::string& text) -> CGFloat {
        // Empty text takes no height at all.
        if (text.empty()) return 0;
        // The text is measured with the label's own font, across the 260-point inner width, with a
        // huge height so that only word wrapping limits it.
        const QRectF r = QFontMetricsF(l->font().qFont())
                             .boundingRect(QRectF(0, 0, w - 24, 1e6), Qt::AlignHCenter | Qt::TextWordWrap,
                                           QString::fromStdString(text));
        // The height is rounded up, plus 2 points of slack so the last line is not clipped.
        return std::ceil(r.height()) + 2;
    };
    if (titleLabel_) {
        // A non-empty title is at least 24 tall. An empty one gets height 0 and does not move y.
        const CGFloat h = std::max<CGFloat>(title_.empty() ? 0 : 24, wrapped(titleLabel_, title_));
        titleLabel_->setFrame(CGRectMake(12, y, w - 24, h));
        y += title_.empty() ? 0 : h + 6;
    }
    if (messageLabel_) {
        const CGFloat h = wrapped(messageLabel_, message_);
        messageLabel_->setFrame(CGRectMake(12, y, w - 24, h));
        // The 10-point gap below the message is added only when there is message text.
        y += h + (h > 0 ? 10 : 0);
    }
    // Custom subviews the owner added sit between the texts and the buttons.
    for (UIView* v : box_->subviews()) {
        // Labels and the alert's own buttons are skipped; everything else in the box counts as a
        // custom subview.
        if (v == titleLabel_.data() || v == messageLabel_.data()) continue;
        if (std::find(buttonViews_.begin(), buttonViews_.end(), WeakView<UIButton>(dynamic_cast<UIButton*>(v))) !=
            buttonViews_.end())
            continue;
        CGRect f = v->frame();
        // A custom view above the current y is pushed down to it, keeping its x and size. y then
        // moves past its bottom plus 8. For example, y=60 and a view at y=40 with height 30 moves
        // to 60, and y becomes 98.
        if (f.origin.y < y) v->setFrame(CGRectMake(f.origin.x, y, f.size.width, f.size.height));
        y = std::max(y, v->frame().origin.y + f.size.height + 8);
    }
    int n = numberOfButtons();
    // Exactly two buttons sit side by side, each 124 wide, at x 12 and 148.
    if (n == 2) {
        // Side by side: the cancel button (index 0 when there is one) on the left.
        for (int i = 0; i < 2; ++i)
            if (buttonViews_[i]) buttonViews_[i]->setFrame(CGRectMake(12 + i * 136, y, 124, 40));
        // A 40-point row plus a 12-point bottom margin.
        y += 52;
    } else {
        // Stacked: others first, the cancel button last.
        std::vector<int> order;
        // The order holds every non-cancel index in order, then the cancel index last when there
        // is one.
        for (int i = 0; i < n; ++i)
            if (i != cancelIndex_) order.push_back(i);
        if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
        for (int i : order) {
            if (buttonViews_[i]) buttonViews_[i]->setFrame(CGRectMake(12, y, w - 24, 40));
            // Each stacked button takes 40 points plus an 8-point gap.
            y += 48;
        }
        y += 4;
    }
    CGRect b = bounds();
    // The box is centred in the overlay, but its top never goes above 10. In a 480-tall overlay
    // with y=200, the top is 140; with y=500, the top is 10.
    box_->setFrame(CGRectMake((b.size.width - w) / 2, std::max(10.0, (b.size.height - y) / 2), w, y));
}

}  // namespace lumora

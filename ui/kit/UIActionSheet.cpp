/*
 * Builds a modal sheet: a dimmed backdrop holding a dark panel with a title, optional custom views
 * and a column of buttons. Buttons are added destructive first, then the others, then cancel, so
 * each index matches its place in buttons_ and buttonViews_; a touch-up-inside passes that index
 * to click. The tell methods pass the overlay's notifications on to the delegate when one is set.
 * Layout stacks the panel's contents top to bottom and pins the panel to the overlay's bottom
 * edge.
 */
#include "ui/kit/UIActionSheet.h"

#include "ui/kit/UIApplication.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

UIActionSheet::UIActionSheet(const std::string& title, UIActionSheetDelegate* d, const std::string& cancelTitle,
                             const std::string& destructiveTitle, const std::vector<std::string>& others)
    : delegate(d), title_(title) {
    setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    auto* sheet = new UIView(CGRectZero);
    setViewName(sheet, "actionSheet");
    sheet->setBackgroundColor(UIColor::colorWithRed(0.15, 0.17, 0.22, 0.96));
    sheet_ = sheet;
    addSubview(sheet);
    auto* t = new UILabel(CGRectZero);
    setViewName(t, "sheetTitle");
    t->setText(title);
    t->setTextColor(UIColor::colorWithWhite(0.85, 1));
    t->setFont(UIFont::systemFontOfSize(14));
    t->setTextAlignment(UITextAlignment::Center);
    titleLabel_ = t;
    sheet->addSubview(t);
    // Added first, the destructive button gets index 0. firstOther_ stays -1 when there are no
    // other titles.
    if (!destructiveTitle.empty()) destructiveIndex_ = addButton(destructiveTitle, true, false);
    for (const auto& o : others) {
        int i = addButton(o, false, false);
        if (firstOther_ < 0) firstOther_ = i;
    }
    // Added last, the cancel button's index equals the number of buttons before it.
    if (!cancelTitle.empty()) cancelIndex_ = addButton(cancelTitle, false, true);
}

UIActionSheet* UIActionSheet::topmost(UIView* window) { return topmostShown<UIActionSheet>(window); }

int UIActionSheet::addButton(const std::string& title, bool destructive, bool cancel) {
    // Read before the push, so the index equals the title's position and the value the tap lambda
    // captures.
    int index = static_cast<int>(buttons_.size());
    buttons_.push_back(title);
    auto* b = new UIButton(CGRectZero);
    setViewName(b, "sheetButton" + std::to_string(index));
    b->setTitle(title);
    b->setFont(UIFont::boldSystemFontOfSize(18));
    b->setBackgroundColor(destructive ? UIColor::colorWithRed(0.8, 0.15, 0.15, 1)
                          : cancel    ? UIColor::colorWithWhite(0.2, 1)
                                      : UIColor::colorWithWhite(0.92, 1));
    b->setTitleColor(cancel || destructive ? UIColor::whiteColor() : UIColor::blackColor());
    b->setCornerRadius(8);
    b->addTarget(this, [this, index](UIControl*, UIEvent*) { click(index); }, UIControlEventTouchUpInside);
    sheet_->addSubview(b);
    buttonViews_.push_back(b);
    return index;
}

std::string UIActionSheet::buttonTitleAtIndex(int index) const {
    // An index out of range, including -1 for an absent button, gives an empty title.
    return index >= 0 && index < numberOfButtons() ? buttons_[index] : std::string();
}

UIButton* UIActionSheet::buttonViewAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(buttonViews_.size()) ? buttonViews_[index].data() : nullptr;
}

void UIActionSheet::addCustomView(UIView* view, CGFloat height) {
    if (!view) return;
    custom_.push_back(view);
    // Only the height is set here; layoutSubviews later replaces the y and keeps x and width.
    view->setFrame(CGRect{view->frame().origin, {view->frame().size.width, height}});
    customHeight_ += height + 8;
    sheet_->addSubview(view);
    layoutSubviews();
}

void UIActionSheet::showInView(UIView* view) {
    UIWindow* w = view ? view->window() : nullptr;
    // Without a view, or with a view outside any window, the sheet goes over the key window.
    showOver(w ? w : UIApplication::sharedApplication().keyWindow());
}

void UIActionSheet::tellClicked(int index) {
    if (delegate) delegate->actionSheetClickedButtonAtIndex(this, index);
}

void UIActionSheet::tellWillDismiss(int index) {
    if (delegate) delegate->actionSheetWillDismissWithButtonIndex(this, index);
}

void UIActionSheet::tellDidDismiss(int index) {
    if (delegate) delegate->actionSheetDidDismissWithButtonIndex(this, index);
}

void UIActionSheet::layoutSubviews() {
    if (!sheet_) return;
    CGRect b = bounds();
    CGFloat w = b.size.width, y = 10;
    if (titleLabel_) {
        // With an empty title the label is zero height and y does not advance.
        titleLabel_->setFrame(CGRectMake(10, y, w - 20, title_.empty() ? 0 : 22));
        if (!title_.empty()) y += 30;
    }
    for (auto& v : custom_) {
        if (!v) continue;
        CGRect f = v->frame();
        v->setFrame(CGRectMake(f.origin.x, y, f.size.width, f.size.height));
        y += f.size.height + 8;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        // An extra 8-point gap sets the cancel button apart from the others.
        if (i == cancelIndex_) y += 8;
        if (buttonViews_[i]) buttonViews_[i]->setFrame(CGRectMake(20, y, w - 40, 44));
        y += 52;
    }
    y += 4;
    // Example with a title, one other button and cancel: y = 40, the other button at 40, cancel at
    // 100, total 156, so the panel spans from height − 156 to the bottom.
    sheet_->setFrame(CGRectMake(0, b.size.height - y, w, y));
}

}  // namespace lumora

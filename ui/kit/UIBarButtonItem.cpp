/*
 * Builds and triggers the items shown in navigation bars and toolbars. Each factory makes a
 * shared_ptr item from a title, an image, a system item or a custom view, with an optional action.
 * displayTitle chooses the text the bar writes, and trigger runs the action while keeping the item
 * alive. The custom view and the shown content are held through WeakView.
 */
#include "ui/kit/UIBarButtonItem.h"

#include "ui/kit/UIView.h"

namespace lumora {

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withTitle(const std::string& title, UIBarButtonItemStyle style,
                                                            Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->title = title;
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withImage(std::shared_ptr<UIImage> image,
                                                            UIBarButtonItemStyle style, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->image = std::move(image);
    item->style = style;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withSystemItem(UIBarButtonSystemItem system, Action action) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->systemItem = system;
    // Only the Done system item gets the Done style; every other system item is Bordered.
    item->style = system == UIBarButtonSystemItem::Done ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered;
    item->action = std::move(action);
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::withCustomView(UIView* view) {
    auto item = std::make_shared<UIBarButtonItem>();
    // A custom-view item has no action; taps go to the view itself.
    item->setCustomView(view);
    return item;
}

void UIBarButtonItem::setCustomView(UIView* view) { custom_ = view; }

std::string UIBarButtonItem::displayTitle() const {
    // System items with a fixed label ignore title. None and the two space items fall back to
    // title.
    switch (systemItem) {
    case UIBarButtonSystemItem::Done: return "Done";
    case UIBarButtonSystemItem::Cancel: return "Cancel";
    case UIBarButtonSystemItem::Edit: return "Edit";
    case UIBarButtonSystemItem::Save: return "Save";
    case UIBarButtonSystemItem::Add: return "+";
    case UIBarButtonSystemItem::Search: return "Search";
    case UIBarButtonSystemItem::Refresh: return "Refresh";
    case UIBarButtonSystemItem::Action: return "Share";
    case UIBarButtonSystemItem::Trash: return "Delete";
    case UIBarButtonSystemItem::Play: return "Play";
    case UIBarButtonSystemItem::Pause: return "Pause";
    case UIBarButtonSystemItem::Stop: return "Stop";
    default: return title;
    }
}

void UIBarButtonItem::setActsOnShownContent(bool on, UIView* content) {
    actsOnShownContent_ = on;
    // The content is remembered only while the flag is on; turning it off forgets it.
    shownContent_ = on ? content : nullptr;
}

void UIBarButtonItem::trigger() {
    // A disabled item ignores the call entirely.
    if (!enabled) return;
    // The extra reference keeps the item alive while its action runs, even if the action drops the
    // bar's reference to it. shared_from_this requires the item to be owned by a shared_ptr, as
    // every factory here makes it.
    auto keep = shared_from_this();
    if (action) action(*this);
}

}  // namespace lumora

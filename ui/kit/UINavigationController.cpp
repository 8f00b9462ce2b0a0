/*
 * Keeps a stack of shared controllers, shows the top one's view in a content area under a
 * UINavigationBar, and drives appearance calls on push and pop. loadView builds the root view, the
 * bar and the content area; layoutContent sizes them by whether the bar is hidden; showTop puts
 * the top view in the content area and hands the bar the top item and the one below it. Push and
 * pop first call finishTransitions, then begin appearance transitions only when this controller is
 * visible, and end them in the completeTransition callback.
 */
#include "ui/kit/UINavigationController.h"

#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIView.h"

namespace lumora {

namespace {
// The content area lays the top controller's view out when it changes size.
class NavigationContent : public UIView {
public:
    using UIView::UIView;
    void layoutSubviews() override {
        // Every subview, in practice the top controller's view, fills the content area.
        for (UIView* v : subviews()) v->setFrame(bounds());
    }
};
}  // namespace

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    // A null root leaves the stack empty.
    if (root) {
        root->setParent(this);
        stack_.push_back(std::move(root));
    }
}

std::vector<UIViewController*> UINavigationController::viewControllers() const {
    std::vector<UIViewController*> out;
    for (auto& c : stack_) out.push_back(c.get());
    return out;
}

UIViewController* UINavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

UIViewController* UINavigationController::visibleViewController() const {
    // A controller presented over the stack counts as the visible one.
    if (UIViewController* p = presentedViewController()) return p;
    return topViewController();
}

std::vector<UIViewController*> UINavigationController::appearanceChildren() const {
    if (stack_.empty()) return {};
    // Only the top controller receives forwarded appearance calls.
    return {stack_.back().get()};
}

bool UINavigationController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) {
    // The top controller decides rotation; an empty stack falls back to the base rule.
    if (UIViewController* top = topViewController()) return top->shouldAutorotateToInterfaceOrientation(o);
    return UIViewController::shouldAutorotateToInterfaceOrientation(o);
}

void UINavigationController::loadView() {
    CGRect b = UIScreen::mainScreen().bounds();
    auto* root = new UIView(b);
    root->setBackgroundColor(UIColor::blackColor());
    setView(root);
    auto* bar = new UINavigationBar(CGRectMake(0, 0, b.size.width, UINavigationBar::kHeight));
    setViewName(bar, "navigationBar");
    // The bar's back button pops with animation.
    bar->setBackAction([this] { popViewControllerAnimated(true); });
    bar_ = bar;
    // The 44 matches kHeight; layoutContent sets the final frames below anyway.
    auto* content = new NavigationContent(CGRectMake(0, 44, b.size.width, b.size.height - 44));
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content_ = content;
    root->addSubview(content);
    // The bar is added after the content so it sits above it.
    root->addSubview(bar);
    layoutContent();
    showTop();
}

UINavigationBar* UINavigationController::navigationBar() {
    // Calling view() loads the view if needed, so the bar exists before it is returned.
    view();
    return bar_.data();
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    // Before the view loads the flag is only stored; loadView's layoutContent applies it.
    if (isViewLoaded()) layoutContent();
}

void UINavigationController::layoutContent() {
    UIView* root = viewIfLoaded();
    if (!root || !bar_ || !content_) return;
    CGRect b = root->bounds();
    bar_->setHidden(barHidden_);
    bar_->setFrame(CGRectMake(0, 0, b.size.width, UINavigationBar::kHeight));
    // A hidden bar gives the content area the full height.
    CGFloat top = barHidden_ ? 0 : UINavigationBar::kHeight;
    content_->setFrame(CGRectMake(0, top, b.size.width, b.size.height - top));
}

void UINavigationController::showTop() {
    if (!content_) return;
    UIViewController* top = topViewController();
    // Every view except the top controller's current one is taken off, so the top view stays in
    // place when it was already shown.
    for (UIView* v : content_->subviews())
        if (!top || v != top->viewIfLoaded()) v->removeFromSuperview();
    if (!top) {
        if (bar_) bar_->showItems(nullptr, nullptr);
        return;
    }
    UIView* v = top->view();
    v->setFrame(content_->bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    content_->addSubview(v);
    // The back item belongs to the controller just under the top; at the root there is none.
    UINavigationItem* back = stack_.size() > 1 ? &stack_[stack_.size() - 2]->navigationItem() : nullptr;
    if (bar_) bar_->showItems(&top->navigationItem(), back);
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller, bool animated) {
    if (!controller) return;
    finishTransitions();
    // The controller leaves any parent it had before joining this stack.
    controller->removeFromParentViewController();
    std::shared_ptr<UIViewController> old = stack_.empty() ? nullptr : stack_.back();
    controller->setParent(this);
    stack_.push_back(controller);
    // Before the view loads the controller is only stacked; loadView's showTop shows it later.
    if (!isViewLoaded()) return;
    // The arriving view loads before any appearance call, keeping the documented order.
    controller->view();
    // Appearance calls happen only while this controller is visible.
    bool shown = isVisible();
    if (shown && old) old->beginAppearanceTransition(false, animated);
    if (shown) controller->beginAppearanceTransition(true, animated);
    showTop();
    completeTransition(
        animated,
        [controller, old, shown] {
            if (!shown) return;
            controller->endAppearanceTransition();
            if (old) old->endAppearanceTransition();
        },
        shown ? window() : nullptr);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    finishTransitions();
    // The root is never popped; a stack of one or none returns nullptr.
    if (stack_.size() < 2) return nullptr;
    std::shared_ptr<UIViewController> leaving = stack_.back();
    stack_.pop_back();
    std::shared_ptr<UIViewController> arriving = stack_.back();
    bool shown = isVisible() && isViewLoaded();
    if (shown) leaving->beginAppearanceTransition(false, animated);
    if (shown) arriving->beginAppearanceTransition(true, animated);
    showTop();
    completeTransition(
        animated,
        [leaving, arriving, shown] {
            // The parent is cleared only when the transition completes, visible or not, so the
            // leaving controller keeps its parent until then.
            leaving->setParent(nullptr);
            if (!shown) return;
            arriving->endAppearanceTransition();
            leaving->endAppearanceTransition();
        },
        shown ? window() : nullptr);
    // The popped controller is returned so the caller can keep it alive.
    return leaving;
}

void UINavigationController::popToRootViewControllerAnimated(bool animated) {
    // Controllers between root and top go silently, with no appearance calls, then one pop
    // animates from top to root: A, B, C, D becomes A, D, then D is popped.
    while (stack_.size() > 2) {
        stack_[stack_.size() - 2]->setParent(nullptr);
        stack_.erase(stack_.end() - 2);
    }
    popViewControllerAnimated(animated);
}

}  // namespace lumora

/*
 * Implements the controller lifecycle: lazy view loading, appearance callbacks that cascade to
 * child controllers, containment, and modal presentation. Presentation always works from the root
 * of the parent chain, which holds the presented controller strongly while the presented one
 * points back weakly. Animated presentations and dismissals defer their final callbacks through a
 * process-wide table of pending finishes, each also queued on UIViewAnimation's timer.
 * finishTransitions drains that table early, and every presentation or dismissal calls it first,
 * so two transitions never overlap.
 */
#include "ui/kit/UIViewController.h"

#include <algorithm>
#include <map>

#include "platform/Log.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIView.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

UIViewController::UIViewController() = default;

UIViewController::~UIViewController() {
    // Children may outlive this controller through other shared owners, so their back pointers are
    // cleared rather than left dangling.
    for (auto& c : children_) c->parent_ = nullptr;
    if (view_) {
        view_->setViewController(nullptr);
        // A view out of any tree is the controller's to free; one in a tree
        // belongs to it.
        if (!view_->parentWidget()) delete view_.data();
    }
}

UIView* UIViewController::view() {
    // loading_ guards re-entry: a loadView that calls view() gets null instead of recursing.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // A loadView that set no view gets a plain screen-sized view; only the base loadView sets
        // a white background.
        if (!view_) setView(new UIView(UIScreen::mainScreen().bounds()));
        loading_ = false;
        // Runs after loading_ is cleared, so viewDidLoad may call view() and get the finished
        // view.
        viewDidLoad();
    }
    return view_.data();
}

void UIViewController::setView(UIView* view) {
    // For the same view there is nothing to relink; otherwise the old view stops naming this
    // controller before the new one starts.
    if (view_ == view) return;
    if (view_) view_->setViewController(nullptr);
    view_ = view;
    if (view) view->setViewController(this);
}

void UIViewController::loadView() {
    auto* v = new UIView(UIScreen::mainScreen().bounds());
    v->setBackgroundColor(UIColor::whiteColor());
    setView(v);
}

void UIViewController::viewWillBeDestroyed(UIView* view) {
    if (view_ == view) view_ = nullptr;
}

void UIViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem().setTitle(title);
}

UINavigationItem& UIViewController::navigationItem() {
    // Created lazily and seeded with the title set so far; setTitle keeps both in step afterwards.
    if (!navigationItem_) {
        navigationItem_ = std::make_unique<UINavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return *navigationItem_;
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const {
    if (UIWindow* w = window()) return w->interfaceOrientation();
    return UIInterfaceOrientation::Portrait;
}

UIWindow* UIViewController::window() const {
    // window_ is set on a controller attached to a window or presented, so a child finds it
    // through its ancestors; failing that, the view's own window answers.
    for (const UIViewController* c = this; c; c = c->parent_)
        if (c->window_) return c->window_.data();
    if (view_) return view_->window();
    return nullptr;
}

UIViewController* UIViewController::rootAncestor() {
    UIViewController* c = this;
    while (c->parent_) c = c->parent_;
    return c;
}

UIViewController* UIViewController::presentingViewController() const {
    // Walks up the parents, so a controller inside a presented one reports the same presenter.
    for (const UIViewController* c = this; c; c = c->parent_)
        if (auto p = c->presenting_.lock()) return p.get();
    return nullptr;
}

bool UIViewController::coversWindow() const {
    // Every presentation on a non-Pad idiom covers the window; on a Pad only the full-screen style
    // does.
    if (UIScreen::mainScreen().idiom() != UserInterfaceIdiom::Pad) return true;
    return modalPresentationStyle == UIModalPresentationStyle::FullScreen;
}

UINavigationController* UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller asked about itself returns the one
    // enclosing it, if any.
    for (UIViewController* c = parent_; c; c = c->parent_)
        if (auto* n = dynamic_cast<UINavigationController*>(c)) return n;
    return nullptr;
}

std::vector<UIViewController*> UIViewController::childViewControllers() const {
    std::vector<UIViewController*> out;
    for (auto& c : children_) out.push_back(c.get());
    return out;
}

void UIViewController::addChildViewController(std::shared_ptr<UIViewController> child) {
    // Null and self are ignored. A child already here is removed and appended again, so it moves
    // to the end rather than appearing twice.
    if (!child || child.get() == this) return;
    child->removeFromParentViewController();
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void UIViewController::removeFromParentViewController() {
    UIViewController* p = parent_;
    if (!p) return;
    // The parent's vector may hold the last strong reference; keep holds this object alive until
    // erase has finished.
    auto keep = shared_from_this();
    parent_ = nullptr;
    auto& ch = p->children_;
    ch.erase(std::remove_if(ch.begin(), ch.end(), [this](auto& c) { return c.get() == this; }), ch.end());
}

UIResponder* UIViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    return parent_;
}

void UIViewController::attachToWindow(UIWindow* window) { window_ = window; }

void UIViewController::detachFromWindow() {
    window_ = nullptr;
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // transition_ remembers the direction so that endAppearanceTransition knows which did-call to
    // make; an end with no begin before it makes none.
    transition_ = appearing ? 1 : -1;
    transitionAnimated_ = animated;
    if (appearing) {
        visible_ = true;
        viewWillAppear(animated);
    } else {
        visible_ = false;
        viewWillDisappear(animated);
    }
    // Children hear after their parent, in appearanceChildren order; endAppearanceTransition keeps
    // the same order.
    for (UIViewController* c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition() {
    int t = transition_;
    transition_ = 0;
    if (t > 0) viewDidAppear(transitionAnimated_);
    if (t < 0) viewDidDisappear(transitionAnimated_);
    for (UIViewController* c : appearanceChildren()) c->endAppearanceTransition();
}

namespace {
// Transitions in flight: their ends, in the order they began.
std::map<uint64_t, std::function<void()>>& transitions() {
    static std::map<uint64_t, std::function<void()>> t;
    return t;
}
// Ids only grow, so the map's order is the order in which transitions began.
uint64_t gNextTransition = 1;

void runTransition(uint64_t id) {
    auto it = transitions().find(id);
    if (it == transitions().end()) return;
    // Moved out and erased before running, so a finish that starts another transition finds the
    // table consistent. The scheduled call for an id that finishTransitions already ran finds
    // nothing and returns.
    auto f = std::move(it->second);
    transitions().erase(it);
    f();
}

void endTransition(bool animated, std::function<void()> finish, UIWindow* window) {
    if (!animated) {
        finish();
        return;
    }
    // Only animated transitions hand the window to the touch router, for the same
    // kTransitionDuration the finish waits.
    if (window) TouchRouter::shared().screenChanges(UIViewController::kTransitionDuration, window);
    uint64_t id = gNextTransition++;
    transitions()[id] = std::move(finish);
    UIViewAnimation::schedule(UIViewController::kTransitionDuration, [id] { runTransition(id); });
}
}  // namespace

void UIViewController::completeTransition(bool animated, std::function<void()> finish, UIWindow* window) {
    endTransition(animated, std::move(finish), window);
}

// The loop runs until the table is empty, so finishes added by the finishes that run here also
// complete.
void UIViewController::finishTransitions() {
    while (!transitions().empty()) runTransition(transitions().begin()->first);
}

void UIViewController::placePresentedView(UIViewController* presented, bool attach) {
    UIWindow* w = window();
    UIView* v = presented->view();
    if (!w || !v) return;
    CGRect b = w->bounds();
    if (presented->coversWindow()) {
        v->setFrame(b);
        v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    } else {
        // Sheets keep a fixed size, clamped to the window and centred. A form sheet in a 1024 x
        // 768 window is 540 x 620 at (242, 74); a page sheet there is 768 wide and the window's
        // full height, at (128, 0).
        CGSize s = presented->modalPresentationStyle == UIModalPresentationStyle::FormSheet ? CGSize{540, 620}
                                                                                            : CGSize{768, b.size.height};
        s.width = std::min(s.width, b.size.width);
        s.height = std::min(s.height, b.size.height);
        v->setFrame(CGRectMake((b.size.width - s.width) / 2, (b.size.height - s.height) / 2, s.width, s.height));
        // Flexible margins keep the sheet centred when the window resizes, while its size stays
        // put.
        v->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                               UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    }
    // Without attach the view is only sized; a later call adds it to the window.
    if (!attach) return;
    w->addSubview(v);
    w->restackOverlays();
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) return;
    // A transition in flight completes its did-calls and completion before this one begins.
    finishTransitions();
    // Presentation hangs off the root of the parent chain, so presenting from a child is the same
    // as presenting from its root, and each root presents at most one controller.
    UIViewController* host = rootAncestor();
    // Both refusals below return without calling completion.
    if (host->presented_) {
        Log::warn("UIViewController", "already presenting a controller; the new one is not presented");
        return;
    }
    if (!host->window()) {
        Log::warn("UIViewController", "presenting from a controller not in a window; ignored");
        return;
    }
    // The finish block holds the host strongly; presenting_ alone is weak.
    auto keepHost = host->shared_from_this();
    host->presented_ = controller;
    controller->presenting_ = keepHost;
    // Set before the view loads, so window() answers for the presented controller before its view
    // is in the window.
    controller->window_ = host->window();
    controller->view();  // viewDidLoad first
    // Sized before it hears it will appear, so that it lays out for the window.
    host->placePresentedView(controller.get(), false);
    bool covers = controller->coversWindow();
    // A sheet that leaves the presenter visible sends the presenter no appearance calls at all.
    if (covers) host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    host->placePresentedView(controller.get(), true);
    auto finish = [controller, keepHost, covers, completion = std::move(completion)] {
        controller->endAppearanceTransition();
        if (covers) keepHost->endAppearanceTransition();
        if (completion) completion();
    };
    endTransition(animated, std::move(finish), host->window());
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    finishTransitions();
    UIViewController* root = rootAncestor();
    std::shared_ptr<UIViewController> host;
    // Called on the presenter or its children, host is the root; called from the presented
    // controller or one inside it, host is the root's presenter.
    if (root->presented_) {
        host = root->shared_from_this();
    } else {
        host = root->presenting_.lock();
    }
    // With nothing presented, completion still runs, at once.
    if (!host || !host->presented_) {
        if (completion) completion();
        return;
    }
    std::shared_ptr<UIViewController> target = host->presented_;
    // Whatever the dismissed controller presented goes first, at once.
    if (target->presented_) target->dismissViewControllerAnimated(false);
    bool covers = target->coversWindow();
    // Read now, while the chain that answers window() is still intact.
    UIWindow* window = host->window();
    target->beginAppearanceTransition(false, animated);
    if (covers) host->beginAppearanceTransition(true, animated);
    auto finish = [host, target, covers, completion = std::move(completion)] {
        if (UIView* v = target->viewIfLoaded()) v->removeFromSuperview();
        // Reset only if it still names target, so this finish never drops a different presented
        // controller.
        if (host->presented_ == target) host->presented_.reset();
        target->presenting_.reset();
        target->window_ = nullptr;
        if (covers) host->endAppearanceTransition();
        target->endAppearanceTransition();
        if (completion) completion();
    };
    endTransition(animated, std::move(finish), window);
}

}  // namespace lumora

/*
 * Keeps each view's frame, bounds size and zoom in points and maps them onto its Qt widget's pixel
 * geometry. It handles autoresizing, coordinate conversion through window space, subview order,
 * painting and hit testing. Every frame change passes through setFrame, which places the widget
 * and, only when the bounds size changes, resizes subviews and runs layout at once. Hierarchy
 * changes go through attach or removeFromSuperview, which call the subclass hooks in a fixed order
 * around the reparenting.
 */
#include "ui/kit/UIView.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <cmath>

#include "ui/kit/CGContext.h"
#include "ui/kit/UIGestureRecognizer.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

namespace {
// Rounds to the nearest pixel, with halves going away from zero: 10.5 gives 11 and -0.5 gives -1.
int px(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

WeakViewRef::WeakViewRef(UIView* view) : object_(static_cast<QObject*>(view)) {}

UIView* WeakViewRef::view() const { return static_cast<UIView*>(static_cast<ViewWidget*>(object_.data())); }

// The dynamic_cast reaches ViewWidget because it is a public QWidget subclass. The static_cast to
// UIView is allowed here, inside UIView, despite the private base.
UIView* UIView::fromObject(const QObject* object) {
    auto* widget = dynamic_cast<const ViewWidget*>(object);
    return widget ? const_cast<UIView*>(static_cast<const UIView*>(widget)) : nullptr;
}

void setViewName(UIView* view, const std::string& name) {
    if (view) view->setObjectName(QString::fromStdString(name));
}

UIView::UIView(const CGRect& frame) {
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setFrame(frame);
}

// Recognizers may outlive the view through their shared_ptr, so they are detached from it.
UIView::~UIView() {
    if (controller_) controller_->viewWillBeDestroyed(this);
    for (auto& r : recognizers_) r->setView(nullptr);
}

void UIView::setFrame(const CGRect& frame) {
    CGSize oldSize = boundsSize_;
    frame_ = frame;
    // Bounds are the frame divided by the zoom: a 200x100 frame at scale 2 has 100x50 bounds. A
    // pure move changes no size, so it skips autoresizing and layout.
    boundsSize_ = CGSize{frame.size.width / scale_, frame.size.height / scale_};
    applyGeometry();
    if (!(oldSize == boundsSize_)) {
        if (autoresizesSubviews_) resizeSubviews(oldSize);
        setNeedsLayout();
    }
}

void UIView::setBounds(const CGRect& bounds) {
    CGPoint c = center();
    CGSize s{bounds.size.width * scale_, bounds.size.height * scale_};
    // The centre is kept and the frame is the bounds size times the zoom.
    setFrame(CGRect{{c.x - s.width / 2, c.y - s.height / 2}, s});
}

CGPoint UIView::center() const { return CGPoint{CGRectGetMidX(frame_), CGRectGetMidY(frame_)}; }

void UIView::setCenter(CGPoint c) {
    setFrame(CGRect{{c.x - frame_.size.width / 2, c.y - frame_.size.height / 2}, frame_.size});
}

void UIView::setTransformScale(CGFloat scale) {
    // The negated test also catches NaN. Zero, negative and infinite scales fall back to 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    CGPoint c = center();
    CGSize b = boundsSize_;
    scale_ = scale;
    CGSize s{b.width * scale, b.height * scale};
    // The frame is set directly rather than through setFrame: bounds stay the same, so no
    // autoresizing or layout runs.
    frame_ = CGRect{{c.x - s.width / 2, c.y - s.height / 2}, s};
    applyGeometry();
    update();
}

void UIView::applyGeometry() {
    UIView* sv = superview();
    CGPoint o = sv ? sv->boundsOrigin() : CGPoint{};
    // A widget is placed relative to its superview's bounds origin: frame x 100 under an offset of
    // 40 lands at 60. A top-level window is only resized, so its position stays where it is on
    // screen.
    if (sv || !isWindow()) {
        setGeometry(px(frame_.origin.x - o.x), px(frame_.origin.y - o.y), std::max(0, px(frame_.size.width)),
                    std::max(0, px(frame_.size.height)));
    } else {
        resize(std::max(0, px(frame_.size.width)), std::max(0, px(frame_.size.height)));
    }
}

// Call this after boundsOrigin changes; children keep their frames and only their widgets move.
void UIView::relayoutChildrenGeometry() {
    for (UIView* v : subviews()) v->applyGeometry();
}

void UIView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A window resized from outside (window manager): follow it.
    if (!superview() && (px(frame_.size.width) != width() || px(frame_.size.height) != height())) {
        setFrame(CGRect{frame_.origin, {static_cast<CGFloat>(width()), static_cast<CGFloat>(height())}});
    }
}

// Each axis gives the size change to its flexible parts in proportion to their current lengths, or
// equally when those lengths add up to 0. For width 300 to 400, a subview at x 50 and width 100
// with flexible left margin and width gets about 33.3 more x and 66.7 more width. A flexible right
// margin only absorbs the change; it moves nothing.
void UIView::resizeSubviews(CGSize old) {
    CGSize now = boundsSize_;
    double dw = now.width - old.width, dh = now.height - old.height;
    if (dw == 0 && dh == 0) return;
    for (UIView* v : subviews()) {
        unsigned m = v->autoresizing_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = v->frame();
        auto distribute = [](double delta, double before, double size, double after, bool fb, bool fs, bool fa,
                             double& outBefore, double& outSize) {
            double total = (fb ? before : 0) + (fs ? size : 0) + (fa ? after : 0);
            int n = int(fb) + int(fs) + int(fa);
            if (n == 0) return;
            auto share = [&](bool flex, double part) {
                if (!flex) return 0.0;
                return total > 0 ? delta * part / total : delta / n;
            };
            outBefore += share(fb, before);
            outSize += share(fs, size);
        };
        double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
        distribute(dw, f.origin.x, f.size.width, old.width - f.origin.x - f.size.width,
                   m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                   m & UIViewAutoresizingFlexibleRightMargin, x, w);
        distribute(dh, f.origin.y, f.size.height, old.height - f.origin.y - f.size.height,
                   m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                   m & UIViewAutoresizingFlexibleBottomMargin, y, h);
        v->setFrame(CGRectMake(x, y, w, h));
    }
}

// Each step scales by the view's zoom, adds its frame origin and subtracts the superview's scroll
// origin. The top-level view's own frame is not added.
CGPoint UIView::pointInWindow(CGPoint p) const {
    const UIView* v = this;
    while (v) {
        UIView* sv = v->superview();
        if (!sv) break;
        CGPoint o = sv->boundsOrigin();
        p.x = v->frame_.origin.x + p.x * v->scale_ - o.x;
        p.y = v->frame_.origin.y + p.y * v->scale_ - o.y;
        v = sv;
    }
    return p;
}

CGPoint UIView::convertPointToView(CGPoint p, const UIView* view) const {
    CGPoint w = pointInWindow(p);
    if (!view) return w;
    // The mapping into the target is the same linear shift and scale per axis, so sampling (0,0)
    // and (1,1) recovers it. A target at window 100,50 with total zoom 2 maps window point 120,70
    // to 10,10. A zero scale yields 0.
    CGPoint zero = view->pointInWindow(CGPoint{0, 0});
    // Views with a zoom scale the way to their own coordinates.
    CGPoint one = view->pointInWindow(CGPoint{1, 1});
    double sx = one.x - zero.x, sy = one.y - zero.y;
    return CGPoint{sx != 0 ? (w.x - zero.x) / sx : 0, sy != 0 ? (w.y - zero.y) / sy : 0};
}

CGPoint UIView::convertPointFromView(CGPoint p, const UIView* view) const {
    // A null view means p is already in window coordinates.
    CGPoint w = view ? view->pointInWindow(p) : p;
    CGPoint zero = pointInWindow(CGPoint{0, 0});
    CGPoint one = pointInWindow(CGPoint{1, 1});
    double sx = one.x - zero.x, sy = one.y - zero.y;
    return CGPoint{sx != 0 ? (w.x - zero.x) / sx : 0, sy != 0 ? (w.y - zero.y) / sy : 0};
}

CGRect UIView::convertRectToView(const CGRect& r, const UIView* view) const {
    // The width and height come from the two mapped corners, so the zoom also scales the size.
    CGPoint a = convertPointToView(r.origin, view);
    CGPoint b = convertPointToView(CGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
    return CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y);
}

CGRect UIView::convertRectFromView(const CGRect& r, const UIView* view) const {
    CGPoint a = convertPointFromView(r.origin, view);
    CGPoint b = convertPointFromView(CGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
    return CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y);
}

// Below 0.01 alpha the widget is hidden; hitTest rejects it separately as well.
void UIView::applyVisibility() { setVisible(!hidden_ && alpha_ >= 0.01); }

void UIView::setHidden(bool hidden) {
    hidden_ = hidden;
    applyVisibility();
}

void UIView::setAlpha(CGFloat alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    applyVisibility();
    update();
}

// paintEvent uses this as the painter's opacity, so 0.5 inside 0.5 draws at 0.25.
CGFloat UIView::effectiveAlpha() const {
    CGFloat a = alpha_;
    for (UIView* v = superview(); v; v = v->superview()) a *= v->alpha_;
    return a;
}

void UIView::setBackgroundColor(const UIColor& color) {
    background_ = color;
    update();
}

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    update();
}

void UIView::setBorder(CGFloat width, const UIColor& color) {
    borderWidth_ = width;
    borderColor_ = color;
    update();
}

void UIView::setCornerRadius(CGFloat radius) {
    cornerRadius_ = radius;
    update();
}

// Depth first with this view checked first. Because the default tag is 0, asking for 0 usually
// returns this view.
UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (UIView* v : subviews())
        if (UIView* found = v->viewWithTag(tag)) return found;
    return nullptr;
}

UIView* UIView::viewWithName(const std::string& name) {
    if (objectName().toStdString() == name) return this;
    for (UIView* v : subviews())
        if (UIView* found = v->viewWithName(name)) return found;
    return nullptr;
}

UIView* UIView::superview() const { return fromObject(parentWidget()); }

// Qt children that are not views are skipped.
std::vector<UIView*> UIView::subviews() const {
    std::vector<UIView*> out;
    for (QObject* o : children())
        if (auto* v = fromObject(o)) out.push_back(v);
    return out;
}

// Nothing happens, not even a hook, when the view is already here. The frame is reapplied in the
// new superview's coordinates, and visibility is applied again because reparenting hides a Qt
// widget.
void UIView::attach(UIView* view) {
    UIView* old = view->superview();
    if (old == this) return;
    view->willMoveToSuperview(this);
    if (old) old->willRemoveSubview(view);
    view->setParent(this);
    view->applyGeometry();
    view->applyVisibility();
    didAddSubview(view);
    view->didMoveToSuperview();
}

void UIView::addSubview(UIView* view) {
    if (!view || view == this) return;
    // An existing subview is only brought to the front, without hooks.
    if (view->superview() == this) {
        view->raise();
        return;
    }
    attach(view);
    view->raise();
}

// The index counts the other subviews: inserting V at 1 into A,B,C stacks it under B, giving
// A,V,B,C. Any index past the end puts it in front.
void UIView::insertSubviewAtIndex(UIView* view, size_t index) {
    if (!view || view == this) return;
    attach(view);
    std::vector<UIView*> subs = subviews();
    std::vector<UIView*> others;
    for (UIView* v : subs)
        if (v != view) others.push_back(v);
    if (index >= others.size()) {
        view->raise();
    } else {
        view->stackUnder(others[index]);
    }
}

void UIView::insertSubviewBelowSubview(UIView* view, UIView* sibling) {
    if (!view || view == this) return;
    attach(view);
    // A sibling that is not a subview here puts the view in front.
    if (sibling && sibling->superview() == this && sibling != view) {
        view->stackUnder(sibling);
    } else {
        view->raise();
    }
}

void UIView::insertSubviewAboveSubview(UIView* view, UIView* sibling) {
    if (!view || view == this) return;
    attach(view);
    // Inserting V above S in A,S,B,C first gives A,S,B,C,V; raising B and then C gives A,S,V,B,C.
    view->raise();
    if (sibling && sibling->superview() == this && sibling != view) {
        // Every view that was above the sibling goes back above the new one.
        std::vector<UIView*> subs = subviews();
        bool after = false;
        for (UIView* v : subs) {
            if (v == sibling) {
                after = true;
                continue;
            }
            if (after && v != view) v->raise();
        }
    }
}

void UIView::bringSubviewToFront(UIView* view) {
    if (view && view->superview() == this) view->raise();
}

void UIView::sendSubviewToBack(UIView* view) {
    if (view && view->superview() == this) view->lower();
}

// The old superview gets willRemoveSubview, but no hook runs after the removal.
void UIView::removeFromSuperview() {
    UIView* sv = superview();
    if (!sv) return;
    willMoveToSuperview(nullptr);
    sv->willRemoveSubview(this);
    setParent(nullptr);
    didMoveToSuperview();
}

void UIView::removeFromSuperviewAndRelease() {
    removeFromSuperview();
    deleteLater();
}

// A view counts as its own descendant.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview())
        if (v == view) return true;
    return false;
}

// The top-level view is returned only when it is a UIWindow, otherwise nullptr.
UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview()) v = v->superview();
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(v));
}

// Layout runs now, not later. The flag stops layoutSubviews from re-entering through frame changes
// it makes on this same view.
void UIView::setNeedsLayout() {
    if (inLayout_) return;
    inLayout_ = true;
    layoutSubviews();
    inLayout_ = false;
}

void UIView::layoutIfNeeded() { setNeedsLayout(); }

// The origin is kept and only the size changes.
void UIView::sizeToFit() {
    CGSize s = sizeThatFits(boundsSize_);
    setFrame(CGRect{frame_.origin, s});
}

void UIView::drawRect(const CGRect&) {}

void UIView::drawBackground(CGContext& context) {
    if (background_.isNull()) return;
    QPainter& painter = context.painter();
    QRectF r(0, 0, boundsSize_.width, boundsSize_.height);
    if (cornerRadius_ > 0) {
        QPainterPath path;
        path.addRoundedRect(r, cornerRadius_, cornerRadius_);
        painter.fillPath(path, background_.brush());
    } else {
        painter.fillRect(r, background_.brush());
    }
}

// The painter is scaled by the zoom so that drawRect works in bounds coordinates. save and restore
// keep drawRect's painter changes out of the border.
void UIView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(effectiveAlpha());
    if (scale_ != 1) painter.scale(scale_, scale_);
    {
        CGContext ctx(painter);
        drawBackground(ctx);
        painter.save();
        drawRect(bounds());
        painter.restore();
    }
    if (borderWidth_ > 0 && !borderColor_.isNull()) {
        QPen pen(borderColor_.qColor(), borderWidth_);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The stroke is inset by half its width so it stays inside the bounds.
        double h = borderWidth_ / 2;
        painter.drawRoundedRect(QRectF(h, h, boundsSize_.width - borderWidth_, boundsSize_.height - borderWidth_),
                                cornerRadius_, cornerRadius_);
    }
}

bool UIView::pointInside(CGPoint p, UIEvent*) const {
    // Outsets widen the target: a 20x20 view with 10-point outsets accepts -10 to 30 on each axis.
    CGRect r = CGRectMake(-outsets_.left, -outsets_.top, boundsSize_.width + outsets_.left + outsets_.right,
                          boundsSize_.height + outsets_.top + outsets_.bottom);
    return CGRectContainsPoint(r, p);
}

UIView* UIView::hitTest(CGPoint p, UIEvent* event) {
    // A hidden, transparent or non-interactive view blocks its whole subtree.
    if (hidden_ || alpha_ < 0.01 || !interaction_) return nullptr;
    if (!pointInside(p, event)) return nullptr;
    std::vector<UIView*> subs = subviews();
    CGPoint o = boundsOrigin();
    // Subviews are tried front to back. The point is taken into each subview by the inverse of one
    // pointInWindow step, and the view returns itself when no subview claims the point.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        UIView* v = *it;
        CGRect f = v->frame();
        CGPoint local{(p.x + o.x - f.origin.x) / v->scale_, (p.y + o.y - f.origin.y) / v->scale_};
        if (UIView* hit = v->hitTest(local, event)) return hit;
    }
    return this;
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer moves from any previous view, so it belongs to only one view at a time.
    if (UIView* old = recognizer->view()) old->removeGestureRecognizer(recognizer.get());
    recognizer->setView(this);
    recognizers_.push_back(recognizer);
}

// Only the first match is removed; an unknown recognizer is ignored.
void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    for (auto it = recognizers_.begin(); it != recognizers_.end(); ++it) {
        if (it->get() == recognizer) {
            (*it)->setView(nullptr);
            recognizers_.erase(it);
            return;
        }
    }
}

UIResponder* UIView::nextResponder() const {
    // The owning controller comes before the superview in the responder chain.
    if (controller_) return controller_;
    return superview();
}

}  // namespace lumora

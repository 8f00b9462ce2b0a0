/*
 * Lays out the tablet's live-video tiles in a grid and lets the user rearrange them by touch.
 * cellForPosition gives each position's frame for a mode. setLayoutMode puts the tile named by
 * locationQueue_ at each of the first n positions, records their layout tags in curShowingViewIds_
 * and saves the mode as a preference. A one-finger drag moves a tile's channel view; passing over
 * another shown view swaps their locationQueue_ entries and layout tags, and slides the other view
 * into the dragged view's home frame. A double tap animates a tile to fill the grid or back to
 * calcUnfullScreenRectForLocation. While a tile is filled, one-finger moves become pan and tilt
 * commands. createAllChannelViewControllers must run before layout, dragging or the lookups find
 * any tile.
 */
#include "ui/tablet/ChannelMgmtControllerHD.h"

#include <algorithm>
#include <cmath>

#include "app/core/QvApplicationPreference.h"
#include "ui/common/SaveFailureAlert.h"
#include "ui/kit/UITouch.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

namespace {

// The grid's frame until the live screen sizes it.
constexpr CGRect kGridFrame{{0, 0}, {768, 600}};

// To the nearest whole number, halves away from zero, in single precision.
float nearest(float x) { return std::round(x); }

// Half-open test: the left and top edges count as inside, the right and bottom edges do not. A
// point on a border shared by two cells therefore falls in only one of them, the one to the right
// or below.
bool contains(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

// Modes 0 to 4 give 1, 4, 6, 9 or 16 tiles. Any other mode gives 0, which setLayoutMode takes as
// "no grid" and handles without touching any tile.
int tileCountForMode(int mode) {
    static const int counts[] = {1, 4, 6, 9, 16};
    return mode >= 0 && mode <= 4 ? counts[mode] : 0;
}

}  // namespace

// Starts as the identity queue, where position i shows tile i. All 20 entries are filled, but
// tileAtPosition only reads the first kTileCount.
ChannelMgmtControllerHD::ChannelMgmtControllerHD() {
    for (size_t i = 0; i < locationQueue_.size(); ++i) locationQueue_[i] = static_cast<int>(i);
}

// Clears both delegate pointers, so a tile still held elsewhere through its shared pointer cannot
// call back into this grid once it is gone.
ChannelMgmtControllerHD::~ChannelMgmtControllerHD() {
    for (auto& t : channelControllers_) {
        t->setGusdelegate(nullptr);
        t->setTouchDelegate(nullptr);
    }
}

// The fixed frame only holds until setViewFrame gives the grid its real size.
void ChannelMgmtControllerHD::loadView() {
    auto* v = new UIView(kGridFrame);
    v->setBackgroundColor(UIColor::grayColor());
    setViewName(v, "channelGrid");
    setView(v);
}

// Replaces the list with kTileCount new tiles, each tagged with its own index. The queue is reset
// to identity at the same time, so tags and queue agree again. Each tile is added as a subview of
// the grid's view. The method always returns true.
bool ChannelMgmtControllerHD::createAllChannelViewControllers() {
    channelControllers_.clear();
    for (int i = 0; i < kTileCount; ++i) {
        auto tile = ChannelViewControllerHD::create();
        channelControllers_.push_back(tile);
        tile->channelView()->setLayoutTag(i);
        setViewName(tile->view(), "tile" + std::to_string(i));
        locationQueue_[static_cast<size_t>(i)] = i;
        tile->setGusdelegate(this);
        tile->setTouchDelegate(this);
        view()->addSubview(tile->view());
    }
    return true;
}

// Creates no tiles. It returns false and leaves visibility alone when the count is unchanged.
// Otherwise it hides every tile, so setLayoutMode can unhide just the ones it places.
bool ChannelMgmtControllerHD::createChannelViewControllerHDIfNeeded(int count) {
    if (count == curViewNum_) return false;
    for (auto& t : channelControllers_) t->view()->setHidden(true);
    return true;
}

// Sizes are rounded to whole points. For bounds of 768x600 in mode 1, each cell is 384x300 and
// position 3 sits at (384,300). Only mode 0 and the big tile and right column of mode 2 add the
// bounds origin; the other cells start at 0.
CGRect ChannelMgmtControllerHD::cellForPosition(int mode, int p) {
    const CGRect b = view()->bounds();
    const float W = static_cast<float>(b.size.width), H = static_cast<float>(b.size.height);
    const float x0 = static_cast<float>(b.origin.x), y0 = static_cast<float>(b.origin.y);
    auto rect = [](float x, float y, float w, float h) { return CGRect{{x, y}, {w, h}}; };
    switch (mode) {
    case 0: return rect(x0, y0, W, H);
    case 1: {
        const float cw = nearest(W * 0.5f), ch = nearest(H * 0.5f);
        return rect(float(p % 2) * cw, float(p / 2) * ch, cw, ch);
    }
    case 2: {
        // For 768x600: the big tile is 512x400 and a small tile is 256x200. Positions 1 and 2 sit
        // at x 512, y 0 and 200. Positions 3 to 5 sit at y 398, x 0, 256 and 512.
        const float bw = nearest((W + W) / 3.0f), bh = nearest((H + H) / 3.0f);
        const float sw = nearest(bw * 0.5f), sh = nearest(bh * 0.5f);
        if (p == 0) return rect(x0, y0, bw, bh);
        if (p <= 2) return rect(x0 + bw, float(p - 1) * sh, sw, sh);
        // The bottom row starts two points above the big tile's lower edge.
        return rect(float(p - 3) * sw, 2 * sh - 2, sw, sh);
    }
    case 3: {
        const float cw = nearest(W / 3.0f);
        // The height is rounded first, then 0.3 is added in double precision and narrowed back.
        // For H 600, each row is 200.3 high, so position 8 starts at y 400.6.
        const float ch = static_cast<float>(static_cast<double>(nearest(H / 3.0f)) + 0.3);
        return rect(float(p % 3) * cw, float(p / 3) * ch, cw, ch);
    }
    case 4: {
        const float cw = nearest(W * 0.25f), ch = nearest(H * 0.25f);
        return rect(float(p % 4) * cw, float(p / 4) * ch, cw, ch);
    }
    default: return CGRectZero;
    }
}

void ChannelMgmtControllerHD::saveLayout() {
    // The layout takes effect whatever the store says; a failure is said once.
    Error error;
    // The save result and its error go together to noteQuietSave under the live-view change kind.
    const bool saved = QvApplicationPreference::sharedInstance().saveApplicationPreference(&error);
    SaveFailureAlert::noteQuietSave(saved, SaveFailureAlert::Change::LiveView, error);
}

// For a mode outside 0 to 4, the stored style becomes 0 and curMode_ and curViewNum_ stay as they
// were. layoutMode_ and the listener still receive the mode as given.
void ChannelMgmtControllerHD::setLayoutMode(int m) {
    curShowingViewIds_.clear();
    auto& pref = QvApplicationPreference::sharedInstance();
    const int n = tileCountForMode(m);
    if (n == 0) {
        pref.setLayoutStyle(0);
        saveLayout();
        layoutMode_ = m;
        if (onLayoutMode) onLayoutMode(m);
        return;
    }
    // changed is true only when the tile count differs from curViewNum_. In that case every tile
    // has already been hidden.
    const bool changed = createChannelViewControllerHDIfNeeded(n);
    // The loop is bounded by the tiles that exist. Before createAllChannelViewControllers nothing
    // is placed, and curShowingViewIds_ stays empty.
    for (int p = 0; p < n && p < numberOfChannelViewControllerHDs(); ++p) {
        // Position p shows tile locationQueue_[p]. Drag swaps keep each tag equal to its position,
        // so the tags recorded here run 0 to n-1.
        const int index = locationQueue_[static_cast<size_t>(p)];
        auto& tile = channelControllers_[static_cast<size_t>(index)];
        UIView* v = tile->view();
        // The tile filling the grid keeps its frame when the count stays.
        if (!(fullMode_ && !changed && index == selectedChannelViewIndex_)) v->setFrame(cellForPosition(m, p));
        if (changed) v->setHidden(false);
        tile->updateChannelViewContentFrame();
        v->setNeedsDisplay();
        curShowingViewIds_.push_back(tile->channelView()->layoutTag());
    }
    // These are set only after placing, because the loop's hide decision compared the new count
    // against the old curViewNum_.
    curMode_ = m;
    curViewNum_ = n;
    pref.setLayoutStyle(m);
    saveLayout();
    layoutMode_ = m;
    if (onLayoutMode) onLayoutMode(m);
}

// Re-running the layout also saves the preference again. The selected tile is stretched to the
// frame only while the grid is filled, but its rendering is switched on either way.
void ChannelMgmtControllerHD::setViewFrame(const CGRect& frame) {
    view()->setFrame(frame);
    setLayoutMode(curMode_);
    ChannelViewControllerHD* tile = ChannelViewControllerHDAtIndex(selectedChannelViewIndex_);
    if (!tile) return;
    if (fullMode_) {
        tile->view()->setFrame(frame);
        tile->updateChannelViewContentFrame();
    }
    tile->setRenderSwitch(true);
}

// Returns how many tiles were busy and stopped. didReceiveMemoryWarning calls it before passing
// the warning on.
int ChannelMgmtControllerHD::stopAllLive() {
    int stopped = 0;
    for (auto& t : channelControllers_)
        if (t->isBusy()) {
            t->stopLive();
            ++stopped;
        }
    return stopped;
}

void ChannelMgmtControllerHD::stopLiveForDevice(int deviceId) {
    for (auto& t : channelControllers_)
        if (t->isBusy() && t->deviceId() == deviceId) t->stopLive();
}

// An exact device and channel match wins whether or not that tile is busy or shown. Without a
// match, the general pick decides.
ChannelViewControllerHD* ChannelMgmtControllerHD::findAvailableChannelViewControllerHD(int deviceId,
                                                                                      int channel) const {
    for (auto& t : channelControllers_)
        if (t->deviceId() == deviceId && t->channel() == channel) return t.get();
    return findAvailableChannelViewControllerHD();
}

// Order of choice: the selected tile if it is free and shown, then the first free shown position,
// then the selected tile even if busy, then position 0, then tile 0. The result is null only when
// no tiles exist.
ChannelViewControllerHD* ChannelMgmtControllerHD::findAvailableChannelViewControllerHD() const {
    const int shown = static_cast<int>(curShowingViewIds_.size());
    ChannelViewControllerHD* selected = ChannelViewControllerHDAtIndex(selectedChannelViewIndex_);
    // The selected tile when it stands at a shown position (after a swap it
    // may stand at a hidden one) and is free.
    if (selected && selected->isViewLoaded() && selected->channelView()->layoutTag() < shown && !selected->isBusy())
        return selected;
    for (int p = 0; p < shown; ++p)
        if (auto* t = tileAtPosition(p); t && !t->isBusy()) return t;
    if (selected) return selected;
    // No tile selected (the view was unloaded): the first shown tile, else tile 0.
    if (shown > 0)
        if (auto* t = tileAtPosition(0)) return t;
    return ChannelViewControllerHDAtIndex(0);
}

// Unlike the available-tile lookup, only a busy tile matches here; otherwise the result is null.
ChannelViewControllerHD* ChannelMgmtControllerHD::findWorkingChannelViewControllerHDForDevice(int deviceId,
                                                                                             int channel) const {
    for (auto& t : channelControllers_)
        if (t->isBusy() && t->deviceId() == deviceId && t->channel() == channel) return t.get();
    return nullptr;
}

// Returns the first tile in list order with audio on.
ChannelViewControllerHD* ChannelMgmtControllerHD::findAudioPlayingViewControllerHD() const {
    for (auto& t : channelControllers_)
        if (t->isStartAudio()) return t.get();
    return nullptr;
}

// Returns the first tile in list order that is talking.
ChannelViewControllerHD* ChannelMgmtControllerHD::findTalkingViewControllerHD() const {
    for (auto& t : channelControllers_)
        if (t->isStartTalk()) return t.get();
    return nullptr;
}

// An index out of range gives null rather than failing.
ChannelViewControllerHD* ChannelMgmtControllerHD::ChannelViewControllerHDAtIndex(int index) const {
    if (index < 0 || index >= numberOfChannelViewControllerHDs()) return nullptr;
    return channelControllers_[static_cast<size_t>(index)].get();
}

// The owning pointer lets callers keep a tile alive across an animation.
std::shared_ptr<ChannelViewControllerHD> ChannelMgmtControllerHD::sharedChannelViewControllerHDAtIndex(
    int index) const {
    if (index < 0 || index >= numberOfChannelViewControllerHDs()) return nullptr;
    return channelControllers_[static_cast<size_t>(index)];
}

// Compares pointers only.
int ChannelMgmtControllerHD::indexOfChannelViewControllerHD(const ChannelViewControllerHD* tile) const {
    for (size_t i = 0; i < channelControllers_.size(); ++i)
        if (channelControllers_[i].get() == tile) return static_cast<int>(i);
    return -1;
}

// The position is bounded by kTileCount, not by the shown count, so hidden positions resolve too.
ChannelViewControllerHD* ChannelMgmtControllerHD::tileAtPosition(int position) const {
    if (position < 0 || position >= kTileCount) return nullptr;
    return ChannelViewControllerHDAtIndex(locationQueue_[static_cast<size_t>(position)]);
}

// Does nothing for an index out of range.
void ChannelMgmtControllerHD::deSelectViewAtIndex(int index) {
    if (auto* t = ChannelViewControllerHDAtIndex(index)) t->setSelected(false);
}

void ChannelMgmtControllerHD::openRenderSwitch() {
    for (auto& t : channelControllers_) t->setRenderSwitch(true);
}

void ChannelMgmtControllerHD::viewDidUnload() {
    // A further tile joins the list without a place in the grid view.
    auto extra = ChannelViewControllerHD::create();
    extra->setGusdelegate(this);
    extra->setTouchDelegate(this);
    channelControllers_.push_back(extra);
    // touchesBegan only reselects when this index is in range. After -1, touches no longer select
    // a tile, and findAvailableChannelViewControllerHD skips its selected-tile step.
    selectedChannelViewIndex_ = -1;
}

void ChannelMgmtControllerHD::didReceiveMemoryWarning() {
    stopAllLive();
    UIViewController::didReceiveMemoryWarning();
}

// ---------------------------------------------------------------- full screen

CGRect ChannelMgmtControllerHD::calcUnfullScreenRectForLocation(int a) {
    // Like cellForPosition but in unrounded doubles and without the two-point lift. For 768x600 in
    // mode 2, position 4 comes back as (256,400,256,200), where cellForPosition puts it at y 398.
    // a - 2*(a/2) equals a%2 for non-negative a.
    const CGRect b = view()->bounds();
    const double W = b.size.width, H = b.size.height;
    switch (curMode_) {
    case 1: return CGRect{{W * 0.5 * (a - 2 * (a / 2)), H * 0.5 * (a / 2)}, {W * 0.5, H * 0.5}};
    case 2:
        if (a == 0) return CGRect{{0, 0}, {2 * (W / 3), 2 * (H / 3)}};
        if (a == 1 || a == 2) return CGRect{{2 * (W / 3), (H / 3) * (a - 1)}, {W / 3, H / 3}};
        return CGRect{{(W / 3) * (a - 3), 2 * (H / 3)}, {W / 3, H / 3}};
    case 3: return CGRect{{(W / 3) * (a % 3), (H / 3) * (a / 3)}, {W / 3, H / 3}};
    case 4: return CGRect{{W * 0.25 * (a - 4 * (a / 4)), H * 0.25 * (a / 4)}, {W * 0.25, H * 0.25}};
    default: return CGRect{{0, 0}, {W, H}};
    }
}

void ChannelMgmtControllerHD::setDoubleTappedSubview(ChannelViewControllerHD* tile, bool wish) {
    // Ignored while a drag is under way (tapped_ is set by touchesMoved) and when the grid is
    // already in the wished state.
    if (!tile || tapped_ || wish == fullMode_) return;
    std::shared_ptr<ChannelViewControllerHD> keep = sharedChannelViewControllerHDAtIndex(indexOfChannelViewControllerHD(tile));
    if (!keep) return;
    ChannelViewHD* v = keep->channelView();
    // The completion blocks lock this weak pointer, so a tile released meanwhile is skipped.
    std::weak_ptr<ChannelViewControllerHD> weak = keep;
    if (wish) {
        // Brought to the front so the growing view covers its neighbours.
        view()->bringSubviewToFront(v);
        UIViewAnimation::animateWithDuration(0.5, [&] {
            v->setFrame(view()->frame());
            keep->updateChannelViewContentFrame();
        }, [weak](bool) {
            auto t = weak.lock();
            if (!t) return;
            // The full-screen flag is set only when growing finishes, so until then touchesBegan
            // still treats the view as draggable.
            t->channelView()->setFullScreen(true);
            t->updateScroviewContentFrame(true);
            t->setRenderSwitch(true);
        });
    } else {
        // Returns to the frame of the position the view now holds, which may differ from where it
        // started after a swap.
        const CGRect rect = calcUnfullScreenRectForLocation(v->layoutTag());
        UIViewAnimation::animateWithDuration(0.7, [&] {
            v->setFrame(rect);
            v->setFullScreen(false);
            keep->updateScroviewContentFrame(false);
            keep->updateChannelViewContentFrame();
        }, [weak](bool) {
            if (auto t = weak.lock()) t->setRenderSwitch(true);
        });
    }
    // fullMode_ changes at once, before any completion runs.
    fullMode_ = wish;
}

void ChannelMgmtControllerHD::ChannelViewControllerHDViewDoubleClicked(ChannelViewControllerHD* tile,
                                                                        UIGestureRecognizer*) {
    setDoubleTappedSubview(tile, !fullMode_);
}

// ---------------------------------------------------------------- touches

ChannelViewControllerHD* ChannelMgmtControllerHD::tileOfTouchedView(UIView* touched) const {
    // A touch's view is matched through its superview against each tile's scroll view. Only
    // touches on a direct child of a tile's scroll view resolve to a tile.
    if (!touched) return nullptr;
    UIView* parent = touched->superview();
    for (auto& t : channelControllers_)
        if (t->scrollView() && t->scrollView() == parent) return t.get();
    return nullptr;
}

ChannelViewControllerHD* ChannelMgmtControllerHD::tileOfView(const UIView* v) const {
    // Views of unloaded tiles are not compared.
    for (auto& t : channelControllers_)
        if (t->isViewLoaded() && t->view() == v) return t.get();
    return nullptr;
}

void ChannelMgmtControllerHD::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty()) return;
    // Fingers land one after the other: a second one turns the touch into a
    // two-finger one, which neither drags nor steers, and ends as a cancel.
    if ((event && event->allTouches().size() >= 2) || touches.size() >= 2) {
        multiTouch_ = true;
        touchesCancelled(touches, event);
        return;
    }
    multiTouch_ = false;
    pinching_ = false;
    if (auto d = delegate()) d->channelMgmtControllerTouchesBegin(this, touches);
    UITouch* touch = touches.front();
    // Kept as the start point from which touchesMoved measures swipe distance.
    p_ = touch->locationInView(view());
    draggingView_ = nullptr;
    ChannelViewControllerHD* tile = tileOfTouchedView(touch->view());
    if (!tile) return;
    ChannelViewHD* v = tile->channelView();
    // A filled tile is never dragged, so draggingView_ stays null for it.
    if (v->fullScreen()) return;
    draggingView_ = v;
    draggingViewOrigFrame_ = v->frame();
    view()->bringSubviewToFront(v);
    // The offset from the finger to the view's centre keeps the view from jumping. For a frame at
    // (384,0) sized 384x300 and a finger at (400,50), the offset is (176,100).
    relativeLocation_ = CGPoint{v->frame().origin.x + v->bounds().size.width / 2 - p_.x,
                                v->frame().origin.y + v->bounds().size.height / 2 - p_.y};
    if (selectedChannelViewIndex_ < 0 || selectedChannelViewIndex_ >= numberOfChannelViewControllerHDs()) return;
    deSelectViewAtIndex(selectedChannelViewIndex_);
    v->setSelected(true);
    // The tag is the position, and the queue maps it to the touched tile's index in the list.
    selectedChannelViewIndex_ = locationQueue_[static_cast<size_t>(v->layoutTag())];
}

void ChannelMgmtControllerHD::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (multiTouch_ || touches.size() != 1 || (event && event->allTouches().size() > 1)) return;
    // While set, double-tap toggling is refused, until the touch ends or is cancelled.
    tapped_ = true;
    UITouch* touch = touches.front();
    const CGPoint loc = touch->locationInView(view());
    if (ChannelViewControllerHD* tile = tileOfTouchedView(touch->view()); tile && tile->channelView()->fullScreen()) {
        const double now = CACurrentMediaTime() * 1000.0;
        // Moves arriving within kSwipeInterval milliseconds of the last evaluated one are dropped.
        if (now - curentpttzTime_ < kSwipeInterval) return;
        curentpttzTime_ = now;
        // Distance is measured from where the touch began, not from the last move. Once past 50
        // points, every evaluated move sends again, and a diagonal sends one horizontal and one
        // vertical code.
        const CGFloat dx = loc.x - p_.x, dy = loc.y - p_.y;
        if (dx > kSwipeDistance) tile->ptzControl(11);
        else if (-dx > kSwipeDistance) tile->ptzControl(12);
        if (dy > kSwipeDistance) tile->ptzControl(9);
        else if (-dy > kSwipeDistance) tile->ptzControl(10);
    }
    ChannelViewHD* dragged = draggingView_.data();
    if (!dragged) return;
    const CGRect b = view()->bounds();
    const CGFloat hw = dragged->frame().size.width / 2, hh = dragged->frame().size.height / 2;
    CGPoint c{loc.x + relativeLocation_.x, loc.y + relativeLocation_.y};
    // The centre is clamped so the view stays inside the grid. For a width of 768 and a half width
    // of 192, x stays within 192 to 576.
    c.x = std::min(std::max(c.x, hw), b.size.width - hw);
    c.y = std::min(std::max(c.y, hh), b.size.height - hh);
    dragged->setCenter(c);
    for (auto& t : channelControllers_) {
        ChannelViewHD* other = t->isViewLoaded() ? t->channelView() : nullptr;
        // Only views at shown positions are swap targets.
        if (!other || other == dragged || other->layoutTag() >= curViewNum_) continue;
        if (!contains(other->frame(), c)) continue;
        const CGRect f = other->frame();
        const int a = dragged->layoutTag(), o = other->layoutTag();
        // Queue entries and tags are swapped together, so each tag still equals its position.
        std::swap(locationQueue_[static_cast<size_t>(a)], locationQueue_[static_cast<size_t>(o)]);
        dragged->setLayoutTag(o);
        other->setLayoutTag(a);
        std::weak_ptr<ChannelViewControllerHD> weak = t;
        const CGRect home = draggingViewOrigFrame_;
        UIViewAnimation::animateWithDuration(0.3, [&] {
            other->setFrame(home);
            t->updateChannelViewContentFrame();
        }, [weak](bool) {
            if (auto tile = weak.lock()) tile->setRenderSwitch(true);
        });
        other->setNeedsDisplay();
        // The dragged view's home becomes the other view's old frame, so on release it snaps
        // there. The break allows at most one swap per move.
        draggingViewOrigFrame_ = f;
        break;
    }
}

void ChannelMgmtControllerHD::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (multiTouch_ || touches.size() >= 2 || (event && event->allTouches().size() >= 2)) {
        touchesCancelled(touches, event);
        return;
    }
    if (!touches.empty())
        if (ChannelViewControllerHD* tile = tileOfTouchedView(touches.front()->view());
            tile && tile->channelView()->fullScreen())
            tile->ptzControl(0);
    tapped_ = false;
    ChannelViewHD* dragged = draggingView_.data();
    // With no drag, the delegate is given the tile at position 0.
    ChannelViewControllerHD* tile = dragged ? tileAtPosition(dragged->layoutTag()) : tileAtPosition(0);
    if (dragged && tile) {
        std::weak_ptr<ChannelViewControllerHD> weak =
            sharedChannelViewControllerHDAtIndex(indexOfChannelViewControllerHD(tile));
        const CGRect home = draggingViewOrigFrame_;
        // Snaps the dragged view to its home frame, which is its own or the one gained by a swap.
        UIViewAnimation::animateWithDuration(0.3, [&] {
            dragged->setFrame(home);
            tile->updateChannelViewContentFrame();
            dragged->setNeedsDisplay();
        }, [weak](bool) {
            if (auto t = weak.lock()) t->setRenderSwitch(true);
        });
    }
    if (auto d = delegate()) d->channelMgmtControllerTouchesEnd(this, tile, touches);
    draggingView_ = nullptr;
}

void ChannelMgmtControllerHD::touchesCancelled(const UITouchSet&, UIEvent*) {
    tapped_ = false;
    ChannelViewHD* dragged = draggingView_.data();
    // No snap back while a tile fills the grid. The delegate is not told of a cancel, and
    // multiTouch_ stays set until the next touchesBegan.
    if (!fullMode_ && dragged) {
        ChannelViewControllerHD* tile = tileAtPosition(dragged->layoutTag());
        const CGRect home = draggingViewOrigFrame_;
        UIViewAnimation::animateWithDuration(0.3, [&] {
            dragged->setFrame(home);
            if (tile) tile->updateChannelViewContentFrame();
            dragged->setNeedsDisplay();
        }, nullptr);
    }
    draggingView_ = nullptr;
}

}  // namespace lumora

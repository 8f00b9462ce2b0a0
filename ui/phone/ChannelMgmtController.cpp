/*
 * Builds a fixed number of channel panes, shows the first few of them and lays them out as one
 * large pane with small ones beside or under it, in four arrangements: portrait or landscape, each
 * for the taller screen or the other. The order of channelControllers_ is the display order: index
 * 0 is the large pane, and the same index serves as the pane's history slot in the live-view
 * preferences. channelViewNumber_ limits every loop over shown panes, selected_ points into the
 * list, and dragging_ lives from touchesBegan to touchesEnded or touchesCancelled. A single touch
 * on the large pane sends swipe directions to it, while on a small pane it drags that pane onto
 * another to trade places. viewDidLoad must create the panes before setChannelViewNumber or any
 * layout can place them.
 */
#include "ui/phone/ChannelMgmtController.h"

#include <algorithm>

#include "app/core/QvApplicationPreference.h"
#include "platform/dispatch/NotificationCenter.h"
#include "ui/common/QvScrollView.h"
#include "ui/common/UIDeviceiPhone5.h"
#include "ui/kit/NSNotificationQueue.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/phone/ChannelViewController.h"

namespace lumora {

namespace {

// The panes: the chosen channel large, the others small beside or under it.
// Portrait: the large pane's height; landscape: its width.
constexpr CGFloat kBigPaneHeight = 260;
constexpr CGFloat kBigPaneWidth = 375;
// The small panes' pitch, and their size upright and on the side.
constexpr CGFloat kThumbPitch = 107;
// Pitch 107 against width 106 leaves a one-point gap between thumbnails: pane 3 starts at X + 2 *
// 107 = X + 214.
constexpr CGSize kPortraitThumbSize{106, 85};
constexpr CGSize kLandscapeThumbSize{105, 106};

}  // namespace

ChannelMgmtController::ChannelMgmtController() = default;

ChannelMgmtController::~ChannelMgmtController() {
    // Panes are shared pointers, and the drag animation holds one, so a pane can outlive this
    // controller; clearing the delegate stops it calling back into a destroyed controller.
    for (auto& pane : channelControllers_) pane->setTouchDelegate(nullptr);
}

void ChannelMgmtController::loadView() {
    auto* v = new UIView(UIScreen::mainScreen().bounds());
    v->setAutoresizesSubviews(true);
    setViewName(v, "channelGrid");
    setView(v);
}

void ChannelMgmtController::viewDidLoad() {
    // The pane count is fixed here; setChannelViewNumber can show at most this many.
    const unsigned count = QvApplicationPreference::sharedInstance().maxNumberOfLiveViews();
    for (unsigned i = 0; i < count; ++i) {
        auto pane = ChannelViewController::create();
        pane->setTouchDelegate(this);
        UIView* pv = pane->view();
        setViewName(pv, "pane" + std::to_string(i + 1));
        view()->addSubview(pv);
        addChildViewController(pane);
        channelControllers_.push_back(std::move(pane));
    }
    // A tablet's wider layout shows all four panes.
    setChannelViewNumber(QvApplicationPreference::sharedInstance().numberOfLiveViewsShown());
}

void ChannelMgmtController::setChannelViewNumber(unsigned n) {
    view();
    // A request above the pane count is clamped, e.g. 6 with 4 panes gives 4.
    n = std::min<unsigned>(n, static_cast<unsigned>(channelControllers_.size()));
    channelViewNumber_ = n;
    for (unsigned i = 0; i < n; ++i) channelControllers_[i]->view()->setHidden(false);
    auto& prefs = QvApplicationPreference::sharedInstance();
    // Each pane beyond n is closed: an auto-close notification is queued, its live view stops, it
    // is hidden, and its history entry is forgotten.
    for (size_t i = n; i < channelControllers_.size(); ++i) {
        auto& pane = channelControllers_[i];
        Notification note{ChannelSessionAutoCloseNotification, this,
                          ChannelSessionAutoClose{pane->deviceId(), pane->channel()}};
        NSNotificationQueue::defaultQueue().enqueueNotification(note, NSPostingStyle::ASAP, false);
        // What the pane shows (or failed to show) is closed, not paused: it
        // is not resumed, after a restart either.
        const int deviceId = pane->isBusy() ? pane->deviceId() : pane->failedDeviceId();
        const int channel = pane->isBusy() ? pane->channel() : pane->failedChannel();
        pane->stopLive();
        pane->view()->setHidden(true);
        // Only a positive device id has a history entry to forget.
        if (deviceId > 0) prefs.liveViews().forget(deviceId, channel);
    }
    // The portrait arrangement for the screen size (the landscape flag is not consulted here).
    if (UIDeviceiPhone5::isIPhone5()) layoutChannelViewsVerticallyForIPhone5();
    else layoutChannelViewsVertically();
    if (selected_) selected_->setSelected(false);
    // The selection always returns to pane 0, even when the earlier selected pane is still shown.
    selected_ = channelControllers_.empty() ? nullptr : channelControllers_[0].get();
    if (selected_) selected_->setSelected(true);
}

void ChannelMgmtController::setIsLandscapeLayout(bool landscape) {
    isLandscapeLayout_ = landscape;
    view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed(landscape ? "heng.png" : "maotouying.png")));
    // Unlike setChannelViewNumber and setIsBannerClicked, this re-layout honours the landscape
    // flag.
    applyArrangement();
}

void ChannelMgmtController::setIsBannerClicked(bool clicked) {
    isBannerClicked_ = clicked;
    // The banner flag only changes the single-pane portrait layout, where it moves the pane down
    // to centre a 260-point band.
    if (UIDeviceiPhone5::isIPhone5()) layoutChannelViewsVerticallyForIPhone5();
    else layoutChannelViewsVertically();
}

void ChannelMgmtController::applyArrangement() {
    const bool tall = UIDeviceiPhone5::isIPhone5();
    if (isLandscapeLayout_) tall ? layoutChannelViewsHorizontallyForIPhone5() : layoutChannelViewsHorizontally();
    else tall ? layoutChannelViewsVerticallyForIPhone5() : layoutChannelViewsVertically();
}

// Indexes outside the list are ignored, so layouts may ask for panes that do not exist. Landscape
// thumbnails pass frameFirst, so their frame is set before the small flag; every other call sets
// the flag first.
void ChannelMgmtController::place(int index, const CGRect& frame, bool small, bool frameFirst) {
    if (index < 0 || static_cast<size_t>(index) >= channelControllers_.size()) return;
    auto& pane = channelControllers_[index];
    if (frameFirst) {
        pane->updateChannelViewFrame(frame);
        pane->setHasSmallView(small);
    } else {
        pane->setHasSmallView(small);
        pane->updateChannelViewFrame(frame);
    }
    // Pane 0 goes to the back so small panes and dragged panes draw over the large one.
    if (index == 0) view()->sendSubviewToBack(pane->view());
}

void ChannelMgmtController::layoutChannelViewsVertically() {
    const CGRect b = view()->bounds();
    const CGFloat X = b.origin.x, Y = b.origin.y, W = b.size.width, H = b.size.height;
    if (channelViewNumber_ <= 1) {
        CGFloat y = Y;
        // With H = 568 the pane starts at y = (568 - 260) / 2 = 154.
        if (isBannerClicked_ && channelViewNumber_ == 1) y = (H - kBigPaneHeight) / 2;
        place(0, CGRect{{X, y}, {W, H - 3}}, false);
        return;
    }
    place(0, CGRect{{X, Y}, {W, kBigPaneHeight}}, false);
    for (unsigned i = 1; i < channelViewNumber_; ++i)
        place(i, CGRect{{X + (i - 1) * kThumbPitch, Y + kBigPaneHeight}, kPortraitThumbSize}, true);
}

void ChannelMgmtController::layoutChannelViewsVerticallyForIPhone5() {
    const CGRect b = view()->bounds();
    const CGFloat X = b.origin.x, Y = b.origin.y, W = b.size.width, H = b.size.height;
    if (channelViewNumber_ <= 1) {
        CGFloat y = Y;
        if (isBannerClicked_ && channelViewNumber_ == 1) y = (H - kBigPaneHeight) / 2;
        place(0, CGRect{{X, y}, {W, H - 3}}, false);
        return;
    }
    place(0, CGRect{{X, Y}, {W, kBigPaneHeight}}, false);
    // On the taller screen pane 1 fills the left two-thirds below the large pane, and panes 2 and
    // up stack in the right third, each half the remaining height. With W = 320 and H = 568, pane
    // 2 is 106.7 by 154 at (213.3, 260), and pane 3 starts at y 414.
    place(1, CGRect{{X, Y + kBigPaneHeight}, {2 * W / 3, H - kBigPaneHeight}}, true);
    for (unsigned i = 2; i < channelViewNumber_; ++i)
        place(i, CGRect{{X + 2 * W / 3, Y + kBigPaneHeight + (i - 2) * (H - kBigPaneHeight) / 2},
                        {W / 3, (H - kBigPaneHeight) / 2}},
              true);
}

void ChannelMgmtController::layoutChannelViewsHorizontally() {
    const CGRect b = view()->bounds();
    const CGFloat Y = b.origin.y, W = b.size.width;
    // The large pane's height is the main screen's bounds width, not this view's height.
    const CGFloat S = UIScreen::mainScreen().bounds().size.width;
    if (channelViewNumber_ <= 1) {
        place(0, CGRect{{0, Y}, {W, S}}, false);
        return;
    }
    place(0, CGRect{{0, Y}, {kBigPaneWidth, S}}, false);
    for (unsigned i = 1; i < channelViewNumber_; ++i)
        place(i, CGRect{{kBigPaneWidth, Y + (i - 1) * kThumbPitch}, kLandscapeThumbSize}, true, true);
}

void ChannelMgmtController::layoutChannelViewsHorizontallyForIPhone5() {
    const CGRect b = view()->bounds();
    const CGFloat Y = b.origin.y, W = b.size.width, H = b.size.height;
    const CGFloat S = UIScreen::mainScreen().bounds().size.width;
    if (channelViewNumber_ <= 1) {
        place(0, CGRect{{0, Y}, {W, S}}, false);
        return;
    }
    place(0, CGRect{{0, Y}, {kBigPaneWidth, S}}, false);
    // Pane 1 takes the top two-thirds to the right of the large pane; panes 2 and up share the
    // bottom third side by side, each half the remaining width.
    place(1, CGRect{{kBigPaneWidth, Y}, {W - kBigPaneWidth, 2 * H / 3}}, true);
    for (unsigned i = 2; i < channelViewNumber_; ++i)
        place(i, CGRect{{kBigPaneWidth + (i - 2) * (W - kBigPaneWidth) / 2, Y + 2 * H / 3},
                        {(W - kBigPaneWidth) / 2, H / 3}},
              true);
}

ChannelViewController* ChannelMgmtController::findAvailableChannelViewController() const {
    // An idle selected pane wins, then the first idle shown pane. If every pane is busy, the
    // selected one is returned anyway, busy or null.
    if (selected_ && !selected_->isBusy()) return selected_;
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i)
        if (!channelControllers_[i]->isBusy()) return channelControllers_[i].get();
    return selected_;
}

ChannelViewController* ChannelMgmtController::findWorkingChannelViewControllerForDevice(int deviceId,
                                                                                       int channel) const {
    // Hidden panes beyond channelViewNumber_ are never matched, even if still busy.
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i) {
        auto& p = channelControllers_[i];
        if (p->isBusy() && p->deviceId() == deviceId && p->channel() == channel) return p.get();
    }
    return nullptr;
}

ChannelViewController* ChannelMgmtController::findAudioPlayingViewController() const {
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i)
        if (channelControllers_[i]->isStartAudio()) return channelControllers_[i].get();
    return nullptr;
}

ChannelViewController* ChannelMgmtController::findTalkingViewController() const {
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i)
        if (channelControllers_[i]->isStartTalk()) return channelControllers_[i].get();
    return nullptr;
}

void ChannelMgmtController::stopAllLive() {
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i)
        channelControllers_[i]->stopLive();
}

void ChannelMgmtController::enableChannelViewRendering(bool enable) {
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i)
        channelControllers_[i]->setStopRenderingFrame(!enable);
}

int ChannelMgmtController::indexOfChannelViewController(const ChannelViewController* pane) const {
    for (size_t i = 0; i < channelControllers_.size(); ++i)
        if (channelControllers_[i].get() == pane) return static_cast<int>(i);
    // -1 means the pane is not in the list.
    return -1;
}

ChannelViewController* ChannelMgmtController::channelViewControllerAtIndex(int index) const {
    // The shared variant lets a caller keep the pane alive; this one hands out a raw pointer only.
    return sharedChannelViewControllerAtIndex(index).get();
}

std::shared_ptr<ChannelViewController> ChannelMgmtController::sharedChannelViewControllerAtIndex(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= channelControllers_.size()) return nullptr;
    return channelControllers_[index];
}

void ChannelMgmtController::select(ChannelViewController* pane) {
    if (selected_ == pane) {
        // Choosing the already-selected pane asserts its flag again without clearing anything.
        if (pane) pane->setSelected(true);
        return;
    }
    if (selected_) selected_->setSelected(false);
    selected_ = pane;
    if (selected_) selected_->setSelected(true);
}

// ---------------------------------------------------------------- touches

void ChannelMgmtController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // Any multi-touch ends here, so pinch gestures never start a drag or swipe.
    if (event && event->allTouches().size() > 1) return;
    if (touches.size() != 1) return;
    // Cleared before the search, so a touch outside every pane leaves nothing to drag.
    dragging_ = nullptr;
    UIView* touched = touches.front()->view();
    if (!touched) return;
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i) {
        auto& pane = channelControllers_[i];
        QvScrollView* sv = pane->scrollView();
        // A touch counts when it lands on a pane's scroll view or on a direct child of it. The
        // saved frame is that scroll view's parent, the pane's own frame.
        if (sv && (touched->superview() == sv || touched == sv)) {
            draggingViewOrigFrame_ = sv->superview()->frame();
            dragging_ = pane.get();
            p_ = touches.front()->locationInView(sv);
            return;
        }
    }
}

void ChannelMgmtController::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!dragging_ || touches.empty()) return;
    if (event && event->allTouches().size() > 1) return;
    UITouch* touch = touches.front();
    // On the large pane, movement becomes direction commands rather than a drag. It is
    // rate-limited to one check per kSwipeInterval milliseconds, and a horizontal and a vertical
    // command can both be sent in one check.
    if (!dragging_->hasSmallView()) {
        const double now = CACurrentMediaTime() * 1000.0;
        if (now - curentpttzTime_ < kSwipeInterval) return;
        curentpttzTime_ = now;
        CGPoint cur = touch->locationInView(view());
        if (cur.x - p_.x > kSwipeDistance) dragging_->ptzControl(11);
        else if (p_.x - cur.x > kSwipeDistance) dragging_->ptzControl(12);
        if (cur.y - p_.y > kSwipeDistance) dragging_->ptzControl(9);
        else if (p_.y - cur.y > kSwipeDistance) dragging_->ptzControl(10);
        return;
    }
    UIView* pv = dragging_->view();
    const CGRect b = view()->bounds();
    CGPoint c = touch->locationInView(view());
    const CGFloat hw = pv->frame().size.width / 2, hh = pv->frame().size.height / 2;
    // The centre is clamped so the pane stays inside the bounds: a 106-wide pane in 320 points
    // keeps x within 53 to 267. The max keeps the range valid when a pane is wider than the
    // bounds.
    c.x = std::clamp(c.x, hw, std::max(hw, b.size.width - hw));
    c.y = std::clamp(c.y, hh, std::max(hh, b.size.height - hh));
    pv->setCenter(c);
    view()->bringSubviewToFront(pv);
    const int from = indexOfChannelViewController(dragging_);
    for (unsigned i = 0; i < channelViewNumber_ && i < channelControllers_.size(); ++i) {
        auto& other = channelControllers_[i];
        if (other.get() == dragging_) continue;
        const CGRect f = other->view()->frame();
        if (c.x >= f.origin.x && c.x < f.origin.x + f.size.width && c.y >= f.origin.y &&
            c.y < f.origin.y + f.size.height) {
            // After the swap, dragging_ still points to the dragged pane, now at index i, and slot
            // from holds the pane that was hit.
            std::swap(channelControllers_[from], channelControllers_[i]);
            // A pane's place in the list is its history slot: the records
            // go with the panes, so each view comes back in its own pane.
            QvApplicationPreference::sharedInstance().liveViews().swapped(static_cast<size_t>(from), i);
            UIView* ov = other->view();
            const CGRect target = draggingViewOrigFrame_;
            std::shared_ptr<ChannelViewController> moved = channelControllers_[from];
            // The pane that was hit slides into the dragged pane's starting frame; the dragged
            // pane itself keeps following the finger.
            UIViewAnimation::animateWithDuration(0.3, [moved, target] { moved->updateChannelViewFrame(target); });
            (void)ov;
            break;
        }
    }
}

void ChannelMgmtController::touchesEnded(const UITouchSet&, UIEvent*) {
    if (dragging_) {
        // The large pane gets command 0 as the end of its swipe; a dragged small pane becomes the
        // selection.
        if (!dragging_->hasSmallView()) dragging_->ptzControl(0);
        else select(dragging_);
        Notification note{ChannelViewSelectionChangeNotification, this, selected_ ? selected_->deviceId() : -1};
        NSNotificationQueue::defaultQueue().enqueueNotification(note, NSPostingStyle::ASAP, true);
        dragging_ = nullptr;
        // Re-layout by the new list order puts every pane, the dragged one too, into its slot's
        // frame.
        UIViewAnimation::animateWithDuration(0.3, [this] { applyArrangement(); });
    }
    p_ = CGPoint{0, 0};
}

void ChannelMgmtController::touchesCancelled(const UITouchSet&, UIEvent*) {
    // No selection or re-layout happens here, so a dragged pane keeps its frame until the next
    // layout call.
    if (dragging_ && !dragging_->hasSmallView()) dragging_->ptzControl(0);
    dragging_ = nullptr;
    p_ = CGPoint{0, 0};
}

}  // namespace lumora

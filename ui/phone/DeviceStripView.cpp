/*
 * Shows a horizontally scrolling strip with one button per device in the shared manager's list,
 * each tagged with its device id. reload rebuilds the strip in device order, keeping a device's
 * existing button, deleting the buttons of devices no longer listed and restoring the selection by
 * id; a tap is passed to onTap. A button's images depend on its device's channel count and online
 * state. startBlinking runs a repeating timer that flips button images and a one-shot timer that
 * calls the caller's callback, until stopBlinking or a new start cancels them.
 */
#include "ui/phone/DeviceStripView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/ConnectModes.h"
#include "app/core/QvDeviceManager.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Seconds.h"
#include "ui/common/DeviceStatePoll.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UIFont.h"

namespace lumora {

DeviceStripView::DeviceStripView(const CGRect& frame) : UIScrollView(frame) {}

DeviceStripView::~DeviceStripView() {
    // Both timers are invalidated so that neither fires once the strip is destroyed.
    for (auto* t : {&blinkTimer_, &blinkEndTimer_})
        if (*t) (*t)->invalidate();
}

std::shared_ptr<UIImage> DeviceStripView::normalImage(const Device& d) {
    // Two or more channels choose the multi-channel pictures; the online flag chooses the lit
    // variant.
    const bool multi = d.channelNum.load() >= 2, online = d.isOnLine.load();
    if (multi) return UIImage::imageNamed(online ? "deviceonline.png" : "device.png");
    return UIImage::imageNamed(online ? "deviceipconline.png" : "deviceIpc.png");
}

std::shared_ptr<UIImage> DeviceStripView::selectedImage(const Device& d) {
    const bool multi = d.channelNum.load() >= 2, online = d.isOnLine.load();
    if (multi) return UIImage::imageNamed(online ? "device02online.png" : "device02.png");
    return UIImage::imageNamed(online ? "deviceipc02online.png" : "deviceIpc02.png");
}

// Skips emptied buttons and returns the first whose tag matches, or null.
ZButton* DeviceStripView::buttonWithTag(int tag) const {
    for (auto& b : buttons_)
        if (b && b->tag() == tag) return b.data();
    return nullptr;
}

void DeviceStripView::select(UIButton* button) {
    if (selected_) selected_->setSelected(false);
    if (button) button->setSelected(true);
    // A button that is not a ZButton is marked selected but leaves selected_ null.
    selected_ = dynamic_cast<ZButton*>(button);
}

void DeviceStripView::reload(const std::shared_ptr<preConDelegate>& listener) {
    // The selected device's id is read before selected_ is cleared, so the selection can move to
    // the matching button of the new strip.
    const int remembered = selectedDeviceId();
    selected_ = nullptr;
    std::vector<WeakView<ZButton>> old;
    // Each listed device takes its button out of old, emptying that slot; whatever is left in old
    // afterwards belongs to devices no longer listed and is removed and deleted below.
    old.swap(buttons_);
    const CGFloat h = bounds().size.height;
    // A device's button is its 43-point picture with the name over its lower
    // part; a name wider than the picture widens the button (the picture
    // stays in the middle at its own size) up to kMaxButtonWidth, so a name
    // is cut only when it is longer than that. Buttons are 7 points apart.
    constexpr CGFloat kPicture = 43, kGap = 7, kMaxButtonWidth = 96;
    const UIFont font = UIFont::systemFontOfSize(10);
    CGFloat x = 0;
    auto devices = QvDeviceManager::sharedInstance().devices();
    for (size_t i = 0; i < devices.size(); ++i) {
        Device& d = *devices[i];
        // Every device gets this listener, replacing any earlier one.
        d.preconDele = listener;
        ZButton* b = nullptr;
        for (auto& o : old)
            if (o && o->tag() == d.deviceId) {
                b = o.data();
                o = nullptr;
                break;
            }
        if (!b) {
            b = new ZButton();
            b->setTag(d.deviceId);
            b->setTitleEdgeInsets(UIEdgeInsets{20, 0, 0, 0});
            b->setFont(font);
            b->setContentMode(UIViewContentMode::Center);
            b->addTarget(this, [this](UIControl* c, UIEvent*) {
                if (onTap) onTap(static_cast<UIButton*>(c));
            }, UIControlEventTouchUpInside);
            addSubview(b);
        }
        const std::string name = ShownName::of(d);
        // A name measuring 60.3 points gives ceil 61 + 2 = 63; a 10-point name gives the 43-point
        // minimum; a 120-point name is held to 96. x then advances by the width plus 7.
        const CGFloat width = std::min(std::max(kPicture, std::ceil(font.sizeOfText(name).width) + 2), kMaxButtonWidth);
        b->setFrame(CGRect{{x, (h - 39) / 2}, {width, kPicture}});
        x += width + kGap;
        // Names follow position, so they shift when devices are added or removed.
        setViewName(b, "deviceButton" + std::to_string(i + 1));
        if (d.deviceConType.load() == devicecon::kByAddress) d.goforgetisOnline();
        // Bringing the strip up to date ends a blink, as building it afresh would.
        b->stopActionwithImage(normalImage(d));
        b->setTitle(name, UIControlStateNormal);
        b->setBackgroundImage(selectedImage(d), UIControlStateSelected);
        b->setSelected(d.deviceId == remembered);
        if (d.deviceId == remembered) selected_ = b;
        buttons_.emplace_back(b);
    }
    for (auto& o : old)
        if (o) {
            o->removeFromSuperview();
            delete o.data();
        }
    // The content is as wide as all buttons and gaps plus 46 points.
    setContentSize(CGSize{x + 46, 0});
}

void DeviceStripView::scrollToSelected() {
    const CGFloat x = selected_ ? selected_->frame().origin.x : 0;
    // Scrolls only while the button's x is below the largest offset; nearer the end the strip
    // stays put. With no selection this scrolls back to the start whenever the content is wider
    // than the view.
    if (x < contentSize().width - bounds().size.width) setContentOffset(CGPoint{x, 0}, true);
}

// ---------------------------------------------------------------- blinking

void DeviceStripView::startBlinking(double interval, double period, std::function<void()> ended) {
    // Restarting cancels both earlier timers, so one blink runs at a time and an earlier callback
    // never fires.
    for (auto* t : {&blinkTimer_, &blinkEndTimer_})
        if (*t) (*t)->invalidate();
    WeakView<DeviceStripView> weak = this;
    blinkTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(interval), true, [weak](RunLoopTimer&) {
        if (weak) weak->blinkOnce();
    });
    // Fires once after period and only calls ended; the repeating timer keeps running until
    // stopBlinking or another startBlinking cancels it.
    blinkEndTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(period), false,
                                             [ended = std::move(ended)](RunLoopTimer&) {
                                                 if (ended) ended();
                                             });
}

// Invalidates the repeating timer and releases both timers.
void DeviceStripView::stopBlinking() {
    if (blinkTimer_) blinkTimer_->invalidate();
    blinkTimer_.reset();
    blinkEndTimer_.reset();
}

void DeviceStripView::blinkOnce() {
    auto devices = QvDeviceManager::sharedInstance().devices();
    // Buttons and devices are paired by index, which holds because reload builds buttons_ in the
    // manager's device order; the loop stops at the shorter list.
    for (size_t i = 0; i < buttons_.size() && i < devices.size(); ++i) {
        ZButton* b = buttons_[i].data();
        Device& d = *devices[i];
        if (!b) continue;
        const bool multi = d.channelNum.load() >= 2;
        // A device whose state DeviceStatePoll shows during blinking keeps its normal picture;
        // every other device alternates between the unlit and lit pictures on each tick, with
        // isShan recording which is showing.
        if (DeviceStatePoll::showsStateWhileBlinking(d)) {
            // A device a view shows is known: its state, not the blink.
            b->setBackgroundImage(normalImage(d), UIControlStateNormal);
        } else if (!d.isShan.load()) {
            b->setBackgroundImage(UIImage::imageNamed(multi ? "device.png" : "deviceIpc.png"), UIControlStateNormal);
            d.isShan = true;
        } else {
            b->setBackgroundImage(UIImage::imageNamed(multi ? "deviceonline.png" : "deviceipconline.png"),
                                  UIControlStateNormal);
            d.isShan = false;
        }
    }
}

void DeviceStripView::showDeviceState(int deviceId) {
    ZButton* b = buttonWithTag(deviceId);
    auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
    if (!b || !d) return;
    // Marks the pre-connection as started and ends the button's own blink, showing the device's
    // current state.
    d->isStartPreCon = true;
    b->stopActionwithImage(normalImage(*d));
    b->setTitle(ShownName::of(*d), UIControlStateNormal);
    b->setBackgroundImage(selectedImage(*d), UIControlStateSelected);
}

void DeviceStripView::showOnlineState(int deviceId) {
    ZButton* b = buttonWithTag(deviceId);
    // Skipped while the button itself blinks, or while the strip blinks and the device's state is
    // not one shown during blinking.
    if (!b || b->isBlinking()) return;
    auto d = QvDeviceManager::sharedInstance().deviceWithId(deviceId);
    if (!d || (isBlinking() && !DeviceStatePoll::showsStateWhileBlinking(*d))) return;
    b->setBackgroundImage(normalImage(*d), UIControlStateNormal);
    b->setBackgroundImage(selectedImage(*d), UIControlStateSelected);
}

// Starts the button's own two-picture action, choosing the single-channel pictures for devices
// with fewer than two channels.
void DeviceStripView::blinkDevice(const Device& device) {
    ZButton* b = buttonWithTag(device.deviceId);
    if (!b) return;
    const bool single = device.channelNum.load() < 2;
    b->startAction(UIImage::imageNamed(single ? "deviceipconline.png" : "deviceonline.png"),
                   UIImage::imageNamed(single ? "deviceIpc.png" : "device.png"));
}

}  // namespace lumora

/*
 * Builds and drives one live video tile. loadView sets up the views: a GL picture inside a scroll
 * view that cannot scroll, a caption, a test label, a record label and a record icon. It also
 * starts a repeating timer that blinks the icon while timerValid_ is set. The PaneController base
 * runs the session and calls back prepareStart, showConnecting, takesPicture, endWithFailure and
 * the recording hooks; each updates the views and forwards to the weakly held delegate. A stop
 * clears the picture after a delay only if generation_ is unchanged, and the two update methods
 * re-lay the views from the tile's current bounds.
 */
#include "ui/tablet/ChannelViewControllerHD.h"

#include <cstdio>

#include "app/core/Device.h"
#include "base/link/DataController.h"
#include "platform/runloop/Seconds.h"
#include "platform/text/Localization.h"
#include "ui/common/ShownName.h"
#include "ui/kit/UITapGestureRecognizer.h"

namespace lumora {

std::shared_ptr<ChannelViewControllerHD> ChannelViewControllerHD::create() {
    return createPane<ChannelViewControllerHD>();
}

ChannelViewControllerHD::ChannelViewControllerHD(Private) : PaneController(TalkCheck::RunsToItsEnd) {}

ChannelViewControllerHD::~ChannelViewControllerHD() {
    // Ends the repeating blink timer; its callback only holds a weak pointer, so this stops the
    // ticks rather than guarding a freed tile.
    if (shiningTimer_) shiningTimer_->invalidate();
}

// ---------------------------------------------------------------- views

void ChannelViewControllerHD::loadView() {
    // A starting size only: updateChannelViewContentFrame re-derives every child frame from the
    // bounds the tile gets later.
    auto* root = new ChannelViewHD(CGRect{{0, 0}, {320, 260}});
    channelView_ = root;
    setView(root);
    const CGRect b = root->bounds();
    const CGFloat W = b.size.width, H = b.size.height;

    // Inset by 2 on each side, leaving a thin frame: a 320x260 tile gives a 316x256 picture at
    // (2,2).
    auto* gl = new GLVideoView(insetRect(b, 2));
    gl->setUserInteractionEnabled(true);  // its double tap; other touches go up to the scroll view
    glView_ = gl;

    auto label = [](const CGRect& frame, const char* name) {
        auto* l = new UILabel(frame);
        l->setBackgroundColor(UIColor::clearColor());
        l->setFont(UIFont::systemFontOfSize(12));
        setViewName(l, name);
        return l;
    };
    // Top right corner, 40 wide: x = 320 - 40 = 280 for the starting width.
    UILabel* rec = makeRecLabel(CGRect{{W - 40, 0}, {40, 20}});

    const CGFloat h = 20;
    auto* icon = new UIImageView(UIImage::imageNamed("recordicon.png"));
    // Three label heights from the right edge: with h 20 and W 320, x = 320 - 61 = 259, just left
    // of the record label at 280.
    icon->setFrame(CGRect{{W - 3 * h - 1, 0}, {h, h}});
    // Hidden until showRecording(true); after that the timer toggles it.
    icon->setHidden(true);
    setViewName(icon, "recordIcon");
    recordIcon_ = icon;

    auto* title = label(CGRect{{3, H - 23}, {180, 20}}, "titleLabel");
    title->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin);
    // A light blue on a dark box: the caption reads over black and over the picture alike.
    title->setTextColor(UIColor::colorWithRed(0.55, 0.8, 1, 1));
    title->setTextBackingColor(UIColor::colorWithWhite(0, 0.75));
    title->setLineBreakMode(UILineBreakMode::MiddleTruncation);
    titleLabel_ = title;

    auto* test = label(CGRect{{3, 0}, {280, 20}}, "testLabel");
    test->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin);
    test->setTextColor(UIColor::colorWithRed(1, 0.45, 0.45, 1));
    test->setTextBackingColor(UIColor::colorWithWhite(0, 0.85));
    test->setLineBreakMode(UILineBreakMode::MiddleTruncation);
    test->setHidden(true);
    testLabel_ = test;

    // Zoom is locked at 1 and scrolling is off until updateScroviewContentFrame(true) raises the
    // maximum zoom.
    auto* scroll = new QvScrollView(b);
    scroll->delegate = this;
    scroll->setTouchDelegate(this);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(1);
    scroll->setScrollEnabled(false);
    setViewName(scroll, "scrollView");
    scrollView_ = scroll;

    // Views added later draw on top, so the test label, record label, icon and caption all lie
    // over the picture.
    scroll->addSubview(gl);
    root->addSubview(scroll);
    root->addSubview(test);
    root->addSubview(rec);
    root->addSubview(icon);
    root->addSubview(title);

    // Only the GL view gets the double tap; viewDoubleTapped passes it on to the grid.
    auto doubleTap = std::make_shared<UITapGestureRecognizer>();
    doubleTap->numberOfTapsRequired = 2;
    doubleTap->numberOfTouchesRequired = 1;
    doubleTap->addTarget(this, [this](UIGestureRecognizer& r) { viewDoubleTapped(r); });
    gl->addGestureRecognizer(doubleTap);

    addStatusIndicators(root);
    addSpinner(root);
    layoutCaption(title->frame(), CGPoint{W / 2, H / 2});

    // No blinking until a recording is shown.
    timerValid_ = false;
    std::weak_ptr<ChannelViewControllerHD> weak = weakAs<ChannelViewControllerHD>();
    // Each tick, every kRecordBlinkInterval seconds, locks the weak pointer, so a destroyed tile
    // is simply skipped.
    shiningTimer_ = RunLoopTimer::scheduled(RunLoop::main(), secondsDuration(kRecordBlinkInterval), true, [weak](RunLoopTimer&) {
        if (auto self = weak.lock()) self->shiningRecordIcon();
    });
}

void ChannelViewControllerHD::updateChannelViewContentFrame() {
    renderSwitch_ = false;
    UIView* root = view();
    const CGRect b = root->bounds();
    // The GL view is the scroll view's content, so it sits at the origin with the inset size: a
    // 640x520 tile gives a scroll view at (2,2) and a 636x516 picture at (0,0).
    if (scrollView_) scrollView_->setFrame(insetRect(b, 2));
    if (glView_) glView_->updateFrame(CGRect{{0, 0}, insetRect(b, 2).size});
    // A zoomed picture (the full tile re-laid after a touch) keeps its zoom
    // over the new size.
    if (scrollView_ && scrollView_->zoomScale() != 1) scrollView_->setZoomScale(scrollView_->zoomScale());
    // The picture's own size: a zoomed one reaches past the tile.
    const CGFloat glH = glView_ ? glView_->bounds().size.height : b.size.height;
    const CGFloat glW = glView_ ? glView_->bounds().size.width : b.size.width;
    // The caption sits 23 above the picture's bottom and spans its width less 3: a 516-high
    // picture puts it at y 493.
    layoutCaption(CGRect{{3, glH - 23}, {glW - 3, 20}}, CGPoint{b.size.width / 2, b.size.height / 2});
    // Same formula as loadView, taking the height from the record label and falling back to 20
    // when that label is gone.
    const CGFloat h = recLabel_ ? recLabel_->frame().size.height : 20;
    if (recordIcon_) recordIcon_->setFrame(CGRect{{b.size.width - 3 * h - 1, 0}, {h, h}});
    if (glView_) glView_->setNeedsDisplay();
    if (scrollView_) scrollView_->setNeedsDisplay();
    root->setNeedsDisplay();
}

void ChannelViewControllerHD::updateScroviewContentFrame(bool fullScreen) {
    // Called only to make sure the views are loaded before the scroll view is read.
    view();
    QvScrollView* s = scrollView_.data();
    if (!s) return;
    // Zoom goes back to 1, animated, before the limits change. Only a full-screen tile may then
    // zoom, up to 10x, and the offset returns to the origin so no earlier pan stays.
    s->setZoomScale(1, true);
    s->setMinimumZoomScale(1);
    s->setMaximumZoomScale(fullScreen ? 10 : 1);
    s->setScrollEnabled(false);
    s->setContentOffset(CGPoint{0, 0});
}

// ---------------------------------------------------------------- start and stop

void ChannelViewControllerHD::prepareStart(const std::shared_ptr<Device>&, int) {
    // Clears what a previous view or recording left on screen before a new start.
    if (testLabel_) testLabel_->setHidden(true);
    if (state() == PaneActivityRecording) {
        if (recLabel_) recLabel_->setHidden(true);
        timerValid_ = false;
        if (recordIcon_) recordIcon_->setHidden(true);
    }
    // A tile that is still live is stopped first, with its delegate told, so the new start
    // replaces that session.
    if (isLive()) stopSession(true);
    // Lets takesPicture accept pictures again.
    stopRenderingFrame_ = false;
}

void ChannelViewControllerHD::showConnecting(const std::shared_ptr<Device>& device, int channel) {
    char buf[16];
    // The channel is zero-based and shown one-based with two digits: channel 0 gives " ch01]", and
    // the title reads "[name ch01]" followed by the connecting text.
    std::snprintf(buf, sizeof buf, " ch%02d]", channel + 1);
    if (titleLabel_) titleLabel_->setHidden(false);
    setTitle("[" + ShownName::of(*device) + buf + Localization::string("CONNECTING_STATUS"));
}

void ChannelViewControllerHD::stopLive() {
    view();
    if (testLabel_) {
        testLabel_->setText({});
        testLabel_->setHidden(true);
    }
    // Stops the record blink, whichever branch follows.
    timerValid_ = false;
    // An idle tile has nothing to stop (and forgets a failed view). A busy
    // one is stopped through its own session, also when its device has
    // left the list meanwhile.
    if (!isLive()) {
        setPaneState(PaneState::Idle);
        return;
    }
    stopSession(true);
    std::weak_ptr<ChannelViewControllerHD> weak = weakAs<ChannelViewControllerHD>();
    // Captured so the delayed clear (0.3 s later) can see whether the tile started again in the
    // meantime.
    const uint64_t generation = generation_;
    DispatchQueue::main()->after(secondsDuration(kClearDelay), [weak, generation] {
        auto self = weak.lock();
        // Only while nothing started meanwhile.
        if (self && self->generation_ == generation && self->glView_) self->glView_->renderClear();
    });
}

void ChannelViewControllerHD::stopSession(bool tellDelegate) {
    // The view is ended first; the title and icon are cleared next; the delegate is told last, and
    // only when asked.
    endView();
    timerValid_ = false;
    setTitle({});
    if (recordIcon_) recordIcon_->setHidden(true);
    if (tellDelegate)
        if (auto d = delegate_.lock()) d->channelViewControllerHDStop(this);
}

void ChannelViewControllerHD::renderClear() {
    if (glView_) glView_->renderClear();
}

// ---------------------------------------------------------------- session callbacks

bool ChannelViewControllerHD::takesPicture() {
    // The session hands pictures over on the main queue.
    if (!isLive() || stopRenderingFrame_.load()) return false;
    // The caption is shown again, and filled with the device caption only when it is empty (after
    // stopSession cleared it); a caption that is already set stays.
    takeFirstPicture();
    if (titleLabel_ && titleLabel_->isHidden()) titleLabel_->setHidden(false);
    if (titleLabel_ && titleLabel_->text().empty()) setTitle(deviceCaption());
    return true;
}

void ChannelViewControllerHD::endWithFailure() {
    // Read before stopSession, so keepFailed and the delegate get the device and channel of the
    // view that failed.
    const int device = deviceId_.load(), channel = channel_.load();
    // false: the delegate hears about the failure below instead of getting a stop call.
    stopSession(false);
    // Kept for a tap that starts the channel again.
    keepFailed(device, channel);
    if (glView_) glView_->renderClear();
    if (auto d = delegate_.lock()) d->ChannelViewControllerHDSessionFailedForDevice(this, device, channel);
}

// The flag is ignored; the delegate just refreshes its buttons.
void ChannelViewControllerHD::tellReloadButton(bool) {
    if (auto d = delegate_.lock()) d->channelViewControllerHDShouldReloadButton(this);
}

void ChannelViewControllerHD::tellTalkFailed(bool failed) {
    if (auto d = delegate_.lock()) d->channelViewControllerHDDidFailedTalk(this, failed);
}

// A restart after a failure only asks for the buttons to be refreshed.
void ChannelViewControllerHD::restartedAfterFailure() { tellReloadButton(false); }

// ---------------------------------------------------------------- recording

void ChannelViewControllerHD::showRecording(bool on) {
    // The icon shows at once and the label stays steady; the timer then blinks the icon while
    // timerValid_ holds.
    timerValid_ = on;
    if (recordIcon_) recordIcon_->setHidden(!on);
    if (recLabel_) recLabel_->setHidden(!on);
}

void ChannelViewControllerHD::recordingChanged() {
    if (auto d = delegate_.lock()) d->channelViewControllerHDRecordingChanged(this);
}

void ChannelViewControllerHD::shiningRecordIcon() {
    if (!recordIcon_) return;
    // Each tick flips the icon: at 0.7 s per tick it is visible for 0.7 s and hidden for 0.7 s.
    // Once blinking is off, the next tick hides it even if it was caught visible.
    if (timerValid_) recordIcon_->setHidden(!recordIcon_->isHidden());
    else recordIcon_->setHidden(true);
}

// ---------------------------------------------------------------- gestures

void ChannelViewControllerHD::viewDoubleTapped(UIGestureRecognizer& recognizer) {
    // Only a finished double tap is forwarded, so the grid gets one call per double tap.
    if (recognizer.state() != UIGestureRecognizerState::Ended) return;
    if (gusdelegate_) gusdelegate_->ChannelViewControllerHDViewDoubleClicked(this, &recognizer);
}

}  // namespace lumora

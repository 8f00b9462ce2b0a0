/*
 * Plays a recording stored on a remote device inside a display view that holds a RecordPane's
 * view. The pane comes from a replaceable factory when the controller is made, and every use of it
 * checks for null. loadView lays out the display, PlayRemoteRecord starts playback, and the
 * appearance and rotation hooks hide the navigation bar and let the display fill the view in
 * landscape on a phone. Playback is stopped when the view disappears and again on destruction.
 */
#include "ui/phone/PlayRemoteRecordController.h"

#include "ui/kit/UIApplication.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIViewAnimation.h"
#include "ui/phone/ChannelRecordPane.h"

namespace lumora {

namespace {

bool isLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}

bool isPad() {
    return UIScreen::mainScreen().idiom() == UserInterfaceIdiom::Pad;
}

}  // namespace

std::function<std::shared_ptr<RecordPane>()>& PlayRemoteRecordController::paneFactory() {
    // Starts out making a ChannelRecordPane. Assigning to the returned reference changes what
    // later controllers get, and an empty function leaves them without a pane.
    static std::function<std::shared_ptr<RecordPane>()> factory = [] { return std::make_shared<ChannelRecordPane>(); };
    return factory;
}

PlayRemoteRecordController::PlayRemoteRecordController() {
    _channelViewController = paneFactory() ? paneFactory()() : nullptr;
}

PlayRemoteRecordController::~PlayRemoteRecordController() {
    if (_channelViewController) _channelViewController->stopLive();
}

void PlayRemoteRecordController::loadView() {
    CGRect screen = UIScreen::mainScreen().bounds();
    auto* root = new UIView(screen);
    root->setBackgroundColor(UIColor::whiteColor());
    // On a phone the display starts 59 down and is 172 shorter than the screen. On a pad it takes
    // the screen's height as its width and the screen's width minus 85 as its height, giving 1024
    // × 683 for a 768 × 1024 screen.
    CGRect displayFrame = CGRectMake(0, 59, screen.size.width, screen.size.height - 172);
    if (isPad()) displayFrame = CGRectMake(0, 0, screen.size.height, screen.size.width - 85);
    display_ = new UIView(displayFrame);
    setViewName(display_, "m_pDisplayView");
    root->addSubview(display_);
    if (_channelViewController && _channelViewController->view()) {
        _channelViewController->updateChannelViewFrame(display_->bounds());
        display_->addSubview(_channelViewController->view());
    }
    setView(root);
}

void PlayRemoteRecordController::PlayRemoteRecord(const std::shared_ptr<Device>& device, unsigned,
                                                  const std::string& fileName, int channel) {
    // The type argument is not used. Playback starts with an empty date-time, and the pane is
    // given the file name and channel.
    view()->setBackgroundColor(UIColor::blackColor());
    if (display_) display_->setBackgroundColor(UIColor::blackColor());
    if (_channelViewController)
        _channelViewController->startPlayRecordFile(device, fileName, _OWSP_DateTime{}, channel);
}

void PlayRemoteRecordController::placeDisplay(bool landscape) {
    auto* nav = navigationController();
    // Landscape hides the bar and lets the display fill the view; portrait restores the bar and
    // the phone layout from loadView. The pane is then sized to the display's new bounds.
    if (landscape) {
        if (nav) nav->setNavigationBarHidden(true, true);
        if (display_) display_->setFrame(view()->bounds());
    } else {
        if (nav) nav->setNavigationBarHidden(false, true);
        CGRect b = view()->bounds();
        if (display_) display_->setFrame(CGRectMake(0, 59, b.size.width, b.size.height - 172));
    }
    if (_channelViewController && display_) _channelViewController->updateChannelViewFrame(display_->bounds());
}

void PlayRemoteRecordController::viewWillAppear(bool) {
    auto orientation = interfaceOrientation();
    auto* nav = navigationController();
    // A pad keeps the navigation bar in every orientation; only a phone in landscape hides it and
    // fills the view.
    if (!isLandscape(orientation) || isPad()) {
        if (nav) nav->setNavigationBarHidden(false, true);
    } else {
        if (nav) nav->setNavigationBarHidden(true, true);
        if (display_) display_->setFrame(view()->bounds());
        if (_channelViewController && display_) _channelViewController->updateChannelViewFrame(display_->bounds());
    }
}

void PlayRemoteRecordController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    const bool now = isLandscape(interfaceOrientation());
    // Only a change between portrait and landscape re-lays the display, animated over 0.3 s;
    // turning from left to right landscape does nothing.
    if (now == isLandscape(from)) return;
    UIViewAnimation::animateWithDuration(0.3, [this, now] { placeDisplay(now); });
}

void PlayRemoteRecordController::viewDidDisappear(bool) {
    if (_channelViewController) _channelViewController->stopLive();
}

}  // namespace lumora

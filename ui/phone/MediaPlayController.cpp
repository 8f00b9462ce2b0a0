/*
 * Plays a chosen local recording on a black full-screen view, with a button that copies the
 * playing file to the photo album. The first playRecordAtIndex builds the player and its controls
 * and registers for the finish notification. Later calls only stop the player and switch its
 * content. configureViewForOrientation keeps defaultFrame_ for the current screen and orientation,
 * and the rotation, window-move and fullscreen-exit callbacks put the player back in that frame.
 * canRotate_ gates autorotation, and the destructor unhooks the observer and delegate before
 * stopping playback.
 */
#include "ui/phone/MediaPlayController.h"

#include <algorithm>
#include <any>

#include "app/core/QvUtility.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/storage/PropertyList.h"
#include "platform/text/Localization.h"
#include "ui/common/ALMoviePlayerControls.h"
#include "ui/common/QvToastView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIScreen.h"

namespace lumora {

MediaPlayController::MediaPlayController(MoviePlayerEngineFactory engines) : engines_(std::move(engines)) {}

// Removes the observer and clears the player's delegate before stopping it, so nothing the stop
// reports reaches this controller while it is being destroyed.
MediaPlayController::~MediaPlayController() {
    if (finishObserver_) NotificationCenter::defaultCenter().removeObserver(finishObserver_);
    if (moviePlayer_) {
        moviePlayer_->setDelegate(nullptr);
        moviePlayer_->stop();
    }
}

void MediaPlayController::loadView() {
    // Hides the status bar and gives the screen a black view the size of the screen;
    // initMediaControl adds the player to it later.
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto* v = new UIView(UIScreen::mainScreen().bounds());
    setViewName(v, "mediaPlayView");
    v->setBackgroundColor(UIColor::blackColor());
    setView(v);
}

void MediaPlayController::viewDidLoad() { canRotate_ = true; }

void MediaPlayController::viewWillAppear(bool) {
    auto save = UIBarButtonItem::withTitle(Localization::string("SavetoPhoto"), UIBarButtonItemStyle::Bordered,
                                           [this](UIBarButtonItem&) { saveRecordToPhotoAlbum(); });
    // One copy for a double tap: the button waits for its copy to be written.
    save->setActsOnShownContent(true);
    navigationItem().setRightBarButtonItem(save);
}

void MediaPlayController::playRecordAtIndex(int index) {
    // An index outside records_ is ignored. The first valid call builds the player. Every call
    // then resets the frame for the current orientation, leaves fullscreen without animation and
    // stops the previous file before the new URL is set.
    if (index < 0 || index >= static_cast<int>(records_.size())) return;
    const std::string url = MPMoviePlayerController::fileURL(records_[index].fullPath());
    if (!isinit_) initMediaControl();
    configureViewForOrientation(UIApplication::sharedApplication().statusBarOrientation());
    if (!moviePlayer_) return;
    moviePlayer_->setFullscreen(false, false);
    moviePlayer_->stop();
    moviePlayer_->setContentURL(url);
}

void MediaPlayController::initMediaControl() {
    isinit_ = true;
    UIView* v = view();
    const CGRect b = v->bounds();
    // The player first covers the view's whole bounds; configureViewForOrientation at the end of
    // this method narrows it to defaultFrame_.
    moviePlayer_ = std::make_unique<ALMoviePlayerController>(CGRectMake(0, 0, b.size.width, b.size.height), engines_);
    moviePlayer_->setEngineRunsOnMainThread(engineOnMain_);
    moviePlayer_->setDelegate(this);
    // The controls are bound to this player and show the remaining time counting down.
    auto* controls = new ALMoviePlayerControls(moviePlayer_.get(), ALMoviePlayerControlsStyleDefault);
    controls->setBarColor(UIColor::blackColor());
    controls->setTimeRemainingDecrements(true);
    moviePlayer_->setControls(controls);
    v->addSubview(moviePlayer_->view());
    // A recording that cannot be played is reported rather than left as a black picture.
    finishObserver_ = NotificationCenter::defaultCenter().addObserver(
        MPMoviePlayerPlaybackDidFinishNotification, moviePlayer_.get(),
        [this](const Notification& n) { moviePlayerPlaybackDidFinish(n); });
    configureViewForOrientation(UIApplication::sharedApplication().statusBarOrientation());
}

void MediaPlayController::configureViewForOrientation(UIInterfaceOrientation orientation) {
    const bool landscape = UIInterfaceOrientationIsLandscape(orientation);
    // The base portrait size is 320×480, replaced per screen profile; landscape swaps the sides,
    // so a Phone568 in landscape gives 568×320. The loaded view's bounds then cap each side: a
    // 320×524 view cuts a portrait 320×568 to 320×524. Zero-sized bounds are ignored, and a
    // fullscreen player keeps its own frame.
    CGFloat w = 320, h = 480;
    switch (UIScreen::mainScreen().profile()) {
        case ScreenProfile::Tablet: w = 768, h = 1024; break;
        case ScreenProfile::Phone568: w = 320, h = 568; break;
        default: break;
    }
    defaultFrame_ = landscape ? CGRectMake(0, 0, h, w) : CGRectMake(0, 0, w, h);
    // The screen's view sits below the navigation bar here rather than under
    // it: the player keeps within the view so its bottom bar stays on screen.
    if (auto* v = viewIfLoaded()) {
        const CGRect b = v->bounds();
        if (b.size.width > 0 && b.size.height > 0) {
            defaultFrame_.size.width = std::min(defaultFrame_.size.width, b.size.width);
            defaultFrame_.size.height = std::min(defaultFrame_.size.height, b.size.height);
        }
    }
    if (moviePlayer_ && !moviePlayer_->isFullscreen()) moviePlayer_->setFrame(defaultFrame_);
}

void MediaPlayController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    // Top content mode keeps the view's content anchored at the top while its size changes; the
    // player's frame is then redone for the new orientation.
    if (auto* v = viewIfLoaded()) v->setContentMode(UIViewContentMode::Top);
    configureViewForOrientation(UIApplication::sharedApplication().statusBarOrientation());
}

bool MediaPlayController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    // Any orientation except upside-down portrait is allowed while canRotate_ is set, which
    // viewDidLoad and moviePlayerExitFullscreen do.
    return canRotate_ && orientation != UIInterfaceOrientation::PortraitUpsideDown;
}

void MediaPlayController::moviePlayerWillMoveFromWindow() {
    // Puts the player's view back into this view if it was moved elsewhere, then restores the
    // frame for the orientation; does nothing before the player exists.
    if (!moviePlayer_ || !moviePlayer_->view()) return;
    UIView* v = view();
    if (moviePlayer_->view()->superview() != v) v->addSubview(moviePlayer_->view());
    moviePlayer_->setFrame(defaultFrame_);
}

void MediaPlayController::moviePlayerExitFullscreen() {
    if (auto* v = viewIfLoaded()) v->setContentMode(UIViewContentMode::Top);
    canRotate_ = true;
}

void MediaPlayController::moviePlayerPlaybackDidFinish(const Notification& notification) {
    // userInfo that is not a PropertyList, a missing reason or a non-integer reason (read as -1)
    // all pass silently; only the playback-error reason raises the alert.
    const auto* info = std::any_cast<PropertyList>(&notification.userInfo);
    const PropertyList* reason = info ? info->find(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey) : nullptr;
    if (reason && reason->asInteger().value_or(-1) == MPMovieFinishReasonPlaybackError)
        QvUtility::showAlert(Localization::string("playerror"), Localization::string("playerrordetail"));
}

void MediaPlayController::saveRecordToPhotoAlbum() {
    if (!moviePlayer_) return;
    // The path comes from the player's current URL, so the button saves whatever is loaded. No
    // player, an empty path or a video the album rejects returns without any message.
    const std::string path = MPMoviePlayerController::filePath(moviePlayer_->contentURL());
    if (path.empty() || !PhotoAlbum::videoAtPathIsCompatibleWithSavedPhotosAlbum(path)) return;
    // "Saved" once the album holds the copy on the disk; else why not.
    PhotoAlbum::saveVideoAtPathToSavedPhotosAlbum(path, QvToastView::albumOutcome(*this));
}

}  // namespace lumora

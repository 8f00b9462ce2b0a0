/*
 * Plays one recording from a shared list in an embedded movie player under a toolbar with back,
 * save and delete actions. loadView creates the player with the injected engine factory, so the
 * player exists once the view does. playRecordAtIndex forces the view to load, then sets the
 * content and remembers the index that deleteMedia acts on. viewWillAppear installs the toolbar,
 * registers one playback-state observer and places the player's view. The destructor removes the
 * observer and stops the player.
 */
#include "ui/tablet/SingleMediaPlayerControllerHD.h"

#include "base/utilities/PhotoAlbum.h"
#include "ui/common/ALMoviePlayerControls.h"
#include "ui/common/QvToastView.h"
#include "ui/kit/UIColor.h"
#include "ui/tablet/MediaActionBarHD.h"

namespace lumora {

SingleMediaPlayerControllerHD::SingleMediaPlayerControllerHD(MoviePlayerEngineFactory engines)
    : engines_(std::move(engines)) {}

SingleMediaPlayerControllerHD::~SingleMediaPlayerControllerHD() {
    // The observer's callback captures this, so it must be removed before the controller goes.
    if (stateObserver_) NotificationCenter::defaultCenter().removeObserver(stateObserver_);
    if (player_) {
        player_->setDelegate(nullptr);
        player_->stop();
    }
}

void SingleMediaPlayerControllerHD::setRecords(std::shared_ptr<std::vector<QvFileItem>> records) {
    records_ = std::move(records);
}

void SingleMediaPlayerControllerHD::setEngineRunsOnMainThread(bool onMain) {
    engineOnMain_ = onMain;
    // The flag is also stored so that a player created later in loadView starts with the same
    // setting.
    if (player_) player_->setEngineRunsOnMainThread(onMain);
}

bool SingleMediaPlayerControllerHD::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    return UIInterfaceOrientationIsLandscape(orientation);
}

CGRect SingleMediaPlayerControllerHD::playerFrame() const {
    const UIView* v = viewIfLoaded();
    // The player fills the view below the toolbar. Before the view is loaded there is no size, so
    // the frame is empty.
    if (!v) return CGRectZero;
    const CGSize s = v->frame().size;
    return CGRectMake(0, kToolbarHeight, s.width, s.height - kToolbarHeight);
}

void SingleMediaPlayerControllerHD::loadView() {
    auto* v = new UIView(MediaActionBarHD::viewFrame(*this));
    setViewName(v, "singleMediaPlayerView");
    v->setBackgroundColor(UIColor::blackColor());
    toolBarBgView_ = MediaActionBarHD::makeBackground(v->frame().size.width);
    v->addSubview(toolBarBgView_);
    setView(v);

    // The player lives as long as the screen.
    player_ = std::make_unique<ALMoviePlayerController>(playerFrame(), engines_);
    player_->setEngineRunsOnMainThread(engineOnMain_);
    player_->setDelegate(this);
    // The controls get the player as a raw pointer; player_ lives as long as the screen, so the
    // controls never see a destroyed player.
    player_->setControls(new ALMoviePlayerControls(player_.get(), ALMoviePlayerControlsStyleEmbedded));
}

void SingleMediaPlayerControllerHD::viewWillAppear(bool) {
    UIView* v = view();
    const CGFloat w = v->frame().size.width;
    if (player_) {
        player_->setControlStyle(MPMovieControlStyleEmbedded);
        if (auto* controls = player_->controls()) controls->setStyle(ALMoviePlayerControlsStyleEmbedded);
    }
    if (toolBarBgView_) {
        toolBarBgView_->setFrame(CGRectMake(0, 0, w, kToolbarHeight));
        MediaActionBarHD::installToolbar(
            toolBarBgView_, nullptr,
            MediaActionBarHD::actionsOf(*this, &SingleMediaPlayerControllerHD::returnToMediaList,
                                        &SingleMediaPlayerControllerHD::saveRecordToPhotoAlbum,
                                        &SingleMediaPlayerControllerHD::deleteMedia));
    }
    // The guard keeps repeated appearances from registering a second observer.
    if (!stateObserver_) {
        stateObserver_ = NotificationCenter::defaultCenter().addObserver(
            MPMoviePlayerPlaybackStateDidChangeNotification, nullptr,
            [this](const Notification& n) { moviePlayerPlaybackStateDidChange(n); });
    }
    // The player's view is left where it is while it shows full screen. Otherwise it is refitted
    // and kept above the toolbar background.
    if (player_ && player_->view() && !player_->isFullscreen()) {
        player_->setFrame(playerFrame());
        if (toolBarBgView_) v->insertSubviewAboveSubview(player_->view(), toolBarBgView_);
        else v->addSubview(player_->view());
    }
}

void SingleMediaPlayerControllerHD::moviePlayerWillMoveFromWindow() {
    UIView* v = viewIfLoaded();
    if (!v || !player_ || !player_->view()) return;
    // The player's view is put back into this screen's view when it is elsewhere, then refitted
    // below the toolbar.
    if (player_->view()->superview() != v) v->addSubview(player_->view());
    player_->setFrame(playerFrame());
}

void SingleMediaPlayerControllerHD::playRecordAtIndex(int index) {
    if (!records_ || index < 0 || index >= static_cast<int>(records_->size())) return;
    view();  // the player comes with the view
    if (!player_) return;
    // The new content plays at once.
    player_->setContentURL(MPMoviePlayerController::fileURL((*records_)[static_cast<size_t>(index)].fullPath()));
    // The index is stored only after the content is set, so a rejected index leaves the earlier
    // one in place.
    index_ = index;
}

void SingleMediaPlayerControllerHD::saveRecordToPhotoAlbum() {
    if (!player_) return;
    // The path comes from the player's current content, so the recording that is playing is the
    // one saved.
    const std::string path = MPMoviePlayerController::filePath(player_->contentURL());
    if (path.empty() || !PhotoAlbum::videoAtPathIsCompatibleWithSavedPhotosAlbum(path)) return;
    // "Saved" once the album holds the copy on the disk; else why not.
    PhotoAlbum::saveVideoAtPathToSavedPhotosAlbum(path, QvToastView::albumOutcome(*this, MediaActionBarHD::showSaved));
}

void SingleMediaPlayerControllerHD::deleteMedia() {
    if (!records_ || index_ < 0 || index_ >= static_cast<int>(records_->size())) return;
    // Playback stops before the file is removed.
    if (player_) player_->stop();
    // A recording that stays keeps the screen open, and the user is told.
    if (!MediaActionBarHD::removeFile((*records_)[static_cast<size_t>(index_)].fullPath())) return;
    // The entry is removed from the shared list, so the caller's list shrinks too. Clearing index_
    // makes any later delete return at once.
    records_->erase(records_->begin() + index_);
    index_ = -1;
    dismissViewControllerAnimated(true);
}

void SingleMediaPlayerControllerHD::returnToMediaList() { dismissViewControllerAnimated(true); }

}  // namespace lumora

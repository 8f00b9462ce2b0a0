/*
 * Shows a list of photo files as horizontal pages in a paging scroll view, with the current file's
 * name and a tool bar to save the photo to the album or delete it. photos_ and photoViews_ run in
 * parallel, one slot per photo. loadPhotos creates and frees the image views so that only those
 * near currentPage_ are kept. Scroll-view delegate callbacks move currentPage_ when paging stops,
 * and loadPhotos then refreshes the label and the "n of m" title. Deleting removes the file on
 * disk first and only then the list entries, slides the later pages left, and pops the screen when
 * no photos remain.
 */
#include "ui/common/SaveFailureAlert.h"
#include "ui/kit/WeakView.h"
#include "ui/phone/PhotoBrowseController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/QvUtility.h"
#include "base/utilities/PhotoAlbum.h"
#include "platform/text/Localization.h"
#include "ui/common/QvToastView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

namespace {

// The photos in a strip under the navigation bar, the file's name just above
// the tool bar at the foot.
constexpr CGFloat kBarHeight = 44;
constexpr CGFloat kPhotoHeight = 320;

}  // namespace

PhotoBrowseController::PhotoBrowseController() = default;

PhotoBrowseController::~PhotoBrowseController() {
    // Detaches from the scroll view so that it no longer calls back into this controller.
    if (photoScrollView_) photoScrollView_->delegate = nullptr;
}

void PhotoBrowseController::setPhotos(std::vector<QvFileItem> photos) {
    // Frees every existing page view before the list changes, then leaves one empty slot per new
    // photo so that indices match photos_.
    for (size_t i = 0; i < photoViews_.size(); ++i) unload(i);
    photos_ = std::move(photos);
    photoViews_.assign(photos_.size(), nullptr);
}

int PhotoBrowseController::loadedPageCount() const {
    // Counts the slots whose weak view still refers to a live image view.
    return static_cast<int>(std::count_if(photoViews_.begin(), photoViews_.end(), [](const auto& v) { return !v.isNull(); }));
}

void PhotoBrowseController::loadView() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto* v = new UIView(screen);
    setViewName(v, "photoBrowseView");
    v->setBackgroundColor(UIColor::blackColor());
    // The scroll strip starts below the bar height and is kPhotoHeight tall, whatever the screen's
    // height.
    auto* scroll = new UIScrollView(CGRectMake(0, kBarHeight, screen.size.width, kPhotoHeight));
    setViewName(scroll, "photoScrollView");
    scroll->setBackgroundColor(UIColor::blackColor());
    v->addSubview(scroll);
    photoScrollView_ = scroll;
    // Just above the tool bar, wherever the bottom of the screen is.
    auto* label = new UILabel(CGRectMake(0, screen.size.height - kBarHeight - 26, screen.size.width, 24));
    setViewName(label, "fileNameLabel");
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    v->addSubview(label);
    fileNameLabel_ = label;
    // The tool bar fills the last kBarHeight of the screen and, like the label, stays at the
    // bottom when the view is resized.
    auto* bar = new UIToolbar(CGRectMake(0, screen.size.height - kBarHeight, screen.size.width, kBarHeight));
    setViewName(bar, "photoToolBar");
    bar->setBarStyle(UIBarStyle::Black);
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // Made with an empty title; viewDidLoad gives it its localized text.
    saveButton_ = UIBarButtonItem::withTitle("", UIBarButtonItemStyle::Bordered,
                                             [this](UIBarButtonItem&) { saveCurrentImageToPhotoAlbum(); });
    auto del = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Trash,
                                               [this](UIBarButtonItem&) { deleteCurrentImage(); });
    // A second press of a double tap neither saves the photo twice nor
    // deletes the one that moves into its place.
    saveButton_->setActsOnShownContent(true);
    del->setActsOnShownContent(true, scroll);
    bar->setItems({saveButton_, del});
    v->addSubview(bar);
    photoToolBar_ = bar;
    setView(v);
}

void PhotoBrowseController::viewDidLoad() {
    // Sets the save title, then hands the bar its own items again after the change, and turns
    // paging on so that each scroll stops on a whole page.
    if (saveButton_) saveButton_->title = Localization::string("SavetoPhoto");
    if (photoToolBar_) photoToolBar_->setItems(photoToolBar_->items());
    if (photoScrollView_) {
        photoScrollView_->setPagingEnabled(true);
        photoScrollView_->delegate = this;
    }
}

void PhotoBrowseController::viewDidAppear(bool) {
    if (!photoScrollView_) return;
    // Keeps the strip's frame at appearance in rcoriginal_. With a valid currentPage_, the content
    // becomes one strip width per photo and scrolls to that page: width 320, 5 photos and page 2
    // give content 1600 wide and offset 640.
    rcoriginal_ = photoScrollView_->frame();
    const int count = static_cast<int>(photos_.size());
    if (currentPage_ >= 0 && currentPage_ < count) {
        const CGFloat w = rcoriginal_.size.width;
        loadPhotos();
        photoScrollView_->setContentSize(CGSize{w * count, 0});
        photoScrollView_->setContentOffset(CGPoint{w * currentPage_, 0});
    }
}

void PhotoBrowseController::unload(size_t page) {
    // Out-of-range and empty slots are skipped. Otherwise the view is taken out of its superview
    // and deleted, and the slot is nulled so that loadPhotos will rebuild it.
    if (page >= photoViews_.size() || !photoViews_[page]) return;
    photoViews_[page]->removeFromSuperview();
    delete photoViews_[page].data();
    photoViews_[page] = nullptr;
}

void PhotoBrowseController::refreshTitle() {
    const int count = static_cast<int>(photos_.size());
    if (currentPage_ < 0 || currentPage_ >= count) return;
    if (fileNameLabel_) fileNameLabel_->setText(photos_[currentPage_].name);
    char title[64];
    // Pages are shown one-based: index 2 of 7 photos reads "3 of 7". An invalid currentPage_
    // leaves the label and title as they were.
    std::snprintf(title, sizeof title, "%d of %d", currentPage_ + 1, count);
    navigationItem().setTitle(title);
}

void PhotoBrowseController::loadPhotos() {
    // A negative currentPage_ or a missing scroll view does nothing; an empty list blanks the
    // label and title.
    if (currentPage_ < 0 || !photoScrollView_) return;
    const int count = static_cast<int>(photos_.size());
    if (count == 0) {
        if (fileNameLabel_) fileNameLabel_->setText("");
        navigationItem().setTitle("");
        return;
    }
    // photoViews_ is brought to photos_.size() so that indexing below cannot run past it.
    photoViews_.resize(photos_.size());
    const CGFloat w = photoScrollView_->bounds().size.width;
    const int c = currentPage_;
    // Keeps the pages from two before the current one to one after it. With c = 5 and 10 photos,
    // pages 3 to 6 are built or re-placed at x = w × index and all others are freed; at c = 0 only
    // pages 0 and 1 are kept. Existing views get their frame again because the width may have
    // changed.
    const int first = std::max(0, c - 2), last = std::min(count, c + 2) - 1;
    for (int i = first; i <= last; ++i) {
        const CGRect frame = CGRectMake(w * i, 0, w, kPhotoHeight);
        if (!photoViews_[i]) {
            auto* page = new UIImageView(UIImage::imageWithContentsOfFile(photos_[i].fullPath()));
            setViewName(page, "photoPage" + std::to_string(i));
            page->setContentMode(UIViewContentMode::ScaleAspectFit);
            page->setUserInteractionEnabled(true);
            page->setFrame(frame);
            photoScrollView_->addSubview(page);
            photoViews_[i] = page;
        } else {
            photoViews_[i]->setFrame(frame);
        }
    }
    for (int i = 0; i < count; ++i)
        if (i < first || i >= c + 2) unload(i);
    refreshTitle();
}

void PhotoBrowseController::saveCurrentImageToPhotoAlbum() {
    if (currentPage_ < 0 || currentPage_ >= static_cast<int>(photos_.size())) return;
    const std::string path = photos_[currentPage_].fullPath();
    // Nothing happens when the current index is invalid or the file does not load as an image.
    if (!UIImage::imageWithContentsOfFile(path)) return;
    // "Saved" once the album holds the picture on the disk; else why not.
    PhotoAlbum::writeImageFileToSavedPhotosAlbum(path, QvToastView::albumOutcome(*this));
}

void PhotoBrowseController::deleteCurrentImage() {
    const int count = static_cast<int>(photos_.size());
    if (currentPage_ < 0 || currentPage_ >= count || !photoScrollView_) return;
    std::error_code ec;
    // remove returns false when no file was there, and ec is set when the removal itself failed;
    // both count as not deleted, and the lists are left as they were.
    if (!std::filesystem::remove(photos_[currentPage_].fullPath(), ec) || ec) {
        // The photo stays; the user learns why it did not go.
        SaveFailureAlert::showNotDeleted(SaveFailureAlert::removalError(photos_[currentPage_].fullPath(), ec));
        return;
    }
    photos_.erase(photos_.begin() + currentPage_);
    // The view is freed through its old slot before that slot is erased, so photoViews_ shifts in
    // step with photos_ and currentPage_ now names the photo that followed.
    unload(currentPage_);
    photoViews_.erase(photoViews_.begin() + currentPage_);
    // Deleting the only remaining photo leaves nothing to show, so the screen is popped.
    if (photos_.empty()) {
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    const CGFloat w = photoScrollView_->bounds().size.width;
    const CGFloat h = photoScrollView_->bounds().size.height;
    const int n = static_cast<int>(photos_.size());
    if (currentPage_ < n) {
        // When a photo followed the deleted one, the later views slide one page left over half a
        // second. They are held weakly, so any view freed meanwhile is skipped. Afterwards
        // loadPhotos fills the window around the same index and the content shrinks to the new
        // count. For example, deleting page 1 of 4 moves the old pages 2 and 3 to x = w and x =
        // 2w.
        std::vector<WeakView<UIImageView>> moved(photoViews_.begin() + currentPage_, photoViews_.end());
        const int from = currentPage_;
        WeakView<UIScrollView> scroll = photoScrollView_.data();
        UIViewAnimation::animateWithDuration(0.5, [moved, from, w, h] {
            for (size_t k = 0; k < moved.size(); ++k)
                if (moved[k]) moved[k]->setFrame(CGRectMake(w * (from + static_cast<int>(k)), 0, w, h));
        }, [this, scroll](bool) {
            // Does nothing if the scroll view is gone by the time the animation ends.
            if (!scroll) return;
            loadPhotos();
            scroll->setContentSize(CGSize{scroll->bounds().size.width * photos_.size(), 0});
        });
        return;
    }
    // The deleted photo was the last page, so currentPage_ equals the new count. The strip scrolls
    // back one page with animation and the previous photo becomes current: deleting page 2 of 3
    // moves to page 1. scrollViewDidEndScrollingAnimation then trims the content size.
    photoScrollView_->setContentOffset(CGPoint{w * (currentPage_ - 1), 0}, true);
    currentPage_ -= 1;
    loadPhotos();
}

void PhotoBrowseController::didRotateFromInterfaceOrientation(UIInterfaceOrientation) {
    if (!photoScrollView_) return;
    // The strip takes the whole view in the new orientation, and the content size and offset are
    // redone with the view's width so that the same page stays in sight. The navigation bar and
    // tool bar show only in portrait, and the bar animates only when it reappears.
    photoScrollView_->setFrame(view()->frame());
    const CGFloat w = view()->bounds().size.width;
    photoScrollView_->setContentSize(CGSize{w * photos_.size(), 0});
    loadPhotos();
    photoScrollView_->setContentOffset(CGPoint{w * std::max(0, currentPage_), 0});
    const bool portrait = UIInterfaceOrientationIsPortrait(UIApplication::sharedApplication().statusBarOrientation());
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(!portrait, portrait);
    if (photoToolBar_) photoToolBar_->setHidden(!portrait);
}

void PhotoBrowseController::scrollViewDidEndDecelerating(UIScrollView* scrollView) {
    const CGFloat w = scrollView->bounds().size.width;
    if (w > 0) {
        // The page under the offset is the truncated quotient: offset 640 at width 320 is page 2.
        // An unchanged or out-of-range page only refreshes the title.
        const int page = static_cast<int>(scrollView->contentOffset().x / w);
        if (page >= 0 && page < static_cast<int>(photos_.size()) && page != currentPage_) {
            currentPage_ = page;
            loadPhotos();
        }
    }
    refreshTitle();
}

void PhotoBrowseController::scrollViewDidEndDragging(UIScrollView*, bool willDecelerate) {
    // A drag that stops without deceleration gets no decelerating callback, so the title is
    // refreshed here instead.
    if (!willDecelerate) refreshTitle();
}

void PhotoBrowseController::scrollViewDidEndScrollingAnimation(UIScrollView* scrollView) {
    // Resizes the content to the current photo count after an animated scroll, such as the one
    // that follows deleting the last page.
    scrollView->setContentSize(CGSize{scrollView->bounds().size.width * photos_.size(), 0});
}

}  // namespace lumora

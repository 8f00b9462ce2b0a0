/*
 * Shows the photo or video list as a paged, horizontally scrolling grid of item views and deletes
 * items from disk on request. setLayoutType picks the list and mode, sizes the page control and
 * scroll view, clears the scroll view's subviews and calls loadFiles, which resets views_ to one
 * empty slot per list item and loads the current page and its neighbours. Scrolling and the page
 * control both go through loadScrollViewWithPage, which makes missing views and records in
 * locationQueue_ which list index fills each slot of the shown page. Item callbacks map a view's
 * layout tag back through locationQueue_ to a list index; a delete removes the file and the list
 * entry, then redrawScrollViewIfNeeded slides the later items on that page into the gap.
 */
#include "ui/tablet/FileViewMgmtControllerHD.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/Log.h"
#include "ui/kit/UIViewAnimation.h"

namespace lumora {

namespace {

// The grid's frame until the file screen places it.
constexpr CGRect kRootFrame{{0, 0}, {768, 1024}};

// True when the file is gone afterwards (also when it already was).
bool removeFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; removing a path that
    // is already absent sets no error, so a missing file still counts as gone.
    std::filesystem::remove(path, ec);
    if (ec) return false;
    std::error_code gone;
    // symlink_status looks at a link itself rather than its target, so a dangling link left behind
    // is still seen; a failed status query yields a status for which exists is false.
    return !std::filesystem::exists(std::filesystem::symlink_status(path, gone));
}

}  // namespace

FileViewMgmtControllerHD::FileViewMgmtControllerHD() {
    // -1 marks a slot with no item shown; locationAt and the tap and delete handlers treat it as
    // nothing there.
    locationQueue_.fill(-1);
    if (!pageControl_) {
        // Made with a zero frame; setLayoutType gives it its frame and page count once the view
        // exists.
        pageControl_ = new UIPageControl(CGRectZero);
        setViewName(pageControl_, "pageControl");
    }
    if (!scrollView_) {
        auto* s = new UIScrollView(CGRectZero);
        setViewName(s, "fileScrollView");
        s->setPagingEnabled(true);
        s->showsHorizontalScrollIndicator = true;
        s->showsVerticalScrollIndicator = false;
        s->setUserInteractionEnabled(true);
        s->setBackgroundColor(UIColor::clearColor());
        // As delegate, this controller gets scrollViewDidScroll, which keeps the current page and
        // the loaded pages in step with the offset.
        s->delegate = this;
        scrollView_ = s;
    }
}

FileViewMgmtControllerHD::~FileViewMgmtControllerHD() {
    // Each live item view loses its delegate and pending long press first, so none can call back
    // into this controller once it is gone.
    for (auto& v : views_)
        if (v) {
            v->setDelegate(nullptr);
            v->cancelLongPress();
        }
    if (scrollView_) {
        scrollView_->delegate = nullptr;
        // Deleted here only while it has no superview.
        if (!scrollView_->superview()) delete scrollView_.data();
    }
    if (pageControl_ && !pageControl_->superview()) delete pageControl_.data();
}

void FileViewMgmtControllerHD::loadView() {
    auto* v = new UIView(kRootFrame);
    setViewName(v, "fileViewMgmtView");
    v->setBackgroundColor(UIColor::clearColor());
    setView(v);
}

std::vector<QvFileItem>* FileViewMgmtControllerHD::currentList() const {
    // imgvdo_ 0 selects photos_, any other value videos_; either list may be null, which callers
    // treat as empty.
    return imgvdo_ == 0 ? photos_.get() : videos_.get();
}

int FileViewMgmtControllerHD::currentCount() const {
    const auto* list = currentList();
    return list ? static_cast<int>(list->size()) : 0;
}

int FileViewMgmtControllerHD::numberOfPages() const {
    // Ceiling division: with nine items per page, 10 items give (10 + 8) / 9 = 2 pages and 0 items
    // give 0.
    return (currentCount() + kItemsPerPage - 1) / kItemsPerPage;
}

int FileViewMgmtControllerHD::locationAt(int position) const {
    // Positions outside the page answer -1 instead of reading past locationQueue_.
    return position >= 0 && position < kItemsPerPage ? locationQueue_[position] : -1;
}

CGFloat FileViewMgmtControllerHD::pageWidth() const {
    return scrollView_ ? scrollView_->frame().size.width : 0;
}

CGRect FileViewMgmtControllerHD::frameForIndex(int index, int page) const {
    UIView* v = viewIfLoaded();
    const CGSize b = v ? v->bounds().size : CGSize{};
    // The bounds are split into kColumns by kRows cells, with 20 points kept off the height; with
    // a 768-wide view and three columns each cell is 256 wide.
    const CGFloat cw = std::trunc(b.width / kColumns);
    const CGFloat ch = std::trunc((b.height - 20) / kRows);
    // Only the slot within a page comes from index; the page argument alone sets the horizontal
    // offset, which lets redrawScrollViewIfNeeded place items on the page being shown.
    const int k = index % kItemsPerPage;
    const CGFloat x = std::trunc(page * pageWidth() + (k % kColumns) * cw);
    const CGFloat y = std::trunc((k / kColumns) * ch);
    return CGRectMake(x, y, cw, ch);
}

void FileViewMgmtControllerHD::discard(ShotViewHD* view) {
    if (!view) return;
    view->setDelegate(nullptr);
    // Delegate and long press are cut before removal, so the view cannot reach this controller
    // while it waits to be deleted.
    view->cancelLongPress();
    // Deleted later: the view may be inside one of its own callbacks.
    view->removeFromSuperviewAndRelease();
}

ShotViewHD* FileViewMgmtControllerHD::makeItemView(int index, const CGRect& frame) {
    auto* list = currentList();
    // Returns null for an index outside the list or outside views_, or without a list or scroll
    // view; views_ must already be sized by loadFiles, and callers skip the slot on null.
    if (!list || !scrollView_ || index < 0 || index >= static_cast<int>(list->size()) ||
        index >= static_cast<int>(views_.size()))
        return nullptr;
    auto* v = new ShotViewHD(frame, imgvdo_, editable_, index);
    v->setMediaItem((*list)[static_cast<size_t>(index)]);
    v->setNeedsLayout();
    v->drawImage();
    v->setDeleteMarkActsOn(scrollView_.data());
    // Kept in its slot, so later passes of loadScrollViewWithPage move this view rather than
    // making another.
    views_[static_cast<size_t>(index)] = v;
    v->setDelegate(this);
    v->setBackgroundColor(UIColor::clearColor());
    scrollView_->addSubview(v);
    return v;
}

void FileViewMgmtControllerHD::setLayoutType(int medium, bool editable) {
    imgvdo_ = medium;
    editable_ = editable;
    UIView* v = view();
    // The page count is taken from the newly chosen list, since imgvdo_ was set just above.
    const int pages = numberOfPages();
    const CGRect b = v->bounds();
    if (pageControl_) {
        // The page control takes the bottom kPageControlHeight points of the bounds; the scroll
        // view gets the height above it.
        pageControl_->setFrame(CGRectMake(b.origin.x, b.origin.y + b.size.height - kPageControlHeight, b.size.width,
                                          kPageControlHeight));
        if (pageControl_->superview() != v) v->addSubview(pageControl_);
        pageControl_->setNumberOfPages(pages);
    }
    if (scrollView_) {
        const CGRect f = v->frame();
        scrollView_->setFrame(CGRectMake(0, 0, f.size.width, f.size.height - kPageControlHeight));
        // The content size is set after the new frame, so pageWidth already returns the new width.
        scrollView_->setContentSize(CGSize{pages * pageWidth(), scrollView_->frame().size.height});
        scrollView_->showsHorizontalScrollIndicator = true;
        if (scrollView_->superview() != v) v->addSubview(scrollView_);
        else v->bringSubviewToFront(scrollView_);
        // Every subview of the scroll view goes: item views through discard so their callbacks are
        // cut, anything else released directly.
        for (UIView* sub : scrollView_->subviews()) {
            if (auto* shot = dynamic_cast<ShotViewHD*>(sub)) {
                discard(shot);
            } else {
                sub->removeFromSuperviewAndRelease();
            }
        }
    }
    loadFiles();
}

void FileViewMgmtControllerHD::loadFiles() {
    // Any views still in slots are discarded, then views_ gets one empty slot per item of the
    // current list.
    for (auto& slot : views_) discard(slot.data());
    views_.assign(static_cast<size_t>(currentCount()), nullptr);
    // A page kept from a longer list falls back to the last page there is.
    const int pages = numberOfPages();
    int& b = currentPage();
    // For example, a kept page 4 becomes 2 when the list now has three pages, and 0 when it has
    // none.
    b = pages == 0 ? 0 : std::clamp(b, 0, pages - 1);
    const int page = b;
    // The lists may have changed since the last layout: pages and content follow them.
    if (pageControl_) {
        pageControl_->setNumberOfPages(pages);
        pageControl_->setCurrentPage(page);
    }
    if (scrollView_) scrollView_->setContentSize(CGSize{pages * pageWidth(), scrollView_->frame().size.height});
    // The neighbours are made hidden from tags (-1) so a swipe finds them ready; pages out of
    // range are skipped inside loadScrollViewWithPage.
    loadScrollViewWithPage(page - 1, false);
    loadScrollViewWithPage(page, true);
    loadScrollViewWithPage(page + 1, false);
    if (scrollView_)
        scrollView_->scrollRectToVisible(CGRectMake(page * pageWidth(), 0, pageWidth(), scrollView_->frame().size.height),
                                         true);
}

void FileViewMgmtControllerHD::loadScrollViewWithPage(int page, bool toShow) {
    // Pages below 0 or past the last one do nothing, so callers may pass page - 1 and page + 1
    // freely.
    if (page < 0 || page >= numberOfPages()) return;
    const int n = currentCount();
    // The last index on the page, capped by the list: with nine per page and 14 items, page 1 runs
    // from 9 to min(17, 13) = 13.
    const int last = std::min(kItemsPerPage * page + kItemsPerPage - 1, n - 1);
    for (int i = kItemsPerPage * page; i <= last && i < static_cast<int>(views_.size()); ++i) {
        ShotViewHD* v = views_[static_cast<size_t>(i)];
        const CGRect frame = frameForIndex(i, i / kItemsPerPage);
        if (!v) {
            v = makeItemView(i, frame);
            if (!v) continue;
        } else {
            // A view that moved up after a deletion on an earlier page takes its place now.
            v->setFrame(frame);
        }
        // Only the shown page writes locationQueue_ and real tags; neighbours get tag -1, which
        // the tap and delete handlers ignore.
        if (toShow) {
            v->setLayoutTag(i % kItemsPerPage);
            locationQueue_[static_cast<size_t>(i % kItemsPerPage)] = i;
        } else {
            v->setLayoutTag(-1);
        }
    }
}

void FileViewMgmtControllerHD::scrollViewDidScroll(UIScrollView* scrollView) {
    if (!scrollView) return;
    const CGFloat ws = pageWidth();
    if (ws <= 0) return;
    // Rounds the offset to the nearest page: with a 768-wide page, x = 1000 gives floor(232 / 768)
    // + 1 = 1 and x = 1200 gives floor(816 / 768) + 1 = 2.
    const double p = std::floor((scrollView->contentOffset().x - ws / 2) / ws) + 1;
    if (!std::isfinite(p)) return;
    // The clamp keeps the int conversion in range; a page of -1 or past the end is skipped by
    // loadScrollViewWithPage.
    const int page = static_cast<int>(std::clamp(p, -1.0, 1e6));
    if (pageControl_) pageControl_->setCurrentPage(page);
    currentPage() = page;
    loadScrollViewWithPage(page - 1, false);
    loadScrollViewWithPage(page, true);
    loadScrollViewWithPage(page + 1, false);
}

void FileViewMgmtControllerHD::changePage() {
    if (!pageControl_) return;
    // The page comes from the control the user just changed, then the content scrolls to it.
    const int page = pageControl_->currentPage();
    currentPage() = page;
    loadScrollViewWithPage(page - 1, false);
    loadScrollViewWithPage(page, true);
    loadScrollViewWithPage(page + 1, false);
    if (scrollView_)
        scrollView_->scrollRectToVisible(CGRectMake(page * pageWidth(), 9, pageWidth(), scrollView_->frame().size.height),
                                         true);
}

void FileViewMgmtControllerHD::redrawScrollViewIfNeeded(int index) {
    if (index < 0 || index >= static_cast<int>(views_.size())) return;
    discard(views_[static_cast<size_t>(index)].data());
    // Erasing the slot shifts every later view down one index, matching the list entry the caller
    // has already erased.
    views_.erase(views_.begin() + index);
    const int n = static_cast<int>(views_.size());
    // Last index on the deleted item's page: with nine per page, index 10 gives 10 - 1 + 8 = 17.
    const int end = index - index % kItemsPerPage + kItemsPerPage - 1;
    const int page = pageControl_ ? pageControl_->currentPage() : index / kItemsPerPage;
    for (int j = index; j <= end && j < n; ++j) {
        const CGRect frame = frameForIndex(j, page);
        ShotViewHD* v = views_[static_cast<size_t>(j)];
        if (!v) {
            // A slot whose page was never loaded: its item is made where it now belongs.
            v = makeItemView(j, frame);
            if (!v) continue;
        } else {
            // Held weakly so the animation skips a view that has been discarded by the time it
            // runs.
            WeakView<ShotViewHD> weak(v);
            UIViewAnimation::animateWithDuration(
                kGapAnimation, 0, UIViewAnimationOptionCurveEaseInOut,
                [weak, frame] {
                    if (weak) weak->setFrame(frame);
                },
                [](bool) {});
        }
        // Tags and locationQueue_ take the new indices, so the next tap or delete on a slot finds
        // the item that moved into it.
        v->setLayoutTag(j % kItemsPerPage);
        locationQueue_[static_cast<size_t>(j % kItemsPerPage)] = j;
    }
    // Only when the count now divides evenly did the last page empty: with nine per page, deleting
    // from 19 items leaves 18, two pages instead of three.
    if (n % kItemsPerPage != 0) return;
    // A page fell empty.
    const int pages = n / kItemsPerPage;
    if (pageControl_) pageControl_->setNumberOfPages(pages);
    if (!scrollView_) return;
    const CGFloat ws = pageWidth(), h = scrollView_->frame().size.height;
    // index == n means the deleted item was the last one, on the page just removed, so the view
    // scrolls back to the new last page; max(pages, 1) keeps one page when the list is empty.
    if (index == n) scrollView_->scrollRectToVisible(CGRectMake((std::max(pages, 1) - 1) * ws, 0, ws, h), true);
    scrollView_->setContentSize(CGSize{std::max(pages, 1) * ws, h});
}

void FileViewMgmtControllerHD::shotViewDeleteAtLayout(ShotViewHD*, int layoutTag) {
    if (layoutTag < 0 || layoutTag >= kItemsPerPage) return;
    // The layout tag names a slot of the shown page; locationQueue_ turns it into the list index.
    const int i = locationQueue_[static_cast<size_t>(layoutTag)];
    auto* list = currentList();
    if (!list || i < 0 || i >= static_cast<int>(list->size())) return;
    const QvFileItem& item = (*list)[static_cast<size_t>(i)];
    const std::string path = item.path + item.name;
    // On failure the list and views are left as they were, so the grid still matches the files on
    // disk.
    if (!removeFile(path)) {
        Log::warn("media", "could not remove %s", path.c_str());
        return;
    }
    // The list entry is erased before the redraw, so the list and views_ shift together.
    list->erase(list->begin() + i);
    redrawScrollViewIfNeeded(i);
}

void FileViewMgmtControllerHD::shotViewLongPress(ShotViewHD*, RunLoopTimer*) {
    if (delegate_) delegate_->longPressedCatchedInFileViewController(this, editable_);
}

void FileViewMgmtControllerHD::shotViewSingleTapped(ShotViewHD* view, UITapGestureRecognizer*) {
    // Taps do nothing in editable mode; the tag leads through locationQueue_ to the index, checked
    // against both views_ and the list.
    if (editable_ || !delegate_ || !view) return;
    const int tag = view->layoutTag();
    if (tag < 0 || tag >= kItemsPerPage) return;
    const int i = locationQueue_[static_cast<size_t>(tag)];
    if (i < 0 || i >= static_cast<int>(views_.size()) || i >= currentCount()) return;
    // imgvdo_ non-zero asks for video playback, 0 for the image viewer.
    if (imgvdo_ != 0) delegate_->playTappedVideoForIndex(i);
    else delegate_->showTappedImageForIndex(i);
}

}  // namespace lumora

/*
 * Builds a vertically scrolling list of sections and rows from a data source and delegate.
 * reloadData discards every section header and cell, asks for section counts, titles or header
 * views, rows, cells and heights, and stores them in sections_. layoutRows then stacks the table
 * header, section headers, cells and footer from the top and sets the content size. Cells report
 * taps, accessory taps and delete confirmations back through cellTapped, accessoryTapped and
 * deleteConfirmed, which find the cell's index path and forward to the delegate or data source.
 * Row insert, delete and reload requests all fall back to a full reloadData, and selected_ and
 * editing_ are reapplied to the new cells after each reload.
 */
#include "ui/kit/UITableView.h"

#include <QPainter>
#include <algorithm>

#include "ui/kit/TouchRouter.h"
#include "ui/kit/UILabel.h"

namespace lumora {

// Grouped tables get the group background colour and, in layoutRows, a 10-point side inset on
// every header and row.
UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStyle::Grouped ? UIColor::groupTableViewBackgroundColor()
                                                          : UIColor::whiteColor());
    alwaysBounceVertical = true;
}

// The same object is kept twice: typed for the table callbacks, and as the scroll view's delegate
// so scroll events reach it too.
void UITableView::setDelegate(UITableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    UIScrollView::delegate = delegate;
}

void UITableView::setTableHeaderView(UIView* view) {
    // A replaced header view is deleted later, while setting the same view again keeps it. The
    // relayout moves the rows below the new view's height.
    if (headerView_ && headerView_ != view) headerView_->deleteLater();
    headerView_ = view;
    if (view) addSubview(view);
    layoutRows();
}

void UITableView::setTableFooterView(UIView* view) {
    // Same rules as the table header: a replaced footer is deleted later, and the relayout puts
    // the footer under the last section.
    if (footerView_ && footerView_ != view) footerView_->deleteLater();
    footerView_ = view;
    if (view) addSubview(view);
    layoutRows();
}

int UITableView::numberOfRowsInSection(int section) const {
    // An out-of-range section counts as empty rather than failing.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].cells.size());
}

void UITableView::reloadData() {
    TouchRouter& router = TouchRouter::shared();
    // While the router holds a touch in this table the reload is postponed. reloadWaiting_ makes
    // sure only one end-of-touch callback is queued.
    if (router.holdsTouchIn(this)) {
        if (!reloadWaiting_) {
            reloadWaiting_ = true;
            WeakView<UITableView> self(this);
            router.whenTouchesEnd([self] {
                // The callback reloads only if the table still exists and no reload has run since,
                // because a reload that does run clears the flag.
                if (self && self->reloadWaiting_) self->reloadData();
            });
        }
        return;
    }
    reloadWaiting_ = false;
    // A dropped view is hidden and detached at once, so it leaves the screen immediately, and it
    // is only deleted later.
    auto drop = [](UIView* v) {
        if (!v) return;
        v->setHidden(true);
        v->removeFromSuperview();
        v->deleteLater();
    };
    for (auto& s : sections_) {
        drop(s.header.data());
        for (auto& c : s.cells) drop(c.data());
    }
    sections_.clear();
    // Without a data source the table is empty, but it is still laid out so the content size
    // shrinks to the header and footer.
    if (!dataSource) {
        layoutRows();
        return;
    }
    // Data source and delegate calls can run any code, so every loop stops once the weak handle
    // reports the table gone. Negative counts are clamped to zero.
    WeakView<UITableView> self(this);
    int n = std::max(0, dataSource->numberOfSectionsInTableView(this));
    for (int s = 0; s < n && self; ++s) {
        Section sec;
        std::string title = dataSource->titleForHeaderInSection(this, s);
        UIView* header = tableDelegate_ ? tableDelegate_->viewForHeaderInSection(this, s) : nullptr;
        // A title label is built only when the delegate supplies no header view and the title is
        // not empty.
        if (!header && !title.empty()) {
            auto* l = new UILabel(CGRectZero);
            l->setText(title);
            l->setFont(UIFont::boldSystemFontOfSize(style_ == UITableViewStyle::Grouped ? 17 : 18));
            l->setTextColor(style_ == UITableViewStyle::Grouped ? UIColor::colorWithRed(0.3, 0.34, 0.42, 1)
                                                                : UIColor::whiteColor());
            if (style_ == UITableViewStyle::Plain) l->setBackgroundColor(UIColor::colorWithRed(0.56, 0.6, 0.65, 1));
            header = l;
        }
        CGFloat hh = tableDelegate_ ? tableDelegate_->heightForHeaderInSection(this, s) : -1;
        // A delegate height of zero or more is used as given. Otherwise, a section with a header
        // gets 46 (Grouped) or 22 (Plain), and one without gets 10 or 0. For example, a plain
        // section with no title and no delegate takes no height.
        if (hh < 0) hh = header ? (style_ == UITableViewStyle::Grouped ? 46 : 22) : (style_ == UITableViewStyle::Grouped ? 10 : 0);
        if (header) addSubview(header);
        sec.header = header;
        sec.headerHeight = hh;
        int rows = std::max(0, dataSource->numberOfRowsInSection(this, s));
        for (int r = 0; r < rows && self; ++r) {
            NSIndexPath path{s, r};
            UITableViewCell* cell = dataSource->cellForRowAtIndexPath(this, path);
            // A null cell is replaced by an empty one, so cells and heights stay aligned with the
            // row indexes.
            if (!cell) cell = new UITableViewCell();
            cell->setTable(this);
            addSubview(cell);
            CGFloat h = tableDelegate_ ? tableDelegate_->heightForRowAtIndexPath(this, path) : -1;
            // A negative delegate height means rowHeight. heights[i] always belongs to cells[i].
            sec.heights.push_back(h < 0 ? rowHeight : h);
            sec.cells.push_back(cell);
        }
        sections_.push_back(std::move(sec));
    }
    // If a callback destroyed the table, no member is touched after this point.
    if (!self) return;
    // The old selection survives only if its row still exists. For example, {1, 3} is dropped when
    // section 1 now has 3 rows.
    if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRowsInSection(selected_->section)))
        selected_.reset();
    layoutRows();
    // New cells take the table's current editing mode. Their delete controls depend on canEdit,
    // which needs the cells already stored in sections_.
    for (auto& s : sections_)
        for (auto& c : s.cells)
            if (c) c->setEditing(editing_);
    if (selected_)
        if (UITableViewCell* c = cellForRowAtIndexPath(*selected_)) c->setSelected(true);
}

// Stacks everything from y = 0. For example, in a Plain table with a 100-high header view and one
// titled section of two 44-point rows, the section header sits at 100, the rows at 122 and 166,
// and the content height is 210.
void UITableView::layoutRows() {
    CGFloat w = bounds().size.width;
    // The recorded width lets layoutSubviews skip the relayout when only the height changes.
    laidOutWidth_ = w;
    CGFloat inset = style_ == UITableViewStyle::Grouped ? 10 : 0;
    CGFloat y = 0;
    if (headerView_) {
        headerView_->setFrame(CGRectMake(0, 0, w, headerView_->frame().size.height));
        y += headerView_->frame().size.height;
    }
    for (auto& s : sections_) {
        if (s.header) s.header->setFrame(CGRectMake(inset, y, w - 2 * inset, s.headerHeight));
        y += s.headerHeight;
        for (size_t i = 0; i < s.cells.size(); ++i) {
            if (s.cells[i]) s.cells[i]->setFrame(CGRectMake(inset, y, w - 2 * inset, s.heights[i]));
            y += s.heights[i];
        }
        // Grouped sections are separated by 10 points, and that gap also follows the last section.
        if (style_ == UITableViewStyle::Grouped) y += 10;
    }
    if (footerView_) {
        footerView_->setFrame(CGRectMake(0, y, w, footerView_->frame().size.height));
        y += footerView_->frame().size.height;
    }
    setContentSize(CGSize{w, y});
    // Rows gone from the end leave no blank scrolled into view: an offset
    // past the new content comes back to its end (not while a finger drags).
    const CGFloat maxY = std::max(0.0, y - bounds().size.height);
    if (!isDragging() && contentOffset().y > maxY) setContentOffset(CGPoint{contentOffset().x, maxY}, false);
}

void UITableView::layoutSubviews() {
    // Only a width change restacks the rows, because row frames depend on the width alone.
    if (laidOutWidth_ != bounds().size.width) layoutRows();
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& path) const {
    // A missing row yields CGRectZero, which scrollToRowAtIndexPath treats as nothing to scroll
    // to.
    UITableViewCell* c = cellForRowAtIndexPath(path);
    return c ? c->frame() : CGRectZero;
}

CGRect UITableView::rectForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return CGRectZero;
    const Section& s = sections_[section];
    // The result starts from the header frame, or from the first cell when there is no header.
    // Each further cell stretches the height to its bottom and widens to the larger width.
    CGRect r = s.header ? s.header->frame() : CGRectZero;
    for (auto& c : s.cells) {
        if (!c) continue;
        CGRect f = c->frame();
        if (CGRectIsEmpty(r)) r = f;
        else r = CGRectMake(r.origin.x, r.origin.y, std::max(r.size.width, f.size.width), CGRectGetMaxY(f) - r.origin.y);
    }
    return r;
}

UITableViewCell* UITableView::cellForRowAtIndexPath(const NSIndexPath& p) const {
    if (p.section < 0 || p.section >= numberOfSections()) return nullptr;
    const Section& s = sections_[p.section];
    if (p.row < 0 || p.row >= static_cast<int>(s.cells.size())) return nullptr;
    return s.cells[p.row].data();
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    // This is a linear search over all rows. A null pointer or a cell from another table gives
    // nullopt.
    for (int s = 0; s < numberOfSections(); ++s)
        for (int r = 0; r < static_cast<int>(sections_[s].cells.size()); ++r)
            if (sections_[s].cells[r].data() == cell) return NSIndexPath{s, r};
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) const {
    // The point uses the same coordinates as the cell frames. A point on a header, a gap or a
    // footer gives nullopt.
    for (int s = 0; s < numberOfSections(); ++s)
        for (int r = 0; r < static_cast<int>(sections_[s].cells.size()); ++r)
            if (sections_[s].cells[r] && CGRectContainsPoint(sections_[s].cells[r]->frame(), p)) return NSIndexPath{s, r};
    return std::nullopt;
}

std::vector<UITableViewCell*> UITableView::visibleCells() const {
    std::vector<UITableViewCell*> out;
    // The window is the bounds size placed at the current scroll offset, so only cells that
    // intersect what is scrolled into view count.
    CGRect visible{contentOffset(), bounds().size};
    for (auto& s : sections_)
        for (auto& c : s.cells)
            if (c && CGRectIntersectsRect(c->frame(), visible)) out.push_back(c.data());
    return out;
}

void UITableView::selectRowAtIndexPath(const NSIndexPath& path, bool animated, UITableViewScrollPosition position) {
    // The previous row is unmarked first, so that at most one cell shows as selected. An invalid
    // path leaves nothing selected.
    if (selected_)
        if (UITableViewCell* old = cellForRowAtIndexPath(*selected_)) old->setSelected(false);
    UITableViewCell* c = cellForRowAtIndexPath(path);
    if (!c) {
        selected_.reset();
        return;
    }
    selected_ = path;
    c->setSelected(true);
    // Scrolling happens only when a position is asked for, which is why taps, passing None, never
    // scroll.
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(path, animated, position);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& path, bool) {
    if (UITableViewCell* c = cellForRowAtIndexPath(path)) c->setSelected(false);
    // The animation flag is ignored. The remembered selection is cleared only when it is this
    // exact path.
    if (selected_ && *selected_ == path) selected_.reset();
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& path, bool animated, UITableViewScrollPosition position) {
    CGRect r = rectForRowAtIndexPath(path);
    if (CGRectIsEmpty(r)) return;
    // Top is clamped to the end of the content. For example, with content 500 and bounds 400 the
    // offset is at most 100, so a row at 300 scrolls only to 100. Middle and Bottom just make the
    // row visible.
    if (position == UITableViewScrollPosition::Top) {
        CGFloat maxY = std::max(0.0, contentSize().height - bounds().size.height);
        setContentOffset(CGPoint{contentOffset().x, std::min(r.origin.y, maxY)}, animated);
    } else {
        scrollRectToVisible(r, animated);
    }
}

void UITableView::setEditing(bool editing, bool animated) {
    // The stored flag lets reloadData give the same mode to cells created later.
    editing_ = editing;
    for (auto& s : sections_)
        for (auto& c : s.cells)
            if (c) c->setEditing(editing, animated);
}

// A row is editable only if the data source allows it and the delegate's style is Delete. Delete
// is also the default when there is no delegate. The const_casts are needed because the callbacks
// take non-const pointers.
bool UITableView::canEdit(const UITableViewCell* cell) const {
    auto path = indexPathForCell(cell);
    if (!path || !dataSource) return false;
    if (!const_cast<UITableViewDataSource*>(dataSource)->canEditRowAtIndexPath(const_cast<UITableView*>(this), *path))
        return false;
    UITableViewCellEditingStyle style =
        tableDelegate_ ? tableDelegate_->editingStyleForRowAtIndexPath(const_cast<UITableView*>(this), *path)
                       : UITableViewCellEditingStyle::Delete;
    return style == UITableViewCellEditingStyle::Delete;
}

void UITableView::cellTapped(UITableViewCell* cell) {
    auto path = indexPathForCell(cell);
    if (!path) return;
    // The flag checked depends on the mode: allowsSelectionDuringEditing while editing,
    // allowsSelection otherwise.
    if (!(editing_ ? allowsSelectionDuringEditing : allowsSelection)) return;
    selectRowAtIndexPath(*path, false, UITableViewScrollPosition::None);
    // The delegate is told after the row is already marked selected.
    if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(this, *path);
}

void UITableView::accessoryTapped(UITableViewCell* cell) {
    auto path = indexPathForCell(cell);
    if (path && tableDelegate_) tableDelegate_->accessoryButtonTappedForRowWithIndexPath(this, *path);
}

void UITableView::deleteConfirmed(UITableViewCell* cell) {
    auto path = indexPathForCell(cell);
    if (path && dataSource) dataSource->commitEditingStyle(this, UITableViewCellEditingStyle::Delete, *path);
}

// The paths and the animation style are ignored, and the whole table is rebuilt.
void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>&, UITableViewRowAnimation) { reloadData(); }
void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>&, UITableViewRowAnimation) { reloadData(); }
void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>&, UITableViewRowAnimation) { reloadData(); }

}  // namespace lumora

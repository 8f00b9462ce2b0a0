/*
 * Shows the captured media of one device folder at a time: a grid (or a list table) of photos and
 * records on the left, the device folders in a table on the right with home and edit buttons.
 * loadView loads a registered interface file and wires the folder table to this controller.
 * viewDidLoad then reads the folders, creates the grid controller, and calls loadMedias and
 * loadFileViewAreaForEdit. allDeviceDirs_, curDeviceIdx_ (-1 for none chosen) and the bit set
 * curViewMode_ are shared by all these steps. The edit button puts the folder table into delete
 * editing and the grid into its edit layout; done or cancel re-reads the folders and lays the grid
 * out normally again.
 */
#include "ui/common/SaveFailureAlert.h"
#include "ui/tablet/FileMgmtControllerHD.h"

#include <algorithm>

#include "app/core/FileManager.h"
#include "app/core/QvUtility.h"
#include "platform/Log.h"
#include "platform/text/Localization.h"
#include "ui/common/ShownName.h"
#include "ui/kit/ArtResources.h"
#include "ui/kit/InterfaceFile.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/tablet/SingleImageViewControllerHD.h"
#include "ui/tablet/SingleMediaPlayerControllerHD.h"

namespace lumora {

namespace {

// Width of the folder table and its toolbar on the right edge; the grid's toolbar gets what is
// left of the width, less kGridGap.
constexpr CGFloat kDeviceListWidth = 250;
// Height of both toolbars; the folder table starts just below it.
constexpr CGFloat kGridToolbarHeight = 58;
constexpr CGFloat kSwitchWidth = 125;
constexpr CGFloat kSwitchHeight = 42;
// Tag of the folder icon inside each folder row's button.
constexpr int kFolderIconTag = 100;
// The toolbars' buttons: pictures, and titled ones.
constexpr CGSize kIconButtonSize{41, 41};
constexpr CGSize kTitledButtonSize{60, 32};
// A folder row: the folder's icon, then its name from here on.
constexpr CGFloat kFolderNameX = 60;

// The interface file: the grid's toolbar over the left part, the device
// folder list with its toolbar on the right. The grid itself is made in code.
UIView* buildFileMgmtControllerHD(void*) {
    // The screen bounds may come in portrait order, so max and min give landscape sides, e.g.
    // 768x1024 gives W=1024, H=768.
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Landscape only: the long side is the width.
    const CGFloat W = std::max(screen.size.width, screen.size.height);
    const CGFloat H = std::min(screen.size.width, screen.size.height);
    auto* root = new UIView(CGRectMake(0, 0, W, H));
    setViewName(root, "FileMgmtControllerHD");
    root->setBackgroundColor(UIColor::blackColor());

    // With W=1024 this bar is 1024 - 250 - kGridGap wide. It stretches with the width, while the
    // list bar keeps a flexible left margin and so stays on the right edge.
    auto* fileBar = new UIToolbar(CGRectMake(0, 0, W - kDeviceListWidth - FileMgmtControllerHD::kGridGap, kGridToolbarHeight));
    setViewName(fileBar, "fileViewToolbar");
    fileBar->setBarStyle(UIBarStyle::Black);
    fileBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(fileBar);

    auto* listBar = new UIToolbar(CGRectMake(W - kDeviceListWidth, 0, kDeviceListWidth, kGridToolbarHeight));
    setViewName(listBar, "deviceTableToolbar");
    listBar->setBarStyle(UIBarStyle::Black);
    listBar->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    root->addSubview(listBar);

    // Fills the right column under its toolbar, e.g. 768 - 58 = 710 high, and only its height
    // stretches.
    auto* list = new UITableView(CGRectMake(W - kDeviceListWidth, kGridToolbarHeight, kDeviceListWidth, H - kGridToolbarHeight));
    setViewName(list, "deviceListTable");
    list->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleHeight);
    root->addSubview(list);
    return root;
}

// Describes one toolbar button: a null titleKey gives a picture-only button, and action is the
// member called on touch-up.
struct ItemButton {
    const char* name;
    const char* image;  // the highlighted one is "<image>_clk.png"
    const char* titleKey;
    CGSize size;
    void (FileMgmtControllerHD::*action)();
};

// Builds the button with normal and "_clk" highlighted pictures and an optional localized bold
// title, then wraps it in a bar item with the button as its custom view.
std::shared_ptr<UIBarButtonItem> makeItem(FileMgmtControllerHD* owner, const ItemButton& item) {
    auto* b = new UIButton(CGRectMake(0, 0, item.size.width, item.size.height));
    setViewName(b, item.name);
    b->setBackgroundImage(UIImage::imageNamed(std::string(item.image) + ".png"), UIControlStateNormal);
    b->setBackgroundImage(UIImage::imageNamed(std::string(item.image) + "_clk.png"), UIControlStateHighlighted);
    if (item.titleKey) {
        b->setTitle(Localization::string(item.titleKey));
        b->setFont(UIFont::fontWithName("Verdana-Bold", 12));
    }
    auto action = item.action;
    // The member pointer is copied into the lambda, so the ItemButton, a temporary at every call,
    // need not outlive this call.
    b->addTarget(owner, [owner, action](UIControl*, UIEvent*) { (owner->*action)(); }, UIControlEventTouchUpInside);
    return UIBarButtonItem::withCustomView(b);
}

// A picture of the application's resources read from its file (not cached).
std::shared_ptr<UIImage> resourceImage(const std::string& name) {
    // An empty path gives nullptr, so a missing picture leaves its segment without an image. The
    // scale is passed as an integer, e.g. 2.0 becomes 2.
    const std::string path = ArtResources::imagePath(name + ".png", static_cast<int>(UIScreen::mainScreen().scale()));
    return path.empty() ? nullptr : UIImage::imageWithContentsOfFile(path);
}

// A two-picture switch: its own subviews go, the pictures come from the resources.
CQSegmentControlHD* makeSwitch(const char* name, const char* first, const char* second) {
    // Both segments start with an empty localized title and no image. The built-in subviews are
    // then removed so only the pictures set below are drawn.
    const std::string empty = Localization::string("");
    auto* s = new CQSegmentControlHD({CQSegmentItem{empty, nullptr}, CQSegmentItem{empty, nullptr}},
                                     CQSegmentControlHD::kImageStyle);
    setViewName(s, name);
    for (UIView* sub : s->subviews()) sub->removeFromSuperviewAndRelease();
    s->setNormalImage(resourceImage(first), 0);
    s->setNormalImage(resourceImage(second), 1);
    s->setHighlightedImage(resourceImage(std::string(first) + "_clk"), 0);
    s->setHighlightedImage(resourceImage(std::string(second) + "_clk"), 1);
    return s;
}

// A view still inside a superview is left to that hierarchy; only a detached one is deleted here,
// and null is ignored.
void deleteIfOrphan(UIView* v) {
    if (v && !v->superview()) delete v;
}

}  // namespace

// Registers the layout builder only once, so later calls find the file already registered.
void FileMgmtControllerHD::registerInterface() {
    if (!InterfaceFile::exists(kInterfaceName)) InterfaceFile::registerFile(kInterfaceName, buildFileMgmtControllerHD);
}

// The buttons and switches are built before any view exists, so viewDidLoad and the edit actions
// only have to place them on the toolbars.
FileMgmtControllerHD::FileMgmtControllerHD() {
    using F = FileMgmtControllerHD;
    homeBtn_ = makeItem(this, {"homeBtn", "home", nullptr, kIconButtonSize, &F::homeItemClicked});
    editListBtn_ = makeItem(this, {"editListBtn", "edit", nullptr, kIconButtonSize, &F::editListItemClicked});
    // Both the "Save" and "COMP" titled buttons lead to the same handler, since cancel calls done.
    doneEditListBtn_ = makeItem(this, {"doneEditListBtn", "none", "Save", kTitledButtonSize, &F::doneEditListItemClicked});
    cancelEditListBtn_ =
        makeItem(this, {"cancelEditListBtn", "none", "COMP", kTitledButtonSize, &F::cancelEditListItemClicked});

    auto* imgVdo = makeSwitch("segmentedImgVdoControl", "photoseg", "videoseg");
    imgVdo->delegate_ = this;
    // Keeps the switch's origin and sets its size to 125x42; the list switch below also has its y
    // forced to 0.
    imgVdo->setFrame(CGRectMake(imgVdo->frame().origin.x, imgVdo->frame().origin.y, kSwitchWidth, kSwitchHeight));
    segmentedImgVdoControl_ = imgVdo;

    auto* listView = makeSwitch("segmentedListViewControl", "viewseg", "listseg");
    listView->setSegmentedControlStyle(0);
    listView->delegate_ = this;
    listView->setFrame(CGRectMake(listView->frame().origin.x, 0, kSwitchWidth, kSwitchHeight));
    segmentedListViewControl_ = listView;

    // Mode 0 means neither bit is set: the grid with medium index 0. Index -1 lets loadMedias pick
    // the first folder.
    curViewMode_ = 0;
    curDeviceIdx_ = -1;
}

// Callbacks into this controller are cut first: the table's data source and delegate, the grid's
// delegate and both switches' delegates.
FileMgmtControllerHD::~FileMgmtControllerHD() {
    if (deviceListTable) {
        deviceListTable->dataSource = nullptr;
        deviceListTable->setDelegate(nullptr);
    }
    if (fileViewMgmtController_) fileViewMgmtController_->setDelegate(nullptr);
    for (auto* s : {segmentedImgVdoControl_.data(), segmentedListViewControl_.data()})
        if (s) s->delegate_ = nullptr;
    // What no toolbar shows now is ours to delete.
    for (const auto& item : {homeBtn_, editListBtn_, doneEditListBtn_, cancelEditListBtn_})
        if (item) deleteIfOrphan(item->customView());
    // A switch or the list table that no toolbar or view holds now is deleted here. For example,
    // fileListTable_ is deleted only while the grid is shown in its place.
    deleteIfOrphan(segmentedImgVdoControl_.data());
    deleteIfOrphan(segmentedListViewControl_.data());
    deleteIfOrphan(fileListTable_.data());
}

// Makes a new spacer on each call, as each toolbar item list needs its own.
std::shared_ptr<UIBarButtonItem> FileMgmtControllerHD::flexibleSpace() const {
    return UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
}

// Any named view may be absent from the loaded file, so every later use of these three checks for
// null.
void FileMgmtControllerHD::loadView() {
    registerInterface();
    UIView* root = InterfaceFile::load(kInterfaceName, this);
    setView(root);
    deviceListTable = root->viewWithName<UITableView>("deviceListTable");
    deviceTableToolbar = root->viewWithName<UIToolbar>("deviceTableToolbar");
    fileViewToolbar = root->viewWithName<UIToolbar>("fileViewToolbar");
    if (deviceListTable) {
        deviceListTable->dataSource = this;
        deviceListTable->setDelegate(this);
    }
}

// While editing, both switches ignore touches, so the medium or layout cannot change in the middle
// of an edit.
void FileMgmtControllerHD::setSwitchesTakeTouches(bool on) {
    for (auto* s : {segmentedImgVdoControl_.data(), segmentedListViewControl_.data()})
        if (s) s->setUserInteractionEnabled(on);
}

void FileMgmtControllerHD::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    // The switch positions are derived from curViewMode_ so they match the mode the grid is laid
    // out in.
    if (segmentedImgVdoControl_) segmentedImgVdoControl_->setSelectedSegmentIndex(curViewMode_ / kMediumBit);
    if (segmentedListViewControl_) segmentedListViewControl_->setSelectedSegmentIndex(curViewMode_ & kListBit);
    setSwitchesTakeTouches(true);

    if (fileViewToolbar)
        fileViewToolbar->setItems({UIBarButtonItem::withCustomView(segmentedListViewControl_), flexibleSpace(),
                                   UIBarButtonItem::withCustomView(segmentedImgVdoControl_), flexibleSpace()},
                                  true);
    if (deviceTableToolbar) deviceTableToolbar->setItems({flexibleSpace(), homeBtn_, flexibleSpace(), editListBtn_}, true);

    // A failed folder read gives an empty list, which shows as no folders and an empty grid.
    allDeviceDirs_ = FileManager::sharedInstance().getAllDeviceFolders().value_or(std::vector<std::string>{});
    if (deviceListTable) {
        deviceListTable->setBackgroundColor(UIColor::clearColor());
        deviceListTable->reloadData();
    }

    const CGRect b = view()->bounds();
    const CGFloat listWidth = deviceListTable ? deviceListTable->bounds().size.width : 0;
    // The grid sits below kGridTop and to the left of the folder table, e.g. 1024 - 250 - kGridGap
    // wide.
    const CGRect gridFrame = CGRectMake(0, kGridTop, b.size.width - listWidth - kGridGap, b.size.height - kGridTop);
    fileViewMgmtController_ = std::make_shared<FileViewMgmtControllerHD>();
    fileViewMgmtController_->view()->setFrame(gridFrame);
    fileViewMgmtController_->setDelegate(this);
    // The list table gets the grid's frame, but it is only added to the view when kListBit is set.
    auto* listTable = new UITableView(gridFrame, UITableViewStyle::Plain);
    setViewName(listTable, "fileListTable");
    fileListTable_ = listTable;

    loadMedias();
    loadFileViewAreaForEdit(false);

    view()->setBackgroundColor(UIColor::blackColor());
    // The list presentation is not offered: the screen always shows the grid.
    if (segmentedListViewControl_) segmentedListViewControl_->setHidden(true);
}

// curDeviceIdx_ is left as it was. If it now points past the end, loadMedias shows empty lists:
// with 3 folders and index 2, one folder gone leaves 2 >= 2.
void FileMgmtControllerHD::reloadDeviceDirs() {
    allDeviceDirs_ = FileManager::sharedInstance().getAllDeviceFolders().value_or(std::vector<std::string>{});
    if (deviceListTable) deviceListTable->reloadData();
}

// The folders may have changed while another screen was up. Before viewDidLoad has created the
// grid, only the folder table is refreshed.
void FileMgmtControllerHD::viewWillAppear(bool) {
    reloadDeviceDirs();
    if (!fileViewMgmtController_) return;
    loadMedias();
    loadFileViewAreaForEdit(false);
}

// With no folder chosen, the first one is picked. With no folders at all, the grid gets empty
// photo and video lists. loadFiles runs on every path, so the grid always redraws with new lists.
void FileMgmtControllerHD::loadMedias() {
    auto grid = fileViewMgmtController_;
    if (!grid) return;
    using List = std::vector<QvFileItem>;
    const int folders = static_cast<int>(allDeviceDirs_.size());
    if (curDeviceIdx_ == -1) {
        if (folders == 0) {
            grid->setPhotos(std::make_shared<List>());
            grid->setVideos(std::make_shared<List>());
            grid->loadFiles();
            return;
        }
        curDeviceIdx_ = 0;
    }
    // An index outside the folder list, such as one left stale by reloadDeviceDirs, shows empty
    // lists instead of reading a folder.
    if (curDeviceIdx_ >= 0 && curDeviceIdx_ < folders) {
        auto& files = FileManager::sharedInstance();
        const std::string& name = allDeviceDirs_[static_cast<size_t>(curDeviceIdx_)];
        grid->setPhotos(std::make_shared<List>(files.getAllPhotosForDevice(name)));
        grid->setVideos(std::make_shared<List>(files.getAllRecordsForDevice(name)));
    } else {
        grid->setPhotos(std::make_shared<List>());
        grid->setVideos(std::make_shared<List>());
    }
    grid->loadFiles();
}

void FileMgmtControllerHD::loadFileViewAreaForEdit(bool edit) {
    auto grid = fileViewMgmtController_;
    if (!grid) return;
    UIView* v = view();
    UIView* gridView = grid->view();
    // Without kListBit the grid is shown: the list table is taken out and the grid is added once.
    // The grid is laid out by the medium index and the edit flag.
    if ((curViewMode_ & kListBit) == 0) {
        if (fileListTable_ && fileListTable_->superview()) fileListTable_->removeFromSuperview();
        if (gridView->superview() != v) v->addSubview(gridView);
        grid->setLayoutType(curViewMode_ / kMediumBit, edit);
        return;
    }
    // In list presentation the grid is removed. The table starts or ends editing with animation,
    // and it is only reloaded when its editing state does not change.
    if (gridView->superview()) gridView->removeFromSuperview();
    if (!fileListTable_) return;
    if (fileListTable_->superview() != v) v->addSubview(fileListTable_);
    if (edit) fileListTable_->setEditing(true, true);
    else if (fileListTable_->isEditing()) fileListTable_->setEditing(false, true);
    else fileListTable_->reloadData();
}

// ---- actions

void FileMgmtControllerHD::homeItemClicked() { dismissViewControllerAnimated(true); }

// Swaps the edit button for the cancel button, sets the folder table to delete editing without
// animation and turns the grid's edit layout on.
void FileMgmtControllerHD::editListItemClicked() {
    if (deviceTableToolbar)
        deviceTableToolbar->setItems({flexibleSpace(), homeBtn_, flexibleSpace(), cancelEditListBtn_}, true);
    if (deviceListTable) deviceListTable->setEditing(true, false);
    loadFileViewAreaForEdit(true);
    setSwitchesTakeTouches(false);
}

// Folders may have been deleted while editing, so the list is re-read before the media are
// reloaded in the normal layout.
void FileMgmtControllerHD::doneEditListItemClicked() {
    if (deviceTableToolbar) deviceTableToolbar->setItems({flexibleSpace(), homeBtn_, flexibleSpace(), editListBtn_}, true);
    if (deviceListTable) deviceListTable->setEditing(false, true);
    setSwitchesTakeTouches(true);
    reloadDeviceDirs();
    loadMedias();
    loadFileViewAreaForEdit(false);
}

void FileMgmtControllerHD::cancelEditListItemClicked() { doneEditListItemClicked(); }

// The button's tag is its row, and negative tags are ignored. The grid stays in its edit layout
// while the folder table is editing. The reload moves the selected highlight to the new row.
void FileMgmtControllerHD::deviceFolderClicked(UIButton* sender) {
    if (!sender || sender->tag() < 0) return;
    curDeviceIdx_ = sender->tag();
    loadMedias();
    loadFileViewAreaForEdit(deviceListTable && deviceListTable->isEditing());
    if (deviceListTable) deviceListTable->reloadData();
}

// Repeated values and controls that are not ours are ignored; each of our switches flips its own
// bit of curViewMode_.
void FileMgmtControllerHD::segmentControlValueChanged(CQSegmentControlHD* control, int oldValue, int newValue) {
    if (oldValue == newValue || !control) return;
    if (control == segmentedImgVdoControl_.data()) segmentImgVdoChanged();
    else if (control == segmentedListViewControl_.data()) segmentListViewChanged();
}

void FileMgmtControllerHD::segmentImgVdoChanged() {
    // XOR flips just this bit, so the list bit is kept; the area is always laid out outside edit
    // mode.
    curViewMode_ ^= kMediumBit;
    loadFileViewAreaForEdit(false);
}

void FileMgmtControllerHD::segmentListViewChanged() {
    curViewMode_ ^= kListBit;
    loadFileViewAreaForEdit(false);
}

// ---- the grid

void FileMgmtControllerHD::longPressedCatchedInFileViewController(FileViewMgmtControllerHD*, bool editable) {
    // A long press in the grid toggles editing: an editable grid ends it, otherwise it begins.
    if (editable) doneEditListItemClicked();
    else editListItemClicked();
}

void FileMgmtControllerHD::showTappedImageForIndex(int index) {
    // Ignored while nothing can be shown or another controller is already presented, so repeated
    // taps do not stack viewers.
    if (!fileViewMgmtController_ || presentedViewController()) return;
    auto viewer = std::make_shared<SingleImageViewControllerHD>();
    viewer->setPhotos(fileViewMgmtController_->photos());
    const CGRect f = view()->frame();
    viewer->view()->setFrame(CGRectMake(0, 0, f.size.width, f.size.height));
    // The viewer is presented before loadPhotos so its view exists. The delegate is set afterwards
    // so that its pinches are reported here.
    presentModalViewController(viewer, true);
    viewer->loadPhotos(index);
    viewer->setDelegate(this);
}

void FileMgmtControllerHD::playTappedVideoForIndex(int index) {
    if (!fileViewMgmtController_ || presentedViewController()) return;
    auto player = std::make_shared<SingleMediaPlayerControllerHD>();
    player->setRecords(fileViewMgmtController_->videos());
    const CGRect f = view()->frame();
    player->view()->setFrame(CGRectMake(0, 0, f.size.width, f.size.height));
    presentModalViewController(player, true);
    player->playRecordAtIndex(index);
}

void FileMgmtControllerHD::singleImageViewControllerPinch(SingleImageViewControllerHD* viewer, double& scale) {
    // A pinch that closes the fingers (any scale below 1) closes the viewer.
    if (!(scale >= 1.0) && viewer) viewer->dismissViewControllerAnimated(true);
    // The scale is written back as 1 in every case.
    scale = 1.0;
}

// ---- the device folder list

int FileMgmtControllerHD::numberOfRowsInSection(UITableView*, int) { return static_cast<int>(allDeviceDirs_.size()); }

// A reused cell keeps the buttons of its earlier row, so they are removed before a new full-width
// button is added.
UITableViewCell* FileMgmtControllerHD::cellForRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    UITableViewCell* cell = table ? table->dequeueReusableCellWithIdentifier("FileDeviceDirCell") : nullptr;
    if (!cell) cell = new UITableViewCell(UITableViewCellStyle::Value2, "FileDeviceDirCell");
    // What an earlier use of the cell added.
    if (UIView* content = cell->contentView())
        for (UIView* sub : content->subviews())
            if (dynamic_cast<UIButton*>(sub)) sub->removeFromSuperviewAndRelease();
    cell->setBackgroundColor(UIColor::clearColor());

    const int row = indexPath.row;
    const CGFloat listWidth = deviceListTable ? deviceListTable->bounds().size.width : cell->bounds().size.width;
    const CGFloat h = cell->bounds().size.height;
    auto* button = new UIButton(CGRectMake(0, 0, listWidth, h));
    setViewName(button, "deviceFolderButton");
    button->setBackgroundImage(UIImage::imageNamed("cellseg.png"), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed("cell_clk.png"), UIControlStateSelected);
    // The tag carries the row to deviceFolderClicked, and the row of curDeviceIdx_ shows the
    // selected picture.
    button->setTag(row);
    button->setSelected(row == curDeviceIdx_);
    button->setBackgroundColor(UIColor::clearColor());
    button->addTarget(this, [this](UIControl* c, UIEvent*) { deviceFolderClicked(dynamic_cast<UIButton*>(c)); },
                      UIControlEventTouchUpInside);

    auto* icon = new UIImageView(UIImage::imageNamed("devicefolder.png"));
    icon->setTag(kFolderIconTag);
    // Centers the 30-high icon, e.g. a 44-high row puts it at y=7.
    icon->setFrame(CGRectMake(10, (h - 30) / 2, 32, 30));
    button->addSubview(icon);
    // The name fills the rest of the row, e.g. 250 - 60 = 190 wide. It is only set for rows inside
    // the folder list.
    auto* label = new UILabel(CGRectMake(kFolderNameX, 0, listWidth - kFolderNameX, h));
    setViewName(label, "deviceFolderLabel");
    if (row >= 0 && row < static_cast<int>(allDeviceDirs_.size())) label->setText(ShownName::of(allDeviceDirs_[static_cast<size_t>(row)]));
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(UITextAlignment::Left);
    label->setBackgroundColor(UIColor::clearColor());
    button->addSubview(label);
    if (UIView* content = cell->contentView()) content->addSubview(button);
    else cell->addSubview(button);
    return cell;
}

// Only deletion is handled, and rows out of range are ignored. The name is copied because the
// entry is erased below.
void FileMgmtControllerHD::commitEditingStyle(UITableView*, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::Delete) return;
    const int row = indexPath.row;
    if (row < 0 || row >= static_cast<int>(allDeviceDirs_.size())) return;
    const std::string name = allDeviceDirs_[static_cast<size_t>(row)];
    Error why;
    if (!FileManager::sharedInstance().removeDeviceFolder(name, &why)) {
        // The folder is still there: its row stays, and the user is told why.
        Log::warn("media", "could not remove the media folders of %s", name.c_str());
        SaveFailureAlert::showNotDeleted(why);
        return;
    }
    allDeviceDirs_.erase(allDeviceDirs_.begin() + row);
    // The selection always falls back to the first folder, or to -1 when none are left, even when
    // the removed row was not the selected one.
    curDeviceIdx_ = allDeviceDirs_.empty() ? -1 : 0;
    // Reloaded after the new selection, so that its row shows selected.
    if (deviceListTable) deviceListTable->reloadData();
    loadMedias();
}

}  // namespace lumora

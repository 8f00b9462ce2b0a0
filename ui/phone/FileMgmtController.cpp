/*
 * Browses the saved photos and recordings on two levels: first a list of device folders, then one
 * device's files. currentFileType_ holds both the level and the kind (PhotoFolders, RecordFolders,
 * PhotoFiles, RecordFiles). The segment picks the kind and a folder row descends; the left bar
 * button climbs back or, at the top, tells the delegate to close. Folder names are cached in
 * viewWillAppear, while file lists are fetched again on each row count and kept in the photo
 * browser or media player, which open a tapped file. Deleting a row removes the folder through
 * FileManager or the file from disk, and a failure shows an alert.
 */
#include "ui/common/SaveFailureAlert.h"
#include "ui/phone/FileMgmtController.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/FileManager.h"
#include "app/core/QvUtility.h"
#include "platform/text/Localization.h"
#include "ui/common/ShownName.h"
#include "ui/kit/NSIndexPath.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UINavigationItem.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/phone/MediaPlayController.h"
#include "ui/phone/PhotoBrowseController.h"

namespace lumora {

namespace {

// The navigation bar's title is the choice between photos and recordings.
constexpr CGRect kTypeSegmentFrame{{0, 0}, {160, 30}};

}  // namespace

// The player and the browser are made once and reused: file rows fill their lists, and a tapped
// file pushes the same instance each time.
FileMgmtController::FileMgmtController(MoviePlayerEngineFactory engines)
    : mediaPlayController_(std::make_shared<MediaPlayController>(std::move(engines))),
      photoBrowseController_(std::make_shared<PhotoBrowseController>()) {}

// Clears the table's pointers back to this controller so that no later table call reaches it.
FileMgmtController::~FileMgmtController() {
    if (filesTable_) {
        filesTable_->dataSource = nullptr;
        filesTable_->setDelegate(nullptr);
    }
}

void FileMgmtController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto* v = new UIView(screen);
    setViewName(v, "fileMgmtView");
    // The files' list fills the view: the navigation controller gives the
    // view the room under its bar, and the list follows the view's size.
    auto* table = new UITableView(v->bounds());
    setViewName(table, "filesTable");
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->addSubview(table);
    // Kept for the other methods; the table gets its data source and delegate only in viewDidLoad.
    filesTable_ = table;
    setView(v);
}

// Sets up the bar: the photo/recording segment (starting on Photos) as the title, Edit on the
// right and Cancel on the left.
void FileMgmtController::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    if (auto* nav = navigationController()) nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    auto* segment = new UISegmentedControl({Localization::string("Photos"), Localization::string("Records")});
    setViewName(segment, "fileTypeSegment");
    segment->setFrame(kTypeSegmentFrame);
    segment->setSelectedSegmentIndex(0);
    segment->addTarget(this, [this](UIControl*, UIEvent*) { fileTypeDidChange(); }, UIControlEventValueChanged);
    segment_ = segment;
    navigationItem().setTitleView(segment);
    editButton_ = UIBarButtonItem::withTitle(Localization::string("Edit_Button"), UIBarButtonItemStyle::Bordered,
                                             [this](UIBarButtonItem&) { editButtonTapped(); });
    closeButton_ = UIBarButtonItem::withTitle(Localization::string("Cancel_Button"), UIBarButtonItemStyle::Bordered,
                                              [this](UIBarButtonItem&) { closeButtonTapped(); });
    navigationItem().setRightBarButtonItem(editButton_);
    navigationItem().setLeftBarButtonItem(closeButton_);
    if (filesTable_) {
        filesTable_->dataSource = this;
        filesTable_->setDelegate(this);
    }
}

// Renames the left button, which reads Cancel at folder level and NAV_BAR_TITLE inside a folder;
// without the button nothing changes.
void FileMgmtController::setLeftTitle(const std::string& key) {
    if (!closeButton_) return;
    closeButton_->title = Localization::string(key);
    navigationItem().setLeftBarButtonItem(closeButton_);
}

void FileMgmtController::reload() {
    if (filesTable_) filesTable_->reloadData();
}

// Refreshes the folder names on every appearance. At folder level, the chosen kind's complete list
// also goes to its player or browser; inside a folder, numberOfRowsInSection fetches that device's
// files during the reload.
void FileMgmtController::viewWillAppear(bool) {
    auto& files = FileManager::sharedInstance();
    photoDeviceArr_ = files.getPhotoDeviceFolders();
    recordDeviceArr_ = files.getRecordDeviceFolders();
    if (currentFileType_ == RecordFolders) mediaPlayController_->setRecords(files.getAllRecords().value_or(std::vector<QvFileItem>{}));
    else if (currentFileType_ == PhotoFolders) photoBrowseController_->setPhotos(files.getAllPhotos().value_or(std::vector<QvFileItem>{}));
    reload();
    // The row tapped to open a folder or a file only marked the tap.
    if (filesTable_)
        if (auto sel = filesTable_->indexPathForSelectedRow()) filesTable_->deselectRowAtIndexPath(*sel, false);
}

// Switching kind always returns to that kind's folder level and resets the left button to Cancel;
// index 0 is photos and any other index is recordings.
void FileMgmtController::fileTypeDidChange() {
    if (!segment_) return;
    setLeftTitle("Cancel_Button");
    auto& files = FileManager::sharedInstance();
    if (segment_->selectedSegmentIndex() == 0) {
        currentFileType_ = PhotoFolders;
        photoBrowseController_->setPhotos(files.getAllPhotos().value_or(std::vector<QvFileItem>{}));
    } else {
        currentFileType_ = RecordFolders;
        mediaPlayController_->setRecords(files.getAllRecords().value_or(std::vector<QvFileItem>{}));
    }
    reload();
}

// Toggles edit mode; the button reads DONE_BUTTON while editing, and the segment is locked so the
// kind cannot change during an edit.
void FileMgmtController::editButtonTapped() {
    if (!filesTable_) return;
    const bool editing = !filesTable_->isEditing();
    filesTable_->setEditing(editing, true);
    if (editButton_) {
        editButton_->title = Localization::string(editing ? "DONE_BUTTON" : "Edit_Button");
        navigationItem().setRightBarButtonItem(editButton_);
    }
    if (segment_) segment_->setUserInteractionEnabled(!editing);
}

// Inside a folder this climbs back to that kind's folder list; at folder level (or in any other
// state) it tells the delegate, which closes the screen.
void FileMgmtController::closeButtonTapped() {
    setLeftTitle("Cancel_Button");
    if (currentFileType_ == RecordFiles) {
        currentFileType_ = RecordFolders;
        reload();
    } else if (currentFileType_ == PhotoFiles) {
        currentFileType_ = PhotoFolders;
        reload();
    } else if (delegate_) {
        delegate_->fileMgmtControllerDidClose(this);
    }
}

// Folder counts come from the names cached in viewWillAppear. A file count first fetches the
// current device's files from FileManager and stores them in the browser or player, so every
// reload reads them again, and cellForRowAtIndexPath and row taps index the list just stored.
int FileMgmtController::numberOfRowsInSection(UITableView*, int) {
    auto& files = FileManager::sharedInstance();
    switch (currentFileType_) {
        case RecordFolders: return static_cast<int>(recordDeviceArr_.size());
        case PhotoFolders: return static_cast<int>(photoDeviceArr_.size());
        case PhotoFiles:
            photoBrowseController_->setPhotos(files.getAllPhotosForDevice(currentPhotoDevice_));
            return static_cast<int>(photoBrowseController_->photos().size());
        case RecordFiles:
            mediaPlayController_->setRecords(files.getAllRecordsForDevice(currentRecordDevice_));
            return static_cast<int>(mediaPlayController_->records().size());
        default: return 0;
    }
}

// Builds a fresh cell for each row. Folder rows show the folder's shown name. File rows show the
// file name and a detail line: a device shown as cam, channel 3 and size 2500000 give "cam,
// channel: 03, size: 2500Kb", since the size is divided by 1000 and truncated.
UITableViewCell* FileMgmtController::cellForRowAtIndexPath(UITableView*, const NSIndexPath& indexPath) {
    auto* cell = new UITableViewCell(UITableViewCellStyle::Subtitle, "FileCell");
    cell->textLabel()->setFont(UIFont::fontWithName("Verdana-Bold", 14));
    cell->detailTextLabel()->setFont(UIFont::fontWithName("Verdana", 12));
    const size_t row = static_cast<size_t>(indexPath.row);
    const std::vector<std::string>* folders = currentFileType_ == RecordFolders ? &recordDeviceArr_
                                              : currentFileType_ == PhotoFolders ? &photoDeviceArr_
                                                                                 : nullptr;
    if (folders) {
        cell->imageView()->setImage(UIImage::imageNamed("file.png"));
        // A row past the cached list gets an empty title instead of an out-of-range read.
        cell->textLabel()->setText(row < folders->size() ? ShownName::of((*folders)[row]) : std::string());
        cell->detailTextLabel()->setText("");
        return cell;
    }
    const auto& items = currentFileType_ == PhotoFiles ? photoBrowseController_->photos() : mediaPlayController_->records();
    cell->imageView()->setImage(UIImage::imageNamed("file_icon.png"));
    // A row past the list leaves the cell's text empty.
    if (row < items.size()) {
        const QvFileItem& item = items[row];
        cell->textLabel()->setText(item.name);
        char detail[512];
        std::snprintf(detail, sizeof detail, "%s, channel: %02d, size: %dKb", ShownName::of(item.deviceName).c_str(), item.channel,
                      static_cast<int>(item.size / 1000));
        cell->detailTextLabel()->setText(detail);
    }
    return cell;
}

// A folder row descends into that device's files and renames the left button so that it leads
// back. A file row hands its index to the browser or player and pushes it: photos set the page
// before the push, while recordings start playing after it.
void FileMgmtController::didSelectRowAtIndexPath(UITableView* table, const NSIndexPath& indexPath) {
    // Opening a folder or a file keeps no row marked behind it.
    if (table) table->deselectRowAtIndexPath(indexPath, false);
    const int row = indexPath.row;
    auto* nav = navigationController();
    switch (currentFileType_) {
        case RecordFolders:
            // A row outside the cached folder names is ignored.
            if (row < 0 || row >= static_cast<int>(recordDeviceArr_.size())) return;
            setLeftTitle("NAV_BAR_TITLE");
            currentRecordDevice_ = recordDeviceArr_[row];
            currentFileType_ = RecordFiles;
            reload();
            break;
        case PhotoFolders:
            if (row < 0 || row >= static_cast<int>(photoDeviceArr_.size())) return;
            setLeftTitle("NAV_BAR_TITLE");
            currentPhotoDevice_ = photoDeviceArr_[row];
            currentFileType_ = PhotoFiles;
            reload();
            break;
        case PhotoFiles:
            photoBrowseController_->setCurrentPage(row);
            if (nav) nav->pushViewController(photoBrowseController_, true);
            break;
        case RecordFiles:
            if (nav) nav->pushViewController(mediaPlayController_, true);
            mediaPlayController_->playRecordAtIndex(row);
            break;
        default: break;
    }
}

// Only deletions act. Folders go through FileManager, which reports the reason for a failure;
// files are removed from disk directly. The row leaves the local list only after the removal
// succeeds; a failure shows the not-deleted alert and leaves the list as it was.
void FileMgmtController::commitEditingStyle(UITableView*, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::Delete) return;
    const size_t row = static_cast<size_t>(indexPath.row);
    auto& files = FileManager::sharedInstance();
    auto tellNotDeleted = [](const Error& why) { SaveFailureAlert::showNotDeleted(why); };
    if (currentFileType_ == RecordFolders || currentFileType_ == PhotoFolders) {
        auto& folders = currentFileType_ == RecordFolders ? recordDeviceArr_ : photoDeviceArr_;
        if (row >= folders.size()) return;
        Error why;
        const bool removed = currentFileType_ == RecordFolders ? files.removerecordDeviceFolder(folders[row], &why)
                                                               : files.removePhotoDeviceFolder(folders[row], &why);
        if (!removed) {
            tellNotDeleted(why);
            return;
        }
        folders.erase(folders.begin() + static_cast<long>(row));
        reload();
        return;
    }
    auto& items = currentFileType_ == PhotoFiles ? photoBrowseController_->photos() : mediaPlayController_->records();
    if (row >= items.size()) return;
    std::error_code ec;
    // std::filesystem::remove returns false when nothing exists at the path, so a file that is
    // already gone also counts as not deleted here.
    if (!std::filesystem::remove(items[row].fullPath(), ec) || ec) {
        tellNotDeleted(SaveFailureAlert::removalError(items[row].fullPath(), ec));
        return;
    }
    // The reload then refetches the device's files in numberOfRowsInSection anyway.
    items.erase(items.begin() + static_cast<long>(row));
    reload();
}

}  // namespace lumora

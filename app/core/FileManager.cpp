/*
 * Keeps the folder tree under the configured data root for snapshots, recordings, temporary
 * recordings and configuration, and lists, searches, moves and removes the files filed in it by
 * device name and channel number. roots() rebuilds the tree whenever Config::shared().dataRoot
 * differs from the root it was last built for, so every path accessor follows a changed setting on
 * its next call. lock_ guards the cached roots, that root and the last search result. Files sit at
 * root/device/channel/name, a device name must pass isSafeName before it becomes a path part, and
 * moves never replace an entry that is already there.
 */
#include "app/core/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/Log.h"
#include "platform/storage/PrivateFolders.h"
#include "platform/text/Localization.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// symlink_status does not follow links, so a dangling symbolic link still counts as present; any
// other error while looking counts as absent.
bool entryExists(const std::string& path) {
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// Names in a folder (without "." and ".."), in name order: snapshots and
// recordings are named by their time, so a listing goes oldest first
// whatever order the file system keeps them in. nullopt when the folder
// cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    // An error while stepping makes the whole listing nullopt rather than a partial one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be measured reads as size 0.
int64_t fileSize(const std::string& path) {
    std::error_code ec;
    auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

// Leading decimal integer, as a folder name is read as a number: optional
// blanks and sign, then digits; 0 when there are none; clamped to int32.
int32_t leadingInt(const std::string& s) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // No digits means strtoll leaves end at the start: "abc" gives 0, while "7x" gives 7.
    if (end == s.c_str()) return 0;
    // strtoll saturates on overflow and the clamp then narrows it, so "99999999999" becomes
    // INT32_MAX.
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Renames without replacing anything that is already there. Falls back to
// copy-and-remove across file systems.
bool moveNoReplace(const std::string& source, const std::string& destination) {
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST, in one step, rather than replace an
    // existing destination.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {  // file system without RENAME_NOREPLACE
        if (entryExists(destination)) return false;
        if (::rename(source.c_str(), destination.c_str()) == 0) return true;
        err = errno;
    }
    // Any failure other than a cross-device one, such as EEXIST, ENOENT or EACCES, ends here with
    // false.
    if (err != EXDEV) return false;
    // A rename across file systems fails before the destination is looked
    // at: refuse here, or the copy would merge into (or, on failure, remove)
    // what is already there.
    if (entryExists(destination)) return false;
    std::error_code ec;
    // copy_symlinks copies links as links instead of copying what they point to.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // A failed copy removes the partial destination, which the check above showed was not
        // there before.
        fs::remove_all(destination, ec);
        return false;
    }
    // The source is removed only after a complete copy; if that removal fails, the answer is still
    // true and both copies remain.
    fs::remove_all(source, ec);
    return true;
}

// At most 9 digits, so atoi below cannot overflow an int (999999999 fits).
bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds since 1970 of a stem "YYYY_MM_DD_hh_mm_ss" read as local time.
std::optional<int64_t> stemTime(const std::string& stem) {
    // Splits at every underscore, so a stem with five underscores gives six fields; an extra or
    // missing field, or an empty one between two underscores, is refused below.
    std::vector<std::string> fields;
    size_t from = 0;
    while (true) {
        size_t us = stem.find('_', from);
        fields.push_back(stem.substr(from, us == std::string::npos ? std::string::npos : us - from));
        if (us == std::string::npos) break;
        from = us + 1;
    }
    if (fields.size() != 6 || !std::all_of(fields.begin(), fields.end(), allDigits)) return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i) v[i] = std::atoi(fields[i].c_str());
    // Each field is checked on its own: day 31 in a 30-day month passes here and mktime carries it
    // into the next month. Seconds up to 60 allow a leap second, and the year is not checked.
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = v[0] - 1900;
    tm.tm_mon = v[1] - 1;
    tm.tm_mday = v[2];
    tm.tm_hour = v[3];
    tm.tm_min = v[4];
    tm.tm_sec = v[5];
    // -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    // mktime sets tm_wday only on success, so the -1 left in place tells a failure apart from a
    // valid result of -1 (one second before 1970).
    tm.tm_wday = -1;
    time_t t = std::mktime(&tm);
    if (tm.tm_wday < 0) return std::nullopt;  // mktime failed
    return static_cast<int64_t>(t);
}

// A data root without trailing "/", created when missing; nullopt when it
// is unset or cannot be made.
std::optional<std::string> madeRoot(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // An unset root is refused; the trimming above keeps one character, so "///" becomes "/"
    // rather than empty.
    if (root.empty()) return std::nullopt;
    if (!PrivateFolders::make(root)) return std::nullopt;
    return root;
}

// Sets *why (when asked for) to POSIX error `err`, its text naming `path`.
void pathError(Error* why, const std::string& path, int err) {
    if (!why) return;
    *why = Error::posix(err);
    why->description = path + ": " + why->description;
}

// A device name that cannot be a folder's: false with EINVAL.
bool refuseName(Error* why) {
    if (why) *why = Error::posix(EINVAL);
    return false;
}

bool safeSubPath(const std::string& sub) {
    // Refuses absolute paths, zero bytes and any ".." component, so the sub-path stays under the
    // temporary-recordings root; "a/../b" is refused too.
    if (!sub.empty() && sub[0] == '/') return false;
    if (sub.find('\0') != std::string::npos) return false;
    for (const auto& part : fs::path(sub))
        if (part == "..") return false;
    return true;
}

}  // namespace

FileManager& FileManager::sharedInstance() {
    static FileManager* instance = new FileManager;  // never destroyed: work still winding down at exit may use it
    return *instance;
}

// The tree is built right away for the data root configured at construction.
FileManager::FileManager() { setDefaultPaths(); }

// A name must be one plain path component: not empty, "." or "..", with no slash and no zero byte,
// so "cam/1" is refused.
bool FileManager::isSafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Made from the configured root on each call, apart from the cached tree.
std::optional<std::string> FileManager::applicationPath() const { return madeRoot(Config::shared().dataRoot); }

bool FileManager::setDefaultPaths() { return build(Config::shared().dataRoot); }

// The new roots are assembled outside the lock and swapped in whole, so a reader never sees a
// half-built set.
bool FileManager::build(const std::string& dataRoot) const {
    Roots r;
    auto app = madeRoot(dataRoot);
    bool ok = false;
    if (app) {
        r.application = *app;
        ok = true;
        // The four subfolders are made in this order; the first one that cannot be made stops the
        // loop, leaving its field and the later ones empty, and the call answers false.
        std::string* fields[] = {&r.photo, &r.record, &r.tempRecord, &r.config};
        const char* suffixes[] = {"/Data/Photos", "/Data/Records", "/Data/TempRecords", "/Configuration"};
        for (int i = 0; i < 4; ++i) {
            std::string path = *app + suffixes[i];
            // An entry already there is taken as it is; only a missing one is created.
            if (!entryExists(path) && !PrivateFolders::make(path)) {
                Log::warn("FileManager", "cannot create %s", path.c_str());
                ok = false;
                break;
            }
            *fields[i] = path;
        }
    }
    // Even a failed build is stored, so callers get empty paths rather than paths of the previous
    // root.
    std::lock_guard<std::mutex> g(lock_);
    roots_ = r;
    if (builtFor_ != dataRoot) searchResult_.clear();  // files of the old tree
    // Recorded even on failure, so roots() does not retry until the setting changes.
    builtFor_ = dataRoot;
    return ok;
}

FileManager::Roots FileManager::roots() const {
    // Read before locking; if it differs from the root last built for, the tree is rebuilt and the
    // freshly stored roots are answered.
    const std::string configured = Config::shared().dataRoot;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (configured == builtFor_) return roots_;
    }
    // build takes lock_ itself, so it is called with the lock released.
    build(configured);
    std::lock_guard<std::mutex> g(lock_);
    return roots_;
}

std::string FileManager::configPath() const { return roots().config; }
std::string FileManager::photoPath() const { return roots().photo; }
std::string FileManager::recordPath() const { return roots().record; }
std::string FileManager::tempRecordPath() const { return roots().tempRecord; }

std::string FileManager::documentsPath() const {
    auto app = roots().application;
    // An empty application root gives "" rather than a relative "/Documents".
    return app.empty() ? std::string() : app + "/Documents";
}

std::string FileManager::documentationPath() const {
    auto app = roots().application;
    return app.empty() ? std::string() : app + "/Documentation";
}

std::optional<std::string> FileManager::deviceFolder(const std::string& root, const std::string& device) {
    // An empty root, or a name such as ".." or "a/b", answers nullopt.
    if (root.empty() || !isSafeName(device)) return std::nullopt;
    return root + "/" + device;
}

std::optional<std::string> FileManager::channelPath(const std::string& root, const std::string& device,
                                                    uint32_t channel, bool force, Error* why) {
    if (root.empty()) {
        // No root means the tree could not be built; this is reported with the store's own error
        // rather than a POSIX one.
        if (why) *why = Error(errors::kStoreErrorDomain, errors::kStoreNoFolder, Localization::string("STORE_NO_FOLDER"));
        return std::nullopt;
    }
    auto folder = deviceFolder(root, device);
    if (!folder) {
        refuseName(why);
        return std::nullopt;
    }
    std::string path = *folder + "/" + std::to_string(channel);
    if (force) {
        // Made when missing; ENOTDIR when something else stands there.
        if (!PrivateFolders::make(path)) {
            pathError(why, path, errno);
            return std::nullopt;
        }
    } else if (!entryExists(path)) {
        if (why) *why = Error::posix(ENOENT);
        return std::nullopt;
    }
    // The trailing slash lets callers append a file name directly, as moveRecordToFinalDestination
    // does.
    return path + "/";
}

std::optional<std::string> FileManager::getRecordPath(const std::string& device, uint32_t channel, bool force,
                                                      Error* why) {
    return channelPath(recordPath(), device, channel, force, why);
}

std::optional<std::string> FileManager::getPhotoPath(const std::string& device, uint32_t channel, bool force,
                                                     Error* why) {
    return channelPath(photoPath(), device, channel, force, why);
}

std::optional<std::string> FileManager::getTempRecordPath(const std::string& device, uint32_t channel, bool force,
                                                          Error* why) {
    return channelPath(tempRecordPath(), device, channel, force, why);
}

bool FileManager::moveRecordToFinalDestination(const std::string& filePath, const std::string& device,
                                               uint32_t channel) {
    if (filePath.empty() || device.empty()) return false;
    // The channel folder is forced into existence before the file is checked, so a refused file
    // can still leave an empty channel folder.
    auto folder = getRecordPath(device, channel, true);
    if (!folder) return false;
    std::error_code ec;
    // Only a regular file is moved; a folder or a missing path answers false.
    if (!fs::is_regular_file(filePath, ec)) return false;
    std::string name = fs::path(filePath).filename().string();
    if (name.empty()) return false;
    // A file of the same name already in the channel folder makes the move fail instead of being
    // overwritten.
    return moveNoReplace(filePath, *folder + name);
}

bool FileManager::isTempRecordPathEmpty(const std::string& subPath) {
    std::string root = tempRecordPath();
    // A missing root, an unsafe sub-path or a path that does not exist all count as empty.
    if (root.empty() || !safeSubPath(subPath)) return true;
    std::string path = root + "/" + subPath;
    if (!entryExists(path)) return true;
    std::error_code ec;
    fs::recursive_directory_iterator it(path, ec);
    // A path that cannot be walked as a folder, such as a single file, is judged by its own
    // extension, so "clip.mp4" is not empty.
    if (ec) return fs::path(path).extension() != ".mp4";
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A stepping error ends the walk, and whatever was not reached counts as holding no .mp4.
        if (ec) break;
        if (it->path().extension() == ".mp4") return false;
    }
    return true;
}

void FileManager::appendDeviceItems(const std::string& root, const std::string& device, int32_t fileType,
                                    std::vector<QvFileItem>& out) {
    auto folder = deviceFolder(root, device);
    if (!folder) return;
    auto channels = listFolder(*folder + "/");
    if (!channels) return;
    for (const auto& c : *channels) {
        // Every entry in the device folder is treated as a channel; one that cannot be listed,
        // such as a file, is skipped.
        std::string path = *folder + "/" + c + "/";
        auto files = listFolder(path);
        if (!files) continue;
        for (const auto& f : *files) {
            QvFileItem item;
            item.deviceName = device;
            // The channel comes from the folder name's leading digits: "3" gives 3 and "x" gives
            // 0.
            item.channel = leadingInt(c);
            item.fileType = fileType;
            item.path = path;
            item.name = f;
            item.size = fileSize(path + f);
            out.push_back(std::move(item));
        }
    }
}

std::optional<std::vector<QvFileItem>> FileManager::listAll(const std::string& root, int32_t fileType) {
    if (root.empty()) return std::nullopt;
    auto devices = listFolder(root);
    // nullopt both for a root that cannot be listed and for one with no device folders; an empty
    // vector only comes when folders exist but hold no files.
    if (!devices || devices->empty()) return std::nullopt;
    std::vector<QvFileItem> out;
    for (const auto& d : *devices) appendDeviceItems(root, d, fileType, out);
    return out;
}

std::optional<std::vector<QvFileItem>> FileManager::getAllRecords() {
    return listAll(recordPath(), QvFileItem::kRecording);
}

std::optional<std::vector<QvFileItem>> FileManager::getAllPhotos() {
    return listAll(photoPath(), QvFileItem::kSnapshot);
}

std::vector<QvFileItem> FileManager::getAllRecordsForDevice(const std::string& device) {
    std::vector<QvFileItem> out;
    appendDeviceItems(recordPath(), device, QvFileItem::kRecording, out);
    return out;
}

std::vector<QvFileItem> FileManager::getAllPhotosForDevice(const std::string& device) {
    std::vector<QvFileItem> out;
    appendDeviceItems(photoPath(), device, QvFileItem::kSnapshot, out);
    return out;
}

std::vector<QvFileItem> FileManager::search(const std::string& root, const char* extension, int32_t fileType,
                                            int64_t start, int64_t end, const std::string& device,
                                            const std::vector<int>& channels) {
    std::vector<QvFileItem> found;
    for (int n : channels) {
        // Negative channels are skipped; the others are looked up without creating folders, so a
        // missing channel adds nothing.
        if (n < 0) continue;
        auto folder = channelPath(root, device, static_cast<uint32_t>(n), false);
        if (!folder) continue;
        auto files = listFolder(*folder);
        if (!files) continue;
        for (const auto& f : *files) {
            // The extension is matched anywhere in the name, and the stem is everything before its
            // first occurrence.
            size_t dot = f.find(extension);
            if (dot == std::string::npos) continue;
            auto t = stemTime(f.substr(0, dot));
            // Both ends of the range are inclusive; a name whose stem is not a valid time is left
            // out.
            if (!t || *t < start || *t > end) continue;
            QvFileItem item;
            item.deviceName = device;
            item.channel = n;
            item.time = *t;
            item.fileType = fileType;
            item.path = *folder;
            item.name = f;
            item.size = fileSize(*folder + f);
            found.push_back(std::move(item));
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    // The latest search replaces the stored result even when it found nothing.
    searchResult_ = found;
    return found;
}

std::vector<QvFileItem> FileManager::searchRecordFile(int64_t start, int64_t end, const std::string& device,
                                                      const std::vector<int>& channels) {
    return search(recordPath(), ".mp4", QvFileItem::kRecording, start, end, device, channels);
}

std::vector<QvFileItem> FileManager::searchPhotoFile(int64_t start, int64_t end, const std::string& device,
                                                     const std::vector<int>& channels) {
    return search(photoPath(), ".png", QvFileItem::kSnapshot, start, end, device, channels);
}

std::vector<QvFileItem> FileManager::searchResult() const {
    roots();  // a result of the tree of an earlier data root is gone
    std::lock_guard<std::mutex> g(lock_);
    return searchResult_;
}

std::optional<std::vector<std::string>> FileManager::getAllDeviceFolders() {
    const Roots r = roots();
    auto photos = r.photo.empty() ? std::nullopt : listFolder(r.photo);
    auto records = r.record.empty() ? std::nullopt : listFolder(r.record);
    // If records cannot be listed, the photo listing alone is answered (nullopt if that failed
    // too); otherwise photo names come first, then names found only among records, each once.
    if (!records) return photos;
    std::vector<std::string> out = photos.value_or(std::vector<std::string>{});
    for (const auto& name : *records)
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    return out;
}

std::vector<std::string> FileManager::nonEmptyFolders(const std::string& root) {
    if (root.empty()) return {};
    auto names = listFolder(root).value_or(std::vector<std::string>{});
    std::vector<std::string> out;
    for (const auto& name : names) {
        auto inner = listFolder(root + "/" + name);
        // Only device folders holding at least one entry are kept; a folder that cannot be listed
        // is left out too.
        if (inner && !inner->empty()) out.push_back(name);
    }
    return out;
}

std::vector<std::string> FileManager::getPhotoDeviceFolders() { return nonEmptyFolders(photoPath()); }
std::vector<std::string> FileManager::getRecordDeviceFolders() { return nonEmptyFolders(recordPath()); }

bool FileManager::removeTree(const std::string& path, Error* why) {
    std::error_code ec;
    // remove_all reports no error for a missing path, so removing what is not there succeeds.
    fs::remove_all(path, ec);
    if (!ec && !entryExists(path)) return true;
    // A removal with no error that still left the path behind is reported as ENOTEMPTY.
    pathError(why, path, ec ? ec.value() : ENOTEMPTY);
    return false;
}

bool FileManager::removeDeviceFolder(const std::string& device, Error* why) {
    const Roots r = roots();
    auto photo = deviceFolder(r.photo, device);
    auto record = deviceFolder(r.record, device);
    // If either name is refused, nothing is removed.
    if (!photo || !record) return refuseName(why);
    bool photoGone = removeTree(*photo, why);
    // Both trees are always attempted; the record folder's error is kept only when the photo
    // folder went, so the first failure stays in *why.
    bool recordGone = removeTree(*record, photoGone ? why : nullptr);
    return photoGone && recordGone;
}

bool FileManager::removePhotoDeviceFolder(const std::string& device, Error* why) {
    auto folder = deviceFolder(photoPath(), device);
    if (!folder) return refuseName(why);
    return removeTree(*folder, why);
}

bool FileManager::removerecordDeviceFolder(const std::string& device, Error* why) {
    auto folder = deviceFolder(recordPath(), device);
    if (!folder) return refuseName(why);
    return removeTree(*folder, why);
}

bool FileManager::renameFolder(const std::string& newName, const std::string& oldName) {
    // Equal names count as done without touching the disk.
    if (newName == oldName) return true;
    const Roots r = roots();
    auto photoOld = deviceFolder(r.photo, oldName), photoNew = deviceFolder(r.photo, newName);
    auto recordOld = deviceFolder(r.record, oldName), recordNew = deviceFolder(r.record, newName);
    if (!photoOld || !photoNew || !recordOld || !recordNew) return false;
    // The photo folder's move result is ignored: only the record folder's move decides the answer,
    // and the answer is true when there is no record folder.
    if (entryExists(*photoOld)) moveNoReplace(*photoOld, *photoNew);
    if (entryExists(*recordOld)) return moveNoReplace(*recordOld, *recordNew);
    return true;
}

bool FileManager::moveFolder(const std::string& source, const std::string& destination) {
    // Unlike renameFolder, equal paths answer false here.
    if (source.empty() || destination.empty() || source == destination) return false;
    if (!entryExists(source)) return false;
    return moveNoReplace(source, destination);
}

}  // namespace lumora

/*
 * Keeps the in-memory device list behind lock_, reads it from and writes it to a property-list
 * array in the Configuration folder, and moves a fixed-record binary list from the documents
 * folder into it once. readDeviceList is the start path: when the old file exists, loadOldList
 * reads the store itself, appends the old records that clash with nothing, moves their media
 * folders and saves; otherwise the store's devices are appended. readStore records whether the
 * store could not be read, and saveDeviceList then refuses to overwrite it until a later read
 * succeeds. Saves also hold saveLock_, so only one save runs at a time. clashes decides which
 * devices may join the list together.
 */
#include "app/core/QvDeviceManager.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/core/ConnectModes.h"
#include "app/core/FileManager.h"
#include "platform/bytes/ByteReader.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/KeptAside.h"
#include "platform/storage/PropertyList.h"
#include "platform/text/Localization.h"
#include "platform/text/Utf8.h"
#include "platform/Log.h"

namespace lumora {

namespace {

using P = PropertyList;

// True only when both texts are present and equal, so two devices that both lack an address or
// identifier never clash over it.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

// A missing key gives nullopt; otherwise the value's asString result.
std::optional<std::string> textFor(const P& dict, const char* key) {
    const P* v = dict.find(key);
    return v ? v->asString() : std::nullopt;
}

// A missing key, or a value asInteger cannot give, reads as 0; callers then narrow it by cast.
int64_t numberFor(const P& dict, const char* key) {
    const P* v = dict.find(key);
    return v ? v->asInteger().value_or(0) : 0;
}

// A missing key or a value that is not a boolean reads as false.
bool boolFor(const P& dict, const char* key) {
    const P* v = dict.find(key);
    return v ? v->asBoolean().value_or(false) : false;
}

// A text of the old binary list as a device text: well-formed UTF-8 always,
// so the device can be stored and named.
std::string oldText(const std::string& bytes) { return Utf8::repaired(bytes); }

}  // namespace

QvDeviceManager& QvDeviceManager::sharedInstance() {
    // Kept for the life of the process and never destroyed: its devices own
    // sockets and queues that must not be torn down during exit, after the
    // dispatch runtime's thread-local state is gone.
    static QvDeviceManager* instance = new QvDeviceManager(FileManager::sharedInstance());
    return *instance;
}

QvDeviceManager::QvDeviceManager(FileManager& files) : files_(files) {}

// Copies the list under the lock so callers can iterate while others edit it; the Device objects
// are shared, not duplicated.
std::vector<std::shared_ptr<Device>> QvDeviceManager::devices() const {
    std::lock_guard<std::mutex> g(lock_);
    return devices_;
}

uint32_t QvDeviceManager::countOfDevices() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<uint32_t>(devices_.size());
}

// An index past the end gives nullptr instead of failing.
std::shared_ptr<Device> QvDeviceManager::objectInDevicesAtIndex(uint32_t index) const {
    std::lock_guard<std::mutex> g(lock_);
    return index < devices_.size() ? devices_[index] : nullptr;
}

// Refuses null, an index past the end (index equal to the size appends), the same object already
// listed, or any device with equal address and port whatever its connection type. Unlike addDevice
// it compares neither names nor identifiers. Example: with 3 devices, index 3 appends and index 4
// returns false.
bool QvDeviceManager::insertObject(std::shared_ptr<Device> device, uint32_t index) {
    if (!device) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (index > devices_.size()) return false;
    const auto address = device->address.get();
    const uint32_t port = device->mediaPort.load();
    for (const auto& e : devices_) {
        if (e == device) return false;
        if (sameText(e->address.get(), address) && e->mediaPort.load() == port) return false;
    }
    devices_.insert(devices_.begin() + index, std::move(device));
    return true;
}

bool QvDeviceManager::removeObjectFromDevicesAtIndex(uint32_t index) {
    std::lock_guard<std::mutex> g(lock_);
    if (index >= devices_.size()) return false;
    devices_.erase(devices_.begin() + index);
    return true;
}

// d's connection type picks the key compared: by-address devices clash on address plus port, the
// others on identifier. A shared name clashes for every type, but an absent name clashes with
// nothing, since sameText needs both present.
bool QvDeviceManager::clashes(const Device& d, const Device& e) {
    if (d.deviceConType.load() == devicecon::kByAddress) {
        if (sameText(e.address.get(), d.address.get()) && e.mediaPort.load() == d.mediaPort.load()) return true;
    } else if (sameText(e.udid.get(), d.udid.get())) {
        return true;
    }
    return sameText(e.name.get(), d.name.get());
}

// The caller holds lock_. skip leaves one listed entry out of the comparison, such as the device
// being edited; the candidate object itself being listed also counts as a duplicate.
bool QvDeviceManager::isDuplicateLocked(const Device& candidate, const Device* skip) const {
    for (const auto& e : devices_) {
        if (e.get() == skip) continue;
        if (e.get() == &candidate || clashes(candidate, *e)) return true;
    }
    return false;
}

// Appends only when nothing listed clashes with the device.
bool QvDeviceManager::addDevice(std::shared_ptr<Device> device) {
    if (!device) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (isDuplicateLocked(*device, nullptr)) return false;
    devices_.push_back(std::move(device));
    return true;
}

// Matches by pointer, not by address, identifier or name.
bool QvDeviceManager::removeDevice(const std::shared_ptr<Device>& device) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (!device || it == devices_.end()) return false;
    devices_.erase(it);
    return true;
}

// Puts a device back without the clash checks; only the same object already listed is refused. The
// index is clamped to the end: index 7 in a list of 3 inserts at 3.
bool QvDeviceManager::restoreDevice(std::shared_ptr<Device> device, uint32_t index) {
    if (!device) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return false;
    const size_t at = std::min<size_t>(index, devices_.size());
    devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(at), std::move(device));
    return true;
}

// Removes the first device with that in-memory id; the ids of the others do not change.
bool QvDeviceManager::removeDeviceWithId(int32_t deviceId) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->deviceId == deviceId; });
    if (it == devices_.end()) return false;
    devices_.erase(it);
    return true;
}

// kNotFound for null or for a device not in the list.
uint32_t QvDeviceManager::indexOfDevice(const std::shared_ptr<Device>& device) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (!device || it == devices_.end()) return kNotFound;
    return static_cast<uint32_t>(it - devices_.begin());
}

std::shared_ptr<Device> QvDeviceManager::deviceWithId(int32_t deviceId) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& d : devices_)
        if (d->deviceId == deviceId) return d;
    return nullptr;
}

// A device with an absent name never matches, since it is compared with a present value.
std::shared_ptr<Device> QvDeviceManager::deviceWithName(const std::string& name) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& d : devices_)
        if (d->name == std::optional<std::string>(name)) return d;
    return nullptr;
}

std::shared_ptr<Device> QvDeviceManager::deviceWithUID(const std::optional<std::string>& udid) const {
    // An empty id is no id: it must not find the devices reached by address.
    if (!udid || udid->empty()) return nullptr;
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& d : devices_)
        if (d->udid == udid) return d;
    return nullptr;
}

// Both ports are widened to 64 bits, so a negative port argument never equals a stored unsigned
// port.
std::shared_ptr<Device> QvDeviceManager::deviceWithAddress(const std::string& address, int32_t port) const {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& d : devices_)
        if (d->address == std::optional<std::string>(address) && int64_t(d->mediaPort.load()) == int64_t(port))
            return d;
    return nullptr;
}

// Whether any other listed device clashes with this one, the device itself being skipped; the
// device's own connection type picks the key.
bool QvDeviceManager::doesDeviceHaveDuplicateAttribute(const std::shared_ptr<Device>& device) const {
    if (!device) return false;
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& e : devices_) {
        if (e == device) continue;
        if (clashes(*device, *e)) return true;
    }
    return false;
}

// Empty when the media folder store has no Configuration folder; saveDeviceList then fails with
// kStoreNoFolder.
std::string QvDeviceManager::storePath() const {
    const std::string config = files_.configPath();
    return config.empty() ? std::string() : config + "/" + kStoreName;
}

std::string QvDeviceManager::oldListPath() const {
    const std::string docs = files_.documentsPath();
    return docs.empty() ? std::string() : docs + "/" + kOldListName;
}

// Takes a mutable device because an absent serverIP or LAN hint is set to "" on the device itself.
// deviceName is written only when present.
PropertyList QvDeviceManager::dictionaryForDevice(Device& d) {
    // The store never holds an absent server or LAN hint: the device's own
    // field becomes "" first, as the screens then see it.
    if (d.serverIP.isAbsent()) d.serverIP = "";
    if (d.inHourseIpStr.isAbsent()) d.inHourseIpStr = "";
    P dict = P::makeDictionary();
    dict.set("name", P::makeString(d.name.value()));
    dict.set("address", P::makeString(d.address.value()));
    dict.set("mediaPort", P::makeInteger(d.mediaPort.load()));
    dict.set("userName", P::makeString(d.userName.value()));
    dict.set("password", P::makeString(d.password.value()));
    dict.set("encryptType", P::makeInteger(d.encryptType.load()));
    if (auto deviceName = d.deviceName.get()) dict.set("deviceName", P::makeString(*deviceName));
    dict.set("deviceUDID", P::makeString(d.udid.value()));
    dict.set("videoChannelNum", P::makeInteger(d.channelNum.load()));
    dict.set("alarmOnGuard", P::makeBoolean(d.alarmOnGuard.load()));
    dict.set("deviceConType", P::makeInteger(d.deviceConType.load()));
    dict.set("serverIP", P::makeString(d.serverIP.value()));
    dict.set("serverPort", P::makeInteger(d.serverPort.load()));
    dict.set("useOwsp3", P::makeBoolean(d.useOwsp3.load()));
    dict.set("inhourseIPstr1", P::makeString(d.inHourseIpStr.value()));
    return dict;
}

// Missing keys read as absent text, 0 or false. Numbers are cut to the fields' widths:
// videoChannelNum goes through uint32 first, so 4294967295 reads as a channel count of -1, and
// mediaPort keeps the low 32 bits. Without a stored serverIP the first relay host is used.
std::shared_ptr<Device> QvDeviceManager::deviceFromDictionary(const PropertyList& dict) {
    const Config& cfg = Config::shared();
    auto d = std::make_shared<Device>();
    d->name = textFor(dict, "name");
    d->address = textFor(dict, "address");
    d->userName = textFor(dict, "userName");
    d->password = textFor(dict, "password");
    d->mediaPort = static_cast<uint32_t>(numberFor(dict, "mediaPort"));
    d->channelNum = static_cast<int32_t>(static_cast<uint32_t>(numberFor(dict, "videoChannelNum")));
    d->encryptType = static_cast<uint8_t>(numberFor(dict, "encryptType"));
    d->udid = textFor(dict, "deviceUDID");
    d->deviceConType = static_cast<int32_t>(numberFor(dict, "deviceConType"));
    d->serverPort = static_cast<int32_t>(numberFor(dict, "serverPort"));
    if (auto server = textFor(dict, "serverIP"))
        d->serverIP = server;
    else
        d->serverIP = cfg.relayHosts[0];
    // Every device is looked up on the relay servers' one TCP port.
    d->serverPort = cfg.relayTcpPort;
    // The user's alarm switch survives a restart.
    d->alarmOnGuard = boolFor(dict, "alarmOnGuard");
    d->useOwsp3 = boolFor(dict, "useOwsp3");
    d->inHourseIpStr = textFor(dict, "inhourseIPstr1");
    return d;
}

// Missing and malformed files give an empty list with the flag cleared, so the next save writes a
// new store; only an unreadable file sets unreadableStore_. Array items that are not dictionaries
// are skipped.
std::vector<std::shared_ptr<Device>> QvDeviceManager::readStore() const {
    std::vector<std::shared_ptr<Device>> out;
    // What this read finds is what counts: a store unreadable at an earlier
    // read may be readable now.
    unreadableStore_ = false;
    const std::string path = storePath();
    if (path.empty()) return out;
    // Copies left by saves that never reached their rename hold the whole
    // list, passwords included.
    if (int stale = AtomicFile::removeStaleTemporaries(path))
        Log::info("QvDeviceManager", "removed %d copies left by interrupted saves of %s", stale, path.c_str());
    // Four outcomes follow: Missing, Unreadable, Malformed, or a parsed value.
    auto r = PropertyList::readFile(path);
    if (r.status == PropertyList::ReadStatus::Missing) return out;
    if (r.status == PropertyList::ReadStatus::Unreadable) {
        Log::warn("QvDeviceManager", "cannot read %s: %s", path.c_str(), r.error.toString().c_str());
        // The file may hold devices: a save must not replace it with what
        // this run knows.
        {
            std::lock_guard<std::mutex> g(lock_);
            readError_ = r.error;
        }
        unreadableStore_ = true;
        return out;
    }
    if (r.status == PropertyList::ReadStatus::Malformed || !r.value->isArray()) {
        // Keep the user's data for recovery; the next save writes a new file.
        // A file kept aside earlier is never replaced: the next free name
        // (".bad", ".bad.1", ...) takes this one.
        const std::string aside = KeptAside::move(path);
        if (!aside.empty())
            Log::warn("QvDeviceManager", "%s is not a device list; kept as %s", path.c_str(), aside.c_str());
        else
            Log::warn("QvDeviceManager", "%s is not a device list", path.c_str());
        return out;
    }
    for (const auto& item : r.value->items()) {
        if (!item.isDictionary()) continue;
        out.push_back(deviceFromDictionary(item));
    }
    return out;
}

// When the old list exists, loadOldList has already replaced the list with the store plus the
// migrated records, so the store is not read twice. Otherwise the store's devices are appended
// after any device already listed.
void QvDeviceManager::readDeviceList() {
    if (loadOldList()) return;
    auto stored = readStore();
    std::lock_guard<std::mutex> g(lock_);
    devices_.insert(devices_.end(), stored.begin(), stored.end());
}

// Checks run in order: no folder, then an unreadable store, then the write. Nothing is written in
// the first two cases.
bool QvDeviceManager::saveDeviceList(Error* error) {
    std::lock_guard<std::mutex> saving(saveLock_);
    const std::string path = storePath();
    if (path.empty()) {
        Log::error("QvDeviceManager", "no folder for %s; the device list is not saved", kStoreName);
        if (error)
            *error = Error(errors::kStoreErrorDomain, errors::kStoreNoFolder, Localization::string("STORE_NO_FOLDER"));
        return false;
    }
    if (unreadableStore_) {
        Error readError;
        {
            std::lock_guard<std::mutex> g(lock_);
            readError = readError_;
        }
        Log::error("QvDeviceManager", "%s could not be read (%s); not replaced", path.c_str(),
                   readError.toString().c_str());
        if (error) {
            std::string text = Localization::string("STORE_UNREADABLE");
            // Puts the store path at the first %1 and the read error's description at the first
            // %2, when the localized text holds them.
            for (auto [mark, value] : {std::pair<std::string, std::string>{"%1", path}, {"%2", readError.description}})
                if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
            *error = Error(errors::kStoreErrorDomain, errors::kStoreUnreadable, text);
        }
        return false;
    }
    P root = P::makeArray();
    // devices() copies the list under lock_, so the dictionaries are built without holding it.
    for (const auto& d : devices()) root.append(dictionaryForDevice(*d));
    Error err;
    // Mode 0600: the records hold user names and passwords.
    if (!root.writeXmlFile(path, 0600, &err)) {
        Log::error("QvDeviceManager", "cannot save %s: %s", path.c_str(), err.toString().c_str());
        // The description names the file the user would have to look at.
        err.description = path + ": " + err.description;
        if (error) *error = std::move(err);
        return false;
    }
    return true;
}

// True whenever the old file was read, even when nothing joined or the save failed, so
// readDeviceList skips its own store read. False when there is no documents folder, or the file
// cannot be opened, is not a regular file or cannot be read.
bool QvDeviceManager::loadOldList() {
    const std::string path = oldListPath();
    if (path.empty()) return false;
    // Opened without blocking (a FIFO in its place would wait for a writer
    // for ever) and read only when it is a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Log::warn("QvDeviceManager", "%s is not a file; not read", path.c_str());
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    // Reads the whole file in 64 KiB chunks, retrying a read that a signal interrupted.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Log::warn("QvDeviceManager", "cannot read %s", path.c_str());
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);

    // What the current store holds stays; the old records join it.
    std::vector<std::shared_ptr<Device>> list = readStore();
    {
        std::lock_guard<std::mutex> g(lock_);
        // Replaces the list rather than appending, so devices listed before this call are dropped.
        devices_ = std::move(list);
    }

    const std::string photoRoot = files_.photoPath();
    const std::string recordRoot = files_.recordPath();
    const std::string oldMedia = files_.documentationPath();
    ByteReader r(bytes.data(), bytes.size());
    r.skip(1);  // leading byte: nothing in it is used
    int migrated = 0;
    ByteReader rec;
    // Runs while r can give another kOldRecordSize slice; each record's fields are read from its
    // own slice in file order.
    while (r.sub(kOldRecordSize, rec)) {
        std::string name, address, user, password, photoFolder, recordFolder;
        uint32_t port = 0, channels = 0;
        rec.fixedText(128, name);
        rec.fixedText(128, address);
        rec.u32le(port);
        rec.fixedText(128, user);
        rec.fixedText(128, password);
        rec.u32le(channels);
        rec.fixedText(260, photoFolder);
        rec.fixedText(264, recordFolder);

        auto d = std::make_shared<Device>();
        const std::string deviceName = oldText(name);
        d->name = deviceName;
        d->address = oldText(address);
        d->mediaPort = port;
        d->userName = oldText(user);
        d->password = oldText(password);
        d->channelNum = static_cast<int32_t>(channels);
        // The old list knew devices only by address and port.
        d->deviceConType = devicecon::kByAddress;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Checked under lock_ against the store's devices and the records migrated before, so
            // a device found in both is listed once and its media folders are not moved.
            if (isDuplicateLocked(*d, nullptr)) {
                Log::warn("QvDeviceManager", "%s from the old list is already listed", deviceName.c_str());
                continue;
            }
            devices_.push_back(d);
        }
        ++migrated;
        // The device name becomes a folder name under the photo and record roots, so folders move
        // only when FileManager::isSafeName accepts it; each old folder name is checked the same
        // way.
        if (!FileManager::isSafeName(deviceName) || oldMedia.empty()) continue;
        if (FileManager::isSafeName(photoFolder) && !photoRoot.empty())
            files_.moveFolder(oldMedia + "/image/" + photoFolder, photoRoot + "/" + deviceName);
        if (FileManager::isSafeName(recordFolder) && !recordRoot.empty())
            files_.moveFolder(oldMedia + "/Records/" + recordFolder, recordRoot + "/" + deviceName);
    }
    Log::info("QvDeviceManager", "migrated %d device(s) from %s", migrated, path.c_str());

    // The old file goes only once its devices are safely in the store.
    if (saveDeviceList()) {
        // A failed delete is only logged: the next start reads the old file again, and its records
        // already in the store are refused as duplicates.
        if (::unlink(path.c_str()) != 0)
            Log::warn("QvDeviceManager", "cannot delete %s (errno %d)", path.c_str(), errno);
    } else {
        Log::warn("QvDeviceManager", "%s kept until the device list can be saved", path.c_str());
    }
    return true;
}

// Appends without any clash check, so calling it twice lists the demo device twice.
void QvDeviceManager::setDefaultDevice() {
    auto d = std::make_shared<Device>();
    d->name = "Demo";
    d->address = Config::shared().demoDeviceAddress;
    d->mediaPort = 5008;
    d->userName = "admin";
    d->password = "470285";
    d->encryptType = 0;
    d->channelNum = 4;
    // Reached by its address: it has no peer-to-peer identifier.
    d->deviceConType = devicecon::kByAddress;
    std::lock_guard<std::mutex> g(lock_);
    devices_.push_back(std::move(d));
}

}  // namespace lumora

#include "app/core/QvApplicationPreference.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "app/core/StoredConnectionRecord.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/net/HttpRequest.h"
#include "platform/InterfaceIdiom.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/KeptAside.h"
#include "platform/storage/PropertyList.h"
#include "platform/text/Localization.h"
#include "platform/text/TextEncoding.h"
#include "platform/Log.h"

namespace lumora {

namespace {

constexpr const char* kStoreName = "configuration.plist";
constexpr mode_t kStoreMode = 0600;

// Store keys.
constexpr const char* kLayoutStyle = "LayoutStyle";
constexpr const char* kLivePreference = "LivePreference";
constexpr const char* kModePreference = "modePreference";
constexpr const char* kHistory = "History";
constexpr const char* kAutoPlay = "AutoPlay";
constexpr const char* kSkipHomePage = "SkipHomePage";
constexpr const char* kShowAdReminder = "ShowAdReminder";
constexpr const char* kHideAd = "HideAd";
constexpr const char* kIsFull = "isFull";
constexpr const char* kIsInnerGetMain = "isInnerGetMain";
constexpr const char* kDevicecount = "devicecount";
constexpr const char* kCamcount = "camcount";

// A number key as a 32-bit integer; missing or not a number reads as 0.
int32_t readInt(const PropertyList* dict, const char* key) {
    const PropertyList* v = dict ? dict->find(key) : nullptr;
    auto n = v ? v->asInteger() : std::nullopt;
    return static_cast<int32_t>(n.value_or(0));
}

bool readBool(const PropertyList* dict, const char* key) {
    const PropertyList* v = dict ? dict->find(key) : nullptr;
    return v ? v->asBoolean().value_or(false) : false;
}

}  // namespace

QvApplicationPreference& QvApplicationPreference::sharedInstance() {
    static QvApplicationPreference instance;  // created once, thread-safely
    return instance;
}

QvApplicationPreference::QvApplicationPreference() : QvApplicationPreference(QvDeviceManager::sharedInstance()) {}

QvApplicationPreference::QvApplicationPreference(const QvDeviceManager& devices) : devices_(devices) {}

QvApplicationPreference::~QvApplicationPreference() {
    if (lookup_) lookup_->cancel();
}

unsigned QvApplicationPreference::numberOfLiveViewsForStyle(int32_t style) {
    switch (static_cast<uint32_t>(style)) {
        case 0: return 1;
        case 1: return 4;
        case 2: return 6;
        case 3: return 9;
        case 4: return 16;
        default: return 6;  // 5 and anything else
    }
}

size_t QvApplicationPreference::historySizeForStyle(int32_t style) {
    // Style 5 shows 6 views but keeps 7 history records.
    return style == 5 ? 7 : numberOfLiveViewsForStyle(style);
}

int32_t QvApplicationPreference::defaultLayoutStyle() { return InterfaceIdiom::isPad() ? 2 : 1; }

bool QvApplicationPreference::channelFits(int64_t channel, int32_t channelNum) {
    return channel >= 0 && channel < (channelNum > 0 ? channelNum : kMaxChannels);
}

unsigned QvApplicationPreference::maxNumberOfLiveViews() const { return InterfaceIdiom::isPad() ? 16 : 4; }

unsigned QvApplicationPreference::numberOfLiveViewsShown() const {
    return std::min(numberOfLiveViews(), maxNumberOfLiveViews());
}

void QvApplicationPreference::setLayoutStyle(int32_t style) {
    layoutStyle_ = style;
    // Records past the layout's size stay: tiles a smaller layout hides
    // play on, and another device kind's slots are kept for it.
    history_.padTo(historySizeForStyle(style));  // new records are (-1, -1)
}

QvApplicationPreference::Settings QvApplicationPreference::settings() const {
    return Settings{layoutStyle_,  livePreference_, modePreference_, history_.records(), autoPlay_, skipHomePage_,
                    showAdReminder_, hideAd_,       isFullScreen_,   isInnerGetMain_,    devicecount_, camcount_};
}

void QvApplicationPreference::restore(const Settings& s) {
    layoutStyle_ = s.layoutStyle;
    livePreference_ = s.livePreference;
    modePreference_ = s.modePreference;
    history_.assign(s.connectionHistory);
    autoPlay_ = s.autoPlay;
    skipHomePage_ = s.skipHomePage;
    showAdReminder_ = s.showAdReminder;
    hideAd_ = s.hideAd;
    isFullScreen_ = s.isFullScreen;
    isInnerGetMain_ = s.isInnerGetMain;
    devicecount_ = s.devicecount;
    camcount_ = s.camcount;
}

std::string QvApplicationPreference::storePath() const {
    std::string folder = FileManager::sharedInstance().configPath();
    if (folder.empty()) return {};
    return folder + "/" + kStoreName;
}

bool QvApplicationPreference::loadApplicationPreference() {
    std::string path = storePath();
    std::optional<PropertyList> root;
    if (!path.empty()) {
        if (int stale = AtomicFile::removeStaleTemporaries(path))
            Log::info("preferences", "removed %d copies left by interrupted saves of %s", stale, path.c_str());
        auto result = PropertyList::readFile(path, kMaxStoreBytes);
        if (result.status == PropertyList::ReadStatus::Ok && result.value && result.value->isDictionary()) {
            root = std::move(result.value);
        } else if (result.status == PropertyList::ReadStatus::Malformed ||
                   result.status == PropertyList::ReadStatus::Ok) {
            // Not a preferences store: keep the bytes for recovery rather
            // than have the next save replace them, each such file apart.
            const std::string why = result.tooLarge ? "too large (over " + std::to_string(kMaxStoreBytes) + " bytes)"
                                                    : std::string("malformed");
            const std::string aside = KeptAside::move(path);
            if (!aside.empty())
                Log::warn("preferences", "%s is %s; kept as %s, using defaults", path.c_str(), why.c_str(),
                          aside.c_str());
            else
                Log::warn("preferences", "%s is %s; using defaults", path.c_str(), why.c_str());
        } else if (result.status != PropertyList::ReadStatus::Missing) {
            Log::warn("preferences", "%s cannot be read; using defaults", path.c_str());
        }
    }
    if (!root) {
        setLayoutStyle(defaultLayoutStyle());
        return false;
    }
    const PropertyList* dict = &*root;

    layoutStyle_ = readInt(dict, kLayoutStyle);
    livePreference_ = readInt(dict, kLivePreference);
    // A layout outside the table is replaced by this kind's default. One
    // the other kind shows stays, as its history slots do: a phone shows
    // its four panes for a tablet's sixteen tiles and writes the sixteen
    // back, and the tablet finds its layout as it left it.
    if (layoutStyle_ < 0 || layoutStyle_ > 5) layoutStyle_ = defaultLayoutStyle();

    // Every slot of the widest layout is read, whatever this device kind
    // shows: each kind uses its own and writes the others back. A record
    // names its device by place and identity (StoredConnectionRecord). When
    // the device list could not be read, no listed device is a stored one:
    // the records are kept as read, to be written back so.
    const std::vector<std::shared_ptr<Device>> listed = devices_.devices();
    const bool listRead = !devices_.isStoreUnreadable();
    std::vector<ConnectionRecord> history;
    keptAsRead_.clear();
    if (const PropertyList* list = dict->find(kHistory); list && list->isArray()) {
        for (const PropertyList& item : list->items()) {
            if (history.size() >= kMaxHistory) break;
            ConnectionRecord r;
            const std::optional<StoredConnectionRecord> stored = StoredConnectionRecord::fromItem(item);
            if (stored && !stored->isEmpty() && !listRead && channelFits(stored->channel, 0)) {
                r = ConnectionRecord{kFirstKeptId - static_cast<int32_t>(keptAsRead_.size()), stored->channel};
                keptAsRead_.push_back(*stored);
            } else if (stored && listRead) {
                const std::shared_ptr<Device> device = stored->deviceIn(listed);
                if (device && channelFits(stored->channel, device->channelNum.load()))
                    r = ConnectionRecord{device->deviceId, stored->channel};
            }
            history.push_back(r);
        }
    }
    history_.assign(std::move(history));
    history_.padTo(numberOfLiveViews());

    autoPlay_ = readBool(dict, kAutoPlay);
    skipHomePage_ = readBool(dict, kSkipHomePage);
    showAdReminder_ = readBool(dict, kShowAdReminder);
    hideAd_ = readBool(dict, kHideAd);
    modePreference_ = readInt(dict, kModePreference);
    setIsFullScreen(readBool(dict, kIsFull));
    setIsInnerGetMain(readBool(dict, kIsInnerGetMain));
    setDevicecount(readInt(dict, kDevicecount));
    setCamcount(readInt(dict, kCamcount));
    return true;
}

bool QvApplicationPreference::saveApplicationPreference(Error* failure) {
    std::string path = storePath();
    if (path.empty()) {
        Log::error("preferences", "no folder for %s; the settings are not saved", kStoreName);
        if (failure)
            *failure = Error(errors::kStoreErrorDomain, errors::kStoreNoFolder, Localization::string("STORE_NO_FOLDER"));
        return false;
    }
    PropertyList dict = PropertyList::makeDictionary();
    dict.set(kLayoutStyle, PropertyList::makeInteger(layoutStyle_));
    dict.set(kLivePreference, PropertyList::makeInteger(livePreference_));
    dict.set(kModePreference, PropertyList::makeInteger(modePreference_));
    // Each record as its device's place in the list and identity, which is
    // what the next start reads back; a device no longer listed leaves it
    // empty. A record kept as read goes back as it was.
    const std::vector<std::shared_ptr<Device>> listed = devices_.devices();
    PropertyList history = PropertyList::makeArray();
    for (const ConnectionRecord& r : history_.records()) {
        const int64_t kept = int64_t{kFirstKeptId} - r.deviceId;
        if (kept >= 0 && static_cast<uint64_t>(kept) < keptAsRead_.size())
            history.append(keptAsRead_[static_cast<size_t>(kept)].toItem());
        else
            history.append(StoredConnectionRecord::of(r, listed).toItem());
    }
    dict.set(kHistory, std::move(history));
    dict.set(kAutoPlay, PropertyList::makeBoolean(autoPlay_));
    dict.set(kSkipHomePage, PropertyList::makeBoolean(skipHomePage_));
    dict.set(kShowAdReminder, PropertyList::makeBoolean(showAdReminder_));
    dict.set(kHideAd, PropertyList::makeBoolean(hideAd_));
    dict.set(kIsFull, PropertyList::makeBoolean(isFullScreen_));
    dict.set(kIsInnerGetMain, PropertyList::makeBoolean(isInnerGetMain_));
    dict.set(kDevicecount, PropertyList::makeInteger(devicecount_));
    dict.set(kCamcount, PropertyList::makeInteger(camcount_));
    Error error;
    if (!dict.writeXmlFile(path, kStoreMode, &error)) {
        Log::error("preferences", "cannot save %s: %s", path.c_str(), error.toString().c_str());
        // The description names the file the user would have to look at.
        error.description = path + ": " + error.description;
        if (failure) *failure = std::move(error);
        return false;
    }
    return true;
}

std::string QvApplicationPreference::addressFromReply(const std::string& body) {
    std::optional<std::string> text = TextEncoding::utf8FromGB18030(body);
    if (!text) return {};
    size_t open = text->find('[');
    if (open == std::string::npos || text->find('[', open + 1) != std::string::npos) return {};
    std::string rest = text->substr(open + 1);
    std::string address = rest.substr(0, rest.find(']'));
    size_t b = address.find_first_not_of(" \t\r\n");
    size_t e = address.find_last_not_of(" \t\r\n");
    address = b == std::string::npos ? std::string() : address.substr(b, e - b + 1);
    // Only a dotted IPv4 address may go on: the text becomes a field of a
    // comma-separated LAN hint. The parser stops at a zero byte, so one
    // inside would let what follows it (commas included) through.
    in_addr parsed{};
    if (address.empty() || address.find('\0') != std::string::npos ||
        ::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return {};
    return address;
}

namespace {

// A host in the reserved ".invalid" domain never resolves: it marks a
// service the deployment has not configured.
bool isUnconfiguredUrl(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of(":/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!host.empty() && host.back() == '.') host.pop_back();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string reserved = ".invalid";
    return host == "invalid" ||
           (host.size() > reserved.size() && host.compare(host.size() - reserved.size(), reserved.size(), reserved) == 0);
}

}  // namespace

void QvApplicationPreference::getNetIP() {
    if (lookup_) lookup_->cancel();
    if (isUnconfiguredUrl(Config::shared().externalAddressUrl)) {
        Log::debug("preferences", "no external-address service configured (%s): not asked",
                   Config::shared().externalAddressUrl.c_str());
        return;
    }
    auto body = std::make_shared<std::string>();
    HttpRequest::Options options;
    options.maxBodyBytes = kMaxReplyBytes;
    lookup_ = HttpRequest::get(
        Config::shared().externalAddressUrl, [body](const std::string& block) { body->append(block); },
        [this, body](long status, const std::optional<Error>& error) {
            lookup_.reset();
            if (error) {
                Log::warn("preferences", "address look-up failed: %s", error->toString().c_str());
                return;
            }
            if (status < 200 || status > 299) {
                Log::warn("preferences", "address look-up answered %ld", status);
                return;
            }
            setIpstr(addressFromReply(*body));
        },
        options);
}

}  // namespace lumora

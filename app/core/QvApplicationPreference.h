#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ConnectionRecord.h"
#include "app/core/LiveViewHistory.h"
#include "app/core/StoredConnectionRecord.h"
#include "platform/Error.h"
#include "platform/text/SharedText.h"

namespace lumora {

class HttpRequest;
class QvDeviceManager;

// The user's settings and what each live-view slot showed last, stored in
// "configuration.plist" in the Configuration folder of the media folder
// store; plus the external IPv4 address text from the last look-up (ipstr),
// which is never stored.
//
// The history holds in-memory device ids (Device::deviceId), which are
// handed out to every Device made, listed or not, and are never stored. The
// store names a record's device by its list position plus one instead
// (what a first start's ids are), with the device's key in the list
// (address and port, or identifier) and name beside it
// (StoredConnectionRecord): saving writes each device's position
// in the list at that moment, loading reads the record back as the device
// that has that identity, so a deletion whose settings were not saved after
// it (a failed save, the program ended between the two) never moves a view
// to another device. A record of a device that is no longer listed is
// stored empty.
//
// The history is one list for both device kinds, which share the data
// root: slot i is pane i on a phone and tile i on a tablet. It is read
// whole (up to kMaxHistory) and written whole, so a phone keeps the slots
// it has no pane for as they were. The layout is shared the same way: a
// phone keeps a tablet's layout it cannot show (it shows its four panes)
// until its user chooses one. The screens change the history only through
// LiveViewHistory (liveViews).
//
// Threads: everything runs on the main thread, except ipstr, which the LAN
// search reads from its own queue (it is guarded). The look-up's callbacks
// arrive on the main run loop.
class QvApplicationPreference {
public:
    static QvApplicationPreference& sharedInstance();

    // Over the shared device list, or over `devices` (tests), which must
    // outlive the preferences. Loading needs the list read first.
    QvApplicationPreference();
    explicit QvApplicationPreference(const QvDeviceManager& devices);
    ~QvApplicationPreference();
    QvApplicationPreference(const QvApplicationPreference&) = delete;
    QvApplicationPreference& operator=(const QvApplicationPreference&) = delete;

    // Reads the store. A store that is missing or cannot be read leaves the
    // settings as they are and sets the layout for the device kind (1 on a
    // phone, 2 on a tablet), filling the history with empty records; a
    // stored layout outside the layout table (0..5) is replaced
    // the same way. A layout only the other kind shows is kept. A file that is not a store (malformed, or larger than any this
    // program writes) is kept aside under the next free name
    // "configuration.plist.bad", ".bad.1", ... (KeptAside).
    //
    // The loaded history replaces the one in memory: it is read up to
    // kMaxHistory records, whatever the layout (records past that are not
    // looked at), and padded with empty records up to numberOfLiveViews. A
    // stored record reads as empty when it names no listed device (see
    // StoredConnectionRecord), when its device position or channel does not
    // fit 32 bits, or when its channel is not one of the device's (see
    // channelFits). When the device list could not be read at start
    // (QvDeviceManager::isStoreUnreadable), its records name none of the
    // devices listed: each is kept as it was read and written back so by
    // every save until its slot is given another record (in memory it reads
    // as empty, with a device id below -1). True when the store was read.
    bool loadApplicationPreference();
    // Writes the whole store atomically; false (old file kept) on failure,
    // with `failure`, when given, saying why: a POSIX error of the write
    // (its description names the file), or errors::kStoreNoFolder.
    bool saveApplicationPreference(Error* failure = nullptr);
    // "<configPath>/configuration.plist"; "" when the media folder store has
    // no Configuration folder.
    std::string storePath() const;

    // Sets the layout and makes the history at least the layout's history
    // size, adding empty records. Records past that size are kept: a
    // smaller layout hides tiles without stopping them, and a phone keeps
    // the slots of a tablet's larger layouts.
    void setLayoutStyle(int32_t style);
    int32_t layoutStyle() const { return layoutStyle_; }
    unsigned numberOfLiveViews() const { return numberOfLiveViewsForStyle(layoutStyle_); }
    // 16 on a tablet, 4 otherwise.
    unsigned maxNumberOfLiveViews() const;
    // The views this device kind shows for the layout: numberOfLiveViews,
    // at most maxNumberOfLiveViews.
    unsigned numberOfLiveViewsShown() const;

    // Layout tables: styles 0..4 give 1, 4, 6, 9, 16 views; style 5 gives 6
    // views but a history of 7; any other style (negative ones included)
    // gives 6 and 6.
    static unsigned numberOfLiveViewsForStyle(int32_t style);
    static size_t historySizeForStyle(int32_t style);
    // The layout a first start uses on this device kind.
    static int32_t defaultLayoutStyle();
    // Whether a zero-based channel can be one of a device with that channel
    // count: below the count, or below kMaxChannels while the count is
    // still to be learnt (0 or less).
    static bool channelFits(int64_t channel, int32_t channelNum);
    // The most channels a device can have (the editors' largest choice).
    static constexpr int32_t kMaxChannels = 32;

    // Starts the external-address look-up and returns at once; a look-up
    // still running is dropped. A completed look-up sets ipstr to the
    // address found, or "" when the reply holds none; a failed one leaves
    // ipstr as it was.
    void getNetIP();
    bool isLookingUpNetIP() const { return lookup_ != nullptr; }
    // The address in a look-up reply body (GB 18030 text): the text between
    // the only "[" and the next "]" (or the end), when it is a dotted IPv4
    // address; "" otherwise.
    static std::string addressFromReply(const std::string& body);
    // Largest reply body the look-up accepts.
    static constexpr size_t kMaxReplyBytes = 64 * 1024;
    // The most history records read: the widest layout's views.
    static constexpr size_t kMaxHistory = 16;
    // What a save writes is a few kilobytes (sixteen history records at
    // most). The property-list parser's time grows with the square of an
    // array's length (300,000 records: half a minute and 400 MB at start),
    // so a larger file is not parsed: it is kept aside as one that is not a
    // store.
    static constexpr size_t kMaxStoreBytes = 1u << 20;

    // Stored settings. Setters only change memory; nothing is saved until
    // saveApplicationPreference.
    int32_t livePreference() const { return livePreference_; }
    void setLivePreference(int32_t v) { livePreference_ = v; }
    int32_t modePreference() const { return modePreference_; }
    void setModePreference(int32_t v) { modePreference_ = v; }
    // The live-view history: read here, changed through liveViews().
    const std::vector<ConnectionRecord>& connectionHistory() const { return history_.records(); }
    LiveViewHistory& liveViews() { return history_; }
    const LiveViewHistory& liveViews() const { return history_; }
    bool autoPlay() const { return autoPlay_; }
    void setAutoPlay(bool v) { autoPlay_ = v; }
    bool skipHomePage() const { return skipHomePage_; }
    void setSkipHomePage(bool v) { skipHomePage_ = v; }
    bool showAdReminder() const { return showAdReminder_; }
    void setShowAdReminder(bool v) { showAdReminder_ = v; }
    bool hideAd() const { return hideAd_; }
    void setHideAd(bool v) { hideAd_ = v; }
    bool isFullScreen() const { return isFullScreen_; }
    void setIsFullScreen(bool v) { isFullScreen_ = v; }
    bool isInnerGetMain() const { return isInnerGetMain_; }
    void setIsInnerGetMain(bool v) { isInnerGetMain_ = v; }
    int32_t devicecount() const { return devicecount_; }
    void setDevicecount(int32_t v) { devicecount_ = v; }
    int32_t camcount() const { return camcount_; }
    void setCamcount(int32_t v) { camcount_ = v; }

    // The stored settings as one value: a screen takes them before it
    // changes them and puts them back when the change cannot be stored, so
    // nothing takes effect unstored.
    struct Settings {
        int32_t layoutStyle = 0, livePreference = 0, modePreference = 0;
        std::vector<ConnectionRecord> connectionHistory;
        bool autoPlay = false, skipHomePage = false, showAdReminder = false, hideAd = false;
        bool isFullScreen = false, isInnerGetMain = false;
        int32_t devicecount = 0, camcount = 0;
    };
    Settings settings() const;
    void restore(const Settings& settings);

    // Not stored. Absent until the delegates first clear it; any thread.
    std::optional<std::string> ipstr() const { return ipstr_.get(); }
    void setIpstr(std::optional<std::string> v) { ipstr_.set(std::move(v)); }

private:
    // The device id that marks the first record kept as read; the next one
    // is a step lower.
    static constexpr int32_t kFirstKeptId = -2;

    const QvDeviceManager& devices_;
    // Records read while the device list could not be read, as they were
    // stored; a history record with device id kFirstKeptId - k stands for
    // keptAsRead_[k].
    std::vector<StoredConnectionRecord> keptAsRead_;

    int32_t layoutStyle_ = 2;
    int32_t livePreference_ = 0;
    int32_t modePreference_ = 0;
    LiveViewHistory history_;
    bool autoPlay_ = false;
    bool skipHomePage_ = false;
    bool showAdReminder_ = true;
    bool hideAd_ = false;
    SharedText ipstr_;
    bool isFullScreen_ = false;
    bool isInnerGetMain_ = false;
    int32_t devicecount_ = 0;
    int32_t camcount_ = 0;

    std::shared_ptr<HttpRequest> lookup_;  // the running look-up, if any
};

}  // namespace lumora

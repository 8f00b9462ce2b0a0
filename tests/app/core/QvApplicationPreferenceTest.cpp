#include "app/core/QvApplicationPreference.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/core/FileManager.h"
#include "app/core/QvDeviceManager.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/InterfaceIdiom.h"
#include "platform/Log.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/PropertyList.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/TextEncoding.h"
#include "support/HostileStores.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;

const ConnectionRecord kEmpty{-1, -1};

class QvApplicationPreferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Config::shared().dataRoot = dir.path();
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
        RunLoop::main();
    }
    void TearDown() override {
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified);
        Config::shared().dataRoot.clear();
    }

    std::string storePath() { return FileManager::sharedInstance().configPath() + "/configuration.plist"; }

    void writeStore(const PropertyList& root) { ASSERT_TRUE(root.writeXmlFile(storePath(), 0644)); }

    static PropertyList historyOf(const std::vector<ConnectionRecord>& records) {
        PropertyList list = PropertyList::makeArray();
        for (const auto& r : records) {
            PropertyList item = PropertyList::makeDictionary();
            item.set("DeviceId", PropertyList::makeInteger(r.deviceId));
            item.set("Channel", PropertyList::makeInteger(r.channel));
            list.append(std::move(item));
        }
        return list;
    }

    // Lists devices "Cam1".. "CamN" with that many channels each in
    // `list` (the fixture's own list unless given) and saves it.
    std::vector<std::shared_ptr<Device>> listDevices(int n, int32_t channels, QvDeviceManager* list = nullptr) {
        QvDeviceManager& m = list ? *list : devices;
        std::vector<std::shared_ptr<Device>> made;
        for (int i = 0; i < n; ++i) made.push_back(addDevice(m, "Cam" + std::to_string(m.countOfDevices() + 1), channels));
        return made;
    }
    static std::shared_ptr<Device> addDevice(QvDeviceManager& m, const std::string& name, int32_t channels) {
        auto d = std::make_shared<Device>();
        d->name = name;
        d->address = std::string("127.0.0.1");
        d->mediaPort = 20000 + m.countOfDevices();
        d->deviceConType = 1;
        d->channelNum = channels;
        EXPECT_TRUE(m.addDevice(d)) << name;
        return d;
    }
    // The stored history as (DeviceId, Channel) pairs.
    std::vector<ConnectionRecord> storedHistory() {
        std::vector<ConnectionRecord> out;
        auto stored = PropertyList::readFile(storePath());
        const PropertyList* list = stored.value ? stored.value->find("History") : nullptr;
        if (!list) return out;
        for (const PropertyList& item : list->items())
            out.push_back({static_cast<int32_t>(item.find("DeviceId")->asInteger().value_or(0)),
                           static_cast<int32_t>(item.find("Channel")->asInteger().value_or(0))});
        return out;
    }
    // A record named by device name and channel ("" for an empty one), as
    // a start in `list` reads it.
    static std::pair<std::string, int32_t> named(const QvDeviceManager& list, const ConnectionRecord& r) {
        if (r.isEmpty()) return {"", -1};
        auto d = list.deviceWithId(r.deviceId);
        return {d ? d->name.value() : std::string("gone"), r.channel};
    }

    test::TempDir dir;
    QvDeviceManager devices{FileManager::sharedInstance()};
};

TEST_F(QvApplicationPreferenceTest, FirstStartDependsOnTheDeviceKind) {
    struct Case {
        UserInterfaceIdiom idiom;
        int32_t layout;
        unsigned views, maxViews;
    } cases[] = {
        {UserInterfaceIdiom::Phone, 1, 4, 4},
        {UserInterfaceIdiom::Pad, 2, 6, 16},
        {UserInterfaceIdiom::Unspecified, 1, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.idiom));
        InterfaceIdiom::setCurrent(c.idiom);
        QvApplicationPreference prefs;
        EXPECT_EQ(prefs.layoutStyle(), 2);  // before loading
        EXPECT_TRUE(prefs.connectionHistory().empty());
        EXPECT_TRUE(prefs.showAdReminder());
        EXPECT_FALSE(prefs.ipstr().has_value());
        EXPECT_FALSE(prefs.loadApplicationPreference());
        EXPECT_EQ(prefs.layoutStyle(), c.layout);
        EXPECT_EQ(prefs.numberOfLiveViews(), c.views);
        EXPECT_EQ(prefs.maxNumberOfLiveViews(), c.maxViews);
        EXPECT_EQ(prefs.connectionHistory(), std::vector<ConnectionRecord>(c.views, kEmpty));
    }
}

// A layout change makes the history as long as the layout needs and keeps
// every record past that: a smaller layout only hides tiles that still
// play, and a phone keeps the slots of a tablet's larger layouts.
TEST_F(QvApplicationPreferenceTest, LayoutChangesGrowTheHistoryAndKeepEveryRecord) {
    QvApplicationPreference prefs;
    prefs.setLayoutStyle(4);
    ASSERT_EQ(prefs.connectionHistory().size(), 16u);
    std::vector<ConnectionRecord> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({i + 1, i});
    prefs.liveViews().assign(sixteen);

    prefs.setLayoutStyle(1);
    EXPECT_EQ(prefs.numberOfLiveViews(), 4u);
    EXPECT_EQ(prefs.connectionHistory(), sixteen);
    prefs.setLayoutStyle(4);
    EXPECT_EQ(prefs.connectionHistory(), sixteen);

    struct Case {
        int32_t style;
        size_t history;
        unsigned views;
    } cases[] = {{0, 1, 1}, {1, 4, 4}, {2, 6, 6}, {3, 9, 9}, {4, 16, 16}, {5, 7, 6}, {9, 6, 6}, {-1, 6, 6}};
    for (const auto& c : cases) {
        QvApplicationPreference fresh;
        fresh.setLayoutStyle(0);
        fresh.liveViews().set(0, {3, 2});
        fresh.setLayoutStyle(c.style);
        ASSERT_EQ(fresh.connectionHistory().size(), c.history) << c.style;
        EXPECT_EQ(fresh.connectionHistory()[0], (ConnectionRecord{3, 2})) << c.style;
        for (size_t i = 1; i < c.history; ++i) EXPECT_EQ(fresh.connectionHistory()[i], kEmpty) << c.style << " " << i;
        EXPECT_EQ(fresh.numberOfLiveViews(), c.views) << c.style;
    }
}

// Settings put back are those taken, the history whole (not resized as a
// layout change resizes it).
TEST_F(QvApplicationPreferenceTest, RestoredSettingsAreThoseTaken) {
    QvApplicationPreference prefs;
    prefs.setLayoutStyle(4);
    for (int i = 0; i < 16; ++i) prefs.liveViews().set(i, {i + 1, i});
    prefs.setLivePreference(1);
    prefs.setAutoPlay(true);
    prefs.setSkipHomePage(true);
    prefs.setIsFullScreen(true);
    const auto history = prefs.connectionHistory();
    const QvApplicationPreference::Settings taken = prefs.settings();

    prefs.setLayoutStyle(0);
    prefs.setLivePreference(0);
    prefs.setAutoPlay(false);
    prefs.setSkipHomePage(false);
    prefs.setIsFullScreen(false);
    prefs.setCamcount(7);
    prefs.restore(taken);
    EXPECT_EQ(prefs.layoutStyle(), 4);
    EXPECT_EQ(prefs.connectionHistory(), history);
    EXPECT_EQ(prefs.livePreference(), 1);
    EXPECT_TRUE(prefs.autoPlay());
    EXPECT_TRUE(prefs.skipHomePage());
    EXPECT_TRUE(prefs.isFullScreen());
    EXPECT_EQ(prefs.camcount(), 0);
}

TEST_F(QvApplicationPreferenceTest, SaveAndLoadRoundTrip) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    const auto cams = listDevices(3, 16);
    QvApplicationPreference a(devices);
    a.setLayoutStyle(3);
    a.liveViews().set(0, {cams[2]->deviceId, 0});
    a.liveViews().set(4, {-1, -1});
    a.liveViews().set(8, {cams[1]->deviceId, 15});
    a.setLivePreference(1);
    a.setModePreference(1);
    a.setAutoPlay(true);
    a.setSkipHomePage(true);
    a.setShowAdReminder(false);
    a.setHideAd(true);
    a.setIsFullScreen(true);
    a.setIsInnerGetMain(true);
    a.setDevicecount(12);
    a.setCamcount(-3);
    a.setIpstr(std::string("198.51.100.4"));
    ASSERT_TRUE(a.saveApplicationPreference());

    QvApplicationPreference b(devices);
    ASSERT_TRUE(b.loadApplicationPreference());
    EXPECT_EQ(b.layoutStyle(), 3);
    EXPECT_EQ(b.connectionHistory(), a.connectionHistory());
    EXPECT_EQ(b.livePreference(), 1);
    EXPECT_EQ(b.modePreference(), 1);
    EXPECT_TRUE(b.autoPlay());
    EXPECT_TRUE(b.skipHomePage());
    EXPECT_FALSE(b.showAdReminder());
    EXPECT_TRUE(b.hideAd());
    EXPECT_TRUE(b.isFullScreen());
    EXPECT_TRUE(b.isInnerGetMain());
    EXPECT_EQ(b.devicecount(), 12);
    EXPECT_EQ(b.camcount(), -3);
    EXPECT_FALSE(b.ipstr().has_value());  // never stored

    // The file holds exactly the twelve keys, the history as dictionaries
    // naming each device by its list position plus one.
    auto stored = PropertyList::readFile(storePath());
    ASSERT_EQ(stored.status, PropertyList::ReadStatus::Ok);
    EXPECT_EQ(stored.value->keys().size(), 12u);
    const PropertyList* history = stored.value->find("History");
    ASSERT_TRUE(history && history->isArray());
    EXPECT_EQ(history->at(0)->find("DeviceId")->asInteger(), 3);
    EXPECT_EQ(history->at(4)->find("DeviceId")->asInteger(), -1);
    EXPECT_EQ(history->at(8)->find("DeviceId")->asInteger(), 2);
    EXPECT_EQ(history->at(8)->find("Channel")->asInteger(), 15);
    EXPECT_EQ(stored.value->find("isFull")->type(), PropertyList::Type::Boolean);
}

// The history is read whole, whatever the layout and the device kind, and
// padded to the layout's number of views; each record gets the device
// listed at its position.
TEST_F(QvApplicationPreferenceTest, StoredHistoryIsReadWholeAndPadded) {
    const auto cams = listDevices(16, 4);
    std::vector<ConnectionRecord> sixteen;  // stored: positions
    for (int i = 0; i < 16; ++i) sixteen.push_back({i % 3 == 0 ? -1 : i, i % 3 == 0 ? -1 : i % 4});
    auto loaded = [&](const ConnectionRecord& r) {
        return r.isEmpty() ? kEmpty : ConnectionRecord{cams[static_cast<size_t>(r.deviceId) - 1]->deviceId, r.channel};
    };
    struct Case {
        const char* what;
        UserInterfaceIdiom idiom;
        int32_t storedLayout;
        std::vector<ConnectionRecord> stored;
        int32_t layout;
        size_t history;
    } cases[] = {
        {"16 records under layout 1 on a phone", UserInterfaceIdiom::Phone, 1, sixteen, 1, 16},
        {"16 records under layout 3 on a tablet", UserInterfaceIdiom::Pad, 3, sixteen, 3, 16},
        {"2 records under layout 2 are padded to 6", UserInterfaceIdiom::Pad, 2, {{3, 1}, {4, 0}}, 2, 6},
        {"a tablet layout on a phone is kept, as its records are", UserInterfaceIdiom::Phone, 4, sixteen, 4, 16},
        {"a tablet's six views on a phone is kept", UserInterfaceIdiom::Phone, 2, {}, 2, 6},
        {"an unknown layout on a phone falls back", UserInterfaceIdiom::Phone, 9, {{1, 1}}, 1, 4},
        {"style 5 on a tablet", UserInterfaceIdiom::Pad, 5, sixteen, 5, 16},
        {"style 5 on a tablet pads to 6 views", UserInterfaceIdiom::Pad, 5, {}, 5, 6},
        {"no history at all", UserInterfaceIdiom::Phone, 0, {}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InterfaceIdiom::setCurrent(c.idiom);
        PropertyList root = PropertyList::makeDictionary();
        root.set("LayoutStyle", PropertyList::makeInteger(c.storedLayout));
        root.set("History", historyOf(c.stored));
        writeStore(root);
        QvApplicationPreference prefs(devices);
        ASSERT_TRUE(prefs.loadApplicationPreference());
        EXPECT_EQ(prefs.layoutStyle(), c.layout);
        ASSERT_EQ(prefs.connectionHistory().size(), c.history);
        for (size_t i = 0; i < c.history; ++i)
            EXPECT_EQ(prefs.connectionHistory()[i], i < c.stored.size() ? loaded(c.stored[i]) : kEmpty) << i;
        // Missing keys read as 0 / NO, also the one whose value at creation is YES.
        EXPECT_FALSE(prefs.showAdReminder());
        EXPECT_EQ(prefs.devicecount(), 0);
    }
}

// A phone run on the data root a tablet wrote (both kinds use the same
// default one) keeps the tablet's layout and sixteen records: the phone shows four
// panes at most, its changes go to its slots, and the others are written
// back naming the same devices and channels.
TEST_F(QvApplicationPreferenceTest, APhoneRunWritesBackTheSlotsItHasNoPaneFor) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    const auto cams = listDevices(4, 4);
    QvApplicationPreference tablet(devices);
    tablet.setLayoutStyle(4);
    for (int i = 0; i < 16; ++i) tablet.liveViews().set(i, {cams[static_cast<size_t>(i / 4)]->deviceId, i % 4});
    ASSERT_TRUE(tablet.saveApplicationPreference());
    const std::vector<ConnectionRecord> written = storedHistory();
    ASSERT_EQ(written.size(), 16u);

    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
    QvApplicationPreference phone(devices);
    ASSERT_TRUE(phone.loadApplicationPreference());
    EXPECT_EQ(phone.layoutStyle(), 4);  // the tablet's, kept for it
    EXPECT_EQ(phone.numberOfLiveViewsShown(), 4u);
    EXPECT_EQ(phone.connectionHistory(), tablet.connectionHistory());
    ASSERT_TRUE(phone.saveApplicationPreference());
    EXPECT_EQ(storedHistory(), written);
    // The user stops pane 2's channel and starts another in pane 3.
    EXPECT_TRUE(phone.liveViews().forget(cams[0]->deviceId, 2));
    phone.liveViews().set(3, {cams[3]->deviceId, 0});
    ASSERT_TRUE(phone.saveApplicationPreference());
    std::vector<ConnectionRecord> want = written;
    want[2] = kEmpty;
    want[3] = {4, 0};
    EXPECT_EQ(storedHistory(), want);
}

// Stored records that cannot name a listed device's channel read as empty
// slots; the records around them keep theirs.
TEST_F(QvApplicationPreferenceTest, HostileHistoryRecordsReadAsEmpty) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    auto two = addDevice(devices, "Two", 2);
    auto automatic = addDevice(devices, "Auto", 0);  // its count is still to be learnt
    auto record = [](std::optional<int64_t> id, std::optional<int64_t> channel) {
        PropertyList item = PropertyList::makeDictionary();
        if (id) item.set("DeviceId", PropertyList::makeInteger(*id));
        if (channel) item.set("Channel", PropertyList::makeInteger(*channel));
        return item;
    };
    auto texts = [] {
        PropertyList item = PropertyList::makeDictionary();
        item.set("DeviceId", PropertyList::makeString("1"));
        item.set("Channel", PropertyList::makeString("0"));
        return item;
    };
    struct Case {
        const char* what;
        PropertyList item;
        ConnectionRecord read;
    } cases[] = {
        {"a position past 32 bits (reads as 1 when cut)", record(4294967297LL, 0), kEmpty},
        {"a negative position past 32 bits", record(-4294967295LL, 0), kEmpty},
        {"a channel past 32 bits (reads as 0 when cut)", record(1, 4294967296LL), kEmpty},
        {"a channel at the device's count", record(1, 2), kEmpty},
        {"a channel past the count", record(1, 2147483647), kEmpty},
        {"position 0", record(0, 1), kEmpty},
        {"a position past the list", record(3, 0), kEmpty},
        {"a negative channel", record(1, -1), kEmpty},
        {"no channel", record(1, std::nullopt), kEmpty},
        {"no position", record(std::nullopt, 1), kEmpty},
        {"texts for numbers", texts(), kEmpty},
        {"not a dictionary", PropertyList::makeInteger(1), kEmpty},
        {"the device's last channel", record(1, 1), {two->deviceId, 1}},
        {"a device whose count is unknown: the largest channel", record(2, 31), {automatic->deviceId, 31}},
        {"a device whose count is unknown: past the largest", record(2, 32), kEmpty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PropertyList history = PropertyList::makeArray();
        history.append(record(2, 0));
        history.append(c.item);
        history.append(record(1, 0));
        PropertyList root = PropertyList::makeDictionary();
        root.set("LayoutStyle", PropertyList::makeInteger(1));
        root.set("History", std::move(history));
        writeStore(root);
        QvApplicationPreference prefs(devices);
        ASSERT_TRUE(prefs.loadApplicationPreference());
        const std::vector<ConnectionRecord> want = {{automatic->deviceId, 0}, c.read, {two->deviceId, 0}, kEmpty};
        EXPECT_EQ(prefs.connectionHistory(), want);
    }
}

// A history far longer than any layout is read up to the widest layout's
// size; a store too large to be one this program wrote (300,000 records)
// is not parsed: it is kept aside and the defaults apply.
TEST_F(QvApplicationPreferenceTest, AVeryLongHistoryIsReadUpToTheWidestLayout) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    auto cam = addDevice(devices, "Cam", 4);
    auto storeOf = [](int records) {
        std::string four;  // channels 0 to 3 of device 1
        for (int c = 0; c < 4; ++c)
            four += "<dict><key>DeviceId</key><integer>1</integer><key>Channel</key><integer>" + std::to_string(c) +
                    "</integer></dict>";
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>LayoutStyle</key><integer>1</integer><key>AutoPlay</key><true/>"
                          "<key>History</key><array>";
        xml.reserve(xml.size() + four.size() * static_cast<size_t>(records / 4) + 64);
        for (int i = 0; i < records / 4; ++i) xml.append(four);
        return xml + "</array></dict></plist>\n";
    };
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    std::ofstream(storePath(), std::ios::binary) << storeOf(5000);
    QvApplicationPreference prefs(devices);
    ASSERT_TRUE(prefs.loadApplicationPreference());
    EXPECT_TRUE(prefs.autoPlay());
    ASSERT_EQ(prefs.connectionHistory().size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(prefs.connectionHistory()[i], (ConnectionRecord{cam->deviceId, i % 4})) << i;
    ASSERT_TRUE(prefs.saveApplicationPreference());
    EXPECT_EQ(storedHistory().size(), 16u);

    const std::string huge = storeOf(300000);
    std::ofstream(storePath(), std::ios::binary) << huge;
    QvApplicationPreference defaults(devices);
    EXPECT_FALSE(defaults.loadApplicationPreference());
    EXPECT_FALSE(defaults.autoPlay());
    EXPECT_EQ(defaults.connectionHistory(), std::vector<ConnectionRecord>(6, kEmpty));
    EXPECT_EQ(std::filesystem::file_size(storePath() + ".bad"), huge.size());
}

// The store names a device by its place in the list. Devices made and never
// listed (a refused add, LAN search answers) take in-memory ids, and a
// device that is not last is deleted: at the next start, which hands out
// ids afresh, every other record names the same device and channel, and
// the deleted device's records are empty.
TEST_F(QvApplicationPreferenceTest, EveryRecordKeepsItsDeviceAcrossADeletionAndARestart) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    auto cams = listDevices(4, 4);
    QvApplicationPreference prefs(devices);
    prefs.setLayoutStyle(2);
    prefs.liveViews().set(0, {cams[0]->deviceId, 0});
    prefs.liveViews().set(1, {cams[1]->deviceId, 3});
    prefs.liveViews().set(2, {cams[2]->deviceId, 1});
    prefs.liveViews().set(3, {cams[3]->deviceId, 2});
    // A refused add (the same address and port as Cam1) and three LAN
    // search answers, then a device added and played.
    auto refused = std::make_shared<Device>();
    refused->name = std::string("Copy");
    refused->address = cams[0]->address.value();
    refused->mediaPort = cams[0]->mediaPort.load();
    refused->deviceConType = 1;
    EXPECT_FALSE(devices.addDevice(refused));
    for (int i = 0; i < 3; ++i) (void)std::make_shared<Device>();
    auto late = addDevice(devices, "Late", 4);
    prefs.liveViews().set(4, {late->deviceId, 3});
    ASSERT_TRUE(prefs.saveApplicationPreference());
    EXPECT_EQ(storedHistory(), (std::vector<ConnectionRecord>{{1, 0}, {2, 3}, {3, 1}, {4, 2}, {5, 3}, kEmpty}));

    // Cam2 deleted, as the editors do.
    ASSERT_TRUE(devices.removeDevice(cams[1]));
    ASSERT_TRUE(devices.saveDeviceList());
    EXPECT_TRUE(prefs.liveViews().forget(cams[1]->deviceId));
    ASSERT_TRUE(prefs.saveApplicationPreference());
    EXPECT_EQ(storedHistory(), (std::vector<ConnectionRecord>{{1, 0}, kEmpty, {2, 1}, {3, 2}, {4, 3}, kEmpty}));

    // A record of a device no longer listed is stored empty even when
    // nobody forgot it.
    prefs.liveViews().set(1, {cams[1]->deviceId, 3});
    ASSERT_TRUE(prefs.saveApplicationPreference());
    EXPECT_EQ(storedHistory()[1], kEmpty);

    // The next start: strays first, then the list read afresh.
    for (int i = 0; i < 5; ++i) (void)std::make_shared<Device>();
    QvDeviceManager again(FileManager::sharedInstance());
    again.readDeviceList();
    ASSERT_EQ(again.countOfDevices(), 4u);
    QvApplicationPreference restarted(again);
    ASSERT_TRUE(restarted.loadApplicationPreference());
    std::vector<std::pair<std::string, int32_t>> seen;
    for (const ConnectionRecord& r : restarted.connectionHistory()) seen.push_back(named(again, r));
    const std::vector<std::pair<std::string, int32_t>> want = {{"Cam1", 0}, {"", -1},   {"Cam3", 1},
                                                               {"Cam4", 2}, {"Late", 3}, {"", -1}};
    EXPECT_EQ(seen, want);
}

// Beside its place in the list a record keeps its device's name and
// identifier, and reads back as the device that has them, wherever the list
// has it now; a record without them (an older file) reads as the device at
// its place.
TEST_F(QvApplicationPreferenceTest, ARecordNamesTheDeviceOfItsIdentityWhereverTheListHasIt) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    const auto cams = listDevices(3, 4);
    cams[1]->udid = std::string("U2");
    cams[2]->udid = std::string("U3");
    struct Case {
        const char* what;
        int64_t position, channel;
        std::optional<PropertyList> name, udid;
        std::string reads;  // the device's name, "" for none
    } cases[] = {
        {"an older record: the device at its place", 2, 1, {}, {}, "Cam2"},
        {"its identity at its place", 2, 1, PropertyList::makeString("Cam2"), PropertyList::makeString("U2"), "Cam2"},
        {"moved: found by its name", 3, 1, PropertyList::makeString("Cam2"), {}, "Cam2"},
        {"moved: found by its identifier", 1, 1, {}, PropertyList::makeString("U3"), "Cam3"},
        {"past the list: found by its name", 9, 1, PropertyList::makeString("Cam1"), {}, "Cam1"},
        {"a name no device has", 2, 1, PropertyList::makeString("Cam9"), {}, ""},
        {"the name of one device, the identifier of another: the identifier decides", 2, 1,
         PropertyList::makeString("Cam2"), PropertyList::makeString("U3"), "Cam3"},
        {"a name that is not a text", 2, 1, PropertyList::makeInteger(2), {}, ""},
        {"an identifier that is not a text", 2, 1, {}, PropertyList::makeBoolean(true), ""},
        {"empty texts are no identity", 2, 1, PropertyList::makeString(""), PropertyList::makeString(""), "Cam2"},
        {"found, with a channel the device does not have", 1, 4, PropertyList::makeString("Cam2"), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PropertyList item = PropertyList::makeDictionary();
        item.set("DeviceId", PropertyList::makeInteger(c.position));
        item.set("Channel", PropertyList::makeInteger(c.channel));
        if (c.name) item.set("DeviceName", *c.name);
        if (c.udid) item.set("DeviceUDID", *c.udid);
        PropertyList history = PropertyList::makeArray();
        history.append(std::move(item));
        PropertyList root = PropertyList::makeDictionary();
        root.set("LayoutStyle", PropertyList::makeInteger(0));
        root.set("History", std::move(history));
        writeStore(root);
        QvApplicationPreference prefs(devices);
        ASSERT_TRUE(prefs.loadApplicationPreference());
        ASSERT_EQ(prefs.connectionHistory().size(), 1u);
        const std::pair<std::string, int32_t> want =
            c.reads.empty() ? std::pair<std::string, int32_t>{"", -1} : std::pair{c.reads, int32_t(c.channel)};
        EXPECT_EQ(named(devices, prefs.connectionHistory()[0]), want);
    }
    // What a save writes: the place, the channel and what the device has.
    QvApplicationPreference prefs(devices);
    prefs.setLayoutStyle(1);
    prefs.liveViews().set(0, {cams[0]->deviceId, 3});
    prefs.liveViews().set(1, {cams[2]->deviceId, 0});
    ASSERT_TRUE(prefs.saveApplicationPreference());
    auto stored = PropertyList::readFile(storePath());
    ASSERT_EQ(stored.status, PropertyList::ReadStatus::Ok);
    const PropertyList* h = stored.value->find("History");
    ASSERT_TRUE(h && h->items().size() == 4u);
    auto text = [](const PropertyList* item, const char* key) {
        const PropertyList* v = item->find(key);
        return v ? v->asString().value_or("?") : std::string("absent");
    };
    EXPECT_EQ(text(h->at(0), "DeviceName"), "Cam1");
    EXPECT_EQ(text(h->at(0), "DeviceUDID"), "absent");
    EXPECT_EQ(text(h->at(0), "DeviceAddress"), "127.0.0.1");
    EXPECT_EQ(h->at(0)->find("DevicePort")->asInteger(), 20000);
    EXPECT_EQ(text(h->at(1), "DeviceName"), "Cam3");
    // Reached by address: the address and port are its key, not the identifier.
    EXPECT_EQ(text(h->at(1), "DeviceUDID"), "absent");
    EXPECT_EQ(text(h->at(1), "DeviceAddress"), "127.0.0.1");
    EXPECT_EQ(h->at(1)->find("DevicePort")->asInteger(), 20002);
    EXPECT_EQ(h->at(1)->find("DeviceId")->asInteger(), 3);
    EXPECT_EQ(text(h->at(2), "DeviceName"), "absent");
    EXPECT_EQ(h->at(2)->find("DeviceId")->asInteger(), -1);
}

// Cam2 of four is deleted: the device list is saved without it, and then
// the settings save fails (a folder in the store's place) or never comes
// (the program ended between the two). The next start reads the records
// saved before: each still names its own device and channel, none a
// channel of the device that took its place in the list.
TEST_F(QvApplicationPreferenceTest, ADeletionWhoseSettingsAreNotSavedMovesNoView) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    for (const bool saveFails : {true, false}) {
        SCOPED_TRACE(saveFails ? "the settings save failed" : "the program ended between the saves");
        QvDeviceManager list(FileManager::sharedInstance());
        const auto cams = listDevices(4, 4, &list);
        ASSERT_TRUE(list.saveDeviceList());
        QvApplicationPreference prefs(list);
        prefs.setLayoutStyle(1);
        prefs.liveViews().assign({{cams[0]->deviceId, 0}, {cams[2]->deviceId, 2}, {cams[1]->deviceId, 1}, kEmpty});
        ASSERT_TRUE(prefs.saveApplicationPreference());

        ASSERT_TRUE(list.removeDevice(cams[1]));
        ASSERT_TRUE(list.saveDeviceList());
        EXPECT_TRUE(prefs.liveViews().forget(cams[1]->deviceId));
        if (saveFails) {
            std::filesystem::rename(storePath(), storePath() + ".kept");
            std::filesystem::create_directories(storePath());
            EXPECT_FALSE(prefs.saveApplicationPreference());
            std::filesystem::remove(storePath());
            std::filesystem::rename(storePath() + ".kept", storePath());
        }

        QvDeviceManager again(FileManager::sharedInstance());
        again.readDeviceList();
        ASSERT_EQ(again.countOfDevices(), 3u);
        QvApplicationPreference restarted(again);
        ASSERT_TRUE(restarted.loadApplicationPreference());
        std::vector<std::pair<std::string, int32_t>> seen;
        for (const ConnectionRecord& r : restarted.connectionHistory()) seen.push_back(named(again, r));
        const std::vector<std::pair<std::string, int32_t>> want = {{"Cam1", 0}, {"Cam3", 2}, {"", -1}, {"", -1}};
        EXPECT_EQ(seen, want);
    }
}

// A device list that cannot be read at start (a folder or a FIFO in its
// place) lists nothing: the records read then name none of this run's
// devices. Each is written back as it was read until its slot gets another
// record, so the next start with the list readable again resumes them.
TEST_F(QvApplicationPreferenceTest, RecordsOfADeviceListThatCouldNotBeReadAreWrittenBackAsRead) {
    InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
    const auto cams = listDevices(3, 4);
    ASSERT_TRUE(devices.saveDeviceList());
    {
        QvApplicationPreference prefs(devices);
        prefs.setLayoutStyle(4);
        prefs.liveViews().set(0, {cams[0]->deviceId, 0});
        prefs.liveViews().set(1, {cams[1]->deviceId, 3});
        prefs.liveViews().set(5, {cams[2]->deviceId, 1});
        prefs.liveViews().set(9, {cams[2]->deviceId, 2});
        prefs.liveViews().set(12, {cams[1]->deviceId, 1});
        ASSERT_TRUE(prefs.saveApplicationPreference());
    }
    const std::string listPath = devices.storePath();
    struct Case {
        const char* what;
        std::function<void()> block;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directories(listPath); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(listPath.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::rename(listPath, listPath + ".kept");
        c.block();
        QvDeviceManager unread(FileManager::sharedInstance());
        unread.readDeviceList();
        ASSERT_TRUE(unread.isStoreUnreadable());
        ASSERT_EQ(unread.countOfDevices(), 0u);
        QvApplicationPreference prefs(unread);
        ASSERT_TRUE(prefs.loadApplicationPreference());
        ASSERT_EQ(prefs.connectionHistory().size(), 16u);
        for (const ConnectionRecord& r : prefs.connectionHistory()) EXPECT_TRUE(r.isEmpty());
        // This run's changes: slot 9 plays a device added meanwhile, slot 1
        // is emptied, slot 5 given a record and emptied again.
        auto added = addDevice(unread, "Added", 4);
        added->mediaPort = 29999;  // a device of its own, not Cam1 at Cam1's address
        prefs.liveViews().set(9, {added->deviceId, 3});
        prefs.liveViews().set(1, ConnectionRecord{});
        prefs.liveViews().set(5, {added->deviceId, 0});
        prefs.liveViews().forget(added->deviceId, 0);
        ASSERT_TRUE(prefs.saveApplicationPreference());
        ASSERT_TRUE(prefs.saveApplicationPreference());  // a second save writes the same

        std::filesystem::remove(listPath);
        std::filesystem::rename(listPath + ".kept", listPath);
        QvDeviceManager again(FileManager::sharedInstance());
        again.readDeviceList();
        ASSERT_EQ(again.countOfDevices(), 3u);
        QvApplicationPreference restarted(again);
        ASSERT_TRUE(restarted.loadApplicationPreference());
        std::vector<std::pair<std::string, int32_t>> seen;
        for (const ConnectionRecord& r : restarted.connectionHistory()) seen.push_back(named(again, r));
        std::vector<std::pair<std::string, int32_t>> want(16, {"", -1});
        want[0] = {"Cam1", 0};
        want[12] = {"Cam2", 1};
        EXPECT_EQ(seen, want);
        // What the first save wrote, for the next case.
        restarted.liveViews().set(1, {again.deviceWithName("Cam2")->deviceId, 3});
        restarted.liveViews().set(5, {again.deviceWithName("Cam3")->deviceId, 1});
        restarted.liveViews().set(9, {again.deviceWithName("Cam3")->deviceId, 2});
        ASSERT_TRUE(restarted.saveApplicationPreference());
    }
}

TEST_F(QvApplicationPreferenceTest, UnreadableStoreCountsAsMissing) {
    const char* bodies[] = {"not a property list", "<?xml version=\"1.0\"?><plist><dict><key>La",
                            "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        std::ofstream(storePath()) << body;
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Pad);
        QvApplicationPreference prefs;
        EXPECT_FALSE(prefs.loadApplicationPreference());
        EXPECT_EQ(prefs.layoutStyle(), 2);
        EXPECT_EQ(prefs.connectionHistory(), std::vector<ConnectionRecord>(6, kEmpty));
        EXPECT_TRUE(prefs.showAdReminder());
    }
}

// A failed save says why: the file and the system's reason, or that there
// is no folder to keep the store in.
TEST_F(QvApplicationPreferenceTest, AFailedSaveSaysWhy) {
    QvApplicationPreference prefs;
    std::filesystem::create_directories(storePath());  // a folder in the file's place
    Error error;
    EXPECT_FALSE(prefs.saveApplicationPreference(&error));
    EXPECT_EQ(error.domain, Error::kPosixDomain);
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_EQ(error.description, storePath() + ": " + std::strerror(EISDIR));
    std::filesystem::remove(storePath());
    EXPECT_TRUE(prefs.saveApplicationPreference(&error));

    Config::shared().dataRoot.clear();
    FileManager::sharedInstance().setDefaultPaths();
    error = Error();
    EXPECT_FALSE(prefs.saveApplicationPreference(&error));
    EXPECT_EQ(error.domain, errors::kStoreErrorDomain);
    EXPECT_EQ(error.code, errors::kStoreNoFolder);
    EXPECT_FALSE(error.description.empty());
    Config::shared().dataRoot = dir.path();
    FileManager::sharedInstance().setDefaultPaths();
}

// Each file that is not a store is kept aside under its own name, as the
// device list's are: a second one never replaces the first copy. The log
// says why each was set aside.
TEST_F(QvApplicationPreferenceTest, HostileStoresAreEachKeptAsideAndDefaultsApply) {
    auto hostile = [](const char* name) {
        std::ifstream in(std::string(LUMORA_TEST_DATA_DIR "/hostile/") + name, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::string tooLarge = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>x</key><string>" +
                                 std::string(QvApplicationPreference::kMaxStoreBytes, 'x') +
                                 "</string></dict></plist>";
    struct Case {
        const char* what;
        std::string bytes;
        const char* aside;
        const char* why;
    } cases[] = {
        {"nested too deep", hostile("deep.plist"), ".bad", "is malformed"},
        {"a zero in a key", hostile("nul-key.plist"), ".bad.1", "is malformed"},
        {"over the size limit", tooLarge, ".bad.2", "is too large (over 1048576 bytes)"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", ".bad.3",
         "is malformed"},
    };
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        std::ofstream(storePath(), std::ios::binary) << c.bytes;
        Log::takeHeld();
        QvApplicationPreference prefs;
        EXPECT_FALSE(prefs.loadApplicationPreference());
        const std::string said = Log::takeHeld();
        EXPECT_NE(said.find(storePath() + " " + c.why), std::string::npos) << said;
        EXPECT_NE(said.find("kept as " + storePath() + c.aside + ","), std::string::npos) << said;
        EXPECT_EQ(prefs.connectionHistory(), std::vector<ConnectionRecord>(prefs.numberOfLiveViews(), kEmpty));
        EXPECT_FALSE(std::filesystem::exists(storePath()));
        EXPECT_EQ(readAll(storePath() + c.aside), c.bytes);
        EXPECT_TRUE(prefs.saveApplicationPreference());
        QvApplicationPreference again;
        EXPECT_TRUE(again.loadApplicationPreference());
    }
    // Every copy is still there, each with its own bytes.
    for (const auto& c : cases) EXPECT_EQ(readAll(storePath() + c.aside), c.bytes) << c.what;
}

// Run in a child: the file crashed every start inside libplist.
TEST_F(QvApplicationPreferenceTest, NestingHiddenInAttributesIsKeptAsideWithoutACrash) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string bytes = test::quotedAttributeNesting();
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    std::ofstream(storePath(), std::ios::binary) << bytes;
    EXPECT_EXIT(
        {
            QvApplicationPreference prefs;
            _exit(prefs.loadApplicationPreference() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::exists(storePath()));
    std::ifstream aside(storePath() + ".bad", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), std::istreambuf_iterator<char>()), bytes);
}

// A FIFO at the store's path reads as a store that cannot be read, at once
// (run in a child whose alarm ends a blocking open); copies left by
// interrupted saves are removed when the store loads.
TEST_F(QvApplicationPreferenceTest, AFifoOrLeftoverCopiesBesideTheStore) {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::filesystem::create_directories(std::filesystem::path(storePath()).parent_path());
    ASSERT_EQ(::mkfifo(storePath().c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            ::alarm(120);
            QvApplicationPreference prefs;
            _exit(prefs.loadApplicationPreference() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove(storePath());

    QvApplicationPreference prefs;
    ASSERT_TRUE(prefs.saveApplicationPreference());
    EXPECT_EXIT(
        {
            AtomicFile::setBeforeRenameHookForTesting([](const std::string&) -> bool { _exit(9); });
            prefs.saveApplicationPreference();
        },
        ::testing::ExitedWithCode(9), "");
    const std::string folder = std::filesystem::path(storePath()).parent_path();
    auto copies = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().rfind(".configuration.plist.", 0) == 0;
        return n;
    };
    ASSERT_EQ(copies(), 1);
    QvApplicationPreference again;
    EXPECT_TRUE(again.loadApplicationPreference());
    EXPECT_EQ(copies(), 0);
}

TEST(QvApplicationPreferenceReply, AddressBetweenTheOnlyBrackets) {
    struct Case {
        std::string body;
        std::string address;
    } cases[] = {
        {"Your address: [203.0.113.7] from somewhere", "203.0.113.7"},
        {"[203.0.113.7", "203.0.113.7"},  // no "]": the rest
        {"[ 10.0.0.1 ]", "10.0.0.1"},
        {"two [1.2.3.4] and [5.6.7.8]", ""},
        {"no brackets 1.2.3.4", ""},
        {"[1.2.3.4,evil]", ""},  // would break the comma-separated LAN hint
        {"[999.1.1.1]", ""},
        {"[]", ""},
        {std::string("[1.2.3.4] \x81", 11), ""},  // not GB 18030
        {std::string("[1.2.3.4\0,evil]", 15), ""},  // the parser would stop at the zero
    };
    for (const auto& c : cases) EXPECT_EQ(QvApplicationPreference::addressFromReply(c.body), c.address) << c.body;
}

TEST_F(QvApplicationPreferenceTest, GetNetIPGathersAGB18030ReplyWrittenInPieces) {
    // "您的IP是：[203.0.113.7] 来自：某地", cut in the middle of the address and
    // in the middle of a two-byte character.
    auto gb = TextEncoding::gb18030FromUtf8(
        "\xE6\x82\xA8\xE7\x9A\x84IP\xE6\x98\xAF\xEF\xBC\x9A[203.0.113.7] \xE6\x9D\xA5\xE8\x87\xAA\xEF\xBC\x9A"
        "\xE6\x9F\x90\xE5\x9C\xB0");
    ASSERT_TRUE(gb.has_value());
    size_t cut = gb->find("113");
    std::string first = gb->substr(0, cut + 1);
    std::string second = gb->substr(cut + 1);
    std::string third = second.substr(second.size() - 1);
    second.pop_back();
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.parts = {first, second, third};
        return r;
    });
    Config::shared().externalAddressUrl = server.url("/ic.asp");
    QvApplicationPreference prefs;
    prefs.setIpstr(std::string());
    prefs.getNetIP();
    EXPECT_TRUE(prefs.isLookingUpNetIP());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !prefs.isLookingUpNetIP(); }, 20s));
    EXPECT_EQ(prefs.ipstr(), std::optional<std::string>("203.0.113.7"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/ic.asp");
}

TEST_F(QvApplicationPreferenceTest, FailedLookUpLeavesTheAddress) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& req) {
        LoopbackHttpServer::Reply r;
        if (req.target == "/missing") {
            r.status = 404;
            r.parts = {"[192.0.2.1]"};
        } else if (req.target == "/huge") {
            r.parts = {"[192.0.2.1]", std::string(QvApplicationPreference::kMaxReplyBytes, 'x')};
        } else {
            r.parts = {"nothing here"};
        }
        return r;
    });
    struct Case {
        const char* path;
        std::string before, after;
    } cases[] = {
        {"/missing", "198.51.100.1", "198.51.100.1"},
        {"/huge", "198.51.100.1", "198.51.100.1"},
        {"/plain", "198.51.100.1", ""},  // a reply without the address sets ""
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Config::shared().externalAddressUrl = server.url(c.path);
        QvApplicationPreference prefs;
        prefs.setIpstr(c.before);
        prefs.getNetIP();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !prefs.isLookingUpNetIP(); }, 20s));
        EXPECT_EQ(prefs.ipstr(), std::optional<std::string>(c.after));
    }
}

// A host of the reserved ".invalid" domain (the default configuration's
// stand-in for a service a deployment has not set) is never asked: it cannot
// resolve, and asking only fills the log with a failed look-up. A path that
// merely contains the word is asked as usual.
TEST_F(QvApplicationPreferenceTest, AnUnconfiguredLookUpServiceIsNotAsked) {
    for (const char* url : {"http://ip.lumora.invalid/", "https://IP.Lumora.Invalid:8080/ic.asp", "http://invalid/",
                            "http://a.invalid./x", "ip.lumora.invalid"}) {
        SCOPED_TRACE(url);
        Config::shared().externalAddressUrl = url;
        QvApplicationPreference prefs;
        prefs.setIpstr("198.51.100.1");
        prefs.getNetIP();
        EXPECT_FALSE(prefs.isLookingUpNetIP());
        EXPECT_EQ(prefs.ipstr(), std::optional<std::string>("198.51.100.1"));
    }
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.parts = {"[192.0.2.9]"};
        return r;
    });
    Config::shared().externalAddressUrl = server.url("/lookup.invalid");
    QvApplicationPreference prefs;
    prefs.getNetIP();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !prefs.isLookingUpNetIP(); }, 20s));
    EXPECT_EQ(prefs.ipstr(), std::optional<std::string>("192.0.2.9"));
}

}  // namespace
}  // namespace lumora

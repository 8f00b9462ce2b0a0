// A stored live-view record names its device by the key the device list
// holds it by (address and port, or identifier), its name only when it has
// no key, its place when it has neither; what it repeats of a device is
// bounded. And the history the screens feed: starts, stops, swaps.
#include "app/core/StoredConnectionRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/ConnectModes.h"
#include "app/core/Device.h"
#include "app/core/LiveViewHistory.h"
#include "platform/storage/PropertyList.h"

namespace lumora {
namespace {

std::shared_ptr<Device> byAddress(const std::string& name, uint32_t port) {
    auto d = std::make_shared<Device>();
    d->name = name;
    d->address = std::string("127.0.0.1");
    d->mediaPort = port;
    d->deviceConType = devicecon::kByAddress;
    return d;
}

std::shared_ptr<Device> byUid(const std::string& name, const std::string& uid) {
    auto d = std::make_shared<Device>();
    d->name = name;
    d->udid = uid;
    d->deviceConType = devicecon::kByUid;
    return d;
}

// Two devices of one name (a list written elsewhere), one reached by UID.
struct Listed {
    std::shared_ptr<Device> twinA = byAddress("Twin", 5000), twinB = byAddress("Twin", 5001),
                            yard = byUid("Yard", "UID-YARD");
};

TEST(StoredConnectionRecordTest, ARecordNamesItsDeviceByTheListsKeyBeforeItsName) {
    Listed l;
    const std::vector<std::shared_ptr<Device>> before = {l.twinA, l.twinB, l.yard};
    const StoredConnectionRecord a = StoredConnectionRecord::of({l.twinA->deviceId, 1}, before);
    const StoredConnectionRecord b = StoredConnectionRecord::of({l.twinB->deviceId, 2}, before);
    const StoredConnectionRecord y = StoredConnectionRecord::of({l.yard->deviceId, 0}, before);
    EXPECT_EQ(a, (StoredConnectionRecord{1, 1, "Twin", "", "127.0.0.1", 5000}));
    EXPECT_EQ(y, (StoredConnectionRecord{3, 0, "Yard", "UID-YARD", "", 0}));
    // Through the store's item and back.
    for (const StoredConnectionRecord& r : {a, b, y}) EXPECT_EQ(StoredConnectionRecord::fromItem(r.toItem()), r);

    auto renamedA = byAddress("Front door", 5000);
    struct Case {
        const char* what;
        StoredConnectionRecord record;
        std::vector<std::shared_ptr<Device>> listed;
        std::shared_ptr<Device> names;
    } cases[] = {
        {"at its place", a, before, l.twinA},
        {"the other twin at its place", b, before, l.twinB},
        {"twin A deleted, unsaved: no view moves to twin B", a, {l.twinB, l.yard}, nullptr},
        {"twin A deleted, unsaved: twin B moved up", b, {l.twinB, l.yard}, l.twinB},
        {"renamed, not yet saved: still its device", a, {renamedA, l.twinB, l.yard}, renamedA},
        {"by UID, moved", y, {byAddress("x", 1), l.twinB, l.twinA, byUid("Shed", "OTHER"), l.yard}, l.yard},
        {"an older record, name only: the one at its place", {2, 0, "Twin", "", "", 0}, before, l.twinB},
        {"an older record, name only, moved", {3, 0, "Twin", "", "", 0}, {l.yard, l.twinA}, l.twinA},
        {"an older record, name and UID: the UID decides", {1, 0, "Old name", "UID-YARD", "", 0}, before, l.yard},
        {"an older record, place only", {2, 0, "", "", "", 0}, before, l.twinB},
        {"an older record, place only, past the list", {4, 0, "", "", "", 0}, before, nullptr},
        {"an address and port nobody has", {1, 0, "Twin", "", "127.0.0.1", 5002}, before, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.record.deviceIn(c.listed), c.names);
    }
}

// A name of 65 kB is not repeated in the sixteen records a store holds
// (the store would pass the size its next start reads); the key still
// names the device. A kept text of the limit's length is repeated whole.
TEST(StoredConnectionRecordTest, WhatARecordRepeatsOfADeviceIsBounded) {
    auto longName = byAddress(std::string(65 * 1024, 'n'), 5000);
    auto longUid = byUid("Yard", std::string(StoredConnectionRecord::kMaxKeptText + 1, 'u'));
    auto atLimit = byUid(std::string(StoredConnectionRecord::kMaxKeptText, 'n'), "UID");
    const std::vector<std::shared_ptr<Device>> listed = {longName, longUid, atLimit};
    for (const auto& d : listed) {
        const StoredConnectionRecord r = StoredConnectionRecord::of({d->deviceId, 0}, listed);
        const PropertyList item = r.toItem();
        size_t texts = 0;
        for (const char* key : {"DeviceName", "DeviceUDID", "DeviceAddress"})
            if (const PropertyList* v = item.find(key)) texts += v->asString().value_or("").size();
        EXPECT_LE(texts, 2 * StoredConnectionRecord::kMaxKeptText);
        const auto back = StoredConnectionRecord::fromItem(item);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->deviceIn(listed), d) << d->name.value().size();
    }
    EXPECT_EQ(StoredConnectionRecord::of({atLimit->deviceId, 0}, listed).name, atLimit->name.value());
}

TEST(LiveViewHistoryTest, StartsStopsAndSwapsFollowThePanes) {
    LiveViewHistory h;
    h.padTo(4);
    EXPECT_TRUE(h.started(0, 7, 1));
    EXPECT_TRUE(h.started(2, 7, 2));
    // The same channel started in another pane is remembered there only.
    EXPECT_TRUE(h.started(3, 7, 1));
    EXPECT_EQ(h.records(), (std::vector<ConnectionRecord>{{}, {}, {7, 2}, {7, 1}}));
    // Past the history, or naming nothing: not remembered.
    EXPECT_FALSE(h.started(4, 8, 0));
    EXPECT_FALSE(h.started(1, -1, 0));
    EXPECT_FALSE(h.started(1, 8, -1));
    EXPECT_EQ(h.size(), 4u);
    // Panes 2 and 3 change places, and the records with them; a slot past
    // the history is padded, nothing lost.
    h.swapped(2, 3);
    EXPECT_EQ(h.at(2), (ConnectionRecord{7, 1}));
    EXPECT_EQ(h.at(3), (ConnectionRecord{7, 2}));
    h.swapped(3, 5);
    EXPECT_EQ(h.size(), 6u);
    EXPECT_EQ(h.at(5), (ConnectionRecord{7, 2}));
    EXPECT_TRUE(h.at(3).isEmpty());
    EXPECT_TRUE(h.at(40).isEmpty());
    // A stop forgets that channel; a device taken off the list, all of it.
    EXPECT_TRUE(h.started(0, 9, 0));
    EXPECT_TRUE(h.forget(7, 1));
    EXPECT_FALSE(h.forget(7, 1));
    EXPECT_EQ(h.at(2), ConnectionRecord{});
    EXPECT_TRUE(h.forget(7));
    EXPECT_EQ(h.records(), (std::vector<ConnectionRecord>{{9, 0}, {}, {}, {}, {}, {}}));
}

}  // namespace
}  // namespace lumora

// The live views each family stores and resumes, written once over both:
// what the user stored stays theirs whichever family wrote it (the layout,
// the records of views a family does not show), a record names its own
// device (two of one name, a rename or a deletion the settings did not
// follow), a store the program writes is one its next start reads, and the
// cases both families meet alike (views the user stopped, a device list or
// a settings file that cannot be read). The families' adapters:
// LiveScreensOfBothFamilies.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/ConnectionRecord.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "platform/storage/PropertyList.h"
#include "ui/common/LiveScreensOfBothFamilies.h"
#include "ui/common/StoredViews.h"

using namespace lumora;
using lumora::test::LiveScreenFamilies;
using lumora::test::LiveScreenFamilyNames;

namespace {

template <class Family>
class StoredViewsOfBothFamilies : public test::LiveScreensOfBothFamilies<Family> {
protected:
    // "Name channel" of what each of the first `n` views (slot order)
    // plays; "" for an idle one.
    std::vector<std::string> playing(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n && i < this->views(); ++i) {
            PaneController* v = this->view(i);
            auto d = v->isBusy() ? QvDeviceManager::sharedInstance().deviceWithId(v->deviceId()) : nullptr;
            out.push_back(d ? d->name.value() + " " + std::to_string(v->channel()) : "");
        }
        return out;
    }
    int shownPlaying() { return count(true); }
    int hiddenPlaying() { return count(false); }
    void toBackgroundAndBack() {
        this->driver->resignActive();
        this->driver->settle();
        EXPECT_EQ(shownPlaying() + hiddenPlaying(), 0);
        this->driver->becomeActive();
        this->driver->settle();
        this->resumed();
    }
    // Changes the stored device list between two runs, as a rename or a
    // deletion whose settings save never came (the program killed between
    // the two saves) leaves it.
    static void changeStoredList(const std::function<void(std::vector<PropertyList>&)>& change) {
        const std::string path = QvDeviceManager::sharedInstance().storePath();
        auto read = PropertyList::readFile(path);
        ASSERT_TRUE(read.value && read.value->isArray());
        std::vector<PropertyList> items = read.value->items();
        change(items);
        PropertyList list = PropertyList::makeArray();
        for (PropertyList& item : items) list.append(std::move(item));
        ASSERT_TRUE(list.writeXmlFile(path, 0600));
    }

    // The slot of a view.
    int slotOf(const PaneController* v) {
        for (int i = 0; i < this->views(); ++i)
            if (this->view(i) == v) return i;
        return -1;
    }

private:
    int count(bool shown) {
        int n = 0;
        for (int i = 0; i < this->views(); ++i)
            if (this->view(i)->isBusy() && this->isShown(i) == shown) ++n;
        return n;
    }
};

TYPED_TEST_SUITE(StoredViewsOfBothFamilies, LiveScreenFamilies, LiveScreenFamilyNames);

// "Hall", a sixteen-channel recorder, and a store with its sixteen channels
// in the sixteen slots, under the tablet's sixteen tiles and then under four
// of them. Each family starts only the views it shows (the phone its four
// panes, the tablet its four or sixteen tiles), never a hidden one, and
// leaves the layout and the sixteen records as they were: a phone run on a
// data root a tablet left does not take its layout away.
TYPED_TEST(StoredViewsOfBothFamilies, EachFamilyKeepsTheStoredLayoutAndStartsOnlyWhatItShows) {
    std::vector<EmulatorWorld::DemoDevice> hall(1);
    hall[0].name = "Hall";
    hall[0].channels = 16;
    std::vector<test::StoredView> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({1, i, "Hall"});
    for (const int layout : {4, 1}) {
        SCOPED_TRACE("stored layout " + std::to_string(layout));
        auto store = [&] { test::writeStoredViews(layout, true, sixteen); };
        if (layout == 4) {
            this->startWith(hall, store);
        } else {
            store();
            this->launchAgain();
        }
        ASSERT_FALSE(this->HasFatalFailure());
        this->resumed();
        const int shown = std::min(QvApplicationPreference::numberOfLiveViewsForStyle(layout),
                                   QvApplicationPreference::sharedInstance().maxNumberOfLiveViews());
        EXPECT_EQ(QvApplicationPreference::sharedInstance().layoutStyle(), layout);
        EXPECT_EQ(this->shownPlaying(), shown);
        EXPECT_EQ(this->hiddenPlaying(), 0);
        this->toBackgroundAndBack();
        EXPECT_EQ(this->shownPlaying(), shown);
        EXPECT_EQ(this->hiddenPlaying(), 0);
        this->quitForANewStart();
        ASSERT_FALSE(this->HasFatalFailure());
        EXPECT_EQ(test::storedLayout(), layout);
        EXPECT_EQ(test::storedViews(), sixteen);
    }
}

// Two devices named "Twin" (a list written elsewhere) and "Cam3": the first
// Twin's channel 1 plays in the first view, Cam3's channel 2 in the second.
// Then the first Twin is deleted and Cam3 renamed, each saved in the device
// list but not in the settings (the program killed right after). The next
// start shows Cam3's channel under its new name, and nothing of the other
// Twin.
TYPED_TEST(StoredViewsOfBothFamilies, ARecordNamesItsOwnDeviceThroughARenameOrADeletionNotSaved) {
    std::vector<EmulatorWorld::DemoDevice> devices(3);
    devices[0].name = "Twin";
    devices[1].name = "Other";
    devices[2].name = "Cam3";
    this->startWith(devices, [&] {
        QvApplicationPreference::sharedInstance().setAutoPlay(true);
        // The second device takes the first one's name, as a list written
        // elsewhere may hold it.
        this->changeStoredList([](std::vector<PropertyList>& items) {
            items.at(1).set("name", PropertyList::makeString("Twin"));
        });
    });
    ASSERT_FALSE(this->HasFatalFailure());
    this->startChannel(0, 0);
    this->startChannel(2, 1);
    ASSERT_EQ(this->playing(2), (std::vector<std::string>{"Twin 0", "Cam3 1"}));
    this->quitForANewStart();
    ASSERT_FALSE(this->HasFatalFailure());
    this->changeStoredList([](std::vector<PropertyList>& items) {
        items.erase(items.begin());
        items[1].set("name", PropertyList::makeString("Back door"));
    });
    ASSERT_FALSE(this->HasFatalFailure());
    this->launchAgain();
    ASSERT_FALSE(this->HasFatalFailure());
    this->resumed();
    EXPECT_EQ(this->playing(2), (std::vector<std::string>{"", "Back door 1"}));
    EXPECT_EQ(this->shownPlaying(), 1);
}

// A device named with 65 kB of text, sixteen of its channels stored (the
// layout shows four): what the run writes back is a store the next start
// reads, not one it sets aside (every setting back to its default).
TYPED_TEST(StoredViewsOfBothFamilies, AVeryLongDeviceNameNeverMakesAStoreTheNextStartRefuses) {
    std::vector<EmulatorWorld::DemoDevice> devices(1);
    devices[0].name = std::string(65 * 1024, 'L');
    devices[0].channels = 16;
    std::vector<test::StoredView> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({1, i, ""});
    this->startWith(devices, [&] { test::writeStoredViews(1, true, sixteen); });
    ASSERT_FALSE(this->HasFatalFailure());
    this->resumed();
    const int shown = this->shownPlaying();
    ASSERT_GT(shown, 0);
    const std::string store = QvApplicationPreference::sharedInstance().storePath();
    this->quitForANewStart();
    ASSERT_FALSE(this->HasFatalFailure());
    EXPECT_LT(std::filesystem::file_size(store), QvApplicationPreference::kMaxStoreBytes);
    this->launchAgain();
    ASSERT_FALSE(this->HasFatalFailure());
    this->resumed();
    EXPECT_FALSE(std::filesystem::exists(store + ".bad"));
    EXPECT_TRUE(QvApplicationPreference::sharedInstance().autoPlay());
    EXPECT_EQ(QvApplicationPreference::sharedInstance().layoutStyle(), 1);
    EXPECT_EQ(this->shownPlaying(), shown);
    EXPECT_EQ(test::storedViews().size(), 16u);
}

// With auto play on: four channels of Gate play, the user stops two of
// them (the phone with their channel buttons; the tablet with the panel's
// row and the control strip's stop on the selected tile). Going to the
// background and becoming active brings back only the two still playing,
// and the stored history (what a restart resumes) names only those two.
TYPED_TEST(StoredViewsOfBothFamilies, ChannelsTheUserStoppedStayStoppedWhenTheApplicationBecomesActive) {
    this->startWith(EmulatorWorld::defaultDevices(), [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    ASSERT_FALSE(this->HasFatalFailure());
    auto gate = QvDeviceManager::sharedInstance().deviceWithName("Gate");
    ASSERT_TRUE(gate);
    for (int ch = 0; ch < 4; ++ch) this->startChannel(0, ch);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(this->waitViewPicture(i)) << i;
    auto shows = [&](int channel) { return this->viewPlaying(gate->deviceId, channel) != nullptr; };
    this->stopByUser(0, 1, false);
    this->stopByUser(0, 3, true);
    ASSERT_FALSE(this->HasFatalFailure());
    ASSERT_FALSE(shows(1));
    ASSERT_FALSE(shows(3));
    auto named = [&](const std::vector<ConnectionRecord>& history) {
        std::vector<int> channels;
        for (const ConnectionRecord& r : history) {
            if (r.isEmpty()) continue;
            EXPECT_EQ(r.deviceId, gate->deviceId);
            channels.push_back(r.channel);
        }
        std::sort(channels.begin(), channels.end());
        return channels;
    };
    auto stored = [&] {
        QvApplicationPreference read;
        EXPECT_TRUE(read.loadApplicationPreference());
        return named(read.connectionHistory());
    };
    const std::vector<int> left = {0, 2};
    EXPECT_EQ(named(QvApplicationPreference::sharedInstance().connectionHistory()), left);
    if (TypeParam::kStoresAtOnce) {
        EXPECT_EQ(stored(), left);
    }

    this->driver->resignActive();
    this->driver->settle();
    EXPECT_EQ(this->shownPlaying() + this->hiddenPlaying(), 0);
    EXPECT_EQ(stored(), left);
    this->driver->becomeActive();
    this->driver->settle();
    this->resumed();
    EXPECT_TRUE(shows(0));
    EXPECT_TRUE(shows(2));
    EXPECT_FALSE(shows(1));
    EXPECT_FALSE(shows(3));
    for (int ch : {0, 2}) {
        PaneController* v = this->viewPlaying(gate->deviceId, ch);
        ASSERT_NE(v, nullptr) << ch;
        ASSERT_GE(this->slotOf(v), 0) << ch;
        EXPECT_TRUE(this->waitViewPicture(this->slotOf(v))) << ch;
    }
    for (int ch = 0; ch < 4; ++ch) this->marksChannel(ch, ch % 2 == 0);
    EXPECT_EQ(stored(), left);
}

// Four devices; Cam1's channel 1 and Cam3's channel 2 play and are stored.
// Cam2 is deleted while the settings cannot be saved (a folder in the
// store's place): the screen says so. After a restart on the settings
// saved before, each view shows its own device's channel again, never one
// of Cam4, which took Cam3's place in the list.
TYPED_TEST(StoredViewsOfBothFamilies, ADeletionWhoseSettingsCannotBeSavedIsSaidAndMovesNoView) {
    std::vector<EmulatorWorld::DemoDevice> cams(4);
    for (int i = 0; i < 4; ++i) cams[static_cast<size_t>(i)].name = "Cam" + std::to_string(i + 1);
    this->startWith(cams, [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    ASSERT_FALSE(this->HasFatalFailure());
    this->startChannel(0, 0);
    this->startChannel(2, 1);
    const std::vector<std::string> want = {"Cam1 0", "Cam3 1"};
    ASSERT_EQ(this->playing(2), want);
    this->toBackgroundAndBack();
    ASSERT_EQ(this->playing(2), want);

    const std::string store = QvApplicationPreference::sharedInstance().storePath();
    test::blockStore(store);
    this->deleteDeviceWhileNotSaved(1, store);
    ASSERT_FALSE(this->HasFatalFailure());
    ASSERT_EQ(QvDeviceManager::sharedInstance().deviceWithName("Cam2"), nullptr);

    // Ended while the store is still blocked: the settings saved before
    // the deletion are what the next start reads.
    this->quitForANewStart();
    ASSERT_FALSE(this->HasFatalFailure());
    test::unblockStore(store);
    this->launchAgain();
    ASSERT_FALSE(this->HasFatalFailure());
    this->resumed();
    EXPECT_EQ(this->playing(2), want);
    EXPECT_EQ(this->shownPlaying(), 2);
    ASSERT_TRUE(this->waitViewPicture(1)) << this->view(1)->titleLabel()->text();
    this->driver->settle();
    EXPECT_EQ(this->view(1)->titleLabel()->text(), "Cam3 ch02");
}

// A device list that cannot be read at start (a folder in its place) lists
// nothing and plays nothing; the views stored before are still there when
// that run ends, and come back once the list can be read again.
TYPED_TEST(StoredViewsOfBothFamilies, AnUnreadableDeviceListLeavesTheStoredViews) {
    this->startWith(EmulatorWorld::defaultDevices(), [] { QvApplicationPreference::sharedInstance().setAutoPlay(true); });
    ASSERT_FALSE(this->HasFatalFailure());
    this->startChannel(0, 0);
    this->startChannel(1, 1);
    const std::vector<std::string> want = {"Gate 0", "Yard 1"};
    ASSERT_EQ(this->playing(2), want);
    ASSERT_EQ(this->shownPlaying(), 2);
    this->quitForANewStart();
    ASSERT_FALSE(this->HasFatalFailure());
    const std::vector<test::StoredView> stored = test::storedViews();
    ASSERT_EQ(stored.size(), TypeParam::kFirstHistory);
    EXPECT_EQ(stored[0], (test::StoredView{1, 0, "Gate"}));
    EXPECT_EQ(stored[1], (test::StoredView{2, 1, "Yard"}));

    const std::string list = QvDeviceManager::sharedInstance().storePath();
    test::blockStore(list);
    this->launchAgainWithoutAList();
    ASSERT_FALSE(this->HasFatalFailure());
    EXPECT_EQ(QvDeviceManager::sharedInstance().countOfDevices(), 0u);
    this->showsNoDevice();
    EXPECT_EQ(this->shownPlaying() + this->hiddenPlaying(), 0);
    this->toBackgroundAndBack();
    EXPECT_EQ(test::storedViews(), stored);
    this->quitForANewStart();
    ASSERT_FALSE(this->HasFatalFailure());
    EXPECT_EQ(test::storedViews(), stored);

    test::unblockStore(list);
    this->launchAgain();
    ASSERT_FALSE(this->HasFatalFailure());
    this->resumed();
    EXPECT_EQ(this->playing(2), want);
}

// Two settings files in a row that are not stores: each is kept aside
// under its own name, the first copy never replaced by the second.
TYPED_TEST(StoredViewsOfBothFamilies, EverySettingsFileSetAsideIsKept) {
    const std::string first = "not a property list";
    struct Second {
        const char* what;
        std::string text;
    };
    for (const Second& second : {Second{"cut short", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>La"},
                                 Second{"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"}}) {
        SCOPED_TRACE(second.what);
        std::string store;  // the data root is the world's
        auto spoil = [&] {
            store = QvApplicationPreference::sharedInstance().storePath();
            std::filesystem::create_directories(std::filesystem::path(store).parent_path());
            std::filesystem::remove(store + ".bad");
            std::filesystem::remove(store + ".bad.1");
            std::ofstream(store, std::ios::binary) << first;
        };
        if (!this->app) {
            this->startWith(EmulatorWorld::defaultDevices(), spoil);
        } else {
            this->quitForANewStart();
            ASSERT_FALSE(this->HasFatalFailure());
            spoil();
            this->launchAgain();
        }
        ASSERT_FALSE(this->HasFatalFailure());
        EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
        this->quitForANewStart();
        ASSERT_FALSE(this->HasFatalFailure());
        std::ofstream(store, std::ios::binary) << second.text;
        this->launchAgain();
        ASSERT_FALSE(this->HasFatalFailure());
        EXPECT_EQ(test::readWholeFile(store + ".bad"), first);
        EXPECT_EQ(test::readWholeFile(store + ".bad.1"), second.text);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>

#include "base/link/DataController.h"
#include "platform/runloop/RunLoop.h"
#include "tools/relay-emulator/LanSearchResponder.h"
#include "ui/common/DeviceScreensFixture.h"
#include "ui/kit/UIBarButtonItem.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITextField.h"
#include "ui/common/SearchesDone.h"

using namespace lumora;
using namespace lumora::test;

namespace {

// Stands in for the search group: a unicast loopback address.
const char* const kLanAddr = "127.0.0.31";

class DeviceSearchingViewControllerTest : public DeviceScreensFixture {
protected:
    void SetUp() override {
        DeviceScreensFixture::SetUp();
        // The search listens 20 windows of 1 s; scaled to 50 ms each.
        Config::shared().timeScale = 0.05;
        Config::shared().lanGroup = kLanAddr;
        // Port 0 lets the responder take a free port, which is then handed to the search through
        // lanPort; ok() must hold before anything is configured from it.
        lan = std::make_unique<relayemu::LanSearchResponder>(kLanAddr, 0);
        ASSERT_TRUE(lan->ok());
        Config::shared().lanPort = lan->port();
        // The same device answers twice.
        lan->addDevice({"LUMORA-LAN-A", 0xFFFF, 8000, "192.168.1.20"});
        lan->addDevice({"LUMORA-LAN-B", 7000, 8001, "192.168.1.21"});
        lan->addDevice({"LUMORA-LAN-A", 0xFFFF, 8000, "192.168.1.20"});
    }
    void TearDown() override {
        // A search still listening reads the scale and the group.
        EXPECT_TRUE(waitForSearches());
        // The responder goes only after every search has stopped listening.
        lan.reset();
        Config::shared().timeScale = 1.0;
        DeviceScreensFixture::TearDown();
    }

    // Opens the search the way the phone does (chooser, LAN search).
    DeviceSearchingViewController& openSearch() {
        openOpener();
        opener->openChooser();
        driver.settle();
        // Sheet button 2 is the one that reaches addDeviceWithLANScanning here; the 0.5 s advance
        // lets the presentation's animation finish before `search` is read.
        EXPECT_TRUE(driver.tapSheetButton(2)) << driver.lastError();
        driver.advance(0.5);
        return *opener->search;
    }
    std::string status() { return opener->search->status()->text(); }
    bool listed(size_t n) {
        // Polls for up to 10 s until at least n devices are listed.
        return driver.waitUntil([&] { return opener->search->devicesDiscovered().size() >= n; }, 10);
    }

    std::unique_ptr<relayemu::LanSearchResponder> lan;
};

TEST_F(DeviceSearchingViewControllerTest, AnswersAreListedOncePerUidAndTheWaitEndsAfterSixSeconds) {
    // B is stored beforehand so its row shows in yellow as already listed.
    storeUidDevice("Known", "LUMORA-LAN-B");
    auto& screen = openSearch();
    EXPECT_TRUE(screen.isSearching());
    EXPECT_EQ(screen.bitem()->title, L("stopSearch"));
    EXPECT_FALSE(screen.selectAllBtn()->enabled);
    ASSERT_TRUE(listed(2));
    // Waits 0.3 s for the repeated answer from A; the list must still hold two.
    driver.waitUntil([] { return false; }, 0.3);  // the repeated answer arrives too
    ASSERT_EQ(screen.devicesDiscovered().size(), 2u);
    EXPECT_EQ(screen.devicesDiscovered()[0]->udid.value(), "LUMORA-LAN-A");
    EXPECT_EQ(screen.tableView()->numberOfRowsInSection(0), 2);
    // While searching, the status counts what was found.
    EXPECT_EQ(status(), L("SearChing") + " (2)");
    {
        auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), L("SelectAll")), texts.end()) << "offered once found";
    }
    auto* row0 = driver.find<UILabel>("deviceRowLabel0");
    auto* row1 = driver.find<UILabel>("deviceRowLabel1");
    ASSERT_TRUE(row0 && row1);
    EXPECT_EQ(row0->text(), L("UID") + " LUMORA-LAN-A");
    EXPECT_TRUE(row0->textColor() == UIColor::whiteColor());
    EXPECT_TRUE(row1->textColor() == UIColor::colorWithRed(1, 1, 0, 1)) << "already listed";
    shot("lan_search_running.png");

    // The search started once the screen appeared, up to 0.6 s before openSearch returned.
    driver.advance(5.2);
    // openSearch already advanced 0.5 s, so after 5.2 s more the search is still inside its six
    // seconds and 0.5 s later it is past them.
    EXPECT_TRUE(screen.isSearching()) << status();
    driver.advance(0.5);
    EXPECT_FALSE(screen.isSearching());
    // After the time-out the status reads chosen / found: 0 of 2.
    EXPECT_EQ(status(), L("PLS_CHOOSEDEVICE") + " (0 / 2)");
    EXPECT_EQ(screen.bitem()->title, L("CANCEL_BUTTON"));
    EXPECT_FALSE(screen.selectAllBtn()->enabled) << "the time-out does not enable selection";
    // The finished search object is released.
    EXPECT_EQ(screen.deviceSearch(), nullptr);

    // selectRev inverts the selection: from none to both (2 / 2), then back to none.
    screen.selectRev();
    EXPECT_EQ(status(), L("选择添加的设备") + " (2 / 2)");
    EXPECT_EQ(screen.bitem()->title, L("完成"));
    screen.selectRev();
    EXPECT_EQ(status(), L("选择添加的设备") + " (0 / 2)");
    shot("lan_search_done.png");

    // Closing with devices listed tells the opener.
    screen.stopSearching();
    driver.advance(0.5);
    // With devices listed, closing reports "multi" to the opener and leaves nothing presented.
    EXPECT_TRUE(opener->called("multi"));
    EXPECT_EQ(opener->presentedViewController(), nullptr);
}

TEST_F(DeviceSearchingViewControllerTest, APickedDeviceIsAddedAndSaved) {
    auto& screen = openSearch();
    ASSERT_TRUE(listed(2));
    // Section 0, row 1 is B, since A answered first and is row 0.
    ASSERT_TRUE(driver.pickRow("tableView", 0, 1)) << driver.lastError();
    EXPECT_FALSE(screen.isSearching()) << "a pick stops the search";
    EXPECT_TRUE(screen.isAdding);
    driver.advance(0.5);
    EXPECT_TRUE(opener->called("picked LUMORA-LAN-B"));
    ASSERT_NE(opener->editor, nullptr);
    // The editor opens with the picked UID already in its field.
    EXPECT_EQ(driver.find<UITextField>("UDID:")->text(), "LUMORA-LAN-B");
    ASSERT_TRUE(driver.tap("Name:")) << driver.lastError();
    ASSERT_TRUE(driver.typeText("Porch"));
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    driver.advance(0.5);
    EXPECT_TRUE(opener->called("added Porch"));
    auto d = QvDeviceManager::sharedInstance().deviceWithUID(std::string("LUMORA-LAN-B"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name.value(), "Porch");
    // The store file on disk holds the UID too, so the add was written out, not only kept in
    // memory.
    std::ifstream in(QvDeviceManager::sharedInstance().storePath());
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_NE(stored.str().find("LUMORA-LAN-B"), std::string::npos) << "saved";
}

TEST_F(DeviceSearchingViewControllerTest, ASecondSearchAfterAStopIsNotCutShort) {
    auto& screen = openSearch();
    ASSERT_TRUE(listed(2));  // selection is offered only with something found
    // The first search has run more than 2 s when it is stopped; 4.2 s into the second search its
    // six seconds would have ended, and 4.2 + 1.9 = 6.1 s ends the second one.
    driver.advance(2.0);
    screen.stopSearching();
    EXPECT_FALSE(screen.isSearching());
    EXPECT_TRUE(screen.selectAllBtn()->enabled) << "stopping by the button enables selection";
    screen.addDeviceWithLANScanning();
    EXPECT_TRUE(screen.isSearching());
    // A restart clears the previous list before answers come in again.
    EXPECT_TRUE(screen.devicesDiscovered().empty()) << "a new search starts with an empty list";
    driver.advance(4.2);  // the first search's time-out would have fired here
    EXPECT_TRUE(screen.isSearching());
    EXPECT_EQ(screen.bitem()->title, L("stopSearch"));
    driver.advance(1.9);
    EXPECT_FALSE(screen.isSearching());
}

TEST_F(DeviceSearchingViewControllerTest, NoAnswerEndsInNoDeviceAndTheButtonClosesQuietly) {
    lan.reset();
    // The responder is replaced by one scripted to answer nothing, and the search is pointed at
    // its new port.
    lan = std::make_unique<relayemu::LanSearchResponder>(kLanAddr, 0, relayemu::LanSearchResponder::Script{true, -1});
    Config::shared().lanPort = lan->port();
    auto& screen = openSearch();
    // Searching with nothing found yet: no count of nothing, nothing to select.
    EXPECT_EQ(status(), L("SearChing") + "\u2026");
    auto texts = driver.visibleTexts();
    for (const std::string& absent : {L("SelectAll"), L("SelectRev")})
        EXPECT_EQ(std::find(texts.begin(), texts.end(), absent), texts.end()) << absent;
    // Six seconds with no answer end in NoDevice, and selection is still not offered.
    driver.advance(6.0);
    EXPECT_EQ(status(), L("NoDevice"));
    texts = driver.visibleTexts();
    for (const std::string& absent : {L("SelectAll"), L("SelectRev")})
        EXPECT_EQ(std::find(texts.begin(), texts.end(), absent), texts.end()) << absent;
    shot("lan_search_nothing.png");
    screen.stopSearching();
    driver.advance(0.5);
    // With nothing listed, closing does not report "multi".
    EXPECT_FALSE(opener->called("multi"));
    EXPECT_EQ(opener->presentedViewController(), nullptr);
}

}  // namespace

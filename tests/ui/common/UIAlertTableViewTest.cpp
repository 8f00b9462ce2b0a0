/*
 * Drives two alert views through a KitTestDriver. The table alert is checked for where its table
 * lands between message and buttons, for how its definedButton flag holds back exactly one
 * dismissal, whether it comes from a tapped button or from code, and for its oldShow path, which
 * has no table. DeviceRows serves as data source, table delegate and alert delegate at once. It
 * sets the flag from the button callback, and that keeps the alert open for that click. The
 * no-button alert is driven through its search client and deviceDidConnect, with FakeSearch and
 * Added recording the calls it makes.
 */
#include <gtest/gtest.h>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/Config.h"
#include "support/TempDir.h"
#include "support/TestArtifacts.h"
#include "ui/common/UIAlertTableView.h"
#include "ui/common/UINoButtonAlertView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

// Empty controller used only as the driver's root, so the alerts have a screen to appear over.
class Screen : public UIViewController {};

// Three devices found on the LAN; remembers the row picked and keeps the
// alert open while the user picks.
class DeviceRows : public UITableViewDataSource, public UITableViewDelegate, public UIAlertViewDelegate {
public:
    std::vector<std::string> names{"Front door", "Garage", "Garden"};
    // -1 means no row has been picked yet; the click handler tests picked < 0 to decide whether to
    // hold the alert open.
    int picked = -1;
    // Every reported button index, in order, so a test can tell a held click from no click at all.
    std::vector<int> clicks;
    int dismissed = 0;
    // Set after construction because the alert is built with this object as its delegate; while it
    // is null, no click can hold the alert open.
    UIAlertTableView* alert = nullptr;
    int numberOfRowsInSection(UITableView*, int) override { return static_cast<int>(names.size()); }
    UITableViewCell* cellForRowAtIndexPath(UITableView*, const NSIndexPath& p) override {
        // Each call makes a new cell with the reuse name row; no cell is reused.
        auto* c = new UITableViewCell(UITableViewCellStyle::Default, "row");
        c->textLabel()->setText(names[p.row]);
        return c;
    }
    void didSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) override { picked = p.row; }
    // Index 0 is the Cancel button and index 1 the first other button, Add.
    void alertViewClickedButtonAtIndex(UIAlertView*, int index) override {
        clicks.push_back(index);
        // "Add" without a row chosen keeps the alert open.
        if (index == 1 && picked < 0 && alert) alert->definedButton = true;
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView*, int) override { ++dismissed; }
};

TEST(UIAlertTableViewTest, TableSitsBetweenMessageAndButtonsAndReportsTheRow) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    DeviceRows rows;
    // Cancel becomes button 0 and Add button 1, which is the index DeviceRows checks.
    auto* alert = new UIAlertTableView("Devices on the LAN", "Pick one to add", &rows, "Cancel", {"Add"});
    rows.alert = alert;
    alert->tableDataSource = &rows;
    alert->tableDelegate = &rows;
    // Zero here; after show and settle the test expects 70 for these three rows, so show fills in
    // a height when none is set.
    alert->tableHeight = 0;
    alert->show();
    driver.settle();
    EXPECT_EQ(alert->tableHeight, 70);
    EXPECT_EQ(alert->tableExtHeight(), 86);
    UITableView* table = alert->tableView();
    ASSERT_TRUE(table);
    // Exact frame values pin the layout; any layout change must update them and the saved
    // screenshot.
    EXPECT_EQ(table->frame().origin.x, 11);
    EXPECT_EQ(table->frame().size.width, 262);
    EXPECT_EQ(table->frame().size.height, 70);
    UIView* message = driver.find("alertMessage");
    UIView* add = alert->buttonViewAtIndex(1);
    ASSERT_TRUE(message && add);
    // The table must start below the message and end above the Add button.
    EXPECT_GE(table->frame().origin.y, message->frame().origin.y + message->frame().size.height);
    EXPECT_GE(add->frame().origin.y, table->frame().origin.y + table->frame().size.height);
    driver.saveScreenshot(test::screenshotPath("alert_table.png"));

    // "Add" before a row: the alert stays open once, the flag is cleared.
    ASSERT_TRUE(driver.tapAlertButton("Add")) << driver.lastError();
    EXPECT_EQ(rows.clicks, std::vector<int>{1});
    EXPECT_EQ(rows.dismissed, 0);
    // The flag covered only that one click and is cleared again, while the alert stays topmost.
    EXPECT_FALSE(alert->definedButton);
    EXPECT_EQ(UIAlertView::topmost(driver.window()), alert);

    // Picks section 0, row 1 (Garage) in the table named alertTable, which reaches
    // didSelectRowAtIndexPath.
    ASSERT_TRUE(driver.pickRow("alertTable", 0, 1)) << driver.lastError();
    EXPECT_EQ(rows.picked, 1);
    // With a row picked, the delegate leaves the flag unset, so this click closes the alert and
    // the dismiss callback runs once.
    ASSERT_TRUE(driver.tapAlertButton("Add"));
    EXPECT_EQ(rows.dismissed, 1);
    EXPECT_EQ(UIAlertView::topmost(driver.window()), nullptr);
}

TEST(UIAlertTableViewTest, DefinedButtonAlsoHoldsADismissalInCode) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    // Held weakly because the dismissed alert may be deleted; the last check accepts either a
    // deleted or a hidden alert.
    WeakView<UIAlertTableView> alert = new UIAlertTableView("T", "", nullptr, "Close", {});
    alert->tableHeight = 40;
    // Set in code, not from a click callback, to show the flag also holds back a dismissal made in
    // code.
    alert->definedButton = true;
    alert->show();
    EXPECT_EQ(alert->tableView()->frame().size.height, 40);
    // The first dismissal is held back and clears the flag; the second one goes through.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(alert->isVisible());
    alert->dismissWithClickedButtonIndex(0, false);
    driver.settle();
    EXPECT_TRUE(alert.isNull() || !alert->isVisible());
}

TEST(UIAlertTableViewTest, OldShowHasNoTable) {
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    auto* alert = new UIAlertTableView("T", "M", nullptr, "OK", {});
    // oldShow builds the plain alert with no table view.
    alert->oldShow();
    EXPECT_EQ(alert->tableView(), nullptr);
    // With no table there is no button tagged 1001, so this call changes nothing and OK still
    // closes the alert.
    alert->setButtonTitle("ignored: no button is tagged 1001");
    EXPECT_TRUE(driver.tapAlertButton("OK"));
}

class FakeSearch : public UINoButtonAlertView::SearchClient {
public:
    void setupSearchAndConnDeviceWithID(const std::string& id, double timeout) override {
        // The timeout is cut to whole seconds; start is expected to pass 15.
        searches.push_back(id + "@" + std::to_string(static_cast<int>(timeout)));
    }
    void closeConnToDeviceWithID(const std::string& id, int32_t conn) override {
        closed.push_back(id + "#" + std::to_string(conn));
    }
    std::vector<std::string> searches, closed;
};

class Added : public UINoButtonAlertViewDelegate {
public:
    void addDeviceWithInfoFromZBarCode() override { ++count; }
    int count = 0;
};

TEST(UINoButtonAlertViewTest, SearchShowsTheSpinnerAndReportsBothOutcomes) {
    test::TempDir dir;
    // Points the data root at a fresh temporary directory before the shared device manager gains a
    // device below.
    Config::shared().dataRoot = dir.path();
    KitTestDriver driver;
    driver.setRoot(std::make_shared<Screen>());
    auto* alert = new UINoButtonAlertView("Searching", "", nullptr, "Cancel", {});
    EXPECT_EQ(alert->button()->tag(), 1001);
    EXPECT_EQ(alert->label()->tag(), 1000);
    EXPECT_EQ(alert->indicator()->tag(), 1002);
    // The spinner sits inside the label, not beside it.
    EXPECT_EQ(alert->indicator()->superview(), alert->label());

    alert->show();
    alert->start();  // no client yet: only the spinner
    // While the spinner runs, the button is disabled.
    EXPECT_FALSE(alert->button()->isEnabled());
    EXPECT_TRUE(alert->indicator()->isAnimating());

    auto search = std::make_shared<FakeSearch>();
    alert->gclient = search;
    alert->deviceId = "4711";
    // With a client and a deviceId set, start now asks the client to search for that ID.
    alert->start();
    EXPECT_EQ(search->searches, std::vector<std::string>{"4711@15"});

    // A null device with error 3 is the not-found outcome: the spinner stops, the button comes
    // back and the message lists the ID and the error code.
    alert->deviceDidConnect(nullptr, "4711", 3);
    EXPECT_FALSE(alert->indicator()->isAnimating());
    EXPECT_TRUE(alert->button()->isEnabled());
    EXPECT_EQ(alert->label()->text(), "Device not found!");
    EXPECT_EQ(alert->message(), "ID:4711\nERR:3");

    Added added;
    alert->tdelegate = &added;
    auto device = std::make_shared<Device>();
    device->address.set(std::string("192.0.2.7"));
    device->mediaPort = 5050;
    device->udid.set(std::string("UID-4711"));
    device->connId = 9;
    // Counted first rather than taken as zero, since the manager is shared.
    size_t before = QvDeviceManager::sharedInstance().devices().size();
    // A real device is added to the shared manager and named after its numeric deviceId. The
    // message gives its udid and address:port, its connection 9 is closed through the client under
    // the searched ID, and the delegate is told once.
    alert->deviceDidConnect(device, "4711", 10);
    EXPECT_EQ(QvDeviceManager::sharedInstance().devices().size(), before + 1);
    EXPECT_EQ(device->name.value(), std::to_string(device->deviceId));
    EXPECT_EQ(alert->label()->text(), "Device found and added!");
    EXPECT_EQ(alert->message(), "ID:UID-4711\nADDR:192.0.2.7:5050\nERR:10");
    EXPECT_EQ(search->closed, std::vector<std::string>{"4711#9"});
    EXPECT_EQ(added.count, 1);
    EXPECT_TRUE(driver.tapAlertButton("Cancel"));
}

}  // namespace

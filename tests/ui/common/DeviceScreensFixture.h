/*
 * Gives the device-screen tests a phone-like host and a clean store to run in. PhoneOpener becomes
 * the driver's root; its delegate methods log each call as a short string in `calls` and then open
 * the chooser, the code reader, the LAN search or the device editor as the live view would, and
 * each editor outcome logs and dismisses what was presented. DeviceScreensFixture points the data
 * root at a temporary folder, sets the phone idiom and the kit's alert presenter, and empties the
 * device manager before and after each test, so devices stored by one test do not reach the next.
 * `opener` stays null until a test calls openOpener().
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/AlertPresenter.h"
#include "platform/Config.h"
#include "platform/InterfaceIdiom.h"
#include "platform/text/Localization.h"
#include "support/TempDir.h"
#include "support/TestArtifacts.h"
#include "ui/common/DeviceSearchingViewController.h"
#include "ui/common/UIDeviceAddViewController.h"
#include "ui/common/ZBarReaderViewController.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/testing/KitTestDriver.h"
#include "ui/phone/DeviceDetailViewController.h"

namespace lumora::test {

// Stands in for the phone live view: opens the reader, the LAN search and
// the device editor the way the live view does, and records the calls.
class PhoneOpener : public UIViewController,
                    public UIDeviceAddViewControllerDelegate,
                    public DeviceSearchingViewControllerDelegate,
                    public DeviceDetailViewControllerDelegate {
public:
    // Entries read like "typing", "uid X name 'Y'", "picked X" or "added Name"; called() matches
    // whole entries only.
    std::vector<std::string> calls;
    // When false, addDeviceFromTyping still logs "typing" but returns false and opens no editor,
    // so a test can have that request declined.
    bool handlesTyping = true;
    std::shared_ptr<UIDeviceAddViewController> chooser;
    std::shared_ptr<DeviceSearchingViewController> search;
    std::shared_ptr<DeviceDetailViewController> editor;

    void openChooser() {
        chooser = std::make_shared<UIDeviceAddViewController>();
        // The chooser and the search get a shared_ptr to this opener, made from
        // shared_from_this(), so the opener must itself be owned by a shared_ptr, as openOpener()
        // does; the editor gets a raw pointer instead.
        chooser->delegate = std::static_pointer_cast<PhoneOpener>(shared_from_this());
        // The chooser is not presented: its view is added to this view, and showView() then brings
        // up its choices.
        view()->addSubview(chooser->view());
        chooser->showView();
    }
    void openEditor(const std::string& uid) {
        editor = std::make_shared<DeviceDetailViewController>();
        editor->delegate = this;
        // An empty uid leaves the editor's UID unset, which is the path taken from typing; either
        // way the editor opens in add mode inside a navigation controller.
        if (!uid.empty()) editor->setDeviceUID(uid);
        editor->setOperation(DeviceDetailViewController::kAdd);
        presentViewController(std::make_shared<UINavigationController>(editor), true);
    }

    bool addDeviceFromTyping() override {
        calls.push_back("typing");
        if (!handlesTyping) return false;
        openEditor("");
        return true;
    }
    bool addDeviceFromUID(const std::string& uid, const std::string& name) override {
        // The name is logged between quotes, so an empty name still shows as ''.
        calls.push_back("uid " + uid + " name '" + name + "'");
        openEditor(uid);
        return true;
    }
    bool presentZBarReaderWindow(const std::shared_ptr<ZBarReaderViewController>& reader) override {
        calls.push_back("reader");
        presentViewController(reader, true);
        return true;
    }
    bool addDeviceWithLANScanning() override {
        calls.push_back("lan");
        search = std::make_shared<DeviceSearchingViewController>();
        search->delegate = std::static_pointer_cast<PhoneOpener>(shared_from_this());
        // The search starts with isAdding false; the tests expect a picked row to turn it true.
        search->isAdding = false;
        presentViewController(search, true);
        return true;
    }
    // These two only log; nothing is opened.
    void changeCanRotate(bool can) override { calls.push_back(can ? "rotate yes" : "rotate no"); }
    void addMultiDevicesFromMulticaseSearching() override { calls.push_back("multi"); }
    void addDeviceItemFromLanSearch(const std::string& uid) override {
        calls.push_back("picked " + uid);
        openEditor(uid);
    }
    // Every editor outcome dismisses, animated, whatever this opener presented.
    void deviceDetailViewControllerDidCancel(DeviceDetailViewController*) override {
        calls.push_back("cancel");
        dismissViewControllerAnimated(true);
    }
    void deviceDetailViewControllerDidAddDevice(DeviceDetailViewController*, const std::shared_ptr<Device>& d) override {
        calls.push_back("added " + d->name.value());
        dismissViewControllerAnimated(true);
    }
    void deviceDetailViewControllerDidEditDevice(DeviceDetailViewController*, const std::shared_ptr<Device>& d) override {
        calls.push_back("edited " + d->name.value());
        dismissViewControllerAnimated(true);
    }
    void deviceDetailViewControllerDidDeleteDevice(DeviceDetailViewController*, int32_t id) override {
        calls.push_back("deleted " + std::to_string(id));
        dismissViewControllerAnimated(true);
    }
    // Exact comparison with whole entries, so "picked LUMORA-LAN-B" does not match "picked
    // LUMORA-LAN".
    bool called(const std::string& what) const {
        for (const auto& c : calls)
            if (c == what) return true;
        return false;
    }
};

class DeviceScreensFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The device store and other data land under the test's temporary folder and vanish with
        // it.
        Config::shared().dataRoot = dir.path();
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Phone);
        AlertPresenter::install(std::make_shared<KitAlertPresenter>());
        // Index 0 is removed until none are left; TearDown repeats this so stored devices never
        // outlive the test.
        QvDeviceManager& m = QvDeviceManager::sharedInstance();
        while (m.countOfDevices() > 0) m.removeObjectFromDevicesAtIndex(0);
    }
    void TearDown() override {
        QvDeviceManager& m = QvDeviceManager::sharedInstance();
        while (m.countOfDevices() > 0) m.removeObjectFromDevicesAtIndex(0);
        // TearDown undoes SetUp in reverse: devices first, then the idiom and the data root.
        InterfaceIdiom::setCurrent(UserInterfaceIdiom::Unspecified);
        Config::shared().dataRoot.clear();
    }

    std::shared_ptr<PhoneOpener> openOpener() {
        opener = std::make_shared<PhoneOpener>();
        // The opener must be root and laid out before tests open the chooser or the editor on it.
        driver.setRoot(opener);
        driver.settle();
        return opener;
    }
    UIAlertView* alert() const { return UIAlertView::topmost(driver.window()); }
    // "title / message" of the topmost alert ("" without one).
    std::string alertText() const {
        // Null when no alert is up, which gives the empty text.
        UIAlertView* a = alert();
        return a ? a->title() + " / " + a->message() : std::string();
    }
    static std::string L(const std::string& key) { return Localization::string(key); }
    // Stores a device reached by UID (connection type 0); addDevice is only EXPECTed, so a refusal
    // is reported without stopping the test.
    std::shared_ptr<Device> storeUidDevice(const std::string& name, const std::string& uid) {
        auto d = std::make_shared<Device>();
        d->name = name;
        d->udid = uid;
        d->deviceConType = 0;
        EXPECT_TRUE(QvDeviceManager::sharedInstance().addDevice(d));
        return d;
    }
    std::shared_ptr<Device> storeAddressDevice(const std::string& name, const std::string& address, uint32_t port) {
        auto d = std::make_shared<Device>();
        d->name = name;
        d->address = address;
        d->mediaPort = port;
        d->udid = "";
        // An address device gets an empty UID and connection type 1.
        d->deviceConType = 1;
        EXPECT_TRUE(QvDeviceManager::sharedInstance().addDevice(d));
        return d;
    }
    void shot(const std::string& name) { driver.saveScreenshot(test::screenshotPath(name)); }

    TempDir dir;
    KitTestDriver driver;
    std::shared_ptr<PhoneOpener> opener;
};

}  // namespace lumora::test

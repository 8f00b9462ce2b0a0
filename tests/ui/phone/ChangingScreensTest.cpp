// Two quick taps on a phone button that changes the screen, as a double tap
// or a bouncing touch screen gives them, 0.15 s apart through the window's
// own input (Qt makes the second a double click): the first acts, the
// second lands while the screen changes and goes nowhere, also when a busy
// window gets it only after the change. It neither presses what the next
// screen has under the finger nor acts twice.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/AlertPresenter.h"
#include "platform/text/Localization.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIGestureRecognizer.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UITextField.h"
#include "ui/kit/UIWindow.h"
#include "ui/phone/ConfigViewController.h"
#include "ui/phone/DeviceDetailViewController.h"
#include "ui/phone/DeviceMgmtController.h"
#include "ui/phone/PhoneAppFixture.h"

using namespace lumora;

namespace {

// Counts the touches that reach the screen it watches, taking none of them.
class TouchSpy : public UIGestureRecognizer {
public:
    int began = 0;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
        ++began;
        UIGestureRecognizer::touchesBegan(touches, event);
    }
};

class ChangingScreensTest : public test::PhoneAppFixture {
protected:
    void openDeviceList() {
        openMore();
        ASSERT_TRUE(tap("addButon")) << driver->lastError();
        driver->advance(0.5);
        ASSERT_NE(dynamic_cast<DeviceMgmtController*>(top()), nullptr);
    }
    // The add form by typing, from the device list's add button.
    void openAddForm() {
        ASSERT_NO_FATAL_FAILURE(openDeviceList());
        ASSERT_TRUE(tap("navRight")) << driver->lastError();
        ASSERT_TRUE(driver->tapSheetButton(Localization::string("MANNUAL_ADD"))) << driver->lastError();
        driver->advance(0.5);
        auto* editor = dynamic_cast<DeviceDetailViewController*>(top());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->operation(), DeviceDetailViewController::kAdd);
    }
    // The first device's details, from the device list's row.
    void openDetails() {
        ASSERT_NO_FATAL_FAILURE(openDeviceList());
        driver->tapAt(CGPoint{295, 44.0 + 25});
        driver->advance(0.5);
        auto* details = dynamic_cast<DeviceDetailViewController*>(top());
        ASSERT_NE(details, nullptr);
        ASSERT_EQ(details->operation(), DeviceDetailViewController::kView);
    }
    void type(const std::string& field, const std::string& text) {
        auto* f = driver->find<UITextField>(field);
        ASSERT_NE(f, nullptr) << field;
        ASSERT_TRUE(driver->tapView(f)) << field << ": " << driver->lastError();
        ASSERT_TRUE(driver->typeText(text)) << field;
    }
    void tapTwice(const std::string& name, bool late) {
        ASSERT_TRUE(driver->tapTwice(name, late)) << driver->lastError();
    }
    UIAlertView* alert() const { return UIAlertView::topmost(driver->window()); }
    // Each screen's left bar button (Cancel, Done) until the live screen shows.
    void backToTheLiveScreen() {
        for (int i = 0; i < 3 && screen->presentedViewController(); ++i) {
            while (alert()) alert()->dismissWithClickedButtonIndex(0, false);
            if (!tap("navLeft")) break;
            driver->advance(0.5);
        }
        while (alert()) alert()->dismissWithClickedButtonIndex(0, false);
        if (screen->presentedViewController()) screen->dismissViewControllerAnimated(false);
        driver->waitUntilStill();
    }
};

TEST_F(ChangingScreensTest, TwoQuickTapsOnAButtonThatChangesTheScreenActOnce) {
    launch();
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto& devices = QvDeviceManager::sharedInstance();
    for (const auto& d : {devices.deviceWithName("Gate"), devices.deviceWithName("Yard")}) {
        ASSERT_TRUE(d);
        ASSERT_TRUE(driver->waitUntil([&] { return d->numberOfConnections() == 0; }, 20));
    }
    // What reaches the live screen under the buttons.
    auto spy = std::make_shared<TouchSpy>();
    screen->view()->addGestureRecognizer(spy);

    struct Case {
        const char* what;
        std::function<void()> open;
        const char* button;
        size_t added;
        // What is on top afterwards.
        std::function<void()> check;
    };
    auto atTheLiveScreen = [&] { EXPECT_EQ(screen->presentedViewController(), nullptr); };
    UIViewController* list = nullptr;
    int round = 0;
    auto named = [&](const std::string& name) { return name + std::to_string(round); };
    const Case cases[] = {
        {"the add form's Done, by UID",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openAddForm());
             type("Name:", named("Porch"));
             type("UDID:", named("LUMO-000007-PORCH"));
         },
         "navRight", 1,
         [&] {
             atTheLiveScreen();
             EXPECT_TRUE(devices.deviceWithName(named("Porch")));
         }},
        {"the add form's Done, by address",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openAddForm());
             ASSERT_TRUE(driver->pickSegment("seg", 1)) << driver->lastError();
             type("Name:", named("Shed"));
             type("Address:", "127.0.0.9");
             type("Port:", std::to_string(9000 + round));
         },
         "navRight", 1,
         [&] {
             atTheLiveScreen();
             EXPECT_TRUE(devices.deviceWithName(named("Shed")));
         }},
        {"the device details' Cancel",
         [&] {
             ASSERT_NO_FATAL_FAILURE(openDetails());
             list = screen->presentedViewController();
         },
         "navLeft", 0, [&] { EXPECT_EQ(top(), list) << "back one level, at the device list"; }},
        {"the device details' Edit", [&] { ASSERT_NO_FATAL_FAILURE(openDetails()); }, "navRight", 0,
         [&] {
             auto* details = dynamic_cast<DeviceDetailViewController*>(top());
             ASSERT_NE(details, nullptr) << "still the details";
             EXPECT_EQ(details->operation(), DeviceDetailViewController::kEdit) << "open for editing";
         }},
        {"the settings' Done",
         [&] {
             openMore();
             ASSERT_TRUE(tap("settingButton")) << driver->lastError();
             driver->advance(0.5);
             ASSERT_NE(dynamic_cast<ConfigViewController*>(top()), nullptr);
         },
         "navRight", 0, atTheLiveScreen},
        {"the device list's Done", [&] { ASSERT_NO_FATAL_FAILURE(openDeviceList()); }, "navLeft", 0, atTheLiveScreen},
    };
    for (const bool late : {false, true}) {
        ++round;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (late ? ", the second tap got late" : ""));
            ASSERT_NO_FATAL_FAILURE(c.open());
            const size_t before = devices.countOfDevices();
            spy->began = 0;
            ASSERT_NO_FATAL_FAILURE(tapTwice(c.button, late));
            EXPECT_EQ(devices.countOfDevices(), before + c.added) << "added once";
            EXPECT_EQ(alert(), nullptr) << (alert() ? alert()->message() : std::string());
            EXPECT_EQ(spy->began, 0) << "the live screen under the finger took no touch";
            c.check();
            backToTheLiveScreen();
            ASSERT_EQ(screen->presentedViewController(), nullptr);
        }
    }
}

// The device editor's Delete asks first; its question's Delete removes the
// device. Two quick taps on either act once: one question, one device gone
// (not the next one in the list as well), back at the device list.
TEST_F(ChangingScreensTest, TheDeviceEditorsDeleteRemovesOneDeviceForTwoQuickTaps) {
    launch();
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto& devices = QvDeviceManager::sharedInstance();
    for (const auto& d : {devices.deviceWithName("Gate"), devices.deviceWithName("Yard")}) {
        ASSERT_TRUE(d);
        ASSERT_TRUE(driver->waitUntil([&] { return d->numberOfConnections() == 0; }, 20));
    }
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "the second tap got late" : "two quick taps");
        ASSERT_NO_FATAL_FAILURE(openDetails());
        ASSERT_TRUE(tap("navRight")) << driver->lastError();
        const size_t before = devices.countOfDevices();
        ASSERT_NO_FATAL_FAILURE(tapTwice("deleteButton", late));
        // One question (a second one would stay after the first's answer).
        UIAlertView* question = alert();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(driver->tapViewTwice(question->buttonViewAtIndex(0), late)) << driver->lastError();
        driver->waitUntilStill();
        EXPECT_EQ(alert(), nullptr) << (alert() ? alert()->message() : std::string());
        EXPECT_EQ(devices.countOfDevices(), before - 1);
        EXPECT_NE(dynamic_cast<DeviceMgmtController*>(top()), nullptr) << "back at the device list";
        backToTheLiveScreen();
    }
}

}  // namespace

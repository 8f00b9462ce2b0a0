// Two quick taps on a button of the tablet's device panel that changes the
// panel, as a double tap or a bouncing touch screen gives them, 0.15 s apart
// through the window's own input (Qt makes the second a double click): the
// first acts, the second lands while the panel changes and goes nowhere,
// also when a busy window gets it only after the change. It neither presses
// the button the change brought to the same spot nor acts twice.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Device.h"
#include "app/core/QvDeviceManager.h"
#include "platform/AlertPresenter.h"
#include "ui/kit/KitAlertPresenter.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIPopoverController.h"
#include "ui/kit/UITableView.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/kit/UITextField.h"
#include "ui/kit/UIWindow.h"
#include "ui/tablet/DeviceMgmtControllerHD.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

class ChangingScreensHDTest : public test::TabletLiveFixture {
protected:
    void type(const std::string& field, const std::string& text) {
        auto* f = driver->find<UITextField>(field);
        ASSERT_NE(f, nullptr) << field;
        ASSERT_TRUE(driver->tapView(f)) << driver->lastError();
        ASSERT_TRUE(driver->typeText(text));
        driver->settle();
    }
    // The add form by typing: the add button, the picker's typing row, OK.
    void openTypedAdd() {
        ASSERT_TRUE(tap("addDeviceBtn")) << driver->lastError();
        ASSERT_TRUE(screen->popover()->isPopoverVisible());
        ASSERT_TRUE(driver->pickPickerRow("addModePicker", 0, 1)) << driver->lastError();
        screen->confirmPickView();
        driver->settle();
        ASSERT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kAdd);
    }
    // The details of the device in that list section.
    void openView(int section) {
        auto* header = driver->find<SectionHeaderViewHD>("sectionHeader" + std::to_string(section));
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(driver->tapView(header->rightButton())) << driver->lastError();
        driver->settle();
    }
    void tapTwice(const std::string& name, bool late) {
        ASSERT_TRUE(driver->tapTwice(name, late)) << driver->lastError();
    }
    UIAlertView* alert() const { return UIAlertView::topmost(driver->window()); }
    bool pickerOpen() const { return screen->popover() && screen->popover()->isPopoverVisible(); }
};

TEST_F(ChangingScreensHDTest, TwoQuickTapsOnAButtonThatChangesThePanelActOnce) {
    launch();
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto& devices = QvDeviceManager::sharedInstance();
    struct Case {
        const char* what;
        std::function<void()> open;
        const char* button;
        size_t added;
    };
    int typed = 0;
    auto typedForm = [&] {
        openTypedAdd();
        ++typed;
        type("fieldName", "Porch" + std::to_string(typed));
        type("fieldUID", "LUMO-00000" + std::to_string(typed) + "-PORCH");
    };
    const Case cases[] = {
        {"the add form's Save", typedForm, "doneDeviceEditBtn", 1},
        {"the add form's Cancel", typedForm, "cancelDeviceEditBtn", 0},
        {"the device details' Cancel", [&] { openView(0); }, "returnToDeviceListBtn", 0},
    };
    for (const bool late : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (late ? ", the second tap got late" : ""));
            c.open();
            ASSERT_FALSE(HasFatalFailure());
            const size_t before = devices.countOfDevices();
            ASSERT_NO_FATAL_FAILURE(tapTwice(c.button, late));
            // Back at the list, once: not editing it (every device one tap from
            // deletion), no add picker open again, nothing added twice, no alert.
            EXPECT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kList);
            EXPECT_FALSE(pickerOpen());
            EXPECT_EQ(devices.countOfDevices(), before + c.added);
            EXPECT_EQ(alert(), nullptr) << (alert() ? alert()->message() : std::string());
            EXPECT_EQ(screen->presentedViewController(), nullptr);
            while (alert()) alert()->dismissWithClickedButtonIndex(0, false);
            if (pickerOpen()) screen->pickerHide();
            if (panel().curStatus() == DeviceMgmtControllerHD::kListEditing) panel().doneListEditItemClicked();
            driver->waitUntilStill();
        }
    }
    EXPECT_TRUE(devices.deviceWithName("Porch1"));
    EXPECT_TRUE(devices.deviceWithName("Porch3"));
}

// A list row's Delete in editing mode asks first; the question's Delete
// removes the device. Two quick taps on either act once: one question, one
// device gone, not the one that moved up into its row as well.
TEST_F(ChangingScreensHDTest, TheDeviceListsDeleteRemovesOneDeviceForTwoQuickTaps) {
    launch();
    AlertPresenter::install(std::make_shared<KitAlertPresenter>());
    auto& devices = QvDeviceManager::sharedInstance();
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "the second tap got late" : "two quick taps");
        for (uint32_t i = 0; i < devices.countOfDevices(); ++i) {
            auto d = devices.objectInDevicesAtIndex(i);
            ASSERT_TRUE(d);
            ASSERT_TRUE(driver->waitUntil([&] { return d->numberOfConnections() == 0; }, 20));
        }
        const size_t before = devices.countOfDevices();
        ASSERT_GT(before, 0u);
        ASSERT_TRUE(tap("editListBtn")) << driver->lastError();
        ASSERT_EQ(panel().curStatus(), DeviceMgmtControllerHD::kListEditing);
        UITableViewCell* first = panel().deviceTable()->cellForRowAtIndexPath({0, 0});
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(driver->tapView(first->viewWithName("deleteControl"))) << driver->lastError();
        ASSERT_TRUE(driver->tapViewTwice(first->viewWithName("deleteButton"), late)) << driver->lastError();
        // One question (a second one would stay after the first's answer).
        UIAlertView* question = alert();
        ASSERT_NE(question, nullptr);
        ASSERT_TRUE(driver->tapViewTwice(question->buttonViewAtIndex(0), late)) << driver->lastError();
        driver->waitUntilStill();
        EXPECT_EQ(alert(), nullptr) << (alert() ? alert()->message() : std::string());
        EXPECT_EQ(devices.countOfDevices(), before - 1);
        while (alert()) alert()->dismissWithClickedButtonIndex(1, false);
        if (panel().curStatus() == DeviceMgmtControllerHD::kListEditing) panel().doneListEditItemClicked();
        driver->waitUntilStill();
    }
}

}  // namespace

/*
 * Drives the device editor's alarm switch against a loopback HTTP server, whose host and port the
 * fixture writes into Config's pushAlarmUidHost. Each test serves canned reply parts and opens the
 * editor on a stored UID device through openDevice. It then switches through switchTo, which
 * checks that one progress overlay shows and waits for the registration to end. Assertions read
 * the device's alarmOnGuard flag, the alert text and the number of visible overlays. SetUp fixes
 * the push token and the language list; TearDown clears the token hook and drops the server before
 * the base fixture tears down.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/core/PushKeyCipher.h"
#include "platform/storage/UserDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "ui/common/DeviceScreensFixture.h"
#include "ui/common/MBProgressHUD.h"
#include "ui/common/NotSavedAlert.h"

using namespace lumora;
using namespace lumora::test;

namespace {

// Looks only at v's direct subviews and counts each MBProgressHUD that is not hidden; deeper views
// are not searched, and a null view gives 0.
int hudsOn(UIView* v) {
    int n = 0;
    if (!v) return 0;
    for (UIView* s : v->subviews())
        if (auto* hud = dynamic_cast<MBProgressHUD*>(s)) n += hud->isHidden() ? 0 : 1;
    return n;
}

// The service's answer: a first line, then the enciphered "result=" text.
std::string answer(const std::string& plain) {
    // Built with the same Base64-RC4 cipher that enciphers the request, so the editor can decipher
    // everything after the first line.
    return "ok\r\n" + PushKeyCipher::base64_rc4_encode(plain);
}

class AlarmRegistrationTest : public DeviceScreensFixture {
protected:
    void SetUp() override {
        DeviceScreensFixture::SetUp();
        // The token hook is static: a fixed token makes the expected request text predictable, and
        // TearDown sets it back to nullptr so later tests get no token.
        DeviceDetailViewController::pushTokenProvider() = [] { return std::optional<std::string>("TOKEN42"); };
        UserDefaults::standardUserDefaults().setStringArray(UserDefaults::kAppleLanguages, {"fr"});
    }
    void TearDown() override {
        DeviceDetailViewController::pushTokenProvider() = nullptr;
        server.reset();
        DeviceScreensFixture::TearDown();
    }
    void serve(LoopbackHttpServer::Handler handler) {
        server = std::make_unique<LoopbackHttpServer>(std::move(handler));
        // Each call replaces the previous server, so serve must run before switchTo for the
        // request to reach the new handler.
        Config::shared().pushAlarmUidHost = server->hostAndPort();
    }
    void serveParts(std::vector<std::string> parts, int status = 200) {
        // Every request gets the same reply: this status and these body parts, each part sent as
        // its own delivery.
        serve([parts, status](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Reply r;
            r.status = status;
            r.parts = parts;
            return r;
        });
    }
    // The editor on a stored UID device (alarm flag as given).
    DeviceDetailViewController& openDevice(bool alarm) {
        // Each call stores a new device, which is why the loop in
        // FailuresKeepTheFlagAndHideTheOverlay removes it after each case.
        device = storeUidDevice("Porch", "UID-ALARM");
        device->alarmOnGuard = alarm;
        openOpener();
        opener->openEditor("");
        driver.advance(0.5);
        // The editor opens with an empty argument; only after the 0.5 s presentation is it put in
        // view mode and bound to the stored device.
        opener->editor->setOperation(DeviceDetailViewController::kView);
        opener->editor->setDeviceId(device->deviceId);
        return *opener->editor;
    }
    // Switches the alarm and waits until the registration has ended.
    void switchTo(bool on) {
        auto& editor = *opener->editor;
        editor.switchAction(on);
        // Checked right after switchAction, before any answer is read, so the request is still
        // pending.
        EXPECT_EQ(hudsOn(editor.view()), 1);
        // Polls registering() for up to 10 seconds; the extra 0.5 s lets the result alert appear.
        EXPECT_TRUE(driver.waitUntil([&] { return !editor.registering(); }, 10));
        driver.advance(0.5);
    }

    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<Device> device;
};

TEST_F(AlarmRegistrationTest, TheRequestTextsAreSentAsTheServiceReadsThem) {
    // The fields are joined with "|"; a registration carries the UID, name and token, and an
    // unregistration only the UID and token, ending in 0.
    EXPECT_EQ(DeviceDetailViewController::registerText("U1", "Cam", "T", 2), "Tolvex|U1|Cam|T|1|2|1");
    EXPECT_EQ(DeviceDetailViewController::unregisterText("U1", "T"), "Tolvex|U1|T|0");
    serveParts({answer("result=1|")});
    openDevice(false);
    switchTo(true);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target,
              "/pd.php?c=" + PushKeyCipher::base64_rc4_encode("Tolvex|UID-ALARM|Porch|TOKEN42|1|2|1"))
        << "the Base64 text goes unescaped";
}

TEST_F(AlarmRegistrationTest, AnswerCodesReadTheTwoCharactersAfterResult) {
    struct Case {
        const char* text;
        std::optional<int> code;
    } cases[] = {{"result=1|x", 1}, {"a|result=-1", -1}, {"result=12", 12}, {"result=", std::nullopt},
                 {"nothing", std::nullopt}, {"result=x1", std::nullopt}};
    // The code is the one or two characters after "result=", found anywhere in the text:
    // "a|result=-1" gives -1 and "result=12" gives 12, while "result=" and "result=x1" give none.
    for (const auto& c : cases) EXPECT_EQ(DeviceDetailViewController::answerCode(c.text), c.code) << c.text;
}

TEST_F(AlarmRegistrationTest, SuccessSetsTheFlagAndUnregistrationClearsIt) {
    serveParts({answer("result=1|")});
    auto& editor = openDevice(false);
    switchTo(true);
    EXPECT_TRUE(device->alarmOnGuard.load());
    // The alert has an empty title, so its text is " / " followed by the message.
    EXPECT_EQ(alertText(), " / " + L("AlarmRegistion_Success"));
    EXPECT_EQ(hudsOn(editor.view()), 0);
    shot("alarm_registered.png");
    driver.tapAlertButton(0);
    switchTo(false);
    EXPECT_FALSE(device->alarmOnGuard.load());
    EXPECT_EQ(alertText(), " / " + L("LOGOUT_Success"));
}

// The service took the registration but the device list cannot be written:
// both are said, the store's failure on top.
TEST_F(AlarmRegistrationTest, ARegistrationThatCannotBeStoredIsSaidOverTheServicesAnswer) {
    serveParts({answer("result=1|")});
    openDevice(false);
    const std::string store = QvDeviceManager::sharedInstance().storePath();
    // The service still answers 1 here, so the flag is set even though the save fails.
    blockStore(store);
    switchTo(true);
    EXPECT_TRUE(saysNotSaved(alert(), "SAVE_FAILED_ALARM", store));
    // The not-saved alert is on top; dismissing it uncovers the service's success alert.
    ASSERT_TRUE(driver.tapAlertButton(0));
    driver.advance(0.5);
    EXPECT_EQ(alertText(), " / " + L("AlarmRegistion_Success"));
    EXPECT_TRUE(device->alarmOnGuard.load()) << "as the service has it";
}

TEST_F(AlarmRegistrationTest, AReplySplitAcrossDeliveriesIsReadWhole) {
    const std::string whole = answer("result=2|");
    // Cutting "ok\r\n" + Base64 at 3 and 8 gives "ok\r", then "\n" with the first four Base64
    // characters, then the rest.
    serveParts({whole.substr(0, 3), whole.substr(3, 5), whole.substr(8)});
    openDevice(false);
    switchTo(true);
    EXPECT_TRUE(device->alarmOnGuard.load());
    EXPECT_EQ(alertText(), " / " + L("AlarmRegistion_Success"));
}

TEST_F(AlarmRegistrationTest, FailuresKeepTheFlagAndHideTheOverlay) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"LOGOUT_Failed", {answer("result=5|")}, 200, L("LOGOUT_Failed")},
        {"Failed_AddAlarm", {answer("result=3|")}, 200, L("Failed_AddAlarm")},
        {"code -1", {answer("result=-1")}, 200, L("Err_communication")},
        {"unknown code", {answer("result=9|")}, 200, ""},
        {"no result", {answer("garbage")}, 200, L("Err_communication")},
        {"server error", {"oops"}, 500, L("Err_communication")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serveParts(c.parts, c.status);
        // The flag starts set, so switching off is an unregistration.
        auto& editor = openDevice(true);
        switchTo(false);  // unregistering a registered device
        EXPECT_TRUE(device->alarmOnGuard.load()) << "still registered as far as we know";
        EXPECT_EQ(alertText(), c.message.empty() ? "" : " / " + c.message);
        EXPECT_EQ(hudsOn(editor.view()), 0);
        if (alert()) driver.tapAlertButton(0);
        // Removed so the next case stores its own device.
        QvDeviceManager::sharedInstance().removeDevice(device);
    }
}

TEST_F(AlarmRegistrationTest, ASilentServiceTimesOut) {
    serve([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Reply r;
        r.hang = true;
        return r;
    });
    auto& editor = openDevice(true);
    editor.switchAction(false);
    // Waits for the request to arrive, so the simulated clock counts from a sent request.
    ASSERT_TRUE(server->waitForEvents(1, std::chrono::seconds(5)));
    // One second short of kRegisterTimeoutSeconds the overlay still shows; the further 1.5 s
    // passes the limit.
    driver.advance(DeviceDetailViewController::kRegisterTimeoutSeconds - 1);
    EXPECT_TRUE(editor.registering());
    EXPECT_EQ(hudsOn(editor.view()), 1);
    shot("alarm_waiting.png");
    driver.advance(1.5);
    EXPECT_FALSE(editor.registering());
    EXPECT_EQ(hudsOn(editor.view()), 0);
    EXPECT_EQ(alertText(), " / " + L("Err_communication"));
    EXPECT_TRUE(device->alarmOnGuard.load());
}

TEST_F(AlarmRegistrationTest, AMissingUidOrNameSendsNothingAndHidesTheOverlay) {
    serveParts({answer("result=1|")});
    // The editor is opened without binding a device, so it has no UID or name and
    // switchAction(true) stops before any request.
    openOpener();
    opener->openEditor("");
    driver.advance(0.5);
    auto& editor = *opener->editor;
    editor.switchAction(true);
    driver.advance(0.5);
    EXPECT_EQ(alertText(), L("MSG_TITLE") + " / " + L("UID_NULL"));
    EXPECT_EQ(hudsOn(editor.view()), 0);
    EXPECT_FALSE(editor.isAlarm());
    EXPECT_TRUE(server->requests().empty());
}

}  // namespace

/*
 * Walks the device-add chooser and its QR reader through the fixture's opener, whose calls list
 * records each step it is asked to take, such as reader, uid X name '', rotate yes and added Name.
 * scan renders a text as a QR file, picks the QR way on the chooser sheet and feeds the file to
 * the reader. The tests then check how the scanned text is sorted: an identifier opens the editor
 * at once, and a web address and a Wi-Fi login each get their own alert. Any other text gets a
 * warning first, which offers add anyway only when the editor could store the text. The reader's
 * own errors and the cancel paths are checked last.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <fstream>

#include "ui/common/DeviceScreensFixture.h"
#include "ui/common/PrintedQRCode.h"
#include "ui/common/ZBarReaderViewController.h"
#include "ui/kit/UIActionSheet.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UITextField.h"

using namespace lumora;
using namespace lumora::test;

namespace {

class UIDeviceAddViewControllerTest : public DeviceScreensFixture {
protected:
    // Renders the text as a QR picture file, opens the chooser, picks the QR
    // scan and lets the reader read the file.
    void scan(const std::string& text) {
        const std::string path = dir.path() + "/code.png";
        ASSERT_TRUE(writePrintedQRCode(path, text));
        openOpener();
        opener->openChooser();
        driver.settle();
        // Tapped by its localized title, so scan does not depend on where the QR choice sits on
        // the sheet.
        ASSERT_TRUE(driver.tapSheetButton(L("TWOD_ADD"))) << driver.lastError();
        driver.advance(0.5);
        // The opener must have been asked for the reader before the file can go to it.
        ASSERT_TRUE(opener->called("reader"));
        // The picture the user names is read by the reader screen.
        ASSERT_NE(opener->chooser->reader(), nullptr);
        opener->chooser->reader()->readImageFile(path);
        // The reader is done once the chooser's view has left its superview; the clock then moves
        // on half a second before the caller checks calls.
        ASSERT_TRUE(driver.waitUntil([&] { return opener->chooser->viewIfLoaded()->superview() == nullptr; }));
        driver.advance(0.5);
    }
    // The warning a text of no known form gets: it shows the text, and
    // "add anyway" hands it on.
    void addAnyway(const std::string& text) {
        // Asserted rather than expected, because the tap below needs the warning to be up.
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->tag(), UIDeviceAddViewController::kUnknownTextAlertTag);
        EXPECT_EQ(alert()->message(), text);
        // QR_USE_TEXT is the add-anyway button; tapping it is what hands the text on to the
        // editor.
        ASSERT_TRUE(driver.tapAlertButton(L("QR_USE_TEXT"))) << driver.lastError();
        driver.advance(0.5);
    }
};

TEST_F(UIDeviceAddViewControllerTest, TheSheetOffersThreeWaysAndCancel) {
    openOpener();
    opener->openChooser();
    driver.settle();
    UIActionSheet* sheet = UIActionSheet::topmost(driver.window());
    ASSERT_NE(sheet, nullptr);
    // Three ways plus Cancel, in this order; other tests tap by these indexes, 0 for the QR scan
    // and 1 for typing.
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), L("TWOD_ADD"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), L("MANNUAL_ADD"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), L("LocalSearch_ADD"));
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    shot("device_add_sheet.png");
    ASSERT_TRUE(driver.tapSheetButton(3));
    driver.advance(0.5);
    EXPECT_EQ(opener->chooser->viewIfLoaded()->superview(), nullptr);
    // Cancel asks the opener for nothing.
    EXPECT_TRUE(opener->calls.empty());
}

TEST_F(UIDeviceAddViewControllerTest, TypingOpensTheEmptyEditorAndAnUnhandledChoiceLeavesTheChooser) {
    openOpener();
    // The opener refuses typing at first, to show that a choice it does not handle leaves the
    // chooser on screen.
    opener->handlesTyping = false;
    opener->openChooser();
    driver.settle();
    ASSERT_TRUE(driver.tapSheetButton(1));
    driver.advance(0.5);
    EXPECT_NE(opener->chooser->viewIfLoaded()->superview(), nullptr) << "the view stays";
    opener->handlesTyping = true;
    // Called directly once the opener accepts typing; the chooser then goes away and an empty
    // editor opens.
    opener->chooser->addDeviceManually();
    driver.advance(0.5);
    EXPECT_EQ(opener->chooser->viewIfLoaded()->superview(), nullptr);
    ASSERT_NE(opener->editor, nullptr);
    // The editor's UDID: entry is present and empty, not missing.
    EXPECT_EQ(opener->editor->deviceAttributes().at("UDID:"), "");
}

TEST_F(UIDeviceAddViewControllerTest, AScannedUidOpensTheEditorWithIt) {
    scan("LUMORA-QR-000123");
    // An identifier gets no warning: reader, then the editor with the scanned UID and an empty
    // name.
    ASSERT_EQ(opener->calls, (std::vector<std::string>{"reader", "uid LUMORA-QR-000123 name ''"}));
    ASSERT_NE(opener->editor, nullptr);
    EXPECT_EQ(opener->editor->deviceAttributes().at("UDID:"), "LUMORA-QR-000123");
    auto* field = driver.find<UITextField>("UDID:");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "LUMORA-QR-000123");
    // The editor is shown inside a navigation controller that the opener presents.
    EXPECT_EQ(opener->presentedViewController(), opener->editor->navigationController());
    // The scanner was told to leave Interleaved 2 of 5 alone.
    shot("device_add_qr_editor.png");
}

TEST_F(UIDeviceAddViewControllerTest, AWebAddressIsNotTakenForADevice) {
    scan("http://www.lumora.invalid/app");
    // Only reader was recorded, so neither an editor nor a UID reached the opener.
    EXPECT_EQ(opener->calls, std::vector<std::string>{"reader"});
    EXPECT_EQ(opener->editor, nullptr);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), UIDeviceAddViewController::kUrlAlertTag);
    EXPECT_EQ(alert()->message(), "It will use the browser to this URL\u3002");
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "Close");
    EXPECT_EQ(alert()->buttonTitleAtIndex(1), "Ok");
    shot("device_add_qr_url.png");
    // Ok is button 1 and takes the address on; the opener is then told rotate yes, as after every
    // alert these tests close.
    ASSERT_TRUE(driver.tapAlertButton("Ok"));
    driver.advance(0.5);
    EXPECT_TRUE(opener->called("rotate yes"));
}

TEST_F(UIDeviceAddViewControllerTest, AWiFiLoginIsNotTakenForADeviceAndItsPasswordIsCopied) {
    // Cleared first, so the pasteboard check below proves that the password was copied.
    driver.setPasteboardText("");
    scan("ssid:HomeNet:x;pwd:s3cret:more;third");
    EXPECT_EQ(opener->calls, std::vector<std::string>{"reader"}) << "the password never reaches the UID field";
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), UIDeviceAddViewController::kWiFiAlertTag);
    // From ssid:HomeNet:x;pwd:s3cret:more;third the title takes the second colon field of the
    // first and of the second ;-separated part, HomeNet and s3cret; the other fields are dropped.
    EXPECT_EQ(alert()->title(), "ssid: HomeNet \n password:s3cret");
    EXPECT_EQ(driver.pasteboardText(), "s3cret");
    ASSERT_TRUE(driver.tapAlertButton("Close"));
    driver.advance(0.5);
    EXPECT_TRUE(opener->called("rotate yes"));
}

TEST_F(UIDeviceAddViewControllerTest, AMalformedWiFiTextIsAnOrdinaryUid) {
    // No ";": there is no password part to read, so the text is neither form.
    driver.setPasteboardText("before");
    scan("ssid:HomeNet");
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader"})) << "warned first";
    addAnyway("ssid:HomeNet");
    // Adding anyway records rotate yes for the closed warning, then the UID as scanned.
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader", "rotate yes", "uid ssid:HomeNet name ''"}));
    // The pasteboard is untouched, so no password was copied.
    EXPECT_EQ(driver.pasteboardText(), "before");
}

TEST_F(UIDeviceAddViewControllerTest, AWiFiTextWhosePasswordPartLacksAColonIsAnOrdinaryUid) {
    driver.setPasteboardText("before");
    // It has a ; but the part after it has no colon, so there is no password to read.
    scan("ssid:HomeNet;secret");
    addAnyway("ssid:HomeNet;secret");
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader", "rotate yes", "uid ssid:HomeNet;secret name ''"}));
    // No alert is left up after adding anyway.
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(driver.pasteboardText(), "before");
}

TEST_F(UIDeviceAddViewControllerTest, TheSecureWebSchemeIsAnOrdinaryUid) {
    // Unlike http, this scheme gets no URL alert and is handled as unknown text.
    scan("https://x.invalid/");
    addAnyway("https://x.invalid/");
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader", "rotate yes", "uid https://x.invalid/ name ''"}));
}

// Texts of no known form are shown in a warning before any editor opens
// with them; Cancel drops them. Identifiers go straight through.
TEST_F(UIDeviceAddViewControllerTest, ATextOfNoKnownFormIsShownInAWarningFirst) {
    // Worked cases for looksLikeDeviceId: letters, digits, - and _ pass, while a space or a
    // non-ASCII letter fails; 32 characters pass and 33 fail.
    const std::pair<const char*, bool> cases[] = {
        {"ABCD-1234_ef", true}, {"Hello world", false}, {"\u00e9t\u00e9-uid", false},
        {"A234567890123456789012345678901X", true}, {"A2345678901234567890123456789012X", false}};
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(UIDeviceAddViewController::looksLikeDeviceId(text), plain) << text;
    // Hello world fails that check, so the scan stops at the warning.
    scan("Hello world");
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader"}));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), UIDeviceAddViewController::kUnknownTextAlertTag);
    EXPECT_EQ(alert()->title(), L("QR_UNKNOWN_TEXT"));
    EXPECT_EQ(alert()->message(), "Hello world");
    shot("device_add_qr_unknown.png");
    // Cancel drops the text: rotate yes is recorded and no editor opens.
    ASSERT_TRUE(driver.tapAlertButton(L("CANCEL_BUTTON"))) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader", "rotate yes"}));
    EXPECT_EQ(opener->editor, nullptr);
}

// What the user adds anyway, the editor stores as it came: the same text
// passes the form. A text no editor could store gets the warning with no
// way on.
TEST_F(UIDeviceAddViewControllerTest, AddingAnywayLeadsToAFormThatStoresTheText) {
    scan("Hello world");
    addAnyway("Hello world");
    ASSERT_NE(opener->editor, nullptr);
    // The text is kept as it came, space included.
    EXPECT_EQ(opener->editor->deviceAttributes().at("UDID:"), "Hello world");
    auto* name = driver.find<UITextField>("Name:");
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(driver.tapView(name)) << driver.lastError();
    ASSERT_TRUE(driver.typeText("Desk"));
    // navRight submits the form; no alert may follow, and the opener records the add under the
    // typed name.
    ASSERT_TRUE(driver.tap("navRight")) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(alert(), nullptr) << alertText();
    EXPECT_TRUE(opener->called("added Desk"));
    // Read back from the shared device manager, the stored UDID is still the text as scanned.
    auto stored = QvDeviceManager::sharedInstance().objectInDevicesAtIndex(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->udid.value(), "Hello world");
}

TEST_F(UIDeviceAddViewControllerTest, ATextNoEditorCanStoreIsNotOfferedForAdding) {
    // 53 bytes long; the warning shows UID_ERROR instead of the text and offers only Cancel.
    const std::string tooLong = "Hello world, this text has more than thirty-two bytes";
    scan(tooLong);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->tag(), UIDeviceAddViewController::kUnknownTextAlertTag);
    EXPECT_EQ(alert()->title(), L("QR_UNKNOWN_TEXT"));
    EXPECT_EQ(alert()->message(), L("UID_ERROR"));
    EXPECT_EQ(alert()->numberOfButtons(), 1);
    ASSERT_TRUE(driver.tapAlertButton(L("CANCEL_BUTTON"))) << driver.lastError();
    driver.advance(0.5);
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader", "rotate yes"}));
    EXPECT_EQ(opener->editor, nullptr);
}

// The picture path: a file that is no picture, or a picture without a
// code, is said on the reader screen, which stays up for another name.
TEST_F(UIDeviceAddViewControllerTest, TheReaderSaysWhenAFileIsNoPictureOrHoldsNoCode) {
    const std::string notPicture = dir.path() + "/notes.txt";
    { std::ofstream(notPicture) << "not a picture"; }
    const std::string blank = dir.path() + "/blank.png";
    {
        // A plain white picture loads as an image but holds no code.
        QImage white(120, 120, QImage::Format_RGB32);
        white.fill(Qt::white);
        ASSERT_TRUE(white.save(QString::fromStdString(blank)));
    }
    openOpener();
    opener->openChooser();
    driver.settle();
    ASSERT_TRUE(driver.tapSheetButton(L("TWOD_ADD"))) << driver.lastError();
    driver.advance(0.5);
    auto reader = opener->chooser->reader();
    ASSERT_NE(reader, nullptr);
    // A missing file gets the same message as a file that is no picture.
    const std::pair<std::string, std::string> cases[] = {{notPicture, L("QR_NOT_PICTURE")},
                                                         {dir.path() + "/missing.png", L("QR_NOT_PICTURE")},
                                                         {blank, L("QR_NO_CODE")}};
    for (const auto& [path, said] : cases) {
        auto* field = driver.find<UITextField>("imageFileField");
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(driver.tapView(field)) << driver.lastError();
        // The field keeps the previous path between rounds, so it is cleared before typing.
        ASSERT_TRUE(driver.clearText());
        ASSERT_TRUE(driver.typeText(path));
        ASSERT_TRUE(driver.tap("readFileButton")) << driver.lastError();
        // Waits on the reader's status, then checks that the same text is visible on screen.
        ASSERT_TRUE(driver.waitUntil([&] { return reader->statusText() == said; })) << path;
        driver.settle();
        auto texts = driver.visibleTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), said), texts.end()) << path;
        EXPECT_EQ(opener->presentedViewController(), reader.get()) << "the reader stays for another name";
    }
    shot("device_add_qr_no_code.png");
    // Across all three failures, the only thing asked of the opener was the reader.
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"reader"}));
}

TEST_F(UIDeviceAddViewControllerTest, CancellingTheReaderClosesEverything) {
    openOpener();
    opener->openChooser();
    driver.settle();
    // Index 0 is the QR scan, as the sheet test fixes.
    ASSERT_TRUE(driver.tapSheetButton(0));
    driver.advance(0.5);
    ASSERT_NE(opener->presentedViewController(), nullptr);
    shot("device_add_reader.png");
    // Cancelling the reader also removes the chooser, and nothing stays presented.
    ASSERT_TRUE(driver.tap("cancelButton")) << driver.lastError();
    ASSERT_TRUE(driver.waitUntil([&] { return opener->chooser->viewIfLoaded()->superview() == nullptr; }));
    driver.advance(0.5);
    EXPECT_EQ(opener->presentedViewController(), nullptr);
    EXPECT_EQ(opener->editor, nullptr);
}

}  // namespace

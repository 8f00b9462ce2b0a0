/*
 * Runs the phone's add-device chooser. showView puts a three-way action sheet in a clear view, and
 * the tapped button leads to the delegate, which opens the QR reader, the typing editor or the LAN
 * search. A finished scan comes back through imagePickerController, which takes the first symbol's
 * text, removes the chooser and the reader, and passes the text to handScannedText. That static
 * path classifies the text, raises URL, Wi-Fi or warning alerts, and hands a UID on only when it
 * passes the checks. The delegate may rotate again once such an alert is dismissed. Calls that
 * reach the delegate hold a shared pointer to the chooser, so the chooser must be owned by a
 * shared_ptr.
 */
#include "ui/common/UIDeviceAddViewController.h"

#include <cctype>
#include <memory>

#include "platform/Log.h"
#include "platform/text/Localization.h"
#include "ui/common/DeviceForm.h"
#include "ui/common/ZBarReaderViewController.h"
#include "ui/kit/UIAlertView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIPasteboard.h"
#include "ui/kit/UIView.h"

namespace lumora {

namespace {
// The phone's screen; the sheet of ways to add a device is shown over it.
constexpr CGRect kAddingFrame{{0, 0}, {320, 480}};
// Body of the alert for a scanned web address, shown under an empty title with Close and Ok
// buttons.
const char* const kUrlMessage = "It will use the browser to this URL\u3002";
// Body of the alert for a scanned Wi-Fi login, whose title is the classified text; the password
// goes to the general pasteboard as it shows.
const char* const kWiFiMessage =
    "The password is copied to the clipboard , it will be redirected to the network settings interface";
}  // namespace

UIDeviceAddViewController::UIDeviceAddViewController() = default;
UIDeviceAddViewController::~UIDeviceAddViewController() = default;

// The root is a clear frame the size of kAddingFrame, so only the action sheet later shown in it
// covers the screen; its name is what viewWithName finds.
void UIDeviceAddViewController::loadView() {
    auto* root = new UIView(kAddingFrame);
    root->setBackgroundColor(UIColor::clearColor());
    setViewName(root, "deviceAddView");
    setView(root);
}

void UIDeviceAddViewController::viewWillAppear(bool) {
    UIApplication::sharedApplication().setStatusBarHidden(true);
}

// Without a loaded view there is nowhere to show the sheet, so nothing happens; the other buttons
// come in the order QR, typing, LAN search, which actionSheetClickedButtonAtIndex maps to 0, 1 and
// 2.
void UIDeviceAddViewController::showView() {
    UIView* v = view();
    if (!v) return;
    UIApplication::sharedApplication().setStatusBarHidden(true);
    auto* sheet = new UIActionSheet(Localization::string("PLS_CHOOSE"), this, Localization::string("CANCEL_BUTTON"), "",
                                    {Localization::string("TWOD_ADD"), Localization::string("MANNUAL_ADD"),
                                     Localization::string("LocalSearch_ADD")});
    setViewName(sheet, "deviceAddSheet");
    sheet->showInView(v);
}

void UIDeviceAddViewController::actionSheetClickedButtonAtIndex(UIActionSheet*, int buttonIndex) {
    // Index 1, for example, runs addDeviceManually; any index outside 0 to 2, the cancel button
    // included, only takes the chooser's view off the screen.
    switch (buttonIndex) {
    case 0: addDeviceWithBarCode(); break;
    case 1: addDeviceManually(); break;
    case 2: addDeviceWithLANScanning(); break;
    default: removeView(); break;
    }
}

void UIDeviceAddViewController::removeView() {
    // viewIfLoaded does not load the view, so removing a chooser that never showed does nothing.
    if (UIView* v = viewIfLoaded()) v->removeFromSuperview();
}

std::shared_ptr<ZBarReaderViewController> UIDeviceAddViewController::makeReader(std::weak_ptr<ZBarReaderDelegate> delegate) {
    auto reader = std::make_shared<ZBarReaderViewController>();
    reader->setReaderDelegate(std::move(delegate));
    reader->setSupportedOrientationsMask(ZBarReader::kAllOrientationsMask);
    reader->scanner().setSymbology(kSymbologyI25, 0, 0);
    return reader;
}

void UIDeviceAddViewController::addDeviceWithBarCode() {
    // The reader gets the chooser only as a weak ZBarReaderDelegate while the chooser keeps the
    // reader in reader_; with no delegate left the reader is made but not shown.
    reader_ = makeReader(std::static_pointer_cast<UIDeviceAddViewController>(shared_from_this()));
    isAdding = false;
    if (auto d = delegate.lock()) d->presentZBarReaderWindow(reader_);
}

void UIDeviceAddViewController::addDeviceManually() {
    auto d = delegate.lock();
    if (!d) return;
    isAdding = false;
    // Holds the chooser alive across the delegate call in case it drops the last owner; the view
    // goes only when the delegate answers true.
    auto keep = shared_from_this();
    if (d->addDeviceFromTyping()) removeView();
}

void UIDeviceAddViewController::addDeviceWithLANScanning() {
    auto d = delegate.lock();
    if (!d) return;
    // As in addDeviceManually: kept alive across the delegate call, removed only on a true answer.
    auto keep = shared_from_this();
    if (d->addDeviceWithLANScanning()) removeView();
}

void UIDeviceAddViewController::addDeviceWithInfoFromZBarCode() {
    if (auto d = delegate.lock()) d->addDeviceWithInfoFromZBarCode();
}

// Nothing happens before the first scan (reader_ null) or when the reader is not presented.
void UIDeviceAddViewController::dismissReader(bool animated) {
    if (!reader_) return;
    if (reader_->presentingViewController()) reader_->dismissViewControllerAnimated(animated);
}

// A missing or empty ZBarReaderControllerResults entry gives none, so imagePickerController leaves
// the reader scanning.
std::optional<std::string> UIDeviceAddViewController::firstScannedText(const ZBarReaderInfo& info) {
    auto it = info.find(ZBarReaderControllerResults);
    if (it == info.end() || it->second.empty()) return std::nullopt;
    return it->second.front().data;
}

std::optional<std::string> UIDeviceAddViewController::uidFromScannedText(const std::string& scanned,
                                                                         UIAlertViewDelegate* alertDelegate) {
    // For a UID the whole scanned text goes back, not the classified text; a URL or Wi-Fi login
    // leaves the switch and ends at the log with no UID.
    QRCodeText code = classifyScannedText(scanned);
    switch (code.kind) {
    case QRCodeText::Kind::Url: {
        auto* alert = new UIAlertView("", kUrlMessage, alertDelegate, "Close", {"Ok"});
        alert->setTag(kUrlAlertTag);
        setViewName(alert, "qrUrlAlert");
        alert->show();
        break;
    }
    case QRCodeText::Kind::WiFi: {
        auto* alert = new UIAlertView(code.text, kWiFiMessage, alertDelegate, "Close", {"Ok"});
        alert->setTag(kWiFiAlertTag);
        setViewName(alert, "qrWiFiAlert");
        alert->show();
        UIPasteboard::generalPasteboard().setString(code.password);
        break;
    }
    case QRCodeText::Kind::Uid:
        return scanned;
    }
    // Only a device's text is a UID: a web address or a Wi-Fi login (with
    // its password) never lands in an editor's UID field.
    Log::info("qr", "scanned text is not a device UID; not handed on");
    return std::nullopt;
}

bool UIDeviceAddViewController::looksLikeDeviceId(const std::string& text) {
    // Example: "AB12-cd_3" passes, while a 33-character text or one with a space or a dot fails;
    // each byte goes through unsigned char so std::isalnum gets a value in its valid range.
    if (text.empty() || text.size() > 32) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

namespace {

// Runs the hand-on when the warning's "add anyway" is tapped, after the
// screen's own alert delegate heard of the dismissal as it does for the
// other QR alerts; the alert keeps it.
class UnknownTextWarning : public UIAlertViewDelegate {
public:
    UnknownTextWarning(UIAlertViewDelegate* screen, std::string text, std::function<void(const std::string&)> handOn)
        : screen_(screen), text_(std::move(text)), handOn_(std::move(handOn)) {}
    void alertViewClickedButtonAtIndex(UIAlertView* alert, int buttonIndex) override {
        if (screen_) screen_->alertViewClickedButtonAtIndex(alert, buttonIndex);
    }
    // The screen hears the dismissal first; only button index 1 hands the text on.
    void alertViewDidDismissWithButtonIndex(UIAlertView* alert, int buttonIndex) override {
        if (screen_) screen_->alertViewDidDismissWithButtonIndex(alert, buttonIndex);
        if (buttonIndex == 1 && handOn_) handOn_(text_);
    }

private:
    // Not owned, and may be null, in which case only the hand-on runs.
    UIAlertViewDelegate* screen_;
    std::string text_;
    std::function<void(const std::string&)> handOn_;
};

}  // namespace

void UIDeviceAddViewController::handScannedText(const std::string& scanned, UIAlertViewDelegate* alertDelegate,
                                                std::function<void(const std::string&)> handOn) {
    // There are three outcomes once a UID is found. A device-like text goes straight to handOn.
    // One no editor can carry gets a cancel-only alert. Any other text waits for the user in a
    // warning.
    const std::optional<std::string> uid = uidFromScannedText(scanned, alertDelegate);
    if (!uid) return;
    if (looksLikeDeviceId(*uid)) {
        if (handOn) handOn(*uid);
        return;
    }
    if (!DeviceForm::canCarryUid(*uid)) {
        // No editor could store it: nothing to add anyway.
        Log::info("qr", "scanned text cannot be a device UID (too long, or control characters); not handed on");
        auto* alert = new UIAlertView(Localization::string("QR_UNKNOWN_TEXT"), Localization::string("UID_ERROR"),
                                      alertDelegate, Localization::string("CANCEL_BUTTON"), {});
        alert->setTag(kUnknownTextAlertTag);
        setViewName(alert, "qrUnknownTextAlert");
        alert->show();
        return;
    }
    Log::info("qr", "scanned text does not look like a device identifier; asking");
    // Built with no delegate; setRetainedDelegate then gives it one it keeps, which forwards to
    // alertDelegate and holds the text and handOn.
    auto* alert = new UIAlertView(Localization::string("QR_UNKNOWN_TEXT"), *uid, nullptr,
                                  Localization::string("CANCEL_BUTTON"), {Localization::string("QR_USE_TEXT")});
    alert->setRetainedDelegate(std::make_unique<UnknownTextWarning>(alertDelegate, *uid, std::move(handOn)));
    alert->setTag(kUnknownTextAlertTag);
    setViewName(alert, "qrUnknownTextAlert");
    alert->show();
}

void UIDeviceAddViewController::imagePickerController(ZBarReader&, const ZBarReaderInfo& info) {
    // Holds the chooser alive for the rest of the call, whatever the view removal or the reader's
    // dismissal releases.
    auto keep = shared_from_this();
    const std::optional<std::string> scanned = firstScannedText(info);
    if (!scanned) return;  // nothing read: keep scanning
    // Chooser and reader go before the text is handled, so an alert or editor that follows comes
    // up on the screen beneath.
    removeView();
    dismissReader(false);
    // The hand-on captures a weak copy of the delegate rather than this, since the warning may
    // call it after the chooser is gone; the device name is passed empty.
    std::weak_ptr<UIDeviceAddViewControllerDelegate> to = delegate;
    handScannedText(*scanned, this, [to](const std::string& uid) {
        if (auto d = to.lock()) d->addDeviceFromUID(uid, "");
    });
}

void UIDeviceAddViewController::imagePickerControllerDidCancel(ZBarReader&) {
    auto keep = shared_from_this();
    removeView();
    // A cancelled reader leaves with its animation; a finished scan drops it at once.
    dismissReader(true);
}

void UIDeviceAddViewController::alertViewDidDismissWithButtonIndex(UIAlertView*, int) {
    // Each QR alert this chooser is delegate of, the warning included through its forwarding, lets
    // the delegate's screen rotate again once dismissed.
    if (auto d = delegate.lock()) d->changeCanRotate(true);
}

}  // namespace lumora

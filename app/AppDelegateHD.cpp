/*
 * Tablet counterpart of the phone delegate, with the same launch, save and remote-notification
 * paths but its own behaviour in several places. Launch counts openings in user defaults, resets
 * the hide-ad preference, and may schedule a timer that skips the home page to live view.
 * Reachability reports only update the network status. Becoming active restarts device
 * pre-connections only after a resign has set isBack_. Remote notifications always raise an alert
 * and never touch the badge, and play() also records the last target's device name.
 */
#include "app/AppDelegateHD.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/AlarmNotification.h"
#include "app/AppDelegate.h"
#include "app/core/QvApplicationPreference.h"
#include "app/core/QvDeviceManager.h"
#include "base/network/NETStatusObj.h"
#include "platform/audio/AudioSession.h"
#include "platform/Config.h"
#include "platform/text/Localization.h"
#include "platform/storage/UserDefaults.h"
#include "platform/Log.h"

namespace lumora {

AppDelegateHD::AppDelegateHD(std::shared_ptr<RootScreenFactory> screens) : screens_(std::move(screens)) {
    if (!screens_) screens_ = RootScreenFactory::current();
}

AppDelegateHD::~AppDelegateHD() {
    // The pending skip timer and the observer both capture this, so both are cancelled here.
    if (skipTimer_) skipTimer_->invalidate();
    if (observer_) NotificationCenter::defaultCenter().removeObserver(*observer_);
}

std::optional<std::string> AppDelegateHD::tokenString() const {
    return push_ ? push_->tokenString() : std::nullopt;
}

// Parses the stored open count and adds one. "41" gives 42; a missing, negative or non-numeric
// text gives 1. A count at or above INT32_MAX, strtoll's overflow value included, gives INT32_MAX,
// so the +1 cannot overflow.
int32_t AppDelegateHD::nextOpenTime(const std::optional<std::string>& stored) {
    // The count is the leading whole number; anything else counts as 0.
    int64_t value = 0;
    if (stored) {
        const char* s = stored->c_str();
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(s, &end, 10);
        // end != s means at least one digit was read; trailing text such as "7x" still counts as
        // 7.
        if (end != s && v > 0) value = v;
    }
    if (value >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value + 1);
}

bool AppDelegateHD::applicationDidFinishLaunching(Application& app, const PropertyList& launchOptions) {
    Application::setUncaughtExceptionHandler([](const std::exception_ptr&) {});

    observer_ = NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, nullptr, [this](const Notification& n) { reachabilityChanged(n); });
    // The configured host when there is one that resolves, else the
    // machine's own interfaces and routes.
    hostReach_ = Reachability::reachabilityForNetwork(Config::shared().reachabilityHost);
    if (!hostReach_ || !hostReach_->startNotifier())
        Log::warn("app", "cannot watch the network (reachability host \"%s\")", Config::shared().reachabilityHost.c_str());

    std::signal(SIGPIPE, SIG_IGN);

    AudioSession::shared().initialize(&AppDelegate::audioInterruptionListener);
    AudioSession::shared().setCategory(AudioSession::Category::PlayAndRecord);

    QvDeviceManager::sharedInstance().readDeviceList();
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    prefs.loadApplicationPreference();
    // The hide-ad preference is set to false after loading, so the saved value does not carry over
    // into this run.
    prefs.setHideAd(false);

    viewController_ = screens_->makeTabletRootScreen();

    if (prefs.skipHomePage()) {
        // The timer clears skipTimer_ before handleSkip, so the destructor does not invalidate a
        // timer that has already fired.
        skipTimer_ = RunLoopTimer::scheduled(RunLoop::main(), kSkipDelay, false, [this](RunLoopTimer&) {
            skipTimer_.reset();
            handleSkip();
        });
    }

    app.setIdleTimerDisabled(true);

    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // For example, a stored "3" is written back as "4".
    int32_t openTime = nextOpenTime(defaults.stringForKey(kOpenTimeKey));
    defaults.setString(kOpenTimeKey, std::to_string(openTime));

    push_ = std::make_unique<PushRegistration>();
    app.registerForRemoteNotificationTypes(AppDelegate::kNotificationTypes);

    if (const PropertyList* payload = launchOptions.find(Application::kLaunchOptionsRemoteNotificationKey)) {
        remark_ = AlarmNotification::remarkText(*payload);
        play(remark_);
    }
    return true;
}

void AppDelegateHD::handleSkip() {
    if (viewController_) viewController_->skipToLiveView();
}

void AppDelegateHD::reachabilityChanged(const Notification& notification) {
    // Only the delegate's own watcher counts. Unlike the phone delegate, this handler touches
    // neither the devices nor the screens.
    if (!hostReach_ || notification.object != hostReach_.get()) return;
    NETStatusObj::sharedInstance().updateWithStatus(hostReach_->currentReachabilityStatus(), [] {
        QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
        prefs.setIpstr(std::string());
        prefs.getNetIP();
    });
}

void AppDelegateHD::applicationWillResignActive(Application&) {
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    if (!prefs.saveApplicationPreference()) Log::error("app", "preferences not saved");
    if (viewController_) viewController_->liveViewStopAll();
    // Marks that the app went to the background; applicationDidBecomeActive reads this to restart
    // pre-connections.
    isBack_ = true;
    if (!QvDeviceManager::sharedInstance().saveDeviceList()) Log::error("app", "device list not saved");
}

void AppDelegateHD::applicationWillTerminate(Application&) {
    // Ending the program (Ctrl-C, SIGTERM, the window closed) keeps what the
    // user set up, as going to the background does.
    if (!QvApplicationPreference::sharedInstance().saveApplicationPreference())
        Log::error("app", "preferences not saved");
    if (!QvDeviceManager::sharedInstance().saveDeviceList()) Log::error("app", "device list not saved");
    if (viewController_) viewController_->liveViewStopAll();
}

void AppDelegateHD::applicationDidBecomeActive(Application&) {
    QvApplicationPreference& prefs = QvApplicationPreference::sharedInstance();
    prefs.setIpstr(std::string());
    prefs.getNetIP();
    prefs.setIsInnerGetMain(true);
    if (isBack_) {
        // One snapshot of the device list serves both loops.
        std::vector<std::shared_ptr<Device>> devices = QvDeviceManager::sharedInstance().devices();
        for (const auto& device : devices) device->isStartPreCon = false;
        // Flags are cleared before startShan. A device whose flag is set again by the time of the
        // second loop is not started again here, and neither is one with a missing or empty udid.
        if (viewController_) viewController_->startShan();
        for (const auto& device : devices) {
            std::optional<std::string> uid = device->udid.get();
            if (uid && !uid->empty() && !device->isStartPreCon.load()) device->startPreConnection();
        }
    }
    if (viewController_) viewController_->startAutoPlay();
}

void AppDelegateHD::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                                 const std::vector<uint8_t>& token) {
    if (!push_) push_ = std::make_unique<PushRegistration>();
    push_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
}

void AppDelegateHD::applicationDidReceiveRemoteNotification(Application& app, const PropertyList& userInfo) {
    // Unlike the phone delegate, the alert is shown whatever the app state, and the badge is not
    // counted.
    remark_ = AlarmNotification::remarkText(userInfo);
    Application::Alert alert;
    alert.message = AlarmNotification::alertText(userInfo).value_or(std::string());
    alert.buttons = {Localization::string("CANCEL_BUTTON"), Localization::string("OK_BUTTON")};
    alert.tag = kAlarmAlertTag;
    alert.context = remark_.value_or(std::string());
    app.showAlert(std::move(alert));
}

void AppDelegateHD::alertViewClickedButtonAtIndex(const Application::Alert& alert, int buttonIndex) {
    if (alert.tag != kAlarmAlertTag || buttonIndex != 1) return;
    // Index 1 is OK, since Cancel comes first. Its context is the remark of the alert being
    // answered.
    play(alert.context);
}

bool AppDelegateHD::play(const std::optional<std::string>& remark) {
    if (!remark || remark->empty()) return false;
    std::optional<AlarmNotification::Target> target = AlarmNotification::parseRemark(*remark);
    if (!target) return false;
    // The device name is kept even when the device is not found or there is no root screen, so a
    // false return can still leave it set.
    deviceName_ = target->deviceName;
    std::shared_ptr<Device> device = QvDeviceManager::sharedInstance().deviceWithName(target->deviceName);
    if (!device || !viewController_) return false;
    viewController_->playDevice(device, target->channel);
    return true;
}

}  // namespace lumora

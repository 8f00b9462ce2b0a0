/*
 * Keeps application-wide state for the screens in one lazily created instance: key window, status
 * bar, idle timer, icon badge, status-bar orientation and the record of opened URLs. The idle
 * timer and badge are written to the platform Application whenever Application::shared() returns
 * one, and read from it in that case. Otherwise the local copies answer. Orientation changes are
 * framed by will- and did-change notifications on the default NotificationCenter. reset returns
 * every field to its start value.
 */
#include "ui/kit/UIApplication.h"

#include <any>

#include "platform/Application.h"
#include "platform/dispatch/NotificationCenter.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/UIWindow.h"

namespace lumora {

UIApplication& UIApplication::sharedApplication() {
    // A function-local static is created on the first call and shared by every caller after that.
    static UIApplication app;
    return app;
}

UIWindow* UIApplication::keyWindow() const {
    // The stored pointer does not own the window. The isAlive check turns a pointer to a destroyed
    // window into nullptr instead of handing it out.
    return UIWindow::isAlive(keyWindow_) ? keyWindow_ : nullptr;
}

void UIApplication::setKeyWindow(UIWindow* window) { keyWindow_ = window; }

// The animated flag is ignored and the change takes effect at once.
void UIApplication::setStatusBarHidden(bool hidden, bool) { statusBarHidden_ = hidden; }

void UIApplication::setStatusBarOrientation(UIInterfaceOrientation orientation, bool) {
    // Will-change is posted before the store, so its observers still read the old value from
    // statusBarOrientation. Both notifications carry the new orientation.
    NotificationCenter::defaultCenter().post(
        Notification{UIApplicationWillChangeStatusBarOrientationNotification, this, std::any(orientation)});
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(
        Notification{UIApplicationDidChangeStatusBarOrientationNotification, this, std::any(orientation)});
}

bool UIApplication::isIdleTimerDisabled() const {
    // When a platform Application exists, its value wins over the local copy.
    if (Application* a = Application::shared()) return a->isIdleTimerDisabled();
    return idleTimerDisabled_;
}

void UIApplication::setIdleTimerDisabled(bool disabled) {
    // The local copy is kept either way, so it answers when no platform Application exists.
    idleTimerDisabled_ = disabled;
    if (Application* a = Application::shared()) a->setIdleTimerDisabled(disabled);
}

long UIApplication::applicationIconBadgeNumber() const {
    if (Application* a = Application::shared()) return static_cast<long>(a->applicationIconBadgeNumber());
    return badge_;
}

void UIApplication::setApplicationIconBadgeNumber(long value) {
    // The local copy never goes below zero, so -3 is stored as 0. The platform receives the value
    // as passed.
    badge_ = value < 0 ? 0 : value;
    if (Application* a = Application::shared()) a->setApplicationIconBadgeNumber(value);
}

bool UIApplication::openURL(const std::string& url, OpenFailed failed) {
    // An empty address is refused and not recorded.
    if (url.empty()) return false;
    // The address is recorded before it is handed on. The answer is true whether or not an opener
    // is set; failures arrive later through `failed`.
    opened_.push_back(url);
    if (opener_) opener_(url, std::move(failed));
    return true;
}

void UIApplication::simulateMemoryWarning() {
    if (UIWindow* w = keyWindow()) {
        // Each controller in the key window's chain is told in turn, before the notification goes
        // out.
        for (UIViewController* c : w->controllerChain()) c->didReceiveMemoryWarning();
    }
    NotificationCenter::defaultCenter().post(UIApplicationDidReceiveMemoryWarningNotification, this);
}

void UIApplication::reset() {
    keyWindow_ = nullptr;
    statusBarHidden_ = false;
    idleTimerDisabled_ = false;
    badge_ = 0;
    orientation_ = UIInterfaceOrientation::Portrait;
    opened_.clear();
    opener_ = {};
}

}  // namespace lumora

#include "ui/host/HostInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIWindow.h"
#include "ui/kit/qt/KitQt.h"

namespace lumora {

namespace {
constexpr int kFingerA = 9001;
constexpr int kFingerB = 9002;
constexpr double kStartHalf = 20;
}  // namespace

HostInput::HostInput(UIWindow* window) : window_(window) {}

bool HostInput::eventFilter(QObject* watched, QEvent* event) {
    // Every object of the program passes through here, the browser engine's
    // own items too, some of them half made or half gone: nothing is asked
    // of `watched` itself unless it is known to be a widget of this window
    // (a key press goes first to the widget with the focus, a press to the
    // widget under the pointer, and its moves and release to that widget).
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        // With no widget in focus, the window itself takes the keys.
        QWidget* focus = QApplication::focusWidget();
        if (!focus) focus = KitQt::widget(window_);
        if (!focus || watched != focus || focus->window() != KitQt::widget(window_)) return false;
        // Typing into a text field is not a host key.
        if (focus->inherits("QLineEdit")) return false;
        if (onKey) onKey(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    // The second press of a quick pair reaches the widgets only as a double click.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (!press && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(event);
    TouchRouter& router = TouchRouter::shared();
    if (press) {
        if (!(me->modifiers() & Qt::ControlModifier) || me->button() != Qt::LeftButton) return false;
        QWidget* under = QApplication::widgetAt(me->globalPosition().toPoint());
        if (!under || watched != under || under->window() != KitQt::widget(window_)) return false;
        pressedOn_ = watched;
        pinching_ = true;
        center_ = CGPoint{me->scenePosition().x(), me->scenePosition().y()};
        router.touchBegan(window_, kFingerA, CGPoint{center_.x - kStartHalf, center_.y});
        router.touchBegan(window_, kFingerB, CGPoint{center_.x + kStartHalf, center_.y});
        return true;
    }
    if (!pinching_ || watched != pressedOn_) return false;
    // The horizontal distance from the press point spreads the fingers.
    double half = std::max(2.0, kStartHalf + (me->scenePosition().x() - center_.x));
    CGPoint a{center_.x - half, center_.y}, b{center_.x + half, center_.y};
    if (type == QEvent::MouseMove) {
        router.touchMoved(window_, kFingerA, a);
        router.touchMoved(window_, kFingerB, b);
    } else {
        router.touchEnded(window_, kFingerA, a);
        router.touchEnded(window_, kFingerB, b);
        pinching_ = false;
        pressedOn_ = nullptr;
    }
    return true;
}

}  // namespace lumora

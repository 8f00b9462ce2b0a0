#pragma once

#include <QImage>

#include "ui/common/ButtonLook.h"

namespace lumora::test {

// The online looks of the device views, as drawn: a phone device button is
// green (blue when selected) for an online device and grey otherwise; a
// tablet header's title is green or white.
inline bool isOnlineTint(QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return (g - r > 60 && g - b > 30) || (b - r > 60 && b > 120);
}
inline bool isGreenText(QRgb p) { return qGreen(p) > 150 && qRed(p) < 90 && qBlue(p) < 90; }
inline bool isWhiteText(QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; }

// The device button shows the device online: most of it carries the tint.
inline bool buttonLooksOnline(const KitTestDriver& driver, UIView* button) {
    return shareOf(lookOf(driver, button), isOnlineTint) > 0.3;
}
// A title drawn in green (some of its pixels), with no white letters.
inline bool titleLooksGreen(const KitTestDriver& driver, UIView* title) {
    const QImage look = lookOf(driver, title);
    return shareOf(look, isGreenText) > 0.01 && shareOf(look, isWhiteText) < 0.002;
}
inline bool titleLooksWhite(const KitTestDriver& driver, UIView* title) {
    const QImage look = lookOf(driver, title);
    return shareOf(look, isWhiteText) > 0.01 && shareOf(look, isGreenText) < 0.002;
}

}  // namespace lumora::test

/*
 * Wraps a QColor with a validity flag and an optional pattern image. Factories take components
 * from 0 to 1, clamp them and convert them to 0–255 channels, and the named colours are built from
 * them. getRed reads the components back, and brush turns the colour into a QPainter brush,
 * preferring the pattern image when it has pixels.
 */
#include "ui/kit/UIColor.h"

#include <algorithm>

#include "ui/kit/UIImage.h"

namespace lumora {

namespace {
int channel(CGFloat v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
}  // namespace

UIColor UIColor::colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    UIColor c;
    c.valid_ = true;
    c.color_ = QColor(channel(r), channel(g), channel(b), channel(a));
    return c;
}

UIColor UIColor::colorWithWhite(CGFloat w, CGFloat a) { return colorWithRed(w, w, w, a); }

UIColor UIColor::colorWithPatternImage(const std::shared_ptr<UIImage>& image) {
    UIColor c;
    // A null image gives back a default-constructed colour.
    if (!image) return c;
    c.valid_ = true;
    // Opaque black is the solid colour kept under the pattern.
    c.color_ = QColor(0, 0, 0, 255);
    c.pattern_ = image;
    return c;
}

UIColor UIColor::fromQColor(const QColor& q) {
    UIColor c;
    // Validity follows the QColor's own validity.
    c.valid_ = q.isValid();
    c.color_ = q;
    return c;
}

UIColor UIColor::blackColor() { return colorWithWhite(0, 1); }
UIColor UIColor::whiteColor() { return colorWithWhite(1, 1); }
UIColor UIColor::clearColor() { return colorWithWhite(0, 0); }
UIColor UIColor::grayColor() { return colorWithWhite(0.5, 1); }
// One third rounds to channel 85 and two thirds (the next colour) to 170.
UIColor UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
UIColor UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }
UIColor UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
UIColor UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
UIColor UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }
UIColor UIColor::yellowColor() { return colorWithRed(1, 1, 0, 1); }
UIColor UIColor::orangeColor() { return colorWithRed(1, 0.5, 0, 1); }
UIColor UIColor::groupTableViewBackgroundColor() { return colorWithRed(0.84, 0.85, 0.89, 1); }

UIColor UIColor::colorWithAlphaComponent(CGFloat a) const {
    UIColor c = *this;
    // A colour that is not valid is returned unchanged.
    if (c.valid_) c.color_.setAlpha(channel(a));
    return c;
}

// Null out-pointers are skipped, and the others are filled even when the result is false. The
// answer is false for an invalid colour or a pattern colour.
bool UIColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    if (red) *red = color_.redF();
    if (green) *green = color_.greenF();
    if (blue) *blue = color_.blueF();
    if (alpha) *alpha = color_.alphaF();
    return valid_ && !pattern_;
}

QBrush UIColor::brush() const {
    if (!valid_) return QBrush(Qt::NoBrush);
    // A pattern whose image is null falls back to the solid colour.
    if (pattern_ && !pattern_->qImage().isNull()) return QBrush(pattern_->qImage());
    return QBrush(color_);
}

}  // namespace lumora

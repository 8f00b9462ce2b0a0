#include "base/utilities/QvViewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumora {

namespace {

// Drawing areas larger than this are clipped anyway; the cap keeps the
// integer conversion defined for absurd frames.
constexpr double kMaxAreaSide = 1 << 20;

}  // namespace

QvViewport QvViewport::drawingArea(const Rect& frame, double screenScale, float zoomScale) {
    const double zoom = std::isfinite(zoomScale) && zoomScale > 0 ? zoomScale : 1.0;
    auto side = [&](double points) {
        const double pixels = screenScale * points / zoom;
        if (!std::isfinite(pixels) || pixels <= 0) return 0;
        return static_cast<int>(std::min(pixels, kMaxAreaSide));  // integer part
    };
    return QvViewport{0, 0, side(frame.width), side(frame.height)};
}

QvViewport QvViewport::fitted(int areaWidth, int areaHeight, int width, int height) {
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return QvViewport{};
    const int64_t vw = areaWidth, vh = areaHeight, w = width, h = height;
    if (vw * h <= vh * w) {
        // As wide as the area or wider: full width, bars above and below.
        const int64_t t = vw * h / w;
        return QvViewport{0, static_cast<int>((vh - t) / 2), areaWidth, static_cast<int>(t)};
    }
    const int64_t l = vh * w / h;
    return QvViewport{static_cast<int>((vw - l) / 2), 0, static_cast<int>(l), areaHeight};
}

QvViewport QvViewport::filled(int areaWidth, int areaHeight, int width, int height) {
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return QvViewport{};
    const int64_t vw = areaWidth, vh = areaHeight, w = width, h = height;
    if (vw * h >= vh * w) {
        // The area is as wide as the picture or wider: full width, the
        // picture's top and bottom overhang.
        const int64_t t = vw * h / w;
        return QvViewport{0, static_cast<int>((vh - t) / 2), areaWidth, static_cast<int>(t)};
    }
    const int64_t l = vh * w / h;
    return QvViewport{static_cast<int>((vw - l) / 2), 0, static_cast<int>(l), areaHeight};
}

bool QvViewport::samplesNearest(bool softwareRenderer, const QvViewport& viewport, int width, int height) {
    if (!softwareRenderer || width <= 0 || height <= 0 || viewport.width <= 0 || viewport.height <= 0) return false;
    const int64_t vw = viewport.width, vh = viewport.height;
    return 3 * vw <= 2 * int64_t{width} && 3 * vh <= 2 * int64_t{height};
}

}  // namespace lumora

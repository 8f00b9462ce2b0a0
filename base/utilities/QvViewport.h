#pragma once

#include "platform/graphics/View.h"

namespace lumora {

// Where a picture lands in a video view's drawable, in pixels, GL's origin
// at the bottom left; and how the view places and samples a picture there.
struct QvViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const QvViewport& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }

    // The drawing area in pixels for a view frame, screen scale and zoom
    // scale (a zoom scale that is not positive and finite counts as 1).
    static QvViewport drawingArea(const Rect& frame, double screenScale, float zoomScale);
    // The aspect-fitted, centred viewport of a width x height picture in an
    // area of areaWidth x areaHeight pixels.
    static QvViewport fitted(int areaWidth, int areaHeight, int width, int height);
    // The aspect-filling, centred viewport: covers the whole area, reaching
    // past it on two sides.
    static QvViewport filled(int areaWidth, int areaHeight, int width, int height);
    // Whether the planes are sampled nearest instead of linearly: on a
    // software renderer, for a picture drawn at two thirds of its size or
    // less both ways (a tile of a grid), where a linear sample costs about
    // twice a nearest one for every pixel drawn and, from that far down,
    // blends only part of the picture's pixels anyway. Enlarged pictures and
    // those near their own size, and every picture on a graphics processor,
    // are sampled linearly.
    static bool samplesNearest(bool softwareRenderer, const QvViewport& viewport, int width, int height);
};

}  // namespace lumora

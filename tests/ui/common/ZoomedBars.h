#pragma once

// A picture of vertical bars, and what a (zoomed) video view shows of it:
// how wide the bars are along a window row, and whether any of it is black.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/common/GLVideoView.h"
#include "ui/common/PaneController.h"
#include "ui/kit/UIGeometry.h"
#include "ui/kit/testing/KitTestDriver.h"

namespace lumora::test {

// YUV 4:2:0, `bar` pixels wide bars of light and dark grey in turns, neither
// of them black.
inline std::vector<uint8_t> barsPicture(int w, int h, int bar) {
    const size_t luma = static_cast<size_t>(w) * h;
    std::vector<uint8_t> p(luma + luma / 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = (x / bar) % 2 ? 90 : 200;
    return p;
}

struct BarsLook {
    double bar = 0;      // median width of the whole bars crossed, in window pixels; 0: none whole
    int darkest = 255;   // the darkest pixel looked at (largest of r, g, b)
};

// Along the window row y from x0 to x1: the bars' widths (the two cut by the
// ends left out); and the darkest pixel of the rectangle r, looked at every
// `step` pixels.
inline BarsLook lookAtBars(const QImage& shot, int y, int x0, int x1, const CGRect& r, int step = 3) {
    BarsLook look;
    std::vector<int> runs;
    bool light = false;
    int start = -1;
    for (int x = x0; x < x1; ++x) {
        const uint32_t px = KitTestDriver::pixel(shot, x, y);
        const bool l = ((px >> 16) & 0xFF) > 150;  // green: the middle of the two greys
        if (start < 0) {
            start = x;
            light = l;
        } else if (l != light) {
            runs.push_back(x - start);
            start = x;
            light = l;
        }
    }
    if (runs.size() > 1) {
        runs.erase(runs.begin());  // cut by the left end
        std::sort(runs.begin(), runs.end());
        look.bar = runs[runs.size() / 2];
    }
    for (int yy = static_cast<int>(r.origin.y); yy < static_cast<int>(CGRectGetMaxY(r)); yy += step)
        for (int xx = static_cast<int>(r.origin.x); xx < static_cast<int>(CGRectGetMaxX(r)); xx += step) {
            const uint32_t px = KitTestDriver::pixel(shot, xx, yy);
            const int m = std::max({static_cast<int>(px >> 24), static_cast<int>((px >> 16) & 0xFF),
                                    static_cast<int>((px >> 8) & 0xFF)});
            look.darkest = std::min(look.darkest, m);
        }
    return look;
}

// A playing pane or tile in a window, shown bars and pinched by two fingers.
struct ZoomProbe {
    KitTestDriver& driver;
    PaneController* pane;
    static constexpr int kBar = 16;

    // The picture's size: the video view's own, so that it fills it.
    int width() const { return static_cast<int>(pane->glView()->bounds().size.width) / 2 * 2; }
    int height() const { return static_cast<int>(pane->glView()->bounds().size.height) / 2 * 2; }
    // Hands the pane a picture of bars and waits until it is shown.
    bool show(int w = 0, int h = 0, int bar = kBar) {
        if (w == 0) w = width(), h = height();
        GLVideoView* gl = pane->glView();
        const uint64_t before = gl->presentedCount();
        pane->renderShow(barsPicture(w, h, bar), w, h);
        return driver.waitUntil([&] { return gl->presentedCount() > before; });
    }
    // The scroll view's rectangle in the window (the pane's picture area).
    CGRect area() const {
        UIView* s = pane->scrollView();
        return CGRect{s->pointInWindow(CGPoint{0, 0}), s->bounds().size};
    }
    CGPoint centre() const {
        const CGRect r = area();
        return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)};
    }
    // The bars along the middle row, and the darkest pixel of the area less
    // its edges and the caption at the bottom (or of its middle half only).
    BarsLook look(bool middleOnly = false) const {
        const CGRect a = area();
        CGRect r = CGRectMake(a.origin.x + 4, a.origin.y + 4, a.size.width - 8, a.size.height - 30);
        if (middleOnly)
            r = CGRectMake(a.origin.x + a.size.width / 4, a.origin.y + a.size.height / 4, a.size.width / 2,
                           a.size.height / 2);
        const CGPoint c = centre();
        return lookAtBars(driver.screenshot(), static_cast<int>(c.y), static_cast<int>(a.origin.x + 4),
                          static_cast<int>(CGRectGetMaxX(a) - 4), r);
    }
    // Two fingers from 40 points apart to 40 x factor, at the area's centre;
    // then waits until the pane has handed the scale to its video view.
    bool pinch(double factor) {
        driver.pinch(centre(), 40, 40 * factor);
        driver.settle();
        const float scale = static_cast<float>(pane->scrollView()->zoomScale());
        return driver.waitUntil([&] { return pane->glView()->zoomScale() == scale; });
    }
};

// The pinches both families' panes go through, in order, from fitted.
struct PinchStep {
    double factor;          // of the pinch
    double zoom;            // where the scale settles
    double minBar, maxBar;  // times the fitted bars' width; 0: not measured
    const char* what;
};
inline constexpr PinchStep kPinchSteps[] = {
    {1.4, 1.4, 1.2, 1.6, "1.4x"},
    {1.0 / 1.4, 1.0, 0.95, 1.05, "pinched back"},
    {1.75, 1.75, 1.5, 2.0, "1.75x"},
    {20, 10, 0, 0, "past the maximum"},
    {0.05, 1.0, 0.95, 1.05, "pinched back from the maximum"},
};

// What the area shows after a step, as the fingers let go and with the next
// picture: nothing black, and the bars as wide as the step says.
inline void expectStepLooks(ZoomProbe& probe, const PinchStep& s, const BarsLook& fitted) {
    for (int picture = 0; picture < 2; ++picture) {
        if (picture == 1) { ASSERT_TRUE(probe.show()) << s.what; }
        const BarsLook l = probe.look();
        EXPECT_GT(l.darkest, 60) << s.what << ", picture " << picture;
        if (s.minBar == 0) continue;
        EXPECT_GE(l.bar, s.minBar * fitted.bar) << s.what << ", picture " << picture;
        EXPECT_LE(l.bar, s.maxBar * fitted.bar) << s.what << ", picture " << picture;
    }
}

}  // namespace lumora::test

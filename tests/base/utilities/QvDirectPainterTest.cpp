/*
 * Checks that QvDirectPainter writes the same RGBA bytes whether rows are converted eight or
 * sixteen pixels at a time. One gradient YUV picture per case is painted twice into fresh buffers,
 * with the wide path first forbidden, then allowed.
 */
#include "base/utilities/QvDirectPainter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lumora {
namespace {

// Rows converted sixteen pixels at a time (where the processor can) give
// the same bytes as rows converted eight at a time: every pixel, bars and
// the samples picked one by one at a row's end included.
TEST(QvDirectPainterTest, SixteenPixelRowsAreTheSameBytesAsEightPixelRows) {
#if defined(__x86_64__) || defined(__i386__)
    // Skipped without AVX2, since both runs would then take the eight-pixel path and compare
    // nothing new.
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: rows are converted eight pixels at a time";
#else
    GTEST_SKIP() << "rows are converted sixteen pixels at a time only on x86 with AVX2";
#endif
    struct Case {
        const char* name;
        int w, h;            // picture
        int imageW, imageH;  // layer buffer
        // Where the picture lands inside the layer buffer; the fitted cases leave bars around it.
        QvViewport vp;
    } cases[] = {
        {"a D1 picture in a grid tile", 704, 576, 252, 188, QvViewport::fitted(252, 188, 704, 576)},
        {"a CIF picture in a grid tile", 352, 288, 256, 192, QvViewport::fitted(256, 192, 352, 288)},
        {"an odd count of eight-pixel groups", 704, 576, 200, 150, {0, 0, 200, 150}},
        {"picked densely (16 bytes a plane)", 352, 288, 330, 270, {0, 0, 330, 270}},
        {"odd sizes, bars at the sides", 321, 241, 150, 60, QvViewport::fitted(150, 60, 321, 241)},
        {"narrower than a group", 64, 48, 7, 5, {0, 0, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Luma differs from every neighbour; chroma spans its whole range,
        // so clamping at both ends is exercised.
        const int cw = c.w / 2, ch = c.h / 2;
        // Packed planes are luma, then U, then V, each chroma plane (w / 2) x (h / 2): for 321 x
        // 241 that is 160 x 120.
        std::vector<uint8_t> bytes(YuvPicture::packedSize(c.w, c.h));
        uint8_t* luma = bytes.data();
        uint8_t* u = luma + static_cast<size_t>(c.w) * c.h;
        uint8_t* v = u + static_cast<size_t>(cw) * ch;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) luma[y * c.w + x] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                // U rises from 0 across each row while V falls from 255 down the picture.
                u[y * cw + x] = static_cast<uint8_t>(x * 255 / cw);
                v[y * cw + x] = static_cast<uint8_t>(255 - y * 255 / ch);
            }
        const YuvPicture picture = YuvPicture::overPacked(bytes.data(), bytes.size(), c.w, c.h);
        RGBAImage drawn[2];
        for (int wide = 0; wide < 2; ++wide) {
            // Returns the previous setting, which is restored after each paint so other tests see
            // it unchanged.
            const bool before = QvDirectPainter::setWideVectorsAllowed(wide == 1);
            QvDirectPainter painter;
            drawn[wide].width = c.imageW;
            drawn[wide].height = c.imageH;
            // Both buffers start with the same filler, so untouched pixels would still match; the
            // opaque-alpha check below is what shows every pixel was written.
            drawn[wide].pixels.assign(drawn[wide].rowBytes() * static_cast<size_t>(c.imageH), 0x55);
            painter.paint(picture, c.vp, drawn[wide]);
            QvDirectPainter::setWideVectorsAllowed(before);
        }
        ASSERT_EQ(drawn[0].pixels.size(), drawn[1].pixels.size());
        for (int y = 0; y < c.imageH; ++y)
            for (int x = 0; x < c.imageW; ++x) {
                const uint8_t* a = drawn[0].pixel(x, y);
                const uint8_t* b = drawn[1].pixel(x, y);
                ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3])
                    << "pixel " << x << "," << y << ": eight at a time " << int(a[0]) << "," << int(a[1]) << ","
                    << int(a[2]) << "," << int(a[3]) << ", sixteen " << int(b[0]) << "," << int(b[1]) << ","
                    << int(b[2]) << "," << int(b[3]);
                ASSERT_EQ(a[3], 0xFF);
            }
    }
}

}  // namespace
}  // namespace lumora

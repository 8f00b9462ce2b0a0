#pragma once

#include <cstdint>
#include <vector>

#include "base/utilities/QvViewport.h"
#include "platform/graphics/RGBAImage.h"
#include "platform/graphics/YuvPicture.h"

namespace lumora {

// A video view's drawing without GL, for a software renderer: what the GL
// drawing of a picture sampled nearest gives (black bars, the picture's rows
// top first, each pixel within one step of the fragment shader's BT.601
// colour of the texels a nearest sample picks), made by the CPU straight
// into a picture buffer. On a software renderer the generated shader code
// costs several times this, and the texture upload, clear and read back go
// with it.
//
// Keeps how a row is sampled while the drawn width and the picture's width
// stay. Not thread-safe: one drawing thread uses it.
class QvDirectPainter {
public:
    // Paints `picture` sampled nearest into `viewport` (GL's origin at the
    // bottom left) of `image`, the rest of `image` black; every pixel
    // opaque. The viewport lies within the image.
    void paint(const YuvPicture& picture, const QvViewport& viewport, RGBAImage& image);

    // Whether rows may be converted sixteen pixels at a time where the
    // processor can (AVX2); the same pixels either way. Gives the previous
    // setting. For tests, which compare the two.
    static bool setWideVectorsAllowed(bool allowed);

private:
    struct Samplers {
        int drawnWidth = -1;
        int pictureWidth = -1;
        // The texel of each pixel in the luma and chroma planes' rows.
        std::vector<int> lumaColumns;
        std::vector<int> chromaColumns;
        // Samples of a row (luma, then U, then V) picked one by one.
        std::vector<uint8_t> rowSamples;
        // The first `groups` groups of eight pixels are picked by shuffles
        // (SSSE3): each group's first texel in the luma and chroma rows,
        // and its shuffle bytes per plane (16, or 32 for a plane picked
        // from 32 bytes: wide).
        int groups = 0;
        bool wideLuma = false;
        bool wideChroma = false;
        std::vector<int> lumaFrom;
        std::vector<int> chromaFrom;
        std::vector<uint8_t> lumaShuffles;
        std::vector<uint8_t> chromaShuffles;
        void prepare(int drawn, int width);
    };
    Samplers samplers_;
};

}  // namespace lumora

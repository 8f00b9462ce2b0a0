#include "base/utilities/QvDirectPainter.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace lumora {

namespace {

// The fragment shader's BT.601 arithmetic (SimpleFragment.glsl) in fixed
// point with 13 fraction bits (each factor within 1/16384 of the shader's):
// a channel is (luma term + its chroma terms + a half) >> 13, clamped.
constexpr int kFractionBits = 13;
constexpr int32_t kHalf = 1 << (kFractionBits - 1);
constexpr int16_t kLumaFactor = 9535;   // 1.164
constexpr int16_t kRedV = 13074;        // 1.596
constexpr int16_t kGreenU = 3211;       // 0.392
constexpr int16_t kGreenV = 6660;       // 0.813
constexpr int16_t kBlueU = 16523;       // 2.017

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> kFractionBits, 0, 255)); }

inline void putPixel(uint8_t* p, int y, int u, int v) {
    const int32_t l = (y - 16) * kLumaFactor + kHalf;
    u -= 128;
    v -= 128;
    p[0] = clampByte(l + v * kRedV);
    p[1] = clampByte(l - u * kGreenU - v * kGreenV);
    p[2] = clampByte(l + u * kBlueU);
    p[3] = 0xFF;
}

#if defined(__SSE2__)
// Eight pixels at once, the same arithmetic: luma, U and V (less 16, 128,
// 128) as 16-bit lanes, products summed in pairs into 32 bits.
inline void putEightPixels(uint8_t* p, __m128i y, __m128i u, __m128i v) {
    y = _mm_sub_epi16(y, _mm_set1_epi16(16));
    u = _mm_sub_epi16(u, _mm_set1_epi16(128));
    v = _mm_sub_epi16(v, _mm_set1_epi16(128));
    const __m128i half = _mm_set1_epi32(kHalf);
    const __m128i yv[2] = {_mm_unpacklo_epi16(y, v), _mm_unpackhi_epi16(y, v)};
    const __m128i yu[2] = {_mm_unpacklo_epi16(y, u), _mm_unpackhi_epi16(y, u)};
    const __m128i v1[2] = {_mm_unpacklo_epi16(v, _mm_set1_epi16(1)), _mm_unpackhi_epi16(v, _mm_set1_epi16(1))};
    const __m128i redFactors = _mm_setr_epi16(kLumaFactor, kRedV, kLumaFactor, kRedV, kLumaFactor, kRedV,
                                              kLumaFactor, kRedV);
    const __m128i blueFactors = _mm_setr_epi16(kLumaFactor, kBlueU, kLumaFactor, kBlueU, kLumaFactor, kBlueU,
                                               kLumaFactor, kBlueU);
    const __m128i greenFactors = _mm_setr_epi16(kLumaFactor, -kGreenU, kLumaFactor, -kGreenU, kLumaFactor,
                                                -kGreenU, kLumaFactor, -kGreenU);
    const __m128i greenVFactors = _mm_setr_epi16(-kGreenV, kHalf, -kGreenV, kHalf, -kGreenV, kHalf, -kGreenV, kHalf);
    __m128i channel[3][2];
    for (int h = 0; h < 2; ++h) {
        channel[0][h] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv[h], redFactors), half), kFractionBits);
        channel[1][h] = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(yu[h], greenFactors), _mm_madd_epi16(v1[h], greenVFactors)), kFractionBits);
        channel[2][h] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu[h], blueFactors), half), kFractionBits);
    }
    const __m128i r = _mm_packs_epi32(channel[0][0], channel[0][1]);
    const __m128i g = _mm_packs_epi32(channel[1][0], channel[1][1]);
    const __m128i b = _mm_packs_epi32(channel[2][0], channel[2][1]);
    const __m128i rg = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_packus_epi16(g, g));
    const __m128i ba = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(rg, ba));
}
#endif

// The texel a nearest sample at the centre of pixel `i` of `drawn` picks
// from `size` texels. (A centre exactly on the edge between two texels
// takes the second; GL's interpolated coordinate lands on either side.)
int nearestTexel(int i, int drawn, int size) {
    return static_cast<int>((int64_t{2} * i + 1) * size / (int64_t{2} * drawn));
}

#if defined(__SSE2__)
// Whether the processor shuffles bytes (SSSE3): then the samples of eight
// pixels of a row are picked from a load or two of each plane, not one by
// one.
bool canShuffleBytes() {
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}

// Samples of eight pixels picked from a plane's row by shuffles: from the
// 16 bytes at `from`, or from 32 when the row is sampled that sparsely (a
// shuffle byte of 0x80 picks zero, so each of the two shuffles leaves the
// lanes of the other's bytes zero).
template <bool kWide>
__attribute__((target("ssse3"))) inline __m128i pickSamples(const uint8_t* from, const uint8_t* shuffles) {
    const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles)));
    if (!kWide) return low;
    const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + 16)));
    return _mm_or_si128(low, high);
}

// The first `groups` groups of eight pixels of a row
// (QvDirectPainter::Samplers), their samples picked by shuffles and given
// as 16-bit lanes.
template <bool kWideLuma, bool kWideChroma>
__attribute__((target("ssse3"))) void putShuffledPixels(uint8_t* p, const uint8_t* lumaRow, const uint8_t* uRow,
                                                        const uint8_t* vRow, const int* lumaFrom,
                                                        const int* chromaFrom, const uint8_t* lumaShuffles,
                                                        const uint8_t* chromaShuffles, int groups) {
    constexpr int kLumaStep = kWideLuma ? 32 : 16, kChromaStep = kWideChroma ? 32 : 16;
    for (int g = 0; g < groups; ++g, p += 32) {
        const uint8_t* chromaPick = chromaShuffles + kChromaStep * g;
        putEightPixels(p, pickSamples<kWideLuma>(lumaRow + lumaFrom[g], lumaShuffles + kLumaStep * g),
                       pickSamples<kWideChroma>(uRow + chromaFrom[g], chromaPick),
                       pickSamples<kWideChroma>(vRow + chromaFrom[g], chromaPick));
    }
}

using ShuffledRow = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const int*, const int*,
                             const uint8_t*, const uint8_t*, int);

// Sixteen pixels at once with 256-bit vectors (AVX2), the same arithmetic as
// putEightPixels lane for lane: y, u and v hold the sixteen pixels' samples
// as 16-bit lanes in order. The unpacks and packs work within each 128-bit
// half, so the halves hold pixels 0-7 and 8-15 until the stores put the
// four runs of four pixels back in order.
__attribute__((target("avx2"))) inline __m256i factorPair(int16_t low, int16_t high) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 |
                                                  static_cast<uint16_t>(low)));
}

__attribute__((target("avx2"))) inline void putSixteenPixels(uint8_t* p, __m256i y, __m256i u, __m256i v) {
    y = _mm256_sub_epi16(y, _mm256_set1_epi16(16));
    u = _mm256_sub_epi16(u, _mm256_set1_epi16(128));
    v = _mm256_sub_epi16(v, _mm256_set1_epi16(128));
    const __m256i half = _mm256_set1_epi32(kHalf);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i yv[2] = {_mm256_unpacklo_epi16(y, v), _mm256_unpackhi_epi16(y, v)};
    const __m256i yu[2] = {_mm256_unpacklo_epi16(y, u), _mm256_unpackhi_epi16(y, u)};
    const __m256i v1[2] = {_mm256_unpacklo_epi16(v, one), _mm256_unpackhi_epi16(v, one)};
    const __m256i redFactors = factorPair(kLumaFactor, kRedV);
    const __m256i blueFactors = factorPair(kLumaFactor, kBlueU);
    const __m256i greenFactors = factorPair(kLumaFactor, -kGreenU);
    const __m256i greenVFactors = factorPair(-kGreenV, kHalf);
    __m256i channel[3][2];
    for (int h = 0; h < 2; ++h) {
        channel[0][h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yv[h], redFactors), half), kFractionBits);
        channel[1][h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu[h], greenFactors),
                                                           _mm256_madd_epi16(v1[h], greenVFactors)),
                                          kFractionBits);
        channel[2][h] =
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu[h], blueFactors), half), kFractionBits);
    }
    const __m256i r = _mm256_packs_epi32(channel[0][0], channel[0][1]);
    const __m256i g = _mm256_packs_epi32(channel[1][0], channel[1][1]);
    const __m256i b = _mm256_packs_epi32(channel[2][0], channel[2][1]);
    const __m256i rg = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), _mm256_packus_epi16(g, g));
    const __m256i ba = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_set1_epi8(-1));
    const __m256i low = _mm256_unpacklo_epi16(rg, ba);   // pixels 0-3 and 8-11
    const __m256i high = _mm256_unpackhi_epi16(rg, ba);  // pixels 4-7 and 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// putShuffledPixels two groups at a time (AVX2); an odd last group as
// eight pixels.
template <bool kWideLuma, bool kWideChroma>
__attribute__((target("avx2"))) void putShuffledPixelPairs(uint8_t* p, const uint8_t* lumaRow, const uint8_t* uRow,
                                                           const uint8_t* vRow, const int* lumaFrom,
                                                           const int* chromaFrom, const uint8_t* lumaShuffles,
                                                           const uint8_t* chromaShuffles, int groups) {
    constexpr int kLumaStep = kWideLuma ? 32 : 16, kChromaStep = kWideChroma ? 32 : 16;
    int g = 0;
    for (; g + 2 <= groups; g += 2, p += 64) {
        __m128i y[2], u[2], v[2];
        for (int k = 0; k < 2; ++k) {
            const uint8_t* chromaPick = chromaShuffles + kChromaStep * (g + k);
            y[k] = pickSamples<kWideLuma>(lumaRow + lumaFrom[g + k], lumaShuffles + kLumaStep * (g + k));
            u[k] = pickSamples<kWideChroma>(uRow + chromaFrom[g + k], chromaPick);
            v[k] = pickSamples<kWideChroma>(vRow + chromaFrom[g + k], chromaPick);
        }
        putSixteenPixels(p, _mm256_set_m128i(y[1], y[0]), _mm256_set_m128i(u[1], u[0]),
                         _mm256_set_m128i(v[1], v[0]));
    }
    if (g < groups)
        putShuffledPixels<kWideLuma, kWideChroma>(p, lumaRow, uRow, vRow, lumaFrom + g, chromaFrom + g,
                                                  lumaShuffles + kLumaStep * g, chromaShuffles + kChromaStep * g, 1);
}

std::atomic<bool> gWideVectorsAllowed{true};

// Asks for the cache lines of a row's `bytes` bytes.
inline void prefetchRow(const uint8_t* row, int bytes) {
    for (int at = 0; at < bytes; at += 64) _mm_prefetch(reinterpret_cast<const char*>(row + at), _MM_HINT_T0);
}

// Whether the processor has 256-bit integer vectors (AVX2) and they may
// be used.
bool useWideVectors() {
    static const bool can = __builtin_cpu_supports("avx2");
    return can && gWideVectorsAllowed.load(std::memory_order_relaxed);
}
#endif

}  // namespace

bool QvDirectPainter::setWideVectorsAllowed(bool allowed) {
#if defined(__SSE2__)
    return gWideVectorsAllowed.exchange(allowed);
#else
    (void)allowed;
    return false;
#endif
}

void QvDirectPainter::Samplers::prepare(int drawn, int width) {
    if (drawn == drawnWidth && width == pictureWidth) return;
    drawnWidth = drawn;
    pictureWidth = width;
    const int chromaWidth = width / 2;
    lumaColumns.resize(static_cast<size_t>(drawn));
    chromaColumns.resize(static_cast<size_t>(drawn));
    for (int i = 0; i < drawn; ++i) {
        lumaColumns[static_cast<size_t>(i)] = nearestTexel(i, drawn, width);
        chromaColumns[static_cast<size_t>(i)] = nearestTexel(i, drawn, chromaWidth);
    }
    rowSamples.resize(3 * static_cast<size_t>(drawn));
    groups = 0;
    lumaFrom.clear();
    chromaFrom.clear();
    lumaShuffles.clear();
    chromaShuffles.clear();
#if defined(__SSE2__)
    if (!canShuffleBytes()) return;
    // A plane whose groups' samples all lie within 16 bytes of their first
    // is picked from 16, else from 32; groups are taken while their samples
    // lie so and those bytes within the row (nothing past a plane's end is
    // read).
    auto spanOf = [&](const std::vector<int>& columns) {
        int span = 0;
        for (int i = 0; i + 8 <= drawn; i += 8)
            span = std::max(span, columns[static_cast<size_t>(i + 7)] - columns[static_cast<size_t>(i)]);
        return span;
    };
    const int lumaSpan = spanOf(lumaColumns), chromaSpan = spanOf(chromaColumns);
    if (lumaSpan > 31 || chromaSpan > 31) return;
    wideLuma = lumaSpan > 15;
    wideChroma = chromaSpan > 15;
    const int lumaBytes = wideLuma ? 32 : 16, chromaBytes = wideChroma ? 32 : 16;
    auto addShuffles = [](std::vector<uint8_t>& shuffles, const int* columns, int bytes) {
        for (int half = 0; half < bytes; half += 16) {
            for (int k = 0; k < 8; ++k) {
                // The byte picked, then a zero byte above it (0x80 picks zero).
                const int at = columns[k] - columns[0] - half;
                shuffles.push_back(at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80);
                shuffles.push_back(0x80);
            }
        }
    };
    for (int i = 0; i + 8 <= drawn; i += 8) {
        const int luma = lumaColumns[static_cast<size_t>(i)];
        const int chroma = chromaColumns[static_cast<size_t>(i)];
        if (luma + lumaBytes > width || chroma + chromaBytes > chromaWidth) break;
        lumaFrom.push_back(luma);
        chromaFrom.push_back(chroma);
        addShuffles(lumaShuffles, lumaColumns.data() + i, lumaBytes);
        addShuffles(chromaShuffles, chromaColumns.data() + i, chromaBytes);
        ++groups;
    }
#endif
}

// What the GL drawing of a picture sampled nearest gives (black bars, the
// picture's rows top first, each pixel the shader's colour of the texels a
// nearest sample picks), made by the CPU straight into a layer buffer: on
// a software renderer the generated shader code costs several times this,
// and the upload, clear and read back go with it.
void QvDirectPainter::paint(const YuvPicture& picture, const QvViewport& vp, RGBAImage& image) {
    const int height = picture.height, chromaHeight = picture.planeHeight(1);
    const int drawableWidth = image.width, drawableHeight = image.height;
    samplers_.prepare(vp.width, picture.width);
    const Samplers& samplers = samplers_;
    const size_t rowBytes = image.rowBytes();
    // GL's viewport counts from the bottom: the picture's top row lands here.
    const int top = drawableHeight - vp.y - vp.height;
    auto black = [](uint8_t* p, int pixels) {
        for (int i = 0; i < pixels; ++i, p += 4) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 0xFF;
        }
    };
#if defined(__SSE2__)
    const bool wide = useWideVectors();
#endif
    for (int row = 0; row < drawableHeight; ++row) {
        uint8_t* out = image.pixels.data() + static_cast<size_t>(row) * rowBytes;
        const int j = row - top;
        if (j < 0 || j >= vp.height) {
            black(out, drawableWidth);
            continue;
        }
        black(out, vp.x);
        black(out + static_cast<size_t>(vp.x + vp.width) * 4, drawableWidth - vp.x - vp.width);
        const uint8_t* lumaRow = picture.row(0, nearestTexel(j, vp.height, height));
        const int chromaRow = nearestTexel(j, vp.height, chromaHeight);
        const uint8_t* uRow = picture.row(1, chromaRow);
        const uint8_t* vRow = picture.row(2, chromaRow);
#if defined(__SSE2__)
        // The next row's samples are fetched while this one is converted: a
        // picture just decoded on another thread is rarely in this core's
        // cache, and the rows picked are apart too far for the processor to
        // see the pattern.
        if (j + 1 < vp.height) {
            const uint8_t* nextLuma = picture.row(0, nearestTexel(j + 1, vp.height, height));
            const int nextChroma = nearestTexel(j + 1, vp.height, chromaHeight);
            prefetchRow(nextLuma, picture.width);
            if (nextChroma != chromaRow) {
                prefetchRow(picture.row(1, nextChroma), picture.width / 2);
                prefetchRow(picture.row(2, nextChroma), picture.width / 2);
            }
        }
#endif
        uint8_t* p = out + static_cast<size_t>(vp.x) * 4;
        int first = 0;
#if defined(__SSE2__)
        if (samplers.groups > 0) {
            static constexpr ShuffledRow kRows[2][2][2] = {
                {{putShuffledPixels<false, false>, putShuffledPixels<false, true>},
                 {putShuffledPixels<true, false>, putShuffledPixels<true, true>}},
                {{putShuffledPixelPairs<false, false>, putShuffledPixelPairs<false, true>},
                 {putShuffledPixelPairs<true, false>, putShuffledPixelPairs<true, true>}}};
            kRows[wide][samplers.wideLuma][samplers.wideChroma](
                p, lumaRow, uRow, vRow, samplers.lumaFrom.data(), samplers.chromaFrom.data(),
                samplers.lumaShuffles.data(), samplers.chromaShuffles.data(), samplers.groups);
            first = 8 * samplers.groups;
            p += static_cast<size_t>(first) * 4;
        }
#endif
        // The rest of the row's samples first, side by side: converting them
        // then takes whole vectors, not a load per lane.
        const int count = vp.width - first;
        const int* lumaAt = samplers.lumaColumns.data() + first;
        const int* chromaAt = samplers.chromaColumns.data() + first;
        uint8_t* ys = samplers_.rowSamples.data();
        uint8_t* us = ys + count;
        uint8_t* vs = us + count;
        for (int i = 0; i < count; ++i) {
            ys[i] = lumaRow[lumaAt[i]];
            us[i] = uRow[chromaAt[i]];
            vs[i] = vRow[chromaAt[i]];
        }
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        auto eight = [zero](const uint8_t* at) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
        };
        for (; i + 8 <= count; i += 8, p += 32) putEightPixels(p, eight(ys + i), eight(us + i), eight(vs + i));
#endif
        for (; i < count; ++i, p += 4) putPixel(p, ys[i], us[i], vs[i]);
    }
}

}  // namespace lumora

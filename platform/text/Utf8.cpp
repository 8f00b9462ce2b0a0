/*
 * Checks and repairs UTF-8 one sequence at a time: sequenceLength judges the bytes at a position
 * and is the one rule that both isValid and repaired walk with, while codePoint decodes a sequence
 * whose length sequenceLength already gave.
 */
#include "platform/text/Utf8.h"

#include <cstdint>

namespace lumora {

size_t Utf8::sequenceLength(std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) return 1;
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4); for example ED A0 80, which would be U+D800, gives 0.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    const auto b1 = static_cast<uint8_t>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

char32_t Utf8::codePoint(std::string_view s, size_t at, size_t length) {
    static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    if (length < 1 || length > 4 || at + length > s.size()) return 0xFFFD;
    char32_t c = static_cast<uint8_t>(s[at]) & kLeadMask[length];
    // For C3 A9: 0xC3 & 0x1F is 3, and (3 << 6) | (0xA9 & 0x3F) gives 0xE9.
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(s[at + k]) & 0x3F);
    return c;
}

bool Utf8::isValid(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Utf8::repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sequenceLength(bytes, i);
        // Only one byte is passed over per U+FFFD, so a cut-off E2 82 at the end becomes two
        // replacements.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace lumora

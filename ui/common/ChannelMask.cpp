/*
 * Static helpers for a 32-bit channel mask in which bit i is channel i + 1: the mask of the first
 * n channels, a bit test through QvUtility::maskForChannel, the lone channel of a one-bit mask,
 * and a printable list of 1-based channel numbers.
 */
#include "ui/common/ChannelMask.h"

#include "app/core/QvUtility.h"

namespace lumora {

uint32_t ChannelMask::all(int channels) {
    if (channels <= 0 || channels > 32) return 0;
    if (channels == 32) return 0xFFFFFFFFu;
    // For example, 3 channels give (1 << 3) - 1 = 0b111.
    return (uint32_t(1) << channels) - 1;
}

bool ChannelMask::has(uint32_t mask, int i) {
    return (mask & QvUtility::maskForChannel(i)) != 0;
}

int ChannelMask::single(uint32_t mask) {
    // mask & (mask - 1) clears the lowest set bit, so it is nonzero only when two or more bits are
    // set: 0b0100 passes, 0b0110 gives -1.
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    for (int i = 0; i < 32; ++i)
        if (has(mask, i)) return i;
    return -1;
}

std::string ChannelMask::toString(uint32_t mask) {
    std::string s = "[";
    if (mask == 0) return s + "NULL]";
    int shown = 0;
    for (int i = 0; i < 32; ++i) {
        if (!has(mask, i)) continue;
        if (shown == 8) {
            s += "...";
            break;
        }
        if (shown) s += ",";
        // Printed numbers are 1-based, so bit 0 prints as 1.
        s += std::to_string(i + 1);
        ++shown;
    }
    return s + "]";
}

}  // namespace lumora

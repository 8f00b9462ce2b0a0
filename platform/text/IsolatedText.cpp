#include "platform/text/IsolatedText.h"

#include "platform/text/Utf8.h"

namespace lumora {

namespace {

// The characters that end a paragraph for the direction rules.
bool endsParagraph(char32_t c) {
    return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

bool opensIsolate(char32_t c) { return c >= 0x2066 && c <= 0x2068; }

constexpr char32_t kPop = 0x2069;

// The blocks of the right-to-left scripts (Hebrew, Arabic with its digits,
// Syriac, Thaana, NKo ..., their presentation forms, the historic ones) and
// the direction controls: the characters that reorder text around them.
bool turnsDirection(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Whether the name can change the order of anything: a character of a
// right-to-left script, a direction control, or the end of a paragraph.
bool canTurn(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        const size_t n = Utf8::sequenceLength(name, i);
        if (n == 0) {
            ++i;
            continue;
        }
        const char32_t c = Utf8::codePoint(name, i, n);
        if (turnsDirection(c) || endsParagraph(c)) return true;
        i += n;
    }
    return false;
}

}  // namespace

std::string IsolatedText::of(std::string_view name) {
    if (!canTurn(name)) return std::string(name);
    std::string out(kFirstStrongIsolate);
    out.reserve(name.size() + 2 * kFirstStrongIsolate.size());
    int open = 0;  // isolates the name opened and has not closed yet
    for (size_t i = 0; i < name.size();) {
        const size_t n = Utf8::sequenceLength(name, i);
        if (n == 0) {
            out += name[i++];
            continue;
        }
        const char32_t c = Utf8::codePoint(name, i, n);
        if (endsParagraph(c)) {
            out += ' ';
        } else if (c == kPop && open == 0) {
            // Would close ours.
        } else {
            if (opensIsolate(c)) ++open;
            if (c == kPop) --open;
            out.append(name.substr(i, n));
        }
        i += n;
    }
    for (; open > 0; --open) out += kPopDirectionalIsolate;
    out += kPopDirectionalIsolate;
    return out;
}

}  // namespace lumora

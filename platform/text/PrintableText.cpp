/*
 * Detects and escapes text that could disturb a terminal or log line. isControl decides which code
 * points count as controls, hasControls scans UTF-8 text for them, and escaped rewrites them,
 * together with bytes that are not well-formed UTF-8, as visible backslash escapes.
 */
#include "platform/text/PrintableText.h"

#include <cstdio>

#include "platform/text/Utf8.h"

namespace lumora {

// Covers the C0 and C1 controls with DEL, the line and paragraph separators, and the bidirectional
// marks, embeddings, overrides and isolates.
bool PrintableText::isControl(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x2028 || c == 0x2029) return true;
    if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool PrintableText::hasControls(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8::sequenceLength(text, i);
        // A byte that is not well-formed UTF-8 also counts as a control.
        if (n == 0 || isControl(Utf8::codePoint(text, i, n))) return true;
        i += n;
    }
    return false;
}

std::string PrintableText::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8::sequenceLength(text, i);
        if (n == 0) {
            // Each such byte is escaped on its own, e.g. a lone 0xC3 becomes "\xc3".
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        const char32_t c = Utf8::codePoint(text, i, n);
        if (!isControl(c)) {
            out.append(text.substr(i, n));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x80) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
        i += n;
    }
    return out;
}

}  // namespace lumora

#pragma once

#include <string>
#include <string_view>

namespace lumora {

// Texts that come from outside (a configuration value, a command-line word,
// a host name typed in a form) before they are quoted in a message or taken
// as a name: the characters that would steer a terminal or the direction
// and lines of a text instead of showing as themselves.
class PrintableText {
public:
    // C0 controls and DEL, C1 controls (U+0080 to U+009F, the next-line
    // character U+0085 among them), the line and paragraph separators
    // U+2028 and U+2029, and the bidirectional formatting characters
    // (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
    static bool isControl(char32_t c);
    // True when the text holds such a character or is not well-formed UTF-8.
    static bool hasControls(std::string_view text);
    // The text with each such character written out: \t, \n, \r, \xNN for
    // the other controls below U+0080, \uNNNN above; a byte that is not
    // part of well-formed UTF-8 as \xNN. Everything else is kept as it is,
    // so escaping an escaped text changes nothing.
    static std::string escaped(std::string_view text);
};

}  // namespace lumora

#pragma once

#include <string>
#include <string_view>

namespace lumora {

// A name of the user's or a device's shown among other text: a pane's
// caption "NAME ch01", a list's row, a button's title. Direction controls
// in the name (U+202E RIGHT-TO-LEFT OVERRIDE, an embedding or an isolate
// left open, a direction mark) and right-to-left letters would otherwise
// reorder what follows the name ("ch01" read backwards). The name is put
// in a first-strong isolate (U+2068 ... U+2069): it reads as written, in
// its own direction, and what follows it reads as written.
//
// Only for showing: a name stored, compared or used as a folder name stays
// as the user gave it.
class IsolatedText {
public:
    static constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";     // U+2068
    static constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";  // U+2069

    // The name inside an isolate. Inside it, a pop-isolate the name did not
    // open is left out (it would end the isolate early) and each isolate the
    // name opens is closed; a paragraph separator (a line feed, U+2029 ...)
    // becomes a space, since no isolate reaches past the end of its
    // paragraph. A name that cannot turn anything around it (no letter or
    // digit of a right-to-left script, no direction control, no paragraph
    // separator) comes back as it is, and so does "".
    // Bytes that are not well-formed UTF-8 are kept as they are.
    static std::string of(std::string_view name);
};

}  // namespace lumora

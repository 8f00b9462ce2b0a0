/*
 * Runs a table of strings through PrintableText::escaped and hasControls. Control bytes, DEL, C1
 * controls, line and paragraph separators, bidirectional marks and ill-formed UTF-8 come out as
 * backslash escapes. Printable text, including letters beyond ASCII and a no-break space, is kept
 * byte for byte. Each case also checks that the escaped text holds no control and that escaping it
 * again leaves it as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/PrintableText.h"

using namespace lumora;

namespace {

TEST(PrintableText, ControlCharactersAreWrittenOutAndTheRestKept) {
    struct Case {
        const char* what;
        std::string text;
        const char* shown;
        bool controls;
    } cases[] = {
        {"plain", "hub1.example:80", "hub1.example:80", false},
        {"letters beyond ASCII", "b\xC3\xBC" "cher \xE6\x91\x84", "b\xC3\xBC" "cher \xE6\x91\x84", false},
        {"a backslash stays", "C:\\x1b", "C:\\x1b", false},
        {"escape sequence", "a\x1b[31mred", "a\\x1b[31mred", true},
        {"title sequence with bell", "\x1b]0;t\x07", "\\x1b]0;t\\x07", true},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd", true},
        {"DEL", "a\x7f", "a\\x7f", true},
        {"NUL inside", std::string("a\0b", 3), "a\\x00b", true},
        {"next line U+0085", "a\xC2\x85" "b", "a\\u0085b", true},
        {"C1 CSI U+009B", "\xC2\x9B" "2J", "\\u009b2J", true},
        {"line separator U+2028", "a\xE2\x80\xA8" "b", "a\\u2028b", true},
        {"paragraph separator U+2029", "a\xE2\x80\xA9", "a\\u2029", true},
        {"right-to-left override U+202E", "evil\xE2\x80\xAEgpj.exe", "evil\\u202egpj.exe", true},
        {"left-to-right mark U+200E", "\xE2\x80\x8E" "a", "\\u200ea", true},
        {"isolate U+2066", "\xE2\x81\xA6" "a", "\\u2066a", true},
        {"Arabic letter mark U+061C", "\xD8\x9C", "\\u061c", true},
        {"a lone continuation byte", "a\x85" "b", "a\\x85b", true},
        {"a cut sequence", "a\xE2\x80", "a\\xe2\\x80", true},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf", true},
        {"a no-break space is no control", "a\xC2\xA0" "b", "a\xC2\xA0" "b", false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PrintableText::escaped(c.text), c.shown);
        EXPECT_EQ(PrintableText::hasControls(c.text), c.controls);
        EXPECT_FALSE(PrintableText::hasControls(PrintableText::escaped(c.text)));
        // Escaping twice changes nothing more: a message escaped where it is
        // made can be escaped again where it is printed.
        EXPECT_EQ(PrintableText::escaped(PrintableText::escaped(c.text)), c.shown);
    }
}

}  // namespace

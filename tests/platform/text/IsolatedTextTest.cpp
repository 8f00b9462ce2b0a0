#include <gtest/gtest.h>

#include <string>

#include "platform/text/IsolatedText.h"
#include "platform/text/PrintableText.h"

using namespace lumora;

namespace {

#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"
#define RLO "\xE2\x80\xAE"
#define RLI "\xE2\x81\xA7"

// What follows a name in a caption reads as written whatever the name holds:
// the name is isolated, with nothing inside that could end the isolate
// early or leave one of its own open; a name that turns nothing is kept.
TEST(IsolatedText, ANameIsIsolatedSoThatWhatFollowsReadsAsWritten) {
    struct Case {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain", "Gate", "Gate"},
        {"letters beyond ASCII that read left to right", "Cam\xC3\xA9ra \xE6\x91\x84", "Cam\xC3\xA9ra \xE6\x91\x84"},
        {"punctuation and digits", "[Yard 2]: ", "[Yard 2]: "},
        {"empty", "", ""},
        {"right-to-left override at the end", "Cam" RLO, FSI "Cam" RLO PDI},
        {"right-to-left override first", RLO "Cam", FSI RLO "Cam" PDI},
        {"embedding U+202B", "Cam\xE2\x80\xAB", FSI "Cam\xE2\x80\xAB" PDI},
        {"right-to-left mark U+200F", "Cam\xE2\x80\x8F", FSI "Cam\xE2\x80\x8F" PDI},
        {"left-to-right mark U+200E", "\xE2\x80\x8E" "Cam", FSI "\xE2\x80\x8E" "Cam" PDI},
        {"Hebrew letters", "\xD7\xA9\xD7\xA2\xD7\xA8", FSI "\xD7\xA9\xD7\xA2\xD7\xA8" PDI},
        {"Arabic-Indic digits", "Cam \xD9\xA1", FSI "Cam \xD9\xA1" PDI},
        {"Arabic presentation forms", "\xEF\xBB\xB7", FSI "\xEF\xBB\xB7" PDI},
        {"letters of a historic right-to-left script", "\xF0\x90\xA4\x80", FSI "\xF0\x90\xA4\x80" PDI},
        {"a pop-isolate the name did not open is left out", "Cam" PDI RLO, FSI "Cam" RLO PDI},
        {"an isolate left open is closed", "a" RLI "b", FSI "a" RLI "b" PDI PDI},
        {"an isolate the name closes stays", "a" RLI "b" PDI "c", FSI "a" RLI "b" PDI "c" PDI},
        {"a paragraph separator becomes a space", "a\xE2\x80\xA9" RLO "b", FSI "a " RLO "b" PDI},
        {"a line feed becomes a space", "a\nb", FSI "a b" PDI},
        {"ill-formed bytes are kept", "a\xFF" RLO, FSI "a\xFF" RLO PDI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PrintableText::escaped(IsolatedText::of(c.name)), PrintableText::escaped(c.shown));
    }
}

}  // namespace

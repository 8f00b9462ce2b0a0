/*
 * Table-driven test of HostName::check, which also checks that isAcceptable agrees with it. Text
 * made only of numbers and dots counts as an IPv4 address, so it needs exactly four parts, each
 * from 0 to 255, with no leading zeros. Names with any other label, and IPv6 text, pass. Text
 * holding ASCII or C1 controls, line separators, the right-to-left override or bytes that are not
 * UTF-8 is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/HostName.h"

using namespace lumora;

namespace {

TEST(HostName, DottedAddressesOutOfRangeAndControlCharactersAreRefused) {
    using V = HostName::Verdict;
    struct Case {
        std::string text;
        V verdict;
    } cases[] = {
        {"10.0.0.1", V::Acceptable},
        {"255.255.255.255", V::Acceptable},
        {"0.0.0.0", V::Acceptable},
        {"cam.example", V::Acceptable},
        {"cam-1.example.com", V::Acceptable},
        {"localhost", V::Acceptable},
        {"1.2.3.4.example", V::Acceptable},   // a name whose first labels are numbers
        {"1e100.net", V::Acceptable},
        {"b\xC3\xBC" "cher.example", V::Acceptable},
        {"fe80::1", V::Acceptable},
        {"999.1.1.1", V::BadAddress},
        {"1.1.1.256", V::BadAddress},
        {"256.0.0.1", V::BadAddress},
        {"10.0.0", V::BadAddress},
        {"10.0.0.1.", V::BadAddress},
        {"10.0.0.1.5", V::BadAddress},
        {"10..0.1", V::BadAddress},
        {"010.0.0.1", V::BadAddress},  // the resolver would read it as octal 8.0.0.1
        {"4294967295", V::BadAddress},
        {".", V::BadAddress},
        {"cam\x1b[31m.example", V::ControlCharacters},
        {"cam\t.example", V::ControlCharacters},
        {"cam.example\x7f", V::ControlCharacters},
        {"cam\xC2\x85.example", V::ControlCharacters},      // U+0085
        {"cam\xE2\x80\xA8.example", V::ControlCharacters},  // U+2028
        {"moc.\xE2\x80\xAE" "example", V::ControlCharacters},  // U+202E
        {"cam\xFF.example", V::ControlCharacters},          // not UTF-8
        {"10.0.0.1\n", V::ControlCharacters},
    };
    // SCOPED_TRACE adds each case's text to any failure it reports.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HostName::check(c.text), c.verdict);
        EXPECT_EQ(HostName::isAcceptable(c.text), c.verdict == V::Acceptable);
    }
}

}  // namespace

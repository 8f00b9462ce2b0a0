#pragma once

#include <string_view>

namespace lumora {

// A host a user names (a device's address in the device forms, a server in
// the configuration): a host name or a dotted IPv4 address. Blanks are left
// to the caller (the forms keep them, the configuration refuses them).
class HostName {
public:
    enum class Verdict {
        Acceptable,
        // A control character (see PrintableText) or bytes that are not UTF-8.
        ControlCharacters,
        // Digits and dots only, but not four numbers from 0 to 255 without
        // leading zeros ("999.1.1.1", "10.0.0", "010.0.0.1"): no host name is
        // all digits, and the resolver would read such a text as some other
        // address than the one meant.
        BadAddress,
    };
    static Verdict check(std::string_view text);
    static bool isAcceptable(std::string_view text) { return check(text) == Verdict::Acceptable; }
};

}  // namespace lumora

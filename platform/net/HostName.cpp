#include "platform/net/HostName.h"

#include <arpa/inet.h>

#include <string>

#include "platform/text/PrintableText.h"

namespace lumora {

HostName::Verdict HostName::check(std::string_view text) {
    if (PrintableText::hasControls(text)) return Verdict::ControlCharacters;
    if (!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos) {
        // The strict parser: four decimal numbers, 0 to 255, no leading zeros.
        in_addr parsed{};
        if (::inet_pton(AF_INET, std::string(text).c_str(), &parsed) != 1) return Verdict::BadAddress;
    }
    return Verdict::Acceptable;
}

}  // namespace lumora

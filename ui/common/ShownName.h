#pragma once

#include <string>
#include <string_view>

namespace lumora {

class Device;

// A name the user gave, as the screens show it in a caption, a label, a
// button's title or a list's row, alone or among other text: a device's
// name, and a recordings folder or a recording named after a device. Put
// in a direction isolate (platform/text/IsolatedText.h), so that direction
// controls or right-to-left letters in the name turn nothing that follows
// it ("NAME ch01" keeps "ch01" as written). The one place the screens make
// a name ready to show; a name stored, compared or used as a folder's name
// stays as the user gave it.
class ShownName {
public:
    static std::string of(const Device& device);
    static std::string of(std::string_view name);
};

}  // namespace lumora

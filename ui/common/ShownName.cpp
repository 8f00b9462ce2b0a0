/*
 * Makes a name ready to show by passing it, or a device's name value, through IsolatedText::of.
 */
#include "ui/common/ShownName.h"

#include "app/core/Device.h"
#include "platform/text/IsolatedText.h"

namespace lumora {

std::string ShownName::of(const Device& device) { return of(device.name.value()); }

std::string ShownName::of(std::string_view name) { return IsolatedText::of(name); }

}  // namespace lumora

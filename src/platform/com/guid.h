// GUID text form, as the registry writes it: "{6B0C1E52-3D47-4E8A-9F12-5C7A210B83D4}".
#ifndef BRUMO01_PLATFORM_COM_GUID_H_
#define BRUMO01_PLATFORM_COM_GUID_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace brumo01::com {

// Upper-case hex digits, with braces.
std::string GuidToString(const GUID& guid);
// Accepts either letter case; braces required; nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_GUID_H_

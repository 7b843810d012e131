// What the Windows side of the platform shares: paths between the UTF-8 the
// platform's interfaces carry and the UTF-16 the system's wide calls take, and a
// system error as the failure table's code. Included only by *_windows.cpp files,
// after <windows.h>.
#ifndef BRUMO01_PLATFORM_WINDOWS_NATIVE_H_
#define BRUMO01_PLATFORM_WINDOWS_NATIVE_H_

#include <string>
#include <string_view>

#include "platform/codepage/utf8.h"

namespace brumo01::windows {

// UTF-16 is what wchar_t holds here, so the conversion is the codepage unit's.
inline std::wstring Wide(std::string_view utf8) {
  const std::u16string text = codepage::FromUtf8(utf8);
  return std::wstring(text.begin(), text.end());
}

inline std::string Narrow(std::wstring_view wide) {
  return codepage::ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// The failure code for a system error code (GetLastError) of a call on `path`.
int FailureCodeForSystemError(unsigned long error, const std::string& path);

}  // namespace brumo01::windows

#endif  // BRUMO01_PLATFORM_WINDOWS_NATIVE_H_

// What BSTRs are on every platform, over the three calls that make, free and
// measure one (bstr_own.cpp, or the system's on Windows: bstr_windows.cpp).
#include "platform/com/bstr.h"

#include <cstdint>

namespace brumo01::com {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return SysAllocString(std::u16string_view(text));
}

BSTR SysAllocString(std::u16string_view text) {
  // Must come before the cast to UINT, which would silently drop high bits of a larger size.
  if (text.size() > UINT32_MAX / 2) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::u16string_view BstrView(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string_view(text, SysStringLen(text));
}

}  // namespace brumo01::com

// BSTR on Windows is the system's (oleaut32): a client frees what the library hands
// it with the system's SysFreeString, and hands the library strings it allocated.
#include <cstdint>

#include "platform/com/bstr.h"

// oleaut32's three, declared here rather than through windows.h, whose macros
// (S_OK, E_FAIL, ...) would meet the runtime's names of the same spelling.
extern "C" {
__declspec(dllimport) wchar_t* __stdcall SysAllocStringLen(const wchar_t* text, unsigned length);
__declspec(dllimport) void __stdcall SysFreeString(wchar_t* text);
__declspec(dllimport) unsigned __stdcall SysStringLen(wchar_t* text);
}

namespace brumo01::com {

static_assert(sizeof(wchar_t) == sizeof(OLECHAR));

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (std::uint64_t{length} * sizeof(OLECHAR) > UINT32_MAX - 8) return nullptr;
  return reinterpret_cast<BSTR>(
      ::SysAllocStringLen(reinterpret_cast<const wchar_t*>(text), length));
}

void SysFreeString(BSTR text) { ::SysFreeString(reinterpret_cast<wchar_t*>(text)); }

UINT SysStringLen(BSTR text) { return ::SysStringLen(reinterpret_cast<wchar_t*>(text)); }

}  // namespace brumo01::com

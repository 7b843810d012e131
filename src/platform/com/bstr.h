// BSTR: length-prefixed UTF-16 strings, allocated and freed as the platform does.
//
// A BSTR points at its first code unit; the 4 bytes before it hold the length in
// bytes (code units times 2, not counting the terminator), and a null code unit
// follows the last one. The block is taken with malloc and starts 4 bytes before
// the pointer, so a client without these functions frees it with free(p - 4).
// A null BSTR is the empty string.
#ifndef BRUMO01_PLATFORM_COM_BSTR_H_
#define BRUMO01_PLATFORM_COM_BSTR_H_

#include <string_view>

#include "platform/com/com.h"

namespace brumo01::com {

// Null when memory runs out (or the length does not fit the 32-bit prefix).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
// Length in code units.
UINT SysStringLen(BSTR text);
std::u16string_view BstrView(BSTR text);

// Owns one BSTR; frees it on destruction.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : text_(SysAllocString(text)) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  // For an out parameter: frees the current string first.
  BSTR* out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  // For an in/out parameter: the callee may replace the string in place.
  BSTR* inout() { return &text_; }
  BSTR release() {
    BSTR text = text_;
    text_ = nullptr;
    return text;
  }
  std::u16string_view view() const { return BstrView(text_); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_BSTR_H_

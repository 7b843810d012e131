// VARIANT helpers for the kinds the component meets: empty, null, 32-bit integer,
// string, Boolean, and by-reference string and variant.
#ifndef BRUMO01_PLATFORM_COM_VARIANT_H_
#define BRUMO01_PLATFORM_COM_VARIANT_H_

#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace brumo01::com {

void VariantInit(VARIANT* v);
// Frees what the variant owns (a string, an interface reference; never what a
// by-reference variant points at) and leaves it empty.
HRESULT VariantClear(VARIANT* v);

// The text form of a value, as an automation client converts it to a string:
// empty -> "", string -> itself, 32-bit integer -> decimal, Boolean -> "True" or
// "False"; by-reference strings and variants are followed (one level). Null and
// every other kind are DISP_E_TYPEMISMATCH; a null reference is E_POINTER.
// `*text` views the variant's own string when it holds one, else `*storage`.
HRESULT VariantText(const VARIANT& v, std::u16string* storage, std::u16string_view* text);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_VARIANT_H_

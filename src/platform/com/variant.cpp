/*
 * Initialises, frees and reads VARIANTs as text. VariantText resolves a reference first and passes
 * the value to ValueText, which chooses by type tag. The view it returns borrows from the variant
 * or from the caller's storage, so both must outlive it.
 */
#include "platform/com/variant.h"

#include <string>

#include "platform/com/bstr.h"

namespace brumo01::com {

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->brecVal = {nullptr, nullptr};
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_POINTER;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    // A tag with VT_BYREF added equals none of the cases above, so a referenced string stays with
    // its owner.
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

namespace {

HRESULT ValueText(VARTYPE vt, const VARIANT& v, std::u16string* storage,
                  std::u16string_view* text) {
  switch (vt) {
    case VT_EMPTY:
      *text = {};
      return S_OK;
    case VT_BSTR:
      *text = BstrView(v.bstrVal);
      return S_OK;
    case VT_I4: {
      const std::string digits = std::to_string(v.lVal);
      // Digits and the minus sign are ASCII, so widening char by char is exact.
      storage->assign(digits.begin(), digits.end());
      *text = *storage;
      return S_OK;
    }
    case VT_BOOL:
      *storage = v.boolVal != VARIANT_FALSE ? u"True" : u"False";
      *text = *storage;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

HRESULT VariantText(const VARIANT& v, std::u16string* storage, std::u16string_view* text) {
  if (v.vt == (VT_BYREF | VT_BSTR)) {
    if (v.pbstrVal == nullptr) return E_POINTER;
    *text = BstrView(*v.pbstrVal);
    return S_OK;
  }
  if (v.vt == (VT_BYREF | VT_VARIANT)) {
    if (v.pvarVal == nullptr) return E_POINTER;
    const VARIANT& inner = *v.pvarVal;
    // The recursion ends in the first branch of VariantText. A variant reference inside another
    // reaches ValueText and is a mismatch, so a variant that refers to itself cannot loop.
    if (inner.vt == (VT_BYREF | VT_BSTR)) return VariantText(inner, storage, text);
    return ValueText(inner.vt, inner, storage, text);
  }
  return ValueText(v.vt, v, storage, text);
}

}  // namespace brumo01::com

/*
 * Answers automation queries about one interface from descriptions held in a shared type library.
 * Create looks the interface up and hands its description to the new object, which holds the
 * library as well. Name lookups turn a method name into its member id; the other calls start from
 * that id and search the same method list through Find. Strings handed out are fresh BSTRs that
 * the caller must free.
 */
#include "registration/type_info.h"

#include <new>

#include "platform/com/bstr.h"
#include "registration/module.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

// Folds only A to Z, by adding 32 ('G', 71, becomes 'g', 103); accented letters must match
// exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Copies into an out BSTR; false when memory runs out.
bool Put(BSTR* out, std::u16string_view text) {
  // A null out pointer means the caller does not want this string, so it counts as success.
  if (out == nullptr) return true;
  *out = SysAllocString(text);
  return *out != nullptr;
}

}  // namespace

TypeInfo* TypeInfo::Create(std::shared_ptr<const TypeLib> lib, REFIID iid) {
  // The lookup has to come before lib is moved into the new object; a null lib ends as a null
  // result.
  const InterfaceDesc* desc = lib ? lib->FindInterface(iid) : nullptr;
  if (desc == nullptr) return nullptr;
  return new (std::nothrow) TypeInfo(std::move(lib), desc);
}

TypeInfo::TypeInfo(std::shared_ptr<const TypeLib> lib, const InterfaceDesc* desc)
    : lib_(std::move(lib)), desc_(desc) {}

void* TypeInfo::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) return static_cast<ITypeInfo*>(this);
  return nullptr;
}

const FuncDesc* TypeInfo::Find(MEMBERID memid) const {
  for (const FuncDesc& f : desc_->funcs) {
    if (f.memid == memid) return &f;
  }
  return nullptr;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr) return E_POINTER;
  if (cNames == 0) return E_INVALIDARG;
  // Every slot starts as unknown, so names left unresolved are already marked on an early return.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
  if (rgszNames[0] == nullptr) return E_POINTER;
  const FuncDesc* func = nullptr;
  for (const FuncDesc& f : desc_->funcs) {
    if (EqualNoCase(f.name, rgszNames[0])) func = &f;
  }
  if (func == nullptr) return DISP_E_UNKNOWNNAME;
  pMemId[0] = func->memid;
  HRESULT hr = S_OK;
  // The further names are the method's parameters; their ids are their positions.
  for (UINT i = 1; i < cNames; ++i) {
    // Parameter ids count from zero: a method name followed by its second parameter's name yields
    // the method's memid, then 1. An unknown parameter does not stop the loop, so later names
    // still get their ids.
    if (rgszNames[i] == nullptr) return E_POINTER;
    for (std::size_t p = 0; p < func->params.size(); ++p) {
      if (EqualNoCase(func->params[p].name, rgszNames[i])) pMemId[i] = static_cast<MEMBERID>(p);
    }
    if (pMemId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  std::u16string_view name = desc_->name;
  std::u16string_view doc = desc_->doc;
  // MEMBERID_NIL asks about the interface itself.
  if (memid != MEMBERID_NIL) {
    const FuncDesc* func = Find(memid);
    if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    name = func->name;
    doc = func->doc;
  }
  if (pBstrName != nullptr) *pBstrName = nullptr;
  if (pBstrDocString != nullptr) *pBstrDocString = nullptr;
  if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
  if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
  // Evaluation stops at the first failed copy. The outputs were nulled above, so strings not yet
  // made are null, which SysFreeString ignores.
  if (!Put(pBstrName, name) || !Put(pBstrDocString, doc) || !Put(pBstrHelpFile, lib_->help_file)) {
    if (pBstrName != nullptr) SysFreeString(*pBstrName);
    if (pBstrDocString != nullptr) SysFreeString(*pBstrDocString);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (rgBstrNames == nullptr || pcNames == nullptr) return E_POINTER;
  *pcNames = 0;
  const FuncDesc* func = Find(memid);
  if (func == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  std::vector<std::u16string_view> names = {func->name};
  for (const ParamDesc& p : func->params) names.push_back(p.name);
  // A short array is not an error: with cMaxNames 1, a method with two parameters returns just its
  // own name and a count of 1.
  for (UINT i = 0; i < cMaxNames && i < names.size(); ++i) {
    rgBstrNames[i] = SysAllocString(names[i]);
    if (rgBstrNames[i] == nullptr) {
      for (UINT k = 0; k < i; ++k) SysFreeString(rgBstrNames[k]);
      *pcNames = 0;
      return E_OUTOFMEMORY;
    }
    *pcNames = i + 1;
  }
  return S_OK;
}

HRESULT TypeInfo::GetGuid(GUID* pGuid) {
  if (pGuid == nullptr) return E_POINTER;
  *pGuid = desc_->iid;
  return S_OK;
}

}  // namespace brumo01::registration

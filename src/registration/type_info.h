// TypeInfo: the type information of one interface of a type library (ITypeInfo).
//
// Only what the library publishes is known here: a name the type library does
// not hold (a private operation of the page) is DISP_E_UNKNOWNNAME. Names match
// without regard to letter case, as automation clients expect.
#ifndef BRUMO01_REGISTRATION_TYPE_INFO_H_
#define BRUMO01_REGISTRATION_TYPE_INFO_H_

#include <memory>

#include "platform/com/com.h"
#include "platform/com/ref_counted.h"
#include "platform/com/typelib.h"

namespace brumo01::registration {

class TypeInfo final : public com::RefCounted<com::ITypeInfo> {
 public:
  // A new object with one reference, or null when memory runs out or the library
  // has no such interface.
  static TypeInfo* Create(std::shared_ptr<const com::TypeLib> lib, com::REFIID iid);

  com::HRESULT BRUMO01_COM_CALL GetIDsOfNames(com::LPOLESTR* rgszNames, com::UINT cNames,
                                              com::MEMBERID* pMemId) override;
  com::HRESULT BRUMO01_COM_CALL GetDocumentation(com::MEMBERID memid, com::BSTR* pBstrName,
                                                 com::BSTR* pBstrDocString,
                                                 com::DWORD* pdwHelpContext,
                                                 com::BSTR* pBstrHelpFile) override;
  com::HRESULT BRUMO01_COM_CALL GetNames(com::MEMBERID memid, com::BSTR* rgBstrNames,
                                         com::UINT cMaxNames, com::UINT* pcNames) override;
  com::HRESULT BRUMO01_COM_CALL GetGuid(com::GUID* pGuid) override;

 private:
  TypeInfo(std::shared_ptr<const com::TypeLib> lib, const com::InterfaceDesc* desc);
  ~TypeInfo() override = default;
  void* FindInterface(com::REFIID riid) override;
  const com::FuncDesc* Find(com::MEMBERID memid) const;

  std::shared_ptr<const com::TypeLib> lib_;
  const com::InterfaceDesc* desc_;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_TYPE_INFO_H_

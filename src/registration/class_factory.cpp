#include "registration/class_factory.h"

#include <new>

#include "registration/module.h"
#include "registration/page_object.h"

namespace brumo01::registration {

using namespace brumo01::com;

ClassFactory* ClassFactory::Create() { return new (std::nothrow) ClassFactory(); }

ClassFactory::ClassFactory() { ObjectCreated(); }
ClassFactory::~ClassFactory() { ObjectDestroyed(); }

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return ++refs_; }

ULONG ClassFactory::Release() {
  const ULONG refs = --refs_;
  if (refs == 0) delete this;
  return refs;
}

HRESULT ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  PageObject* page = PageObject::Create();
  if (page == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = page->QueryInterface(riid, ppv);
  page->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
  LockModule(fLock != 0);
  return S_OK;
}

}  // namespace brumo01::registration

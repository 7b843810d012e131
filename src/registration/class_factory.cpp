#include "registration/class_factory.h"

#include <new>

#include "registration/module.h"
#include "registration/page_object.h"

namespace brumo01::registration {

using namespace brumo01::com;

ClassFactory* ClassFactory::Create() { return new (std::nothrow) ClassFactory(); }

void* ClassFactory::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IClassFactory) return static_cast<IClassFactory*>(this);
  return nullptr;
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

#include "registration/class_factory.h"

#include <new>

#include "platform/com/ref.h"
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
  const Ref<PageObject> page(PageObject::Create());
  if (!page) return E_OUTOFMEMORY;
  return page->QueryInterface(riid, ppv);
}

HRESULT ClassFactory::LockServer(BOOL fLock) {
  LockModule(fLock != 0);
  return S_OK;
}

}  // namespace brumo01::registration

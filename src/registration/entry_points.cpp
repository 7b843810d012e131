// The four entry points of the library, the only symbols it exports. Each hands
// the call, with the library's registration data, to the runtime's pieces.
#include "platform/com/com.h"
#include "platform/com/ref.h"
#include "platform/com/registry.h"
#include "platform/com/resources.h"
#include "registration/class_factory.h"
#include "registration/module.h"
#include "registration/registration_data.h"

using namespace brumo01::com;
using brumo01::registration::ClassFactory;

#define BRUMO01_EXPORT extern "C" __attribute__((visibility("default")))

BRUMO01_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == brumo01::registration::kClsidVarzel01)) return CLASS_E_CLASSNOTAVAILABLE;
  const Ref<ClassFactory> factory(ClassFactory::Create());
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(riid, ppv);
}

BRUMO01_EXPORT HRESULT DllCanUnloadNow() {
  return brumo01::registration::ModuleInUse() ? S_FALSE : S_OK;
}

BRUMO01_EXPORT HRESULT DllRegisterServer() {
  const std::string library = brumo01::registration::ModulePath();
  if (library.empty()) return SELFREG_E_CLASS;
  // What is registered must be there: the type library is read back from the file.
  std::shared_ptr<const TypeLib> lib;
  if (Failed(brumo01::registration::ModuleTypeLib(&lib))) return SELFREG_E_TYPELIB;
  const std::string path = RegistryPath();
  Registry registry;
  if (const HRESULT hr = registry.Load(path); Failed(hr)) return hr;
  if (Failed(brumo01::registration::WriteRegistration(registry, library))) return SELFREG_E_CLASS;
  return registry.Save(path);
}

BRUMO01_EXPORT HRESULT DllUnregisterServer() {
  const std::string path = RegistryPath();
  Registry registry;
  if (const HRESULT hr = registry.Load(path); Failed(hr)) return hr;
  // Nothing of ours there: the file is left untouched.
  if (!brumo01::registration::RemoveRegistration(registry)) return S_OK;
  return registry.Save(path);
}

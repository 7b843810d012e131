#include "platform/com/runtime.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/ref.h"
#include "platform/com/registry.h"

namespace brumo01::com {

namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// dlerror reports the latest loader failure and clears it, so this must run right after the
// failing call and only once per failure. It may return null, from which a std::string must not be
// built.
std::string DlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

// dlsym hands back data pointers; the entry points are functions.
template <typename Fn>
Fn EntryPoint(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// Loads `library`; null with *hr and *error set when there is no such file or it
// does not load.
void* OpenLibrary(const std::string& library, HRESULT* hr, std::string* error) {
  std::error_code ec;
  // The error_code overload does not throw. A path that cannot be examined gives false and is
  // reported as a missing file.
  if (!std::filesystem::is_regular_file(library, ec)) {
    SetError(error, library + ": no such library file");
    *hr = E_MOD_NOT_FOUND;
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here, where they can be reported, instead of at a later
  // call. RTLD_LOCAL keeps each server's symbols out of the global scope, which matters because
  // servers export the same entry point names.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetError(error, library + ": cannot be loaded: " + DlError());
    *hr = CO_E_ERRORINDLL;
  }
  return handle;
}

// Opens the library for one call. dlopen counts references, so if a Runtime already holds the same
// library, the dlclose here drops only this call's reference and the library stays loaded.
HRESULT CallEntry(const std::string& library, const char* name, std::string* error) {
  HRESULT opened = S_OK;
  void* handle = OpenLibrary(library, &opened, error);
  if (handle == nullptr) return opened;
  // Both registration entry points take no arguments and return an HRESULT, so one function type
  // serves for either name.
  const auto entry = EntryPoint<DllRegisterServerFn>(handle, name);
  if (entry == nullptr) {
    dlclose(handle);
    SetError(error, library + ": has no entry point " + name);
    return CO_E_ERRORINDLL;
  }
  const HRESULT hr = entry();
  if (Failed(hr)) SetError(error, library + ": " + name + " failed: " + HresultText(hr));
  dlclose(handle);
  return hr;
}

}  // namespace

// A library that does not answer S_OK is left open even though its map entry goes, so its code
// stays mapped.
Runtime::~Runtime() { FreeUnusedLibraries(); }

HRESULT Runtime::Load(const std::string& library, Module** module, std::string* error) {
  if (auto it = modules_.find(library); it != modules_.end()) {
    *module = &it->second;
    return S_OK;
  }
  if (library.empty() || !std::filesystem::path(library).is_absolute()) {
    SetError(error, "library path \"" + library + "\" is not absolute");
    return REGDB_E_INVALIDVALUE;
  }
  HRESULT opened = S_OK;
  void* handle = OpenLibrary(library, &opened, error);
  if (handle == nullptr) return opened;
  Module m{handle, EntryPoint<DllGetClassObjectFn>(handle, "DllGetClassObject"),
           EntryPoint<DllCanUnloadNowFn>(handle, "DllCanUnloadNow")};
  if (m.get_class_object == nullptr || m.can_unload_now == nullptr) {
    dlclose(handle);
    SetError(error, library + ": lacks DllGetClassObject or DllCanUnloadNow");
    return CO_E_ERRORINDLL;
  }
  *module = &modules_.emplace(library, m).first->second;
  return S_OK;
}

HRESULT Runtime::CreateInstance(REFCLSID clsid, REFIID iid, void** ppv, std::string* error,
                                std::string* server) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::string library;
  if (const HRESULT hr = FindInprocServer(clsid, &library, error); Failed(hr)) return hr;
  // Set before loading, so the caller learns which library was named even when it then fails to
  // load.
  if (server != nullptr) *server = library;
  return CreateInstanceFrom(library, clsid, iid, ppv, error);
}

HRESULT Runtime::CreateInstanceFrom(const std::string& library, REFCLSID clsid, REFIID iid,
                                    void** ppv, std::string* error) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  Module* module = nullptr;
  if (const HRESULT hr = Load(library, &module, error); Failed(hr)) return hr;
  HRESULT hr = S_OK;
  {
    void* object = nullptr;
    hr = module->get_class_object(clsid, IID_IClassFactory, &object);
    // A failed call's out pointer is no reference; the factory goes before its
    // library may.
    const Ref<IClassFactory> factory(Succeeded(hr) ? static_cast<IClassFactory*>(object) : nullptr);
    if (Succeeded(hr) && !factory) hr = E_UNEXPECTED;
    if (Succeeded(hr)) {
      hr = factory->CreateInstance(nullptr, iid, ppv);
      if (Failed(hr)) SetError(error, library + ": the class factory refused: " + HresultText(hr));
    } else {
      SetError(error,
               library + ": no class factory for " + GuidToString(clsid) + ": " + HresultText(hr));
    }
  }
  if (Failed(hr)) {
    *ppv = nullptr;
    FreeUnusedLibraries();
  }
  return hr;
}

void Runtime::FreeUnusedLibraries() {
  for (auto it = modules_.begin(); it != modules_.end();) {
    // The question is answered by code inside the library, so it has to come before dlclose. erase
    // returns the next entry, which keeps the loop valid.
    if (it->second.can_unload_now() == S_OK) {
      dlclose(it->second.handle);
      it = modules_.erase(it);
    } else {
      ++it;
    }
  }
}

// Loads the registry afresh on each call, so a change of registration is seen by the next lookup.
// An empty server value counts as not registered, and *library is written only on success.
HRESULT FindInprocServer(REFCLSID clsid, std::string* library, std::string* error) {
  Registry registry;
  const std::string path = RegistryPath();
  if (const HRESULT hr = registry.Load(path, error); Failed(hr)) return hr;
  const std::optional<std::string> server =
      registry.GetValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "@");
  if (!server || server->empty()) {
    SetError(error, "class " + GuidToString(clsid) + " is not registered in " + path);
    return REGDB_E_CLASSNOTREG;
  }
  *library = *server;
  return S_OK;
}

HRESULT RegisterServer(const std::string& library, std::string* error) {
  return CallEntry(library, "DllRegisterServer", error);
}

HRESULT UnregisterServer(const std::string& library, std::string* error) {
  return CallEntry(library, "DllUnregisterServer", error);
}

// Tries the name table first, then the 0x800A0000 range, and otherwise gives bare hex. S_OK
// becomes "S_OK (0x00000000)".
std::string HresultText(HRESULT hr) {
  static constexpr struct {
    HRESULT hr;
    const char* name;
  } kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_MOD_NOT_FOUND, "module not found"},
      {E_RESOURCE_DATA_NOT_FOUND, "no resource table"},
      {E_RESOURCE_TYPE_NOT_FOUND, "resource type not found"},
      {E_RESOURCE_NAME_NOT_FOUND, "resource not found"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
      {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {REGDB_E_INVALIDVALUE, "REGDB_E_INVALIDVALUE"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
      {SELFREG_E_TYPELIB, "SELFREG_E_TYPELIB"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
      {TYPE_E_INVDATAREAD, "TYPE_E_INVDATAREAD"},
      {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  for (const auto& n : kNames) {
    if (n.hr == hr) return std::string(n.name) + " (" + hex + ")";
  }
  // The upper 16 bits select this form: 0x800A0005 masks to 0x800A0000 and matches, while
  // 0x80040154 masks to 0x80040000 and falls through to plain hex.
  if (const int code = FailureFromHresult(hr);
      (static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u) {
    return "failure " + std::to_string(code) + " (" + hex + ")";
  }
  return hex;
}

}  // namespace brumo01::com

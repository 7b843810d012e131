// The component runtime's create-instance call and its loaded libraries.
//
// CreateInstance looks the class id up in the registry (registry.h), loads the
// in-process server that "CLSID\{id}\InprocServer32" names with dlopen, takes its
// class factory from DllGetClassObject and asks it for the object. A library stays
// loaded while the runtime holds it; FreeUnusedLibraries (also run by the
// destructor) unloads every library whose DllCanUnloadNow answers S_OK.
//
// Registered library paths must be absolute: a bare name would make dlopen search
// the library path and the working folder, so it is refused.
//
// Every call returns an HRESULT and, when `error` is given, one line saying what
// went wrong. A Runtime belongs to one thread; it must outlive the objects it created.
#ifndef BRUMO01_PLATFORM_COM_RUNTIME_H_
#define BRUMO01_PLATFORM_COM_RUNTIME_H_

#include <cstddef>
#include <map>
#include <string>

#include "platform/com/com.h"

namespace brumo01::com {

class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // REGDB_E_CLASSNOTREG when the registry names no server for the class;
  // REGDB_E_READREGDB for a registry file that cannot be read; then as below.
  // `*server`, when given, is the library the registry named.
  HRESULT CreateInstance(REFCLSID clsid, REFIID iid, void** ppv, std::string* error = nullptr,
                         std::string* server = nullptr);
  // Skips the registry: `library` is the server's path. E_MOD_NOT_FOUND when the
  // file is not there, CO_E_ERRORINDLL when it cannot be loaded or lacks the entry
  // points, then whatever the library's factory answers.
  HRESULT CreateInstanceFrom(const std::string& library, REFCLSID clsid, REFIID iid, void** ppv,
                             std::string* error = nullptr);
  void FreeUnusedLibraries();
  std::size_t loaded_libraries() const { return modules_.size(); }

 private:
  struct Module {
    void* handle;
    DllGetClassObjectFn get_class_object;
    DllCanUnloadNowFn can_unload_now;
  };
  HRESULT Load(const std::string& library, Module** module, std::string* error);

  std::map<std::string, Module> modules_;
};

// The in-process server the registry names for `clsid`.
HRESULT FindInprocServer(REFCLSID clsid, std::string* library, std::string* error = nullptr);

// Loads `library`, calls its DllRegisterServer / DllUnregisterServer, unloads it.
HRESULT RegisterServer(const std::string& library, std::string* error = nullptr);
HRESULT UnregisterServer(const std::string& library, std::string* error = nullptr);

// A readable name for an HRESULT ("REGDB_E_CLASSNOTREG (0x80040154)").
std::string HresultText(HRESULT hr);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_RUNTIME_H_

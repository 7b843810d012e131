// The component registry on Windows is the system's: every change goes to the
// classes root at once, so Load and Save have nothing to read or write, and the
// registry has no text of its own.
#include "platform/com/registry.h"
#include "platform/windows/system_registry.h"

namespace brumo01::com {

std::string RegistryPath() { return "HKEY_CLASSES_ROOT"; }

HRESULT Registry::Load(const std::string&, std::string*) { return S_OK; }

HRESULT Registry::Save(const std::string&, std::string*) const { return S_OK; }

HRESULT Registry::Parse(std::string_view, const std::string&, std::string*) { return E_NOTIMPL; }

std::string Registry::Text() const { return {}; }

std::optional<std::string> Registry::GetValue(std::string_view key, std::string_view name) const {
  return windows::ReadClassesValue(std::string(key), std::string(name));
}

HRESULT Registry::SetValue(std::string_view key, std::string_view name, std::string_view value) {
  return windows::WriteClassesValue(std::string(key), std::string(name), std::string(value))
             ? S_OK
             : REGDB_E_WRITEREGDB;
}

bool Registry::RemoveKey(std::string_view key) {
  return windows::RemoveClassesKey(std::string(key));
}

bool Registry::HasKey(std::string_view key) const {
  return windows::ClassesKeyExists(std::string(key));
}

}  // namespace brumo01::com

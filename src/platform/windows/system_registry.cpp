#include "platform/windows/system_registry.h"

#include <windows.h>

#include "platform/windows/native.h"

namespace brumo01::windows {

namespace {

std::wstring ValueName(const std::string& name) { return name == "@" ? L"" : Wide(name); }

bool IsEmptyKey(const std::wstring& key) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return false;
  }
  DWORD subkeys = 0;
  DWORD values = 0;
  const LONG status = ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                         nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

}  // namespace

std::optional<std::string> ReadClassesValue(const std::string& key, const std::string& name) {
  wchar_t value[4096];
  DWORD bytes = sizeof value;
  if (::RegGetValueW(HKEY_CLASSES_ROOT, Wide(key).c_str(), ValueName(name).c_str(), RRF_RT_REG_SZ,
                     nullptr, value, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::size_t length = bytes / sizeof(wchar_t);
  while (length > 0 && value[length - 1] == L'\0') --length;
  return Narrow(std::wstring_view(value, length));
}

bool WriteClassesValue(const std::string& key, const std::string& name, const std::string& value) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring text = Wide(value);
  const LONG status = ::RegSetValueExW(handle, ValueName(name).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

bool ClassesKeyExists(const std::string& key) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, Wide(key).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(handle);
  return true;
}

bool RemoveClassesKey(const std::string& key) {
  std::wstring path = Wide(key);
  if (::RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS) return false;
  ::RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
  for (std::wstring::size_type slash = path.rfind(L'\\');
       slash != std::wstring::npos && path.find(L'\\') < slash; slash = path.rfind(L'\\')) {
    path.resize(slash);
    if (!IsEmptyKey(path) || ::RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str()) != ERROR_SUCCESS) {
      break;
    }
  }
  return true;
}

}  // namespace brumo01::windows

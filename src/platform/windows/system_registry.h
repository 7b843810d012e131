// The system's registry of classes (HKEY_CLASSES_ROOT) in plain types: keys by
// their path below it ("CLSID\{...}\InprocServer32"), "@" for a key's default value.
#ifndef BRUMO01_PLATFORM_WINDOWS_SYSTEM_REGISTRY_H_
#define BRUMO01_PLATFORM_WINDOWS_SYSTEM_REGISTRY_H_

#include <optional>
#include <string>

namespace brumo01::windows {

std::optional<std::string> ReadClassesValue(const std::string& key, const std::string& name);
// Makes the key (and those on its way) when it is missing; false when refused.
bool WriteClassesValue(const std::string& key, const std::string& name, const std::string& value);
bool ClassesKeyExists(const std::string& key);
// Removes the key with everything below it, then each key on its way up that it
// leaves empty, up to the first name below the root (CLSID, TypeLib, ...), which
// stays; false when there was no such key.
bool RemoveClassesKey(const std::string& key);

}  // namespace brumo01::windows

#endif  // BRUMO01_PLATFORM_WINDOWS_SYSTEM_REGISTRY_H_

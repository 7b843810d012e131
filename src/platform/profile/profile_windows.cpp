// The two profile functions on Windows are the system's own, from kernel32: the
// settings file is read and written exactly as every other program there does.
#include <windows.h>

#include "platform/profile/profile.h"

namespace brumo01::profile {

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* default_value, char* buffer, std::uint32_t size,
                                       const char* file_name) {
  return ::GetPrivateProfileStringA(section, key, default_value, buffer, size, file_name);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name) {
  return ::WritePrivateProfileStringA(section, key, value, file_name) != 0;
}

}  // namespace brumo01::profile

// One resource of a library file, read with the file loaded as data only (nothing
// of it runs). Plain types only: the component runtime's names and windows.h's
// macros never meet in one file.
#ifndef BRUMO01_PLATFORM_WINDOWS_LIBRARY_RESOURCE_H_
#define BRUMO01_PLATFORM_WINDOWS_LIBRARY_RESOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace brumo01::windows {

enum class ResourceRead { kRead, kNoFile, kNotALibrary, kNoResource };

ResourceRead ReadLibraryResource(const std::string& library_path, const std::string& type,
                                 int number, std::vector<std::uint8_t>* bytes);

}  // namespace brumo01::windows

#endif  // BRUMO01_PLATFORM_WINDOWS_LIBRARY_RESOURCE_H_

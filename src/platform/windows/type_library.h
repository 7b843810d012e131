// The system's type information from a library file's type library, in plain types.
#ifndef BRUMO01_PLATFORM_WINDOWS_TYPE_LIBRARY_H_
#define BRUMO01_PLATFORM_WINDOWS_TYPE_LIBRARY_H_

#include <string>

namespace brumo01::windows {

// The ITypeInfo (one reference) of the interface whose 16-byte id is at `iid`, or
// null when the library's type library cannot be loaded or lacks it.
void* LoadTypeInfo(const std::string& library_path, const void* iid);

}  // namespace brumo01::windows

#endif  // BRUMO01_PLATFORM_WINDOWS_TYPE_LIBRARY_H_

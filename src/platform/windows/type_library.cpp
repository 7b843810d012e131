#include "platform/windows/type_library.h"

#include <windows.h>
// oleauto.h needs windows.h before it.
#include <oleauto.h>

#include "platform/windows/native.h"

namespace brumo01::windows {

void* LoadTypeInfo(const std::string& library_path, const void* iid) {
  ITypeLib* library = nullptr;
  // Read only: loading registers nothing.
  if (FAILED(::LoadTypeLibEx(Wide(library_path).c_str(), REGKIND_NONE, &library))) return nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(*static_cast<const GUID*>(iid), &info))) info = nullptr;
  library->Release();
  return info;
}

}  // namespace brumo01::windows

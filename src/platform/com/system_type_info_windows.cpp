#include "platform/com/system_type_info.h"
#include "platform/windows/type_library.h"

namespace brumo01::com {

HRESULT SystemTypeInfo(const std::string& library, REFIID iid, void** type_info) {
  if (type_info == nullptr) return E_POINTER;
  *type_info = windows::LoadTypeInfo(library, &iid);
  return *type_info != nullptr ? S_OK : TYPE_E_CANTLOADLIBRARY;
}

}  // namespace brumo01::com

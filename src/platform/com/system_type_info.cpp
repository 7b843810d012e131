#include "platform/com/system_type_info.h"

namespace brumo01::com {

HRESULT SystemTypeInfo(const std::string&, REFIID, void** type_info) {
  if (type_info != nullptr) *type_info = nullptr;
  return E_NOTIMPL;
}

}  // namespace brumo01::com

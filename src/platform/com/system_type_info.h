// The system's own type information, where the system has a component runtime of
// its own (Windows): what a client of the platform gets from IDispatch::GetTypeInfo
// there, since it calls the platform's ITypeInfo, not the reduced one of com.h.
#ifndef BRUMO01_PLATFORM_COM_SYSTEM_TYPE_INFO_H_
#define BRUMO01_PLATFORM_COM_SYSTEM_TYPE_INFO_H_

#include <string>

#include "platform/com/com.h"

namespace brumo01::com {

// The system's ITypeInfo (one reference) of interface `iid` in the type library
// of the library file `library` (its resource "TYPELIB" 1); E_NOTIMPL where the
// system has none of its own, TYPE_E_CANTLOADLIBRARY when it cannot be read.
HRESULT SystemTypeInfo(const std::string& library, REFIID iid, void** type_info);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_SYSTEM_TYPE_INFO_H_

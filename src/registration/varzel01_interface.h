// _varzel01: the dual interface of the page class varzel01.
//
// Its table holds the seven IDispatch methods, then Grava_Arquivo (entry 8,
// member id 0x60030001). Both parameters are in/out references; the method
// changes neither. A failure of the save comes back as the failure's HRESULT
// (platform/com/hresult.h); through Invoke, as DISP_E_EXCEPTION with that HRESULT
// in EXCEPINFO.
#ifndef BRUMO01_REGISTRATION_VARZEL01_INTERFACE_H_
#define BRUMO01_REGISTRATION_VARZEL01_INTERFACE_H_

#include "platform/com/com.h"

namespace brumo01::registration {

struct _varzel01 : com::IDispatch {
  // E_POINTER for a null MyFile or MyBuffer; DISP_E_TYPEMISMATCH for a MyBuffer
  // without a text form (variant.h). *MyFile may be a null BSTR (empty text).
  virtual com::HRESULT BRUMO01_COM_CALL Grava_Arquivo(com::BSTR* MyFile,
                                                      com::VARIANT* MyBuffer) = 0;

 protected:
  ~_varzel01() = default;
};

}  // namespace brumo01::registration

#endif  // BRUMO01_REGISTRATION_VARZEL01_INTERFACE_H_

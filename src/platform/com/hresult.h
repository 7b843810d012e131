// The one mapping between the component's failure codes and HRESULTs.
//
// A failure code n in 1..65535 crosses the boundary as the HRESULT 0x800A0000 | n
// (severity error, facility "control", code n), and such an HRESULT comes back as
// n; the one exception is out of memory, code 7, which travels as E_OUTOFMEMORY.
// IDispatch::Invoke reports a failure as DISP_E_EXCEPTION with the failure's
// HRESULT in EXCEPINFO::scode (and the code in its description). An HRESULT that
// is not one of ours comes back as a code of the failure table: E_INVALIDARG and
// E_POINTER as kBadCall, DISP_E_TYPEMISMATCH as kTypeMismatch, anything else as
// kAutomationError. Codes outside 1..65535 cannot travel and become E_FAIL, that is 440.
#ifndef BRUMO01_PLATFORM_COM_HRESULT_H_
#define BRUMO01_PLATFORM_COM_HRESULT_H_

#include <string_view>
#include <type_traits>

#include "platform/com/com.h"

namespace brumo01::com {

inline constexpr int kFacilityControl = 10;

HRESULT HresultFromFailure(int code);
// 0 for a success HRESULT.
int FailureFromHresult(HRESULT hr);

// Inside a catch block: the HRESULT for the exception in flight (a Failure by its
// code, bad_alloc as E_OUTOFMEMORY, anything else as E_UNEXPECTED). Never throws.
HRESULT HresultFromCurrentException() noexcept;

// Runs `fn` and returns S_OK (or the HRESULT `fn` returns), or the HRESULT for
// what it raised: the one place where C++ exceptions stop at the library boundary.
template <typename Fn>
HRESULT Guard(Fn&& fn) noexcept {
  try {
    if constexpr (std::is_same_v<decltype(fn()), HRESULT>) {
      return fn();
    } else {
      fn();
      return S_OK;
    }
  } catch (...) {
    return HresultFromCurrentException();
  }
}

// Fills a client's EXCEPINFO (when not null) for a failed `hr`; returns
// DISP_E_EXCEPTION, the result Invoke gives for it.
HRESULT ReportException(HRESULT hr, std::u16string_view source, EXCEPINFO* info);
// The failure code an Invoke result stands for: the EXCEPINFO's scode for
// DISP_E_EXCEPTION, else the result itself.
int FailureFromInvoke(HRESULT hr, const EXCEPINFO& info);
// Frees the strings of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);

}  // namespace brumo01::com

#endif  // BRUMO01_PLATFORM_COM_HRESULT_H_

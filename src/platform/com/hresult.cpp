/*
 * Translates failures on both sides of the boundary. Going out, an exception becomes an HRESULT
 * and ReportException packs it into EXCEPINFO; coming in, FailureFromInvoke picks the value that
 * FailureFromHresult decodes. The receiver then calls ClearExcepInfo, since the strings were
 * allocated for it.
 */
#include "platform/com/hresult.h"

#include <exception>
#include <new>
#include <string>

#include "platform/com/bstr.h"
#include "platform/failure/failure.h"

namespace brumo01::com {

namespace {
// 10 shifted by 16 is 0x000A0000, giving 0x800A0000.
constexpr std::uint32_t kControlBase = 0x80000000u | (std::uint32_t{kFacilityControl} << 16);
}  // namespace

HRESULT HresultFromFailure(int code) {
  if (code == failure_code::kOutOfMemory) return E_OUTOFMEMORY;
  if (code < 1 || code > 0xFFFF) return E_FAIL;
  return MakeHresult(kControlBase | static_cast<std::uint32_t>(code));
}

int FailureFromHresult(HRESULT hr) {
  if (Succeeded(hr)) return 0;
  const auto bits = static_cast<std::uint32_t>(hr);
  // Code 0 is excluded because returning it would mean success.
  if ((bits & 0xFFFF0000u) == kControlBase && (bits & 0xFFFFu) != 0) {
    return static_cast<int>(bits & 0xFFFFu);
  }
  if (hr == E_OUTOFMEMORY) return failure_code::kOutOfMemory;
  if (hr == E_INVALIDARG || hr == E_POINTER) return failure_code::kBadCall;
  if (hr == DISP_E_TYPEMISMATCH) return failure_code::kTypeMismatch;
  return failure_code::kAutomationError;
}

HRESULT HresultFromCurrentException() noexcept {
  try {
    // Rethrows to recover the type; with no exception in flight this would terminate the program.
    throw;
  } catch (const Failure& failure) {
    return HresultFromFailure(failure.code());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT ReportException(HRESULT hr, std::u16string_view source, EXCEPINFO* info) {
  // Overwritten without freeing, as the client's structure may hold uninitialised pointers.
  if (info != nullptr) {
    *info = EXCEPINFO{};
    info->scode = hr;
    info->bstrSource = SysAllocString(source);
    const std::string text = "failure " + std::to_string(FailureFromHresult(hr));
    info->bstrDescription = SysAllocString(std::u16string(text.begin(), text.end()));
  }
  return DISP_E_EXCEPTION;
}

int FailureFromInvoke(HRESULT hr, const EXCEPINFO& info) {
  if (hr == DISP_E_EXCEPTION) {
    // scode wins over wCode; with neither set, DISP_E_EXCEPTION itself maps to kAutomationError.
    if (info.scode != 0) return FailureFromHresult(info.scode);
    if (info.wCode != 0) return info.wCode;
  }
  return FailureFromHresult(hr);
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (info == nullptr) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  *info = EXCEPINFO{};
}

}  // namespace brumo01::com

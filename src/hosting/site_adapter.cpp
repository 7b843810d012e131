/*
 * Carries the page object's COM calls to the host and brings the host's answers back. Calls on
 * host_ run inside Guard, so what they raise is returned as an HRESULT, and out parameters are
 * cleared first, so that a failed call leaves null or VARIANT_FALSE behind. Page texts are made by
 * the pool in texts_, which WriteValue later asks whether a text is its own. Progress and notices
 * go straight to the observer objects when the host gave them.
 */
#include "hosting/site_adapter.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/failure/failure.h"

namespace brumo01::hosting {

using namespace brumo01::com;

namespace {

// An empty text gives S_OK with a null BSTR, so null alone is no sign of failure; a failed
// allocation gives E_OUTOFMEMORY.
HRESULT PutBstr(std::u16string_view text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

SiteAdapter* SiteAdapter::Create(Host& host, ProgressObserver* observer,
                                 files::StagedNameSource* staged, HostNotices* notices) {
  return new (std::nothrow) SiteAdapter(host, observer, staged, notices);
}

SiteAdapter::SiteAdapter(Host& host, ProgressObserver* observer, files::StagedNameSource* staged,
                         HostNotices* notices)
    : host_(host),
      observer_(observer),
      staged_(staged),
      notices_(notices),
      texts_(HostTextPool::Create()) {}

SiteAdapter::~SiteAdapter() = default;

// The result is a void pointer, so each interface is cast to its own base first: with several
// bases they lie at different addresses. IUnknown shares IPageSite's pointer, which keeps the
// object's identity the same on every query. An optional interface is refused when its object is
// null.
void* SiteAdapter::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IPageSite) return static_cast<IPageSite*>(this);
  if (riid == IID_IPageProgress && observer_ != nullptr) return static_cast<IPageProgress*>(this);
  if (riid == IID_IPageStaging && staged_ != nullptr) return static_cast<IPageStaging*>(this);
  if (riid == IID_IPageNotices && notices_ != nullptr) return static_cast<IPageNotices*>(this);
  return nullptr;
}

HRESULT SiteAdapter::ReadValue(std::int32_t element, IPageText** ppValue) {
  if (ppValue == nullptr) return E_POINTER;
  *ppValue = nullptr;
  return Guard([&] { *ppValue = texts_->Take(host_.ReadValue(static_cast<Element>(element))); });
}

HRESULT SiteAdapter::WriteValue(std::int32_t element, IPageText* pValue) {
  if (pValue == nullptr) return E_POINTER;
  return Guard([&] {
    // Only a text of this pool is known to be a HostText, so Owns must come before the
    // static_cast.
    if (texts_->Owns(pValue)) {
      host_.WriteValue(static_cast<Element>(element), static_cast<const HostText*>(pValue)->text());
      return;
    }
    // Another's text: copied, in its one-byte form where it offers one.
    Ref<IPageTextAnsi> ansi;
    // A text without this interface is no error: it falls through to the UTF-16 path below, as
    // does one that answers but says it is not ANSI.
    if (Succeeded(pValue->QueryInterface(IID_IPageTextAnsi, ansi.out_void()))) {
      VARIANT_BOOL is_ansi = VARIANT_FALSE;
      const char* bytes = nullptr;
      std::uint64_t length = 0;
      const HRESULT hr = ansi->GetAnsiData(&is_ansi, &bytes);
      // Released before the check that may throw; from here on the caller's own reference to
      // pValue holds the text while `bytes` is read.
      ansi.reset();
      if (Failed(hr)) throw Failure(FailureFromHresult(hr));
      if (is_ansi != VARIANT_FALSE) {
        if (const HRESULT got = pValue->GetLength(&length); Failed(got))
          throw Failure(FailureFromHresult(got));
        // Null data is fine for an empty text, but null with a length of 5, say, would make a view
        // over nothing.
        if (bytes == nullptr && length != 0) throw Failure(failure_code::kBadCall);
        host_.WriteValue(static_cast<Element>(element),
                         Text::FromAnsi(std::string_view(bytes, length)));
        return;
      }
    }
    std::uint64_t length = 0;
    const OLECHAR* data = nullptr;
    if (const HRESULT hr = pValue->GetLength(&length); Failed(hr))
      throw Failure(FailureFromHresult(hr));
    if (const HRESULT hr = pValue->GetData(&data); Failed(hr))
      throw Failure(FailureFromHresult(hr));
    if (data == nullptr && length != 0) throw Failure(failure_code::kBadCall);
    host_.WriteValue(static_cast<Element>(element), Text(std::u16string_view(data, length)));
  });
}

HRESULT SiteAdapter::CreateText(const OLECHAR* pData, std::uint64_t cUnits, IPageText** ppText) {
  if (ppText == nullptr) return E_POINTER;
  *ppText = nullptr;
  // Null with 0 units is accepted and makes an empty text.
  if (pData == nullptr && cUnits != 0) return E_POINTER;
  return Guard([&] { *ppText = texts_->Take(Text(std::u16string_view(pData, cUnits))); });
}

HRESULT SiteAdapter::ShowMessage(BSTR text, std::int32_t style, BSTR title) {
  return Guard([&] { host_.ShowMessage(BstrView(text), style, BstrView(title)); });
}

HRESULT SiteAdapter::AskText(BSTR prompt, BSTR title, BSTR defaultText, BSTR* pAnswer) {
  if (pAnswer == nullptr) return E_POINTER;
  *pAnswer = nullptr;
  std::u16string answer;
  // The answer is kept in a local, so the BSTR is allocated only once the host's call has
  // succeeded. An empty answer reaches the caller as S_OK with null.
  if (const HRESULT hr = Guard([&] {
        answer = host_.AskText(BstrView(prompt), BstrView(title), BstrView(defaultText));
      });
      Failed(hr)) {
    return hr;
  }
  return PutBstr(answer, pAnswer);
}

HRESULT SiteAdapter::ComponentFolder(BSTR* pPath) {
  if (pPath == nullptr) return E_POINTER;
  *pPath = nullptr;
  std::u16string folder;
  if (const HRESULT hr = Guard([&] { folder = host_.ComponentFolder(); }); Failed(hr)) return hr;
  return PutBstr(folder, pPath);
}

HRESULT SiteAdapter::FolderExists(BSTR path, VARIANT_BOOL* pExists) {
  if (pExists == nullptr) return E_POINTER;
  *pExists = VARIANT_FALSE;
  // VARIANT_TRUE is -1, not 1, so the bool is mapped by hand rather than converted.
  return Guard(
      [&] { *pExists = host_.FolderExists(BstrView(path)) ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT SiteAdapter::OnReading(std::uint64_t bytesRead, std::uint64_t fields) {
  // Without an observer the numbers are dropped and the call still returns S_OK.
  if (observer_ != nullptr) observer_->OnReading(bytesRead, fields);
  return S_OK;
}

HRESULT SiteAdapter::OnConverting(std::uint64_t walked, std::uint64_t count,
                                  std::uint64_t records) {
  if (observer_ != nullptr) observer_->OnConverting(walked, count, records);
  return S_OK;
}

HRESULT SiteAdapter::OnSettingsNotWritten(BSTR file) {
  if (notices_ != nullptr) notices_->OnSettingsNotWritten(BstrView(file));
  return S_OK;
}

HRESULT SiteAdapter::OnRecordsAdded(BSTR file, std::uint64_t cRecords) {
  if (notices_ != nullptr) notices_->OnRecordsAdded(BstrView(file), cRecords);
  return S_OK;
}

HRESULT SiteAdapter::OnSaving(BSTR file) {
  if (notices_ != nullptr) notices_->OnSaving(BstrView(file));
  return S_OK;
}

HRESULT SiteAdapter::OnSaved(BSTR file, std::uint64_t cBytes) {
  if (notices_ != nullptr) notices_->OnSaved(BstrView(file), cBytes);
  return S_OK;
}

HRESULT SiteAdapter::FindStaged(BSTR name, BSTR* pPath) {
  if (pPath == nullptr) return E_POINTER;
  *pPath = nullptr;
  std::optional<std::string> staged;
  if (const HRESULT hr = Guard([&] { staged = staged_->FindStaged(BstrView(name)); }); Failed(hr)) {
    return hr;
  }
  // S_FALSE is a success code, so a caller that tests only for failure must also expect a null
  // path here: it means that the name has no staged copy.
  if (!staged) return S_FALSE;
  return PutBstr(codepage::FromUtf8(*staged), pPath);
}

}  // namespace brumo01::hosting

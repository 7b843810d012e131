#include "hosting/site_adapter.h"

#include <new>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/staged_names.h"

namespace brumo01::hosting {

using namespace brumo01::com;

namespace {

// A host's element value as an IPageText.
class HostText final : public RefCounted<IPageText> {
 public:
  HostText(Text text, std::shared_ptr<SiteAdapter::Ledger> ledger)
      : text_(std::move(text)), ledger_(std::move(ledger)) {
    ledger_->insert(this);
  }

  HRESULT GetLength(std::uint64_t* pcUnits) override {
    if (pcUnits == nullptr) return E_POINTER;
    *pcUnits = text_.size();
    return S_OK;
  }
  HRESULT GetData(const OLECHAR** ppData) override {
    if (ppData == nullptr) return E_POINTER;
    *ppData = text_.empty() ? nullptr : text_.view().data();
    return S_OK;
  }
  HRESULT Append(const OLECHAR* pData, std::uint64_t cUnits) override {
    if (cUnits == 0) return S_OK;
    if (pData == nullptr) return E_POINTER;
    return Guard([&] { text_.Append(std::u16string_view(pData, cUnits)); });
  }

  const Text& text() const { return text_; }

 private:
  ~HostText() override { ledger_->erase(this); }
  void* FindInterface(REFIID riid) override {
    return riid == IID_IUnknown || riid == IID_IPageText ? static_cast<IPageText*>(this) : nullptr;
  }

  Text text_;
  std::shared_ptr<SiteAdapter::Ledger> ledger_;
};

HRESULT PutBstr(std::u16string_view text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

SiteAdapter* SiteAdapter::Create(Host& host, ProgressObserver* observer) {
  return new (std::nothrow) SiteAdapter(host, observer);
}

SiteAdapter::SiteAdapter(Host& host, ProgressObserver* observer)
    : host_(host), observer_(observer), ledger_(std::make_shared<Ledger>()) {}

void* SiteAdapter::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IPageSite) return static_cast<IPageSite*>(this);
  if (riid == IID_IPageProgress && observer_ != nullptr) return static_cast<IPageProgress*>(this);
  if (riid == IID_IPageStaging) return static_cast<IPageStaging*>(this);
  return nullptr;
}

HRESULT SiteAdapter::ReadValue(std::int32_t element, IPageText** ppValue) {
  if (ppValue == nullptr) return E_POINTER;
  *ppValue = nullptr;
  return Guard(
      [&] { *ppValue = new HostText(host_.ReadValue(static_cast<Element>(element)), ledger_); });
}

HRESULT SiteAdapter::WriteValue(std::int32_t element, IPageText* pValue) {
  if (pValue == nullptr) return E_POINTER;
  return Guard([&] {
    if (ledger_->contains(pValue)) {
      host_.WriteValue(static_cast<Element>(element), static_cast<const HostText*>(pValue)->text());
      return;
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
  if (pData == nullptr && cUnits != 0) return E_POINTER;
  return Guard([&] { *ppText = new HostText(Text(std::u16string_view(pData, cUnits)), ledger_); });
}

HRESULT SiteAdapter::ShowMessage(BSTR text, std::int32_t style, BSTR title) {
  return Guard([&] { host_.ShowMessage(BstrView(text), style, BstrView(title)); });
}

HRESULT SiteAdapter::AskText(BSTR prompt, BSTR title, BSTR defaultText, BSTR* pAnswer) {
  if (pAnswer == nullptr) return E_POINTER;
  *pAnswer = nullptr;
  std::u16string answer;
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
  return Guard(
      [&] { *pExists = host_.FolderExists(BstrView(path)) ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT SiteAdapter::OnReading(std::uint64_t bytesRead, std::uint64_t fields) {
  if (observer_ != nullptr) observer_->OnReading(bytesRead, fields);
  return S_OK;
}

HRESULT SiteAdapter::OnConverting(std::uint64_t walked, std::uint64_t count,
                                  std::uint64_t records) {
  if (observer_ != nullptr) observer_->OnConverting(walked, count, records);
  return S_OK;
}

HRESULT SiteAdapter::GetStagedCount(std::uint32_t* pcNames) {
  if (pcNames == nullptr) return E_POINTER;
  const files::StagedNames* table = files::StagedNames::Current();
  *pcNames = table == nullptr ? 0 : static_cast<std::uint32_t>(table->names().size());
  return S_OK;
}

HRESULT SiteAdapter::GetStaged(std::uint32_t index, BSTR* pName, BSTR* pPath) {
  if (pName == nullptr || pPath == nullptr) return E_POINTER;
  *pName = nullptr;
  *pPath = nullptr;
  const files::StagedNames* table = files::StagedNames::Current();
  if (table == nullptr || index >= table->names().size()) return E_INVALIDARG;
  auto it = std::next(table->names().begin(), index);
  if (const HRESULT hr = PutBstr(it->first, pName); Failed(hr)) return hr;
  if (const HRESULT hr = PutBstr(files::FromUtf8(it->second), pPath); Failed(hr)) {
    SysFreeString(*pName);
    *pName = nullptr;
    return hr;
  }
  return S_OK;
}

int CallGravaArquivoByName(IDispatch* dispatch, std::u16string_view MyFile,
                           std::u16string_view MyBuffer) {
  std::u16string name = u"Grava_Arquivo";
  LPOLESTR names[] = {name.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (const HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); Failed(hr)) {
    return FailureFromHresult(hr);
  }
  Bstr file(MyFile);
  VARIANT buffer;
  VariantInit(&buffer);
  buffer.vt = VT_BSTR;
  buffer.bstrVal = SysAllocString(MyBuffer);
  if (file.get() == nullptr || buffer.bstrVal == nullptr) {
    VariantClear(&buffer);
    return FailureFromHresult(E_OUTOFMEMORY);
  }
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR;  // last first: MyFile is args[1]
  args[1].pbstrVal = file.inout();
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &buffer;
  DISPPARAMS params{args, nullptr, 2, 0};
  EXCEPINFO info{};
  UINT arg_error = 0;
  const HRESULT hr =
      dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &arg_error);
  const int code = FailureFromInvoke(hr, info);
  ClearExcepInfo(&info);
  VariantClear(&buffer);
  return code;
}

}  // namespace brumo01::hosting

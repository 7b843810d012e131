/*
 * Carries calls between a Host and a page object over COM-style interfaces, turning exceptions
 * into HRESULTs on the way out. HostSite answers the component's calls by forwarding them to the
 * Host, with PageText carrying element values in both directions. ComponentPage creates the page
 * object, binds a HostSite to it and undoes both in its destructor. Site and texts share one
 * ledger of live PageText objects, which tells WriteValue whether a pointer it receives is one of
 * its own.
 */
#include "registration/hosting.h"

#include <new>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "registration/registration_data.h"

namespace brumo01::registration {

using namespace brumo01::com;

namespace {

// A host's element value as an IPageText.
class PageText final : public IPageText {
 public:
  // Entered in the ledger for as long as it lives. If the insert throws, the object never comes to
  // exist and Guard in the calling method reports the failure.
  PageText(Text text, std::shared_ptr<HostSite::Ledger> ledger)
      : text_(std::move(text)), ledger_(std::move(ledger)) {
    ledger_->insert(this);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPageText) {
      *ppv = static_cast<IPageText*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG refs = --refs_;
    if (refs == 0) delete this;
    return refs;
  }
  HRESULT GetLength(std::uint64_t* pcUnits) override {
    if (pcUnits == nullptr) return E_POINTER;
    *pcUnits = text_.size();
    return S_OK;
  }
  // Lends a pointer into text_, with no copy. An empty text gives null, which goes with a length
  // of 0.
  HRESULT GetData(const OLECHAR** ppData) override {
    if (ppData == nullptr) return E_POINTER;
    *ppData = text_.empty() ? nullptr : text_.view().data();
    return S_OK;
  }
  HRESULT Append(const OLECHAR* pData, std::uint64_t cUnits) override {
    // Tested before the pointer, so a null pointer with zero units succeeds and changes nothing.
    if (cUnits == 0) return S_OK;
    if (pData == nullptr) return E_POINTER;
    try {
      text_.Append(std::u16string_view(pData, cUnits));
      return S_OK;
    } catch (...) {
      return HresultFromCurrentException();
    }
  }

  const Text& text() const { return text_; }

 private:
  // Private, so that Release is the way to destroy a text. The entry must go: a foreign text later
  // allocated at this address would otherwise pass for a PageText in WriteValue.
  ~PageText() { ledger_->erase(this); }

  std::atomic<ULONG> refs_{1};
  Text text_;
  // Shared with the site, because a component may hold a text after the site is gone and the
  // destructor still needs the ledger.
  std::shared_ptr<HostSite::Ledger> ledger_;
};

// Runs a call of the host and turns what it raises into an HRESULT.
template <typename Fn>
HRESULT Guard(Fn&& fn) {
  try {
    fn();
    return S_OK;
  } catch (...) {
    return HresultFromCurrentException();
  }
}

// An empty text becomes a null BSTR with S_OK, so null counts as lack of memory only after an
// allocation was tried.
HRESULT PutBstr(std::u16string_view text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HostSite* HostSite::Create(Host& host) { return new (std::nothrow) HostSite(host); }

HostSite::HostSite(Host& host) : host_(host), ledger_(std::make_shared<Ledger>()) {}

HRESULT HostSite::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPageSite) {
    *ppv = static_cast<IPageSite*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG HostSite::AddRef() { return ++refs_; }

ULONG HostSite::Release() {
  const ULONG refs = --refs_;
  if (refs == 0) delete this;
  return refs;
}

HRESULT HostSite::ReadValue(std::int32_t element, IPageText** ppValue) {
  if (ppValue == nullptr) return E_POINTER;
  *ppValue = nullptr;
  // When the host or the allocation throws, the assignment is not reached and the caller keeps the
  // null set above.
  return Guard(
      [&] { *ppValue = new PageText(host_.ReadValue(static_cast<Element>(element)), ledger_); });
}

HRESULT HostSite::WriteValue(std::int32_t element, IPageText* pValue) {
  if (pValue == nullptr) return E_POINTER;
  return Guard([&] {
    // Membership is what makes the static_cast valid: the ledger holds nothing but live PageText
    // objects. Any other implementation of IPageText is read through its interface and copied
    // below.
    if (ledger_->contains(pValue)) {
      host_.WriteValue(static_cast<Element>(element), static_cast<const PageText*>(pValue)->text());
      return;
    }
    std::uint64_t length = 0;
    const OLECHAR* data = nullptr;
    if (const HRESULT hr = pValue->GetLength(&length); Failed(hr))
      throw Failure(FailureFromHresult(hr));
    if (const HRESULT hr = pValue->GetData(&data); Failed(hr))
      throw Failure(FailureFromHresult(hr));
    // Null data is accepted with length 0, the pair an empty PageText itself reports; with a
    // length of 5, say, it fails as a bad call.
    if (data == nullptr && length != 0) throw Failure(failure_code::kBadCall);
    host_.WriteValue(static_cast<Element>(element), Text(std::u16string_view(data, length)));
  });
}

HRESULT HostSite::CreateText(const OLECHAR* pData, std::uint64_t cUnits, IPageText** ppText) {
  if (ppText == nullptr) return E_POINTER;
  *ppText = nullptr;
  if (pData == nullptr && cUnits != 0) return E_POINTER;
  return Guard([&] { *ppText = new PageText(Text(std::u16string_view(pData, cUnits)), ledger_); });
}

HRESULT HostSite::ShowMessage(BSTR text, std::int32_t style, BSTR title) {
  return Guard([&] { host_.ShowMessage(BstrView(text), style, BstrView(title)); });
}

HRESULT HostSite::AskText(BSTR prompt, BSTR title, BSTR defaultText, BSTR* pAnswer) {
  if (pAnswer == nullptr) return E_POINTER;
  *pAnswer = nullptr;
  // Kept outside the guarded call, so that the host's exception and a failed BSTR allocation are
  // reported separately.
  std::u16string answer;
  if (const HRESULT hr = Guard([&] {
        answer = host_.AskText(BstrView(prompt), BstrView(title), BstrView(defaultText));
      });
      Failed(hr)) {
    return hr;
  }
  return PutBstr(answer, pAnswer);
}

HRESULT HostSite::ComponentFolder(BSTR* pPath) {
  if (pPath == nullptr) return E_POINTER;
  *pPath = nullptr;
  std::u16string folder;
  if (const HRESULT hr = Guard([&] { folder = host_.ComponentFolder(); }); Failed(hr)) return hr;
  return PutBstr(folder, pPath);
}

HRESULT HostSite::FolderExists(BSTR path, VARIANT_BOOL* pExists) {
  if (pExists == nullptr) return E_POINTER;
  *pExists = VARIANT_FALSE;
  // The result is assigned after the host returns, so a call that throws leaves VARIANT_FALSE.
  return Guard(
      [&] { *pExists = host_.FolderExists(BstrView(path)) ? VARIANT_TRUE : VARIANT_FALSE; });
}

std::unique_ptr<ComponentPage> ComponentPage::Create(Runtime& runtime, Host& host,
                                                     const std::string& fallback_library,
                                                     HRESULT* hr, std::string* error) {
  void* object = nullptr;
  *hr = runtime.CreateInstance(kClsidVarzel01, IID_IDispatch, &object, error);
  // Only an unregistered class leads to the fallback library. A registered class that fails in
  // another way is reported as it is, not hidden by a second attempt.
  if (*hr == REGDB_E_CLASSNOTREG) {
    *hr =
        runtime.CreateInstanceFrom(fallback_library, kClsidVarzel01, IID_IDispatch, &object, error);
  }
  if (Failed(*hr)) return nullptr;
  auto* dispatch = static_cast<IDispatch*>(object);
  IPageObject* page = nullptr;
  *hr = dispatch->QueryInterface(IID_IPageObject, reinterpret_cast<void**>(&page));
  // From here each step runs only if the one before succeeded, so *hr keeps the first failure and
  // a single block cleans up.
  HostSite* site = Succeeded(*hr) ? HostSite::Create(host) : nullptr;
  if (Succeeded(*hr) && site == nullptr) *hr = E_OUTOFMEMORY;
  if (Succeeded(*hr)) *hr = page->Bind(site);
  // Either pointer may still be null, depending on the step that failed. The object's references
  // go before FreeUnusedLibraries, since a library with live objects cannot be unloaded.
  if (Failed(*hr)) {
    if (error != nullptr) *error = "the page object cannot be bound: " + HresultText(*hr);
    if (site != nullptr) site->Release();
    if (page != nullptr) page->Release();
    dispatch->Release();
    runtime.FreeUnusedLibraries();
    return nullptr;
  }
  // The three references, to dispatch, page and site, pass to the ComponentPage, whose destructor
  // releases them.
  return std::unique_ptr<ComponentPage>(new ComponentPage(dispatch, page, site));
}

ComponentPage::~ComponentPage() {
  // Unbinding comes first, while the page and the site are both still held here.
  page_->Unbind();
  page_->Release();
  dispatch_->Release();
  site_->Release();
}

int ComponentPage::Fire(std::int32_t source, DISPID dispid) {
  // The call needs somewhere to put these two, but only the HRESULT decides what Fire returns.
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_FALSE;
  return FailureFromHresult(page_->OnEvent(source, dispid, &handled, &result));
}

int CallGravaArquivoByName(IDispatch* dispatch, std::u16string_view MyFile,
                           std::u16string_view MyBuffer) {
  // A local copy, because LPOLESTR points to writable characters and a literal is const.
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
    // Frees the buffer string if that one was allocated; file frees its own.
    VariantClear(&buffer);
    return FailureFromHresult(E_OUTOFMEMORY);
  }
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR;  // last first: MyFile is args[1]
  // By reference the callee may replace the string. The args only borrow: file and buffer stay the
  // owners, which is why args are never cleared.
  args[1].pbstrVal = file.inout();
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &buffer;
  DISPPARAMS params{args, nullptr, 2, 0};
  EXCEPINFO info{};
  UINT arg_error = 0;
  const HRESULT hr =
      dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &arg_error);
  // The code is worked out from info before ClearExcepInfo frees its strings.
  const int code = FailureFromInvoke(hr, info);
  ClearExcepInfo(&info);
  VariantClear(&buffer);
  return code;
}

}  // namespace brumo01::registration

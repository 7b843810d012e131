#include "hosting/site_adapter.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/staged_names.h"

namespace brumo01::hosting {

using namespace brumo01::com;

namespace {

// A host's element value as an IPageText, and in its one-byte form as an
// IPageTextAnsi. Counted by hand rather than by RefCounted: at its last Release it
// goes back to its pool instead of dying.
class HostText final : public IPageText, public IPageTextAnsi {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPageText) {
      *ppv = static_cast<IPageText*>(this);
    } else if (riid == IID_IPageTextAnsi) {
      *ppv = static_cast<IPageTextAnsi*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT GetLength(std::uint64_t* pcUnits) override {
    if (pcUnits == nullptr) return E_POINTER;
    *pcUnits = text_.size();
    return S_OK;
  }
  HRESULT GetData(const OLECHAR** ppData) override {
    if (ppData == nullptr) return E_POINTER;
    *ppData = nullptr;
    return Guard([&] { *ppData = text_.empty() ? nullptr : text_.view().data(); });
  }
  HRESULT Append(const OLECHAR* pData, std::uint64_t cUnits) override {
    if (cUnits == 0) return S_OK;
    if (pData == nullptr) return E_POINTER;
    return Guard([&] { text_.Append(std::u16string_view(pData, cUnits)); });
  }
  HRESULT GetAnsiData(VARIANT_BOOL* pAnsi, const char** ppData) override {
    if (pAnsi == nullptr || ppData == nullptr) return E_POINTER;
    const bool narrow = text_.narrow();
    *pAnsi = narrow ? VARIANT_TRUE : VARIANT_FALSE;
    *ppData = narrow && !text_.empty() ? text_.ansi().data() : nullptr;
    return S_OK;
  }
  HRESULT AppendAnsi(const char* pData, std::uint64_t cBytes) override {
    if (cBytes == 0) return S_OK;
    if (pData == nullptr) return E_POINTER;
    return Guard([&] { text_.AppendAnsi(std::string_view(pData, cBytes)); });
  }
  HRESULT Reserve(std::uint64_t cUnits) override {
    return Guard([&] { text_.Reserve(static_cast<std::size_t>(cUnits)); });
  }

  const Text& text() const { return text_; }
  HostText() = default;
  ~HostText() = default;

 private:
  friend class SiteAdapter::TextPool;

  ULONG refs_ = 0;
  Text text_;
  SiteAdapter::TextPool* pool_ = nullptr;
};

}  // namespace

// Every text object this site made, in slabs: those handed out hold the pool,
// those released wait in it for the next ReadValue. Only objects of the pool are
// taken back as the host's own in WriteValue. Counted by hand, not atomically:
// only the page's thread touches it, and it goes with the last of the site and
// its texts.
class SiteAdapter::TextPool {
 public:
  TextPool() = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // Lets go of one hold: the site's, or a text's.
  void Drop() noexcept {
    if (--holds_ == 0) delete this;
  }

  // A text holding `value`, with one reference for the caller.
  HostText* Take(Text value) {
    if (free_.empty()) {
      auto slab = std::make_unique<HostText[]>(kSlab);
      slabs_.reserve(slabs_.size() + 1);
      free_.reserve(free_.size() + (slabs_.size() + 1) * kSlab);  // giving back never allocates
      for (std::size_t i = kSlab; i-- > 0;) free_.push_back(&slab[i]);
      slabs_.push_back(std::move(slab));
    }
    HostText* text = free_.back();
    free_.pop_back();
    text->text_ = std::move(value);
    text->pool_ = this;
    text->refs_ = 1;
    ++holds_;
    return text;
  }

  // Back from its last Release: its value is let go at once.
  void GiveBack(HostText* text) noexcept {
    text->text_ = Text();
    free_.push_back(text);
    Drop();  // the last hold may go here, and the text with the pool
  }

  bool Owns(const IPageText* text) const {
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    for (const std::unique_ptr<HostText[]>& slab : slabs_) {
      const auto first = reinterpret_cast<std::uintptr_t>(static_cast<IPageText*>(&slab[0]));
      if (at >= first && at < first + kSlab * sizeof(HostText) &&
          (at - first) % sizeof(HostText) == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::size_t kSlab = 8;
  ~TextPool() = default;

  std::size_t holds_ = 1;  // the site's
  std::vector<std::unique_ptr<HostText[]>> slabs_;
  std::vector<HostText*> free_;
};

namespace {

ULONG HostText::Release() {
  const ULONG refs = --refs_;
  if (refs == 0) pool_->GiveBack(this);
  return refs;
}

HRESULT PutBstr(std::u16string_view text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocString(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

SiteAdapter* SiteAdapter::Create(Host& host, ProgressObserver* observer, HostNotices* notices) {
  return new (std::nothrow) SiteAdapter(host, observer, notices);
}

SiteAdapter::SiteAdapter(Host& host, ProgressObserver* observer, HostNotices* notices)
    : host_(host), observer_(observer), notices_(notices), texts_(new TextPool()) {}

SiteAdapter::~SiteAdapter() { texts_->Drop(); }

void* SiteAdapter::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IPageSite) return static_cast<IPageSite*>(this);
  if (riid == IID_IPageProgress && observer_ != nullptr) return static_cast<IPageProgress*>(this);
  if (riid == IID_IPageNotices && notices_ != nullptr) return static_cast<IPageNotices*>(this);
  if (riid == IID_IPageStaging) return static_cast<IPageStaging*>(this);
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
    if (texts_->Owns(pValue)) {
      host_.WriteValue(static_cast<Element>(element), static_cast<const HostText*>(pValue)->text());
      return;
    }
    // Another's text: copied, in its one-byte form where it offers one.
    IPageTextAnsi* ansi = nullptr;
    if (Succeeded(pValue->QueryInterface(IID_IPageTextAnsi, reinterpret_cast<void**>(&ansi)))) {
      VARIANT_BOOL is_ansi = VARIANT_FALSE;
      const char* bytes = nullptr;
      std::uint64_t length = 0;
      const HRESULT hr = ansi->GetAnsiData(&is_ansi, &bytes);
      ansi->Release();
      if (Failed(hr)) throw Failure(FailureFromHresult(hr));
      if (is_ansi != VARIANT_FALSE) {
        if (const HRESULT got = pValue->GetLength(&length); Failed(got))
          throw Failure(FailureFromHresult(got));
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

HRESULT SiteAdapter::OnSettingsNotWritten(BSTR file) {
  if (notices_ != nullptr)
    notices_->OnSettingsNotWritten(std::u16string_view(file, SysStringLen(file)));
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

#include "registration/page_object.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "platform/parallel/parallel.h"
#include "registration/module.h"
#include "registration/registration_data.h"
#include "registration/type_info.h"

namespace brumo01::registration {

using namespace brumo01::com;

class PageObject::TableClient final : public TableSink {
 public:
  explicit TableClient(IRecordTableSink* sink) : sink_(sink) { sink_->AddRef(); }
  TableClient(const TableClient&) = delete;
  TableClient& operator=(const TableClient&) = delete;
  ~TableClient() override { sink_->Release(); }

  void OnRows(const TableRows& rows) override {
    const HRESULT hr = sink_->OnRows(rows.count, rows.wide, rows.ends, rows.bytes.data(),
                                     rows.bytes.size(), rows.units.data(), rows.units.size());
    if (Failed(hr)) throw Failure(FailureFromHresult(hr));
  }

 private:
  IRecordTableSink* sink_;
};

PageObject* PageObject::Create() { return new (std::nothrow) PageObject(); }

PageObject::PageObject() {
  ObjectCreated();
  page_.SetPublicEntry(&entry_);
}

PageObject::~PageObject() {
  page_.SetTableSink(nullptr);
  page_.Bind(nullptr);
  page_.SetPublicEntry(nullptr);
  ObjectDestroyed();
}

void* PageObject::FindInterface(REFIID riid) {
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIidVarzel01) {
    return static_cast<_varzel01*>(this);
  }
  if (riid == IID_IPageObject) return static_cast<IPageObject*>(this);
  if (riid == IID_IReportCheck) return static_cast<IReportCheck*>(this);
  if (riid == IID_IRecordTable) return static_cast<IRecordTable*>(this);
  return nullptr;
}

HRESULT PageObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT PageObject::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  std::shared_ptr<const TypeLib> lib;
  if (const HRESULT hr = ModuleTypeLib(&lib); Failed(hr)) return hr;
  TypeInfo* info = TypeInfo::Create(std::move(lib), kIidVarzel01);
  if (info == nullptr) return E_OUTOFMEMORY;
  *ppTInfo = info;
  return S_OK;
}

HRESULT PageObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
  ITypeInfo* info = nullptr;
  if (const HRESULT hr = GetTypeInfo(0, lcid, &info); Failed(hr)) return hr;
  const HRESULT hr = info->GetIDsOfNames(rgszNames, cNames, rgDispId);
  info->Release();
  return hr;
}

HRESULT PageObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (dispIdMember != kDispidGravaArquivo || (wFlags & DISPATCH_METHOD) == 0) {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (pDispParams == nullptr) return E_POINTER;
  if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (pDispParams->cArgs != 2) return DISP_E_BADPARAMCOUNT;
  if (pDispParams->rgvarg == nullptr) return E_POINTER;
  // The arguments stand last first: rgvarg[1] is MyFile, rgvarg[0] MyBuffer.
  VARIANT& file_arg = pDispParams->rgvarg[1];
  VARIANT& buffer_arg = pDispParams->rgvarg[0];
  const auto mismatch = [puArgErr](UINT position, HRESULT hr) {
    if (puArgErr != nullptr) *puArgErr = position;
    return hr;
  };

  std::u16string storage;
  std::u16string_view text;
  Bstr file_copy;
  BSTR* file = nullptr;
  if (file_arg.vt == (VT_BYREF | VT_BSTR)) {
    if (file_arg.pbstrVal == nullptr) return mismatch(1, E_POINTER);
    file = file_arg.pbstrVal;
  } else if (file_arg.vt == (VT_BYREF | VT_VARIANT) && file_arg.pvarVal != nullptr &&
             file_arg.pvarVal->vt == VT_BSTR) {
    file = &file_arg.pvarVal->bstrVal;
  } else {
    // By value, converted as a client expects; a reference to anything but a
    // string cannot stand for BSTR*.
    if ((file_arg.vt & VT_BYREF) != 0 && file_arg.vt != (VT_BYREF | VT_VARIANT)) {
      return mismatch(1, DISP_E_TYPEMISMATCH);
    }
    if (const HRESULT hr = VariantText(file_arg, &storage, &text); Failed(hr)) {
      return mismatch(1, hr == E_POINTER ? E_POINTER : DISP_E_TYPEMISMATCH);
    }
    *file_copy.out() = SysAllocString(text);
    if (file_copy.get() == nullptr) return E_OUTOFMEMORY;
    file = file_copy.inout();
  }

  VARIANT* buffer = &buffer_arg;
  if (buffer_arg.vt == (VT_BYREF | VT_VARIANT)) {
    if (buffer_arg.pvarVal == nullptr) return mismatch(0, E_POINTER);
    buffer = buffer_arg.pvarVal;
  }
  if (const HRESULT hr = VariantText(*buffer, &storage, &text); Failed(hr)) {
    return mismatch(0, hr == E_POINTER ? E_POINTER : DISP_E_TYPEMISMATCH);
  }

  if (pVarResult != nullptr) VariantInit(pVarResult);
  // Through the table, as a client calling the method directly would.
  const HRESULT hr = static_cast<_varzel01*>(this)->Grava_Arquivo(file, buffer);
  if (Failed(hr)) return ReportException(hr, kSource, pExcepInfo);
  return S_OK;
}

HRESULT PageObject::Grava_Arquivo(BSTR* MyFile, VARIANT* MyBuffer) {
  if (MyFile == nullptr || MyBuffer == nullptr) return E_POINTER;
  std::u16string storage;
  std::u16string_view text;
  if (const HRESULT hr = VariantText(*MyBuffer, &storage, &text); Failed(hr)) return hr;
  // The text is written straight from the caller's string: the text area is large.
  return Guard([&] { page_.Grava_Arquivo(std::u16string(BstrView(*MyFile)), text); });
}

int PageObject::DualEntry::Grava_Arquivo(std::u16string& MyFile, Text& MyBuffer) {
  Bstr file(MyFile);
  VARIANT buffer;
  VariantInit(&buffer);
  buffer.vt = VT_BSTR;
  if (MyBuffer.narrow()) {
    // Decoded straight into the string the call takes, on every core, from the
    // pieces the text area holds: it is large, and never joined.
    const std::vector<std::string_view> pieces = MyBuffer.AnsiPieces();
    buffer.bstrVal = MyBuffer.size() <= UINT32_MAX
                         ? SysAllocStringLen(nullptr, static_cast<UINT>(MyBuffer.size()))
                         : nullptr;
    if (buffer.bstrVal != nullptr) codepage::DecodeInto(pieces, buffer.bstrVal, parallel::Cores());
  } else {
    buffer.bstrVal = SysAllocString(MyBuffer.view());
  }
  if (file.get() == nullptr || buffer.bstrVal == nullptr) {
    VariantClear(&buffer);
    return failure_code::kOutOfMemory;
  }
  BSTR* file_ref = file.inout();
  const HRESULT hr = dual_->Grava_Arquivo(file_ref, &buffer);
  VariantClear(&buffer);
  return FailureFromHresult(hr);
}

HRESULT PageObject::Bind(IPageSite* pSite) {
  if (pSite == nullptr) return E_POINTER;
  return Guard([&] {
    Unbind();
    site_client_ = std::make_unique<SiteClient>(pSite);
    files_ = std::make_unique<files::StagingFileSystem>(*site_client_);
    page_.Bind(site_client_.get());
    page_.SetProgressObserver(site_client_->observer());
    page_.SetNotices(site_client_->notices());
    page_.SetFileSystem(files_.get());
  });
}

HRESULT PageObject::OnEvent(std::int32_t source, DISPID dispid, VARIANT_BOOL* pHandled,
                            VARIANT_BOOL* pResult) {
  if (pHandled == nullptr || pResult == nullptr) return E_POINTER;
  *pHandled = VARIANT_FALSE;
  *pResult = VARIANT_FALSE;
  bool handled = false;
  bool value = false;
  const HRESULT hr = Guard([&] {
    const std::optional<bool> result = page_.OnEvent(static_cast<EventSource>(source), dispid);
    handled = result.has_value();
    value = result.value_or(false);
  });
  // A handler that failed did run.
  *pHandled = Failed(hr) || handled ? VARIANT_TRUE : VARIANT_FALSE;
  *pResult = value ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

namespace {

// A batch of findings: as many as make one call worth its cost (an excerpt and a
// detail are short); a round: the batches made at once.
constexpr std::size_t kFindingsPerBatch = 4096;
constexpr std::size_t kBatchesPerRound = 64;

}  // namespace

HRESULT PageObject::CheckReport(BSTR path, IReportAccountSink* pSink) {
  if (pSink == nullptr) return E_POINTER;
  ReportAccount account;
  if (const HRESULT hr = Guard([&] { account = page_.CheckReport(BstrView(path)); }); Failed(hr)) {
    return hr;
  }
  HRESULT hr = pSink->OnCounts(account.lines, account.items, account.header_lines, account.records);
  // The findings go in batches, each as one text and the spans of its findings,
  // made side by side a round of batches at a time and then sent in order.
  struct Batch {
    std::vector<ReportFindingSpan> spans;
    Bstr texts;
  };
  const std::size_t findings = account.findings.size();
  const std::size_t count = (findings + kFindingsPerBatch - 1) / kFindingsPerBatch;
  const std::size_t round_size = std::min(count, kBatchesPerRound);
  std::unique_ptr<Batch[]> round;
  if (const HRESULT made = Guard([&] { round = std::make_unique<Batch[]>(round_size); });
      Failed(made)) {
    return made;
  }
  for (std::size_t first = 0; first < count && Succeeded(hr); first += round_size) {
    const std::size_t batches = std::min(round_size, count - first);
    parallel::ForEachIndex(batches, parallel::Cores(), [&](std::size_t k) noexcept {
      Batch& batch = round[k];
      batch.spans.clear();
      *batch.texts.out() = nullptr;
      try {
        const std::size_t from = (first + k) * kFindingsPerBatch;
        const std::size_t to = std::min(from + kFindingsPerBatch, findings);
        std::size_t units = 0;
        for (std::size_t i = from; i < to; ++i) {
          const ReportFinding& f = account.findings[i];
          units += f.kind.size() + f.excerpt.size() + f.detail.size();
        }
        if (units > UINT32_MAX) return;
        std::u16string texts;
        texts.reserve(units);
        batch.spans.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
          const ReportFinding& f = account.findings[i];
          texts.append(f.kind.begin(), f.kind.end());
          const auto kind_end = static_cast<std::uint32_t>(texts.size());
          texts += f.excerpt;
          const auto excerpt_end = static_cast<std::uint32_t>(texts.size());
          texts += f.detail;
          batch.spans.push_back(
              {f.line, kind_end, excerpt_end, static_cast<std::uint32_t>(texts.size())});
        }
        *batch.texts.out() = SysAllocStringLen(texts.data(), static_cast<UINT>(texts.size()));
      } catch (const std::bad_alloc&) {
        // The batch stays without its text: out of memory.
      }
    });
    for (std::size_t k = 0; k < batches && Succeeded(hr); ++k) {
      Batch& batch = round[k];
      if (batch.texts.get() == nullptr) return E_OUTOFMEMORY;
      hr = pSink->OnFindings(static_cast<std::uint32_t>(batch.spans.size()), batch.spans.data(),
                             batch.texts.get());
    }
  }
  return hr;
}

HRESULT PageObject::SetTableSink(IRecordTableSink* pSink) {
  return Guard([&] {
    page_.SetTableSink(nullptr);
    table_client_.reset();
    if (pSink == nullptr) return;
    table_client_ = std::make_unique<TableClient>(pSink);
    page_.SetTableSink(table_client_.get());
  });
}

HRESULT PageObject::Unbind() {
  page_.Bind(nullptr);
  page_.SetProgressObserver(nullptr);
  page_.SetNotices(nullptr);
  page_.SetFileSystem(nullptr);
  files_.reset();
  site_client_.reset();
  return S_OK;
}

}  // namespace brumo01::registration

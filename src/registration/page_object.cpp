/*
 * Stands between COM callers and the page object it owns: calls come in as interface methods, run
 * on the page, and go back as HRESULTs. A late-bound Invoke checks its arguments and then takes
 * the same Grava_Arquivo that a direct caller uses; the page's own click returns to that method
 * through DualEntry. The page is handed raw pointers to a host, observers, a file system, a table
 * sink and line marks that are owned here, so a swap detaches the old one before freeing it.
 * CheckReport runs apart from this: it collects findings first, then sends them from several
 * threads.
 */
#include "registration/page_object.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/ref.h"
#include "platform/com/system_type_info.h"
#include "platform/com/variant.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "platform/parallel/parallel.h"
#include "registration/module.h"
#include "registration/registration_data.h"
#include "registration/report_lines.h"
#include "registration/type_info.h"

namespace brumo01::registration {

using namespace brumo01::com;

// Adapts the host's COM sink to the TableSink the page writes to, holding the sink through a Ref
// while the page may use it.
class PageObject::TableClient final : public TableSink {
 public:
  explicit TableClient(IRecordTableSink* sink) : sink_(Ref<IRecordTableSink>::Share(sink)) {}

  void OnRows(const TableRows& rows) override {
    const HRESULT hr =
        sink_->OnRows(rows.count, rows.wide, rows.ends, rows.lines, rows.bytes.data(),
                      rows.bytes.size(), rows.units.data(), rows.units.size());
    // The page has no HRESULT to look at, so a refusal by the host has to unwind its work as a
    // Failure.
    if (Failed(hr)) throw Failure(FailureFromHresult(hr));
  }

 private:
  const Ref<IRecordTableSink> sink_;
};

PageObject* PageObject::Create() { return new (std::nothrow) PageObject(); }

// With no site yet, the page starts on the platform's own host, which may be null. entry_ is
// declared before own_host_ and so already exists here.
PageObject::PageObject() : own_host_(MakeOwnHost()) {
  page_.SetPublicEntry(&entry_);
  page_.Bind(own_host_.get());
}

// Members are destroyed in reverse order of declaration, so everything the page points to goes
// before page_ itself. Detaching first keeps the page's destructor from meeting dead objects.
PageObject::~PageObject() {
  page_.SetTableSink(nullptr);
  page_.SetLineMarks(nullptr);
  page_.Bind(nullptr);
  page_.SetPublicEntry(nullptr);
}

void* PageObject::FindInterface(REFIID riid) {
  // These three ids give one pointer, which keeps COM identity: with several interface bases there
  // are several IUnknown parts, and clients compare the IUnknown pointer. The casts matter too,
  // since a void* cannot be adjusted to another base later.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIidVarzel01) {
    return static_cast<_varzel01*>(this);
  }
  if (riid == IID_IPageObject) return static_cast<IPageObject*>(this);
  if (riid == IID_IReportCheck) return static_cast<IReportCheck*>(this);
  if (riid == IID_IRecordTable) return static_cast<IRecordTable*>(this);
  if (riid == IID_ILineMarks) return static_cast<ILineMarks*>(this);
  return nullptr;
}

HRESULT PageObject::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

namespace {

// Our own type information of _varzel01, which names and ids are looked up in.
HRESULT OwnTypeInfo(ITypeInfo** info) {
  std::shared_ptr<const TypeLib> lib;
  if (const HRESULT hr = ModuleTypeLib(&lib); Failed(hr)) return hr;
  *info = TypeInfo::Create(std::move(lib), kIidVarzel01);
  return *info != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT PageObject::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  // Where the system has type information of its own, its clients call that.
  if (SystemTypeInfo(ModulePath(), kIidVarzel01, reinterpret_cast<void**>(ppTInfo)) == S_OK) {
    return S_OK;
  }
  return OwnTypeInfo(ppTInfo);
}

// Looks names up in the module's own type library, even where GetTypeInfo hands out the system's.
// The locale is ignored.
HRESULT PageObject::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                  DISPID* rgDispId) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
  Ref<ITypeInfo> info;
  if (const HRESULT hr = OwnTypeInfo(info.out()); Failed(hr)) return hr;
  return info->GetIDsOfNames(rgszNames, cNames, rgDispId);
}

// Checks run from the interface id to the member, the argument counts and then the arguments.
// Argument positions reported through puArgErr are indexes into rgvarg, so MyFile is 1 and
// MyBuffer 0.
HRESULT PageObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // A bit test, not equality: a client that sends DISPATCH_METHOD | DISPATCH_PROPERTYGET (1 | 2 =
  // 3) gets through, a lone property put (4) does not.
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

  // Shared by both conversions. Reusing them for MyBuffer is fine because the file name has by
  // then been copied into file_copy.
  std::u16string storage;
  std::u16string_view text;
  Bstr file_copy;
  BSTR* file = nullptr;
  // A string by reference, bare or inside a variant, is passed on as the caller's own BSTR without
  // a copy.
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
  // The text made here is not passed on; Grava_Arquivo converts again. Trying it first lets a bad
  // MyBuffer be reported as argument 0, where a failure from the call below would come back as an
  // exception.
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
  // Must come before VariantText, which refuses objects: the click's text area arrives as a
  // VT_UNKNOWN.
  if (const Text* value = entry_.ValueIn(*MyBuffer)) {
    return Guard([&] { page_.Grava_Arquivo(std::u16string(BstrView(*MyFile)), *value); });
  }
  if (const HRESULT hr = VariantText(*MyBuffer, &storage, &text); Failed(hr)) return hr;
  // The text is written straight from the caller's string: it may be large.
  return Guard([&] { page_.Grava_Arquivo(std::u16string(BstrView(*MyFile)), text); });
}

// Hands itself out for IUnknown alone, and without AddRef, since its references count nothing.
HRESULT PageObject::DualEntry::Held::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

// Recognised by the address of held_, so another object's VT_UNKNOWN yields null. Outside a call
// held_.value is null as well.
const Text* PageObject::DualEntry::ValueIn(const VARIANT& v) const {
  return v.vt == VT_UNKNOWN && v.punkVal == &held_ ? held_.value : nullptr;
}

int PageObject::DualEntry::Grava_Arquivo(std::u16string& MyFile, Text& MyBuffer) {
  Bstr file(MyFile);
  if (file.get() == nullptr) return failure_code::kOutOfMemory;
  VARIANT buffer;
  VariantInit(&buffer);
  buffer.vt = VT_UNKNOWN;
  buffer.punkVal = &held_;
  // Lent for the length of the call. The method reports failure as an HRESULT instead of throwing,
  // so the reset below is reached then too.
  held_.value = &MyBuffer;
  BSTR* file_ref = file.inout();
  const HRESULT hr = dual_->Grava_Arquivo(file_ref, &buffer);
  held_.value = nullptr;
  // Success becomes 0; a failure gives its code back, as 0x800A005B gives 91.
  return FailureFromHresult(hr);
}

// A null site is refused before anything is detached, so an existing binding stands.
HRESULT PageObject::Bind(IPageSite* pSite) {
  if (pSite == nullptr) return E_POINTER;
  return Guard([&] {
    // Assigning over site_client_ while the page still points to the old one would leave it
    // dangling. If an allocation below fails, the page simply stays on its own host.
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
    // An empty result means no handler took the event, which is not the same as a handler that
    // returned false.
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
// detail are short).
constexpr std::size_t kFindingsPerBatch = 4096;

// Sends the batch of `chunk`'s findings from `from` on, the findings from `first`
// on among all, its text made once, straight into the string that crosses.
HRESULT SendFindings(const ReportAccount& chunk, std::size_t from, std::uint64_t first,
                     IReportAccountSink& sink) noexcept {
  // With 10000 findings the batches start at 0, 4096 and 8192, and the last is cut to 1808.
  const std::size_t to = std::min(from + kFindingsPerBatch, chunk.findings.size());
  std::size_t units = 0;
  for (std::size_t i = from; i < to; ++i) {
    const ReportFinding& f = chunk.findings[i];
    units += f.kind.size() + f.excerpt.size() + f.detail.size();
  }
  // At most 2147483647 units: the spans' offsets are 32 bits wide, and so is a BSTR's length in
  // bytes, at two bytes a unit.
  if (units > UINT32_MAX / 2) return E_OUTOFMEMORY;
  Bstr batch;
  *batch.out() = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (batch.get() == nullptr) return E_OUTOFMEMORY;
  std::vector<ReportFindingSpan> spans;
  // An exception would end the process, as this function is noexcept. Reserving here means
  // push_back below does not allocate.
  try {
    spans.reserve(to - from);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  OLECHAR* const texts = batch.get();
  std::uint32_t at = 0;
  // Returns the end offset, and spans store ends alone: a start is the end before it. Lengths 3, 5
  // and 2 give 3, 8 and 10, and the next finding starts at 10.
  const auto append = [&](const auto& text) {
    std::copy(text.begin(), text.end(), texts + at);
    at += static_cast<std::uint32_t>(text.size());
    return at;
  };
  for (std::size_t i = from; i < to; ++i) {
    const ReportFinding& f = chunk.findings[i];
    const std::uint32_t kind_end = append(f.kind);
    const std::uint32_t excerpt_end = append(f.excerpt);
    spans.push_back({f.line, kind_end, excerpt_end, append(f.detail)});
  }
  // Spans and text are freed on return, so the sink must take what it needs during the call.
  return sink.OnFindings(first, static_cast<std::uint32_t>(spans.size()), spans.data(),
                         batch.get());
}

}  // namespace

HRESULT PageObject::CheckReport(BSTR path, IReportAccountSink* pSink) {
  if (pSink == nullptr) return E_POINTER;
  std::vector<ReportAccount> chunks;
  if (const HRESULT hr = Guard([&] { chunks = page_.CheckReport(BstrView(path)); }); Failed(hr)) {
    return hr;
  }
  // The findings go in batches, each as one text and the spans of its findings,
  // made and sent side by side from the chunks they were found in: the sink takes
  // them in on the threads that make them. A batch is one chunk's.
  struct Place {
    std::size_t chunk;
    std::size_t from;   // in the chunk's findings
    std::size_t first;  // among all
  };
  // Planned before sending, so a batch carries its overall position and may arrive in any order.
  // Chunks of 5000 and 100 findings give (0, 0, 0), (0, 4096, 4096) and (1, 0, 5000).
  std::vector<Place> places;
  std::uint64_t header_lines = 0;
  std::uint64_t records = 0;
  std::size_t findings = 0;
  if (const HRESULT hr = Guard([&] {
        for (std::size_t j = 0; j < chunks.size(); ++j) {
          header_lines += chunks[j].header_lines;
          records += chunks[j].records;
          for (std::size_t from = 0; from < chunks[j].findings.size(); from += kFindingsPerBatch) {
            places.push_back({j, from, findings + from});
          }
          findings += chunks[j].findings.size();
        }
      });
      Failed(hr)) {
    return hr;
  }
  // Sent before the first batch, so the sink knows the total in advance. Lines and items are read
  // from the first chunk, the other counts are sums.
  if (const HRESULT hr =
          pSink->OnCounts(chunks[0].lines, chunks[0].items, header_lines, records, findings);
      Failed(hr)) {
    return hr;
  }
  // A chunk's findings and texts go as soon as its last batch is sent, on the
  // thread that sent it. The first failure stops the batches not yet begun.
  std::unique_ptr<std::atomic<std::size_t>[]> unsent;
  if (const HRESULT hr = Guard([&] {
        unsent = std::make_unique<std::atomic<std::size_t>[]>(chunks.size());
        // Batches left per chunk: 5000 findings count 2. A chunk without findings stays at 0 and
        // is not visited below.
        for (const Place& place : places) unsent[place.chunk].fetch_add(1);
      });
      Failed(hr)) {
    return hr;
  }
  std::atomic<HRESULT> failed{S_OK};
  parallel::ForEachIndex(places.size(), parallel::Cores(), [&](std::size_t k) noexcept {
    const Place place = places[k];
    ReportAccount& chunk = chunks[place.chunk];
    // Relaxed is enough for an early exit: a failure seen late costs an extra batch, nothing more.
    if (Succeeded(failed.load(std::memory_order_relaxed))) {
      const HRESULT hr = SendFindings(chunk, place.from, place.first, *pSink);
      if (Failed(hr)) {
        HRESULT none = S_OK;
        // Swaps only from S_OK, so the first failure recorded is kept and later ones are dropped.
        failed.compare_exchange_strong(none, hr);
      }
    }
    // Counted down for skipped batches too, or the chunk would not reach zero. Acquire-release
    // makes the other threads' reads of the chunk finish before it is emptied.
    if (unsent[place.chunk].fetch_sub(1, std::memory_order_acq_rel) == 1) chunk = ReportAccount();
  });
  return failed.load();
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

// Switching marking on again starts with empty marks; lines not yet taken are dropped.
HRESULT PageObject::SetMarking(VARIANT_BOOL on) {
  return Guard([&] {
    page_.SetLineMarks(nullptr);
    marks_.reset();
    if (on == VARIANT_FALSE) return;
    marks_ = std::make_unique<LineMarks>();
    page_.SetLineMarks(marks_.get());
  });
}

HRESULT PageObject::TakeLines(IReportLines** ppLines) {
  if (ppLines == nullptr) return E_POINTER;
  *ppLines = nullptr;
  if (!marks_) return E_UNEXPECTED;
  return Guard([&] {
    // The next import marks lines of its own; these go to the host whole.
    auto next = std::make_unique<LineMarks>();
    ReportLinesObject* lines = ReportLinesObject::Create(std::move(marks_));
    marks_ = std::move(next);
    page_.SetLineMarks(marks_.get());
    // Tested after the page has its new marks, so a failure here does not leave it pointing at
    // marks that were given away.
    if (lines == nullptr) throw std::bad_alloc();
    *ppLines = lines;
  });
}

HRESULT PageObject::Unbind() {
  page_.Bind(own_host_.get());
  page_.SetProgressObserver(nullptr);
  page_.SetNotices(nullptr);
  page_.SetFileSystem(nullptr);
  // Freed before site_client_, which the file system was built on. With no site bound both resets
  // do nothing, so Unbind may be repeated.
  files_.reset();
  site_client_.reset();
  return S_OK;
}

}  // namespace brumo01::registration

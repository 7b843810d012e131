/*
 * Opens a page object from its component library, binds it to a site over the host and turns calls
 * on it into plain result codes. Open() picks the library, creates the object under the
 * process-wide runtime lock, then binds it; a failure there is raised as SessionError. Later calls
 * go through the object's page interface or its IDispatch, and the optional features ask IDispatch
 * for their own interface at each call. Rows come back the other way, from the library through
 * TableSinkAdapter to the host's TableSink. Teardown runs in a fixed order: unbind, release the
 * references, then let the library go under the same lock.
 */
#include "hosting/page_session.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hosting/account_sink.h"
#include "hosting/site_adapter.h"
#include "platform/codepage/utf8.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/ref.h"
#include "platform/com/ref_counted.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/files/path.h"
#include "platform/files/standard_streams.h"

namespace brumo01::hosting {

using namespace brumo01::com;

namespace {

// The process's one runtime: a library stays loaded while any session holds an
// object of it, and goes with the last one. Its loads and unloads are locked, as
// sessions open and close on their own threads.
std::mutex& RuntimeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers here take RuntimeMutex() first, both to create an object and to free libraries.
Runtime& SharedRuntime() {
  static Runtime* runtime = new Runtime();  // never destroyed: sessions may outlive main
  return *runtime;
}

// Hands the library's rows to the host's table sink.
class TableSinkAdapter final : public RefCounted<IRecordTableSink> {
 public:
  // Gives null when memory runs out instead of raising; SetTableSink() turns that into
  // E_OUTOFMEMORY.
  static TableSinkAdapter* Create(TableSink& table) {
    return new (std::nothrow) TableSinkAdapter(table);
  }
  // pWide must hold cRows entries and pEnds cRows times kTableColumnCount, since the call carries
  // no size for either.
  HRESULT BRUMO01_COM_CALL OnRows(std::uint64_t cRows, const std::uint8_t* pWide,
                                  const std::uint64_t* pEnds, const std::uint64_t* pLines,
                                  const char* pBytes, std::uint64_t cBytes, const OLECHAR* pUnits,
                                  std::uint64_t cUnits) override {
    // Null arrays are accepted when there are no rows, and null text when its length is 0, which
    // makes an empty view below.
    if (cRows > 0 && (pWide == nullptr || pEnds == nullptr || pLines == nullptr)) {
      return E_POINTER;
    }
    if ((cBytes > 0 && pBytes == nullptr) || (cUnits > 0 && pUnits == nullptr)) return E_POINTER;
    TableRows rows;
    rows.count = static_cast<std::size_t>(cRows);
    rows.wide = pWide;
    rows.ends = pEnds;
    rows.lines = pLines;
    rows.bytes = std::string_view(pBytes, static_cast<std::size_t>(cBytes));
    rows.units = std::u16string_view(pUnits, static_cast<std::size_t>(cUnits));
    // A cell must lie in its text: the ends only grow, and stay inside it.
    std::uint64_t at_bytes = 0;
    std::uint64_t at_units = 0;
    for (std::size_t r = 0; r < rows.count; ++r) {
      // Narrow rows are cut from pBytes and wide ones from pUnits. Each text keeps its own running
      // end, so a wide row between two narrow ones leaves the narrow position where it was.
      std::uint64_t& at = pWide[r] != 0 ? at_units : at_bytes;
      const std::uint64_t size = pWide[r] != 0 ? cUnits : cBytes;
      for (std::size_t c = 0; c < kTableColumnCount; ++c) {
        const std::uint64_t end = pEnds[r * kTableColumnCount + c];
        // With cBytes 10, narrow ends 4, 4, 10 pass, the second cell being empty; 4, 3 is refused
        // for going back and 11 for lying past the text. The whole batch is checked before the
        // sink sees a row.
        if (end < at || end > size) return E_INVALIDARG;
        at = end;
      }
    }
    return Guard([&] { table_.OnRows(rows); });
  }

 private:
  explicit TableSinkAdapter(TableSink& table) : table_(table) {}
  ~TableSinkAdapter() override = default;
  void* FindInterface(REFIID riid) override {
    // The cast comes before the conversion to void*, so that the caller gets the address of the
    // interface itself.
    return riid == IID_IUnknown || riid == IID_IRecordTableSink
               ? static_cast<IRecordTableSink*>(this)
               : nullptr;
  }

  // Not owned: it must stay valid for as long as the library can still call this adapter.
  TableSink& table_;
};

}  // namespace

std::unique_ptr<PageSession> PageSession::Open(Host& host, const std::string& fallback_library,
                                               ProgressObserver* observer,
                                               files::StagedNameSource* staged,
                                               HostNotices* notices) {
  // Declared outside the locked block, so that on an exception the lock is released before the
  // session's LibraryHold takes it again.
  std::unique_ptr<PageSession> session(new PageSession(ComponentLibrary(fallback_library)));
  HRESULT hr = S_OK;
  std::string error;
  {
    std::lock_guard<std::mutex> lock(RuntimeMutex());
    hr = SharedRuntime().CreateInstanceFrom(session->library_, kClsidVarzel01, IID_IDispatch,
                                            session->dispatch_.out_void(), &error);
    // The library's count of objects reaches 0 inside the last object's Release,
    // while that thread is still returning through the library's code; another
    // session's thread may unload it just then. So each session holds the loaded
    // file itself as well, and lets go only once its own calls have returned.
    if (Succeeded(hr)) {
      // RTLD_NOLOAD loads nothing: it adds a reference to a file already loaded, or gives null, in
      // which case ~LibraryHold has nothing to close.
      session->hold_.set(::dlopen(session->library_.c_str(), RTLD_NOW | RTLD_NOLOAD));
    }
  }
  if (Failed(hr)) throw SessionError(hr, "the page object cannot be created: " + error);
  hr = session->dispatch_->QueryInterface(IID_IPageObject, session->page_.out_void());
  if (Succeeded(hr)) {
    session->site_ = Ref<IPageSite>(SiteAdapter::Create(host, observer, staged, notices));
    if (!session->site_) hr = E_OUTOFMEMORY;
  }
  if (Succeeded(hr)) hr = session->page_->Bind(session->site_.get());
  // A session that cannot be bound goes here, and the library with it.
  if (Failed(hr)) throw SessionError(hr, "the page object cannot be bound: " + HresultText(hr));
  // Set only once Bind() has succeeded; until then page_ may be null, and the destructor must not
  // call Unbind() on it.
  session->bound_ = true;
  return session;
}

PageSession::~PageSession() {
  // Runs while the references are still held; the members then go in reverse order of declaration:
  // page_, dispatch_, site_ and last hold_.
  if (bound_) page_->Unbind();
}

PageSession::LibraryHold::~LibraryHold() {
  std::lock_guard<std::mutex> lock(RuntimeMutex());
  // This session's references are gone by now, so the runtime can drop a library that no one uses.
  // The handle keeps the file loaded through that step and is closed after it, still under the
  // lock.
  SharedRuntime().FreeUnusedLibraries();
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::u16string PageSession::LibraryFolder() const {
  return codepage::FromUtf8(files::FolderOf(library_));
}

int PageSession::Fire(EventSource source, std::int32_t dispid) {
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_FALSE;
  // OnEvent needs both out parameters, but only its HRESULT reaches the caller.
  return FailureFromHresult(
      page_->OnEvent(static_cast<std::int32_t>(source), dispid, &handled, &result));
}

int PageSession::CallGravaArquivo(std::u16string_view MyFile, std::u16string_view MyBuffer) {
  return CallGravaArquivoByName(dispatch_.get(), MyFile, MyBuffer);
}

int PageSession::CheckReport(std::u16string_view path, ReportAccount* account) {
  *account = ReportAccount();
  Ref<IReportCheck> check;
  if (const HRESULT hr = dispatch_->QueryInterface(IID_IReportCheck, check.out_void());
      Failed(hr)) {
    return FailureFromHresult(hr);
  }
  const Ref<AccountSink> sink(AccountSink::Create(*account));
  const Bstr argument(path);
  // A null BSTR stands for an empty string, so it means a failed allocation only when the path is
  // not empty.
  HRESULT hr = !sink || (argument.get() == nullptr && !path.empty()) ? E_OUTOFMEMORY : S_OK;
  if (Succeeded(hr)) hr = check->CheckReport(argument.get(), sink.get());
  // An account with findings missing would tell a report cleaner than it is.
  if (Succeeded(hr) && !sink->Complete()) hr = E_INVALIDARG;
  return FailureFromHresult(hr);
}

int PageSession::SetTableSink(TableSink* table) {
  Ref<IRecordTable> tables;
  if (const HRESULT hr = dispatch_->QueryInterface(IID_IRecordTable, tables.out_void());
      Failed(hr)) {
    return FailureFromHresult(hr);
  }
  const Ref<TableSinkAdapter> sink(table != nullptr ? TableSinkAdapter::Create(*table) : nullptr);
  HRESULT hr = table != nullptr && !sink ? E_OUTOFMEMORY : S_OK;
  // A null sink is passed on when `table` is null, which ends the handing over of rows. The local
  // reference goes at return, so the library has to hold its own to keep the adapter alive.
  if (Succeeded(hr)) hr = tables->SetTableSink(sink.get());
  return FailureFromHresult(hr);
}

int PageSession::SetLineMarking(bool on) {
  Ref<ILineMarks> marks;
  HRESULT hr = dispatch_->QueryInterface(IID_ILineMarks, marks.out_void());
  if (Succeeded(hr)) hr = marks->SetMarking(on ? VARIANT_TRUE : VARIANT_FALSE);
  return FailureFromHresult(hr);
}

std::shared_ptr<ReportLines> PageSession::TakeReportLines() {
  Ref<ILineMarks> marks;
  // Here and below the failure code is dropped: the caller learns only that there are no marks to
  // take.
  if (Failed(dispatch_->QueryInterface(IID_ILineMarks, marks.out_void()))) return nullptr;
  Ref<IReportLines> lines;
  if (Failed(marks->TakeLines(lines.out()))) return nullptr;
  return std::make_shared<ReportLines>(std::move(lines));
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // Falls back to the current directory, against which InstalledLibrary() then looks.
  if (n <= 0) return ".";
  // readlink() writes no terminating zero, so the length comes from its result.
  return files::FolderOf(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string ComponentLibrary(const std::string& fallback) {
  std::string library;
  std::string error;
  const HRESULT hr = FindInprocServer(kClsidVarzel01, &library, &error);
  // Only an unregistered class leads to the fallback; another failure is raised, so that a
  // registry that cannot be read is not mistaken for an empty one.
  if (hr == REGDB_E_CLASSNOTREG) return fallback;
  if (Failed(hr)) throw SessionError(hr, "the page object cannot be created: " + error);
  return library;
}

std::string InstalledLibrary() {
  const std::string folder = ExecutableFolder();
  std::string beside = folder + "/" + kLibraryFileName;
  const std::string installed = folder + "/../lib/brumo01/" + kLibraryFileName;
  // The file beside the executable wins when both exist.
  if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) {
    char resolved[PATH_MAX];
    // Turns /opt/app/bin/../lib/brumo01 into /opt/app/lib/brumo01 and follows symbolic links; if
    // that fails, the unresolved path is still usable.
    return ::realpath(installed.c_str(), resolved) != nullptr ? resolved : installed;
  }
  return beside;
}

// An ignored signal stays ignored across fork and exec, so programs started by the host inherit
// this.
void StartHostProcess() {
  ::signal(SIGXFSZ, SIG_IGN);
  files::UseBinaryStandardStreams();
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
    // Either allocation may have failed: this frees the buffer's string, and `file` frees its own.
    VariantClear(&buffer);
    return FailureFromHresult(E_OUTOFMEMORY);
  }
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR;  // last first: MyFile is args[1]
  // The arguments only point at `file` and `buffer`, so args itself is never cleared. The method
  // may replace either string; the replacement is freed here and not handed back to the caller.
  args[1].pbstrVal = file.inout();
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &buffer;
  DISPPARAMS params{args, nullptr, 2, 0};
  EXCEPINFO info{};
  UINT arg_error = 0;
  const HRESULT hr =
      dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, &arg_error);
  // Read before ClearExcepInfo() releases what `info` holds.
  const int code = FailureFromInvoke(hr, info);
  ClearExcepInfo(&info);
  VariantClear(&buffer);
  return code;
}

}  // namespace brumo01::hosting

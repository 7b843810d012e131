#include "hosting/page_session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hosting/site_adapter.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"
#include "platform/com/ref_counted.h"
#include "platform/com/runtime.h"
#include "platform/files/path.h"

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

Runtime& SharedRuntime() {
  static Runtime* runtime = new Runtime();  // never destroyed: sessions may outlive main
  return *runtime;
}

// Takes the library's account of a report into the host's ReportAccount.
class AccountSink final : public RefCounted<IReportAccountSink> {
 public:
  static AccountSink* Create(ReportAccount& account) {
    return new (std::nothrow) AccountSink(account);
  }
  HRESULT OnCounts(std::uint64_t lines, std::uint64_t items, std::uint64_t headerLines,
                   std::uint64_t records) override {
    account_.lines = lines;
    account_.items = items;
    account_.header_lines = headerLines;
    account_.records = records;
    return S_OK;
  }
  HRESULT OnFindings(std::uint32_t count, const ReportFindingSpan* spans, BSTR texts) override {
    const std::u16string_view all = BstrView(texts);
    if (count > 0 && spans == nullptr) return E_POINTER;
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const ReportFindingSpan& span = spans[i];
      if (span.kind_end < at || span.excerpt_end < span.kind_end ||
          span.detail_end < span.excerpt_end || span.detail_end > all.size()) {
        return E_INVALIDARG;
      }
      at = span.detail_end;
    }
    return Guard([&] {
      // One copy of the batch's text, which its findings then point into.
      FindingTexts& kept = account_.texts.emplace_back();
      const std::u16string_view batch = kept.Keep(all.substr(0, at));
      std::uint32_t from = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const ReportFindingSpan& span = spans[i];
        // Findings come by the hundred thousand, of a few kinds.
        const std::string_view kind = KindName(batch.substr(from, span.kind_end - from), kept);
        account_.findings.push_back(
            {kind, span.line, batch.substr(span.kind_end, span.excerpt_end - span.kind_end),
             batch.substr(span.excerpt_end, span.detail_end - span.excerpt_end)});
        from = span.detail_end;
      }
    });
  }

 private:
  explicit AccountSink(ReportAccount& account) : account_(account) {}
  ~AccountSink() override = default;
  void* FindInterface(REFIID riid) override {
    return riid == IID_IUnknown || riid == IID_IReportAccountSink
               ? static_cast<IReportAccountSink*>(this)
               : nullptr;
  }

  // The name of a kind as the account keeps it, looked up among the few seen.
  std::string_view KindName(std::u16string_view kind, FindingTexts& texts) {
    for (const auto& [seen, name] : kinds_) {
      if (seen == kind) return name;
    }
    const std::string_view name = texts.KeepName(files::ToUtf8(kind));
    kinds_.emplace_back(kind, name);
    return name;
  }

  ReportAccount& account_;
  // Views of the account's texts: the kinds met so far, as sent and by name.
  std::vector<std::pair<std::u16string, std::string_view>> kinds_;
};

}  // namespace

std::unique_ptr<PageSession> PageSession::Open(Host& host, const std::string& fallback_library,
                                               ProgressObserver* observer) {
  std::string library = ComponentLibrary(fallback_library);
  std::lock_guard<std::mutex> lock(RuntimeMutex());
  Runtime& runtime = SharedRuntime();
  void* object = nullptr;
  std::string error;
  HRESULT hr = runtime.CreateInstanceFrom(library, kClsidVarzel01, IID_IDispatch, &object, &error);
  if (Failed(hr)) throw SessionError(hr, "the page object cannot be created: " + error);
  auto* dispatch = static_cast<IDispatch*>(object);
  IPageObject* page = nullptr;
  hr = dispatch->QueryInterface(IID_IPageObject, reinterpret_cast<void**>(&page));
  SiteAdapter* site = Succeeded(hr) ? SiteAdapter::Create(host, observer) : nullptr;
  if (Succeeded(hr) && site == nullptr) hr = E_OUTOFMEMORY;
  if (Succeeded(hr)) hr = page->Bind(site);
  if (Failed(hr)) {
    if (site != nullptr) site->Release();
    if (page != nullptr) page->Release();
    dispatch->Release();
    runtime.FreeUnusedLibraries();
    throw SessionError(hr, "the page object cannot be bound: " + HresultText(hr));
  }
  // The library's count of objects reaches 0 inside the last object's Release,
  // while that thread is still returning through the library's code; another
  // session's thread may unload it just then. So each session holds the loaded
  // file itself as well, and lets go only once its own calls have returned.
  void* pin = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return std::unique_ptr<PageSession>(
      new PageSession(dispatch, page, site, std::move(library), pin));
}

PageSession::~PageSession() {
  page_->Unbind();
  page_->Release();
  dispatch_->Release();
  site_->Release();
  std::lock_guard<std::mutex> lock(RuntimeMutex());
  SharedRuntime().FreeUnusedLibraries();
  if (pin_ != nullptr) ::dlclose(pin_);
}

std::u16string PageSession::LibraryFolder() const {
  return files::FromUtf8(files::FolderOf(library_));
}

int PageSession::Fire(EventSource source, std::int32_t dispid) {
  VARIANT_BOOL handled = VARIANT_FALSE;
  VARIANT_BOOL result = VARIANT_FALSE;
  return FailureFromHresult(
      page_->OnEvent(static_cast<std::int32_t>(source), dispid, &handled, &result));
}

int PageSession::CallGravaArquivo(std::u16string_view MyFile, std::u16string_view MyBuffer) {
  return CallGravaArquivoByName(dispatch_, MyFile, MyBuffer);
}

int PageSession::CheckReport(std::u16string_view path, ReportAccount* account) {
  *account = ReportAccount();
  IReportCheck* check = nullptr;
  if (const HRESULT hr =
          dispatch_->QueryInterface(IID_IReportCheck, reinterpret_cast<void**>(&check));
      Failed(hr)) {
    return FailureFromHresult(hr);
  }
  AccountSink* sink = AccountSink::Create(*account);
  const Bstr argument(path);
  HRESULT hr =
      sink == nullptr || (argument.get() == nullptr && !path.empty()) ? E_OUTOFMEMORY : S_OK;
  if (Succeeded(hr)) hr = check->CheckReport(argument.get(), sink);
  if (sink != nullptr) sink->Release();
  check->Release();
  return FailureFromHresult(hr);
}

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  return files::FolderOf(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string ComponentLibrary(const std::string& fallback) {
  std::string library;
  std::string error;
  const HRESULT hr = FindInprocServer(kClsidVarzel01, &library, &error);
  if (hr == REGDB_E_CLASSNOTREG) return fallback;
  if (Failed(hr)) throw SessionError(hr, "the page object cannot be created: " + error);
  return library;
}

std::string InstalledLibrary() {
  const std::string folder = ExecutableFolder();
  const std::string beside = folder + "/" + kLibraryFileName;
  const std::string installed = folder + "/../lib/brumo01/" + kLibraryFileName;
  if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0) {
    char resolved[PATH_MAX];
    return ::realpath(installed.c_str(), resolved) != nullptr ? resolved : installed;
  }
  return beside;
}

}  // namespace brumo01::hosting

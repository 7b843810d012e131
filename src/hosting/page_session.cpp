#include "hosting/page_session.h"

#include <unistd.h>

#include <climits>
#include <mutex>

#include "hosting/site_adapter.h"
#include "platform/com/hresult.h"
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

}  // namespace

std::unique_ptr<PageSession> PageSession::Open(Host& host, const std::string& fallback_library,
                                               ProgressObserver* observer) {
  std::lock_guard<std::mutex> lock(RuntimeMutex());
  Runtime& runtime = SharedRuntime();
  void* object = nullptr;
  std::string error;
  std::string library;
  HRESULT hr = runtime.CreateInstance(kClsidVarzel01, IID_IDispatch, &object, &error, &library);
  if (hr == REGDB_E_CLASSNOTREG) {
    library = fallback_library;
    hr = runtime.CreateInstanceFrom(library, kClsidVarzel01, IID_IDispatch, &object, &error);
  }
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
  return std::unique_ptr<PageSession>(new PageSession(dispatch, page, site, std::move(library)));
}

PageSession::~PageSession() {
  // Locked from the first release: a page object counts itself gone before its
  // destructor has ended, and another session's unload must not unmap the
  // library under it.
  std::lock_guard<std::mutex> lock(RuntimeMutex());
  page_->Unbind();
  page_->Release();
  dispatch_->Release();
  site_->Release();
  SharedRuntime().FreeUnusedLibraries();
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

std::string ExecutableFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  return files::FolderOf(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string LibraryBesideExecutable() { return ExecutableFolder() + "/" + kLibraryFileName; }

}  // namespace brumo01::hosting

// PageSession: one page object of the component library behind a host, as every
// host of brumo01 (the varzel command, the page host) holds it.
//
// Open() creates the page object through the component runtime, the way a browser
// would, from ComponentLibrary(fallback): the class as the registry names it, or,
// when it is not registered, the fallback (the host's InstalledLibrary()). It binds
// the object to a site over the host (site_adapter.h) and knows which library file
// it came from. Fire() reports an event of one of the page's sources;
// CallGravaArquivo() calls the published method as a client other than the page.
// Both return 0 when the call completed and the failure code when it failed. The
// session unbinds and releases the page object when it goes, and the library is
// unloaded once no session of the process holds an object of it.
//
// Threads: a session, and the page object in it, belong to the thread that opened
// it; every call, its destruction included, comes from that thread (the page's
// user-interface thread). Distinct sessions may live on distinct threads at once:
// the runtime they share is locked while it loads and unloads.
//
// Also here, for every host: StartHostProcess(), what a host does to its process
// first, and CallGravaArquivoByName(), the published method as a client that
// knows only its name calls it.
#ifndef BRUMO01_HOSTING_PAGE_SESSION_H_
#define BRUMO01_HOSTING_PAGE_SESSION_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "host/public_ids.h"
#include "host/record_table.h"
#include "host/report_account.h"
#include "hosting/report_lines.h"
#include "platform/com/com.h"
#include "platform/com/page_site.h"
#include "platform/com/ref.h"
#include "platform/files/staged_names.h"

namespace brumo01::hosting {

// Why a page object could not be had: what() is one line for the person.
class SessionError : public std::runtime_error {
 public:
  SessionError(com::HRESULT hr, const std::string& what) : std::runtime_error(what), hr_(hr) {}
  com::HRESULT hr() const { return hr_; }

 private:
  com::HRESULT hr_;
};

class PageSession {
 public:
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;
  ~PageSession();

  // Raises SessionError. `host`, `observer`, `staged` and `notices` (all but
  // `host` may be null) must outlive the session; `staged` holds the names of the
  // files the host staged for the page, which the page's files then open as the
  // staged copies; `notices` hears what the page did and keeps silent (host/notices.h).
  static std::unique_ptr<PageSession> Open(Host& host, const std::string& fallback_library,
                                           ProgressObserver* observer = nullptr,
                                           files::StagedNameSource* staged = nullptr,
                                           HostNotices* notices = nullptr);

  // The library file the page object came from, and its folder.
  const std::string& library() const { return library_; }
  std::u16string LibraryFolder() const;

  int Fire(EventSource source, std::int32_t dispid);
  int CallGravaArquivo(std::u16string_view MyFile, std::u16string_view MyBuffer);
  // The library's account of the report at `path` (as the upload field would hold
  // it) in `*account`: 0, or the failure code of the loader.
  int CheckReport(std::u16string_view path, ReportAccount* account);
  // From now on, every import hands `table` the table of the records it writes
  // (host/record_table.h), on this thread; nullptr for none. `table` must outlive
  // the session or be replaced first. 0, or the failure code.
  int SetTableSink(TableSink* table);
  // From now on, every import marks what it did with each line of its report
  // (on: true), or none does. 0, or the failure code.
  int SetLineMarking(bool on);
  // The last import's marks, handed over (empty when none marked since the last
  // call); null when the page object marks none.
  std::shared_ptr<ReportLines> TakeReportLines();

 private:
  // Holds the loaded library file itself (besides the runtime's count of its
  // objects) until this session's calls have returned, then lets the runtime
  // unload what no session uses.
  class LibraryHold {
   public:
    LibraryHold() = default;
    LibraryHold(const LibraryHold&) = delete;
    LibraryHold& operator=(const LibraryHold&) = delete;
    ~LibraryHold();
    void set(void* handle) { handle_ = handle; }

   private:
    void* handle_ = nullptr;
  };

  explicit PageSession(std::string library) : library_(std::move(library)) {}

  std::string library_;
  // Declared before the references, so that it goes after them: the page object,
  // its interfaces and the site.
  LibraryHold hold_;
  com::Ref<com::IPageSite> site_;
  com::Ref<com::IDispatch> dispatch_;
  com::Ref<com::IPageObject> page_;
  bool bound_ = false;
};

// The library a page object comes from: the one the registry names for the
// class, or, when the class is not registered, `fallback`. Raises SessionError when
// the registry cannot be read.
std::string ComponentLibrary(const std::string& fallback);

// The folder of the running executable.
std::string ExecutableFolder();
// The component library of this installation, found from the executable's own
// folder so that a moved installation still finds it: beside the executable (a
// build tree), else in ../lib/brumo01/ (an installed one). When neither exists,
// the path beside the executable, so that the failure names it.
std::string InstalledLibrary();

// Ignores SIGXFSZ: a write past the file-size limit then fails with EFBIG, which
// the files layer reports as a full disk (kDiskFull) and after which it removes its
// temporary file, instead of killing the host without a word in the middle of a
// save. Makes the standard streams byte streams (on Windows, no CR added before
// LF). Call it once, first thing in main, before any thread starts.
void StartHostProcess();

// Calls Grava_Arquivo as a client does who knows only its name: GetIDsOfNames,
// then Invoke with both arguments by reference. 0, or the failure code.
int CallGravaArquivoByName(com::IDispatch* dispatch, std::u16string_view MyFile,
                           std::u16string_view MyBuffer);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_PAGE_SESSION_H_

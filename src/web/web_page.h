// WebPage: one page shown in a browser, with its own page object of the component.
//
// The page object lives on the page's own user-interface thread, which opens it,
// runs every event of the page and every host call those events make, one at a
// time, and releases it when the page goes. The host (page_host.h) works on its
// copy of the element values; the values that changed go to the browser before each
// box and when the handler ends, never once per record.
//
// The browser drives the page through requests handled on the server's worker
// threads, whose turns page_events.h keeps: Event starts a handler, Answer closes
// the box it opened, Wait waits for what comes next, each answering running, box,
// done or account. The done reply carries the values changed; a failed call's code
// and the host's words for it, a save's path tried; the file a save wrote,
// "saved"; under "notices", what the person should know that the component keeps
// silent, such as a settings file not written; "account_pending" after an import.
// The account that follows is the import's (results.h), read from the same staged
// bytes with the import's own reader and walk once the records have gone to the
// browser, so they are never held up by it.
//
// A file picked in the page is staged first (BeginUpload, then its slices with
// ClaimSlice and EndSlice), as page_uploads.h tells, and no event runs while an
// upload is under way.
//
// A value longer than `inline_value_chars` does not go in a reply's JSON: the
// reply names it under "large" with its encoding ("windows-1252" when the code
// page holds every character of it, else "utf-8") and its length in bytes, and
// TakeLargeValue hands its bytes over once, for the browser to decode as they are.
//
// Close ends the page: a box that is open ends with failure_code::kPageGone, so does
// the next write of a value by a handler still running, and nothing more is shown;
// the page object is released on its thread, and the destructor waits for that
// thread and deletes the page's folder. Thread-safe.
#ifndef BRUMO01_WEB_WEB_PAGE_H_
#define BRUMO01_WEB_WEB_PAGE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/progress.h"
#include "host/public_ids.h"
#include "hosting/table_query.h"
#include "hosting/table_store.h"
#include "web/page_events.h"
#include "web/page_host.h"
#include "web/page_outcome.h"
#include "web/record_stream.h"
#include "web/report_shelf.h"
#include "web/requests.h"
#include "web/staged_upload.h"

namespace brumo01::hosting {
class PageSession;
}  // namespace brumo01::hosting

namespace brumo01::web {

class WebPage final : private PageHost::Page, private ProgressObserver {
 public:
  struct Options {
    std::string fallback_library;  // the component library when the class is not registered
    std::string folder;            // the page's private folder (0700), deleted with the page
    std::chrono::milliseconds wait_slice{250};
    std::size_t inline_value_chars = 64 * 1024;
  };
  using Reply = PageReply;
  using LargeValue = web::LargeValue;

  // Starts the user-interface thread and waits until the page object is open;
  // raises std::runtime_error (with a line for the person) when it cannot be.
  explicit WebPage(Options options);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  // With `stream`, the text area's value goes to the browser as the handler
  // writes it, through the stream ClaimRecords gives (record_stream.h); the
  // handler waits a moment for that claim.
  Reply Event(EventSource source, std::int32_t dispid,
              std::vector<std::pair<Element, std::u16string>> values, bool stream = false);
  Reply Answer(std::uint64_t box, std::u16string text) {
    return events_.Answer(box, std::move(text));
  }
  Reply Wait() { return events_.Wait(); }

  // Declares an upload: kDone, and `upload` is the new one (complete at once when
  // it has no bytes); kOutOfTurn when an event is under way, kGone when the page
  // has gone, kCannotStage when the file cannot be made. An earlier upload not yet
  // complete is dropped.
  PageOutcome BeginUpload(const UploadRequest& request, std::shared_ptr<StagedUpload>* upload) {
    return events_.BeginUpload(request, upload);
  }
  // Claims a slice of `length` bytes of the page's current upload, as
  // StagedUpload::Claim does; kNoSuchThing as well when `request` names another
  // upload, kGone when the page has gone.
  PageOutcome ClaimSlice(const SliceRequest& request, std::uint64_t length,
                         std::shared_ptr<StagedUpload>* upload) {
    return events_.ClaimSlice(request, length, upload);
  }
  // Ends a claimed slice. Once its upload is complete, its name maps to it.
  StagedUpload::State EndSlice(const std::shared_ptr<StagedUpload>& upload, std::uint32_t index,
                               bool whole) {
    return events_.EndSlice(upload, index, whole);
  }
  // Drops an upload that is not complete and has had no slice in flight for `idle`.
  void ExpireUpload(std::chrono::steady_clock::duration idle) { events_.ExpireUpload(idle); }

  // The bytes of a large value the last reply named, handed over once.
  std::optional<LargeValue> TakeLargeValue(Element element) {
    return events_.TakeLargeValue(element);
  }

  // The table of the records of every import since the page opened or its
  // records were last cleared (hosting/table_store.h), as `format`: the bytes
  // varzel table writes for those reports. kDone with them in *bytes; kGone when
  // the page has gone; kOutOfTurn during an import, whose rows are not all in
  // yet; kCannotStage when the table cannot be made (an XLSX limit: the record,
  // the column and the limit), with why in *why, which the log has too.
  PageOutcome Table(hosting::TableFormat format, std::string* bytes, std::string* why);
  // The records were cleared: the table starts again, and the reports go.
  void ClearTable();
  // The table as `format`, written as `name` (a file name, no folder) into the
  // folder of the page's last save, as the component told it: kDone with
  // {"file", "path", "bytes"} in *reply, or, unless `replace`, {"exists": {"file",
  // "bytes", "modified"}} for a file already there, which stays as it was;
  // {"failure": {"code", "text"}} when it cannot be written; kNoSuchThing when no
  // save has told a folder yet; kGone when the page has gone.
  PageOutcome SaveTable(hosting::TableFormat format, std::u16string_view name, bool replace,
                        std::string* reply);
  // The table's rows as the records grid asks for them.
  hosting::TableQuery& grid() { return grid_; }
  // The reports imported since the page opened or its records were cleared.
  ReportShelf& reports() { return reports_; }

  // The stream of the event under way or about to be, waiting up to `wait` for it.
  std::shared_ptr<RecordStream> ClaimRecords(std::chrono::milliseconds wait) {
    return streams_.Claim(wait);
  }

  void Close() {
    events_.Close();
    streams_.Close();
  }
  bool closing() const { return events_.closing(); }
  // True when no request of the page is under way and none came for `quiet`.
  bool QuietFor(std::chrono::steady_clock::duration quiet) const { return events_.QuietFor(quiet); }
  void Touch() { events_.Touch(); }

 private:
  void Run();
  // The import of `path`'s account, with the records it `added` to the text
  // area, which now holds `total` (nullopt: not known): on the user-interface
  // thread, after the event's outcome.
  static nlohmann::json AccountJsonOf(hosting::PageSession& session, std::u16string_view path,
                                      std::uint64_t added, std::optional<std::uint64_t> total,
                                      ReportAccount* read);
  // The staged copy of `file`, which an import just read, stays for the report
  // view with `account`'s findings; its records are the table's from `rows_before` on.
  void KeepReport(std::u16string_view file, std::uint64_t rows_before, const ReportAccount& account,
                  std::shared_ptr<hosting::ReportLines> marked);

  // What the host asks of its page, on the user-interface thread.
  std::u16string OpenBox(PageHost& host, nlohmann::json box) override;
  bool gone() const override { return events_.gone(); }
  // The import's progress, told by the component on the user-interface thread.
  void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept override;
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override;

  Options options_;
  PageEvents events_;
  std::mutex open_mutex_;
  std::condition_variable open_changed_;
  int opened_ = 0;  // 1 open, -1 failed, 0 not yet
  std::string open_error_;
  std::mutex saved_mutex_;
  std::u16string saved_folder_;                 // of the last save told, "\" and all
  std::unique_ptr<hosting::TableStore> table_;  // before the thread, which fills it
  hosting::TableQuery grid_{*table_};
  ReportShelf reports_;
  RecordStreams streams_;
  std::thread thread_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_WEB_PAGE_H_

// WebPage: one page shown in a browser, with its own page object of the component.
//
// The page object lives on the page's own user-interface thread, which opens it,
// runs every event of the page and every host call those events make, one at a
// time, and releases it when the page goes. The host's services work on the host's
// copy of the element values; the values that changed go to the browser before each
// box and when the handler ends, never once per record.
//
// The browser drives the page through requests handled on the server's worker
// threads: Event starts a handler, Answer closes the box it opened, Wait waits for
// what comes next. Each of them waits at most `wait_slice` and then answers one of:
//   running  the handler still runs (with the import's progress)
//   box      a box is open (with the values changed so far): Answer it
//   done     the handler ended (with the values changed; a failed call's code and
//            the host's words for it, a save's path tried; the file a save
//            wrote, "saved"; under "notices", what the person should know that
//            the component keeps silent, such as a settings file not written;
//            "account_pending" after an import)
//   account  after an import's done: the import's account (results.h), read from
//            the same staged bytes with the import's own reader and walk once the
//            records have gone to the browser, so they are never held up by it
// An import's event ends only with its account: until then another event is
// refused.
// A request that does not fit the page's state (an event while one runs or a box
// is open, an answer for a box that is not open, a second request waiting at
// once, an upload during an event) is refused (PageOutcome::kOutOfTurn) and does
// not wait.
//
// A file picked in the page is staged first (BeginUpload, then its slices with
// ClaimSlice and EndSlice): its bytes go to a file in the page's private folder,
// and once every slice has arrived whole the browser's name for it
// ("C:\fakepath\NAME") maps to that copy on the user-interface thread, so the
// loader opens exactly the picked bytes. The latest upload replaces the earlier one;
// an upload that stops short leaves no file.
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

#include <atomic>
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

#include "host/public_ids.h"
#include "hosting/table_query.h"
#include "hosting/table_store.h"
#include "web/page_outcome.h"
#include "web/report_shelf.h"
#include "web/requests.h"
#include "web/staged_upload.h"

namespace brumo01::hosting {
class PageSession;
}  // namespace brumo01::hosting

namespace brumo01::web {

class WebPage {
 public:
  struct Options {
    std::string fallback_library;  // the component library when the class is not registered
    std::string folder;            // the page's private folder (0700), deleted with the page
    std::chrono::milliseconds wait_slice{250};
    std::size_t inline_value_chars = 64 * 1024;
  };
  // An answer to the browser: when `outcome` is kDone, the JSON reply; else the
  // words of the refusal.
  struct Reply {
    PageOutcome outcome;
    std::string body;
  };
  // A value sent apart from its reply: its bytes in `encoding`.
  struct LargeValue {
    Element element;
    const char* encoding;
    std::string bytes;
  };

  // Starts the user-interface thread and waits until the page object is open;
  // raises std::runtime_error (with a line for the person) when it cannot be.
  explicit WebPage(Options options);
  ~WebPage();
  WebPage(const WebPage&) = delete;
  WebPage& operator=(const WebPage&) = delete;

  Reply Event(EventSource source, std::int32_t dispid,
              std::vector<std::pair<Element, std::u16string>> values);
  Reply Answer(std::uint64_t box, std::u16string text);
  Reply Wait();

  // Declares an upload: kDone, and `upload` is the new one (complete at once when
  // it has no bytes); kOutOfTurn when an event is under way, kGone when the page
  // has gone, kCannotStage when the file cannot be made. An earlier upload not yet
  // complete is dropped.
  PageOutcome BeginUpload(const UploadRequest& request, std::shared_ptr<StagedUpload>* upload);
  // Claims a slice of `length` bytes of the page's current upload, as
  // StagedUpload::Claim does; kNoSuchThing as well when `request` names another
  // upload, kGone when the page has gone.
  PageOutcome ClaimSlice(const SliceRequest& request, std::uint64_t length,
                         std::shared_ptr<StagedUpload>* upload);
  // Ends a claimed slice. Once its upload is complete, its name maps to it.
  StagedUpload::State EndSlice(const std::shared_ptr<StagedUpload>& upload, std::uint32_t index,
                               bool whole);
  // Drops an upload that is not complete and has had no slice in flight for `idle`.
  void ExpireUpload(std::chrono::steady_clock::duration idle);

  // The bytes of a large value the last reply named, handed over once.
  std::optional<LargeValue> TakeLargeValue(Element element);

  // The table of the records of every import since the page opened or its
  // records were last cleared (hosting/table_store.h), as `format`: the bytes
  // varzel table writes for those reports. kDone with them in *bytes; kGone when
  // the page has gone; kCannotStage when the table cannot be made.
  PageOutcome Table(hosting::TableFormat format, std::string* bytes);
  // The records were cleared: the table starts again.
  void ClearTable();
  // The table's rows as the records grid asks for them.
  hosting::TableQuery& grid() { return grid_; }
  // The reports imported since the page opened or its records were cleared.
  ReportShelf& reports() { return reports_; }

  void Close();
  bool closing() const;
  // True when no request of the page is under way and none came for `quiet`.
  bool QuietFor(std::chrono::steady_clock::duration quiet) const;
  void Touch();

 private:
  class PageHost;
  friend class PageHost;
  enum class Phase { kIdle, kRunning, kBox };
  struct Task {
    EventSource source;
    std::int32_t dispid;
    std::vector<std::pair<Element, std::u16string>> values;
  };
  struct Progress {
    const char* phase = "starting";
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    std::uint64_t fields = 0;
    std::uint64_t walked = 0;
    std::uint64_t count = 0;
    std::uint64_t records = 0;
  };

  void Run();
  // The values a handler changed, as a reply carries them.
  struct Changes {
    std::string values;  // a JSON object of the values sent inline
    std::vector<LargeValue> large;
  };

  // Waits (one slice at most) for the next box or the end, with `lock` held.
  Reply AwaitNext(std::unique_lock<std::mutex>& lock);
  // {"state", [part], "values", ["large"]}; keeps the large values for TakeLargeValue.
  // `parts`: an object whose members go into the reply beside "state".
  std::string StateReply(const char* state, const nlohmann::json& parts, Changes changes);
  // The import of `path`'s account as its reply, with the records it `added` to
  // the text area, which now holds `total`: on the user-interface thread, after
  // the event's outcome.
  static std::string AccountReply(hosting::PageSession& session, std::u16string_view path,
                                  std::uint64_t added, std::uint64_t total, ReportAccount* read);
  // The staged copy an import read stays, for the report view, with `account`'s
  // findings; its records are the table's from `rows_before` on.
  void KeepReport(const std::string& copy, std::uint64_t rows_before, const ReportAccount& account);
  // With mutex_ held: the upload that is complete now maps its name to its file.
  void CommitLocked(const std::shared_ptr<StagedUpload>& upload);
  std::string RunningReply() const;

  // Called on the user-interface thread by the host: shows `box` (its id added)
  // with the values changed so far, and waits for the person's answer.
  std::u16string OpenBox(PageHost& host, nlohmann::json box);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // any change of the state below
  Phase phase_ = Phase::kIdle;
  bool closing_ = false;
  std::atomic<bool> gone_{false};  // closing_, read without the lock once per record
  bool waiting_ = false;           // a request is waiting in AwaitNext
  int opened_ = 0;                 // 1 open, -1 failed, 0 not yet
  std::string open_error_;
  std::optional<Task> task_;
  std::uint64_t box_id_ = 0;
  std::string box_reply_;
  std::optional<std::u16string> answer_;
  std::optional<std::string> outcome_;
  std::optional<std::string> account_;  // the reply after an import's outcome
  Progress progress_;
  std::uint64_t upload_seq_ = 0;
  std::shared_ptr<StagedUpload> upload_;  // declared and not complete yet
  std::u16string upload_name_;
  std::vector<LargeValue> large_;
  std::u16string staged_name_;
  std::string staged_path_;
  std::uint64_t staged_size_ = 0;
  bool staged_changed_ = false;
  std::chrono::steady_clock::time_point last_seen_;
  std::unique_ptr<hosting::TableStore> table_;  // before the thread, which fills it
  hosting::TableQuery grid_{*table_};
  ReportShelf reports_;  // before the folder goes, with the page
  std::thread thread_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_WEB_PAGE_H_

// PageEvents: the turns of one page's events, between the browser's requests (on
// the server's worker threads) and the page's own user-interface thread, which
// runs the handlers.
//
// Event starts a handler, Answer closes the box it opened, Wait waits for what
// comes next. Each of them waits at most `wait_slice` and then answers one of:
//   running  the handler still runs (with the import's progress)
//   box      a box is open (with the values changed so far): Answer it
//   done     the handler ended (the reply the page's thread gave with Finish)
//   account  after an import's done: the reply given with Account
// An import's event ends only with its account: until then another event is
// refused. A request that does not fit the state (an event while one runs or a box
// is open, an answer for a box that is not open, a second request waiting at
// once, an upload during an event, an event during an upload) is refused
// (PageOutcome::kOutOfTurn) and does not wait.
//
// The page's uploads (page_uploads.h) are held here, under the same lock, so that
// an upload and an event never overlap.
//
// Close ends the turns: a box that is open ends with failure_code::kPageGone, and
// every request after it answers kGone. Thread-safe.
#ifndef BRUMO01_WEB_PAGE_EVENTS_H_
#define BRUMO01_WEB_PAGE_EVENTS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/public_ids.h"
#include "web/page_host.h"
#include "web/page_outcome.h"
#include "web/page_uploads.h"
#include "web/record_stream.h"
#include "web/requests.h"
#include "web/staged_upload.h"

namespace brumo01::files {
class StagedNames;
}  // namespace brumo01::files

namespace brumo01::web {

// An answer to the browser: when `outcome` is kDone, the JSON reply; else the
// words of the refusal.
struct PageReply {
  PageOutcome outcome;
  std::string body;
};

class PageEvents {
 public:
  struct Task {
    EventSource source;
    std::int32_t dispid;
    std::vector<std::pair<Element, std::u16string>> values;
    std::shared_ptr<RecordStream> stream;  // for the text area's value; null: none
  };

  // Staged copies go in `folder`.
  PageEvents(std::chrono::milliseconds wait_slice, std::string folder);
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;

  // The browser's side.
  PageReply Event(EventSource source, std::int32_t dispid,
                  std::vector<std::pair<Element, std::u16string>> values,
                  std::shared_ptr<RecordStream> stream = nullptr);
  PageReply Answer(std::uint64_t box, std::u16string text);
  PageReply Wait();
  // The bytes of a large value the last reply named, handed over once.
  std::optional<LargeValue> TakeLargeValue(Element element);
  // As PageUploads has them; kGone once closed, and BeginUpload kOutOfTurn while an
  // event is under way.
  PageOutcome BeginUpload(const UploadRequest& request, std::shared_ptr<StagedUpload>* upload);
  PageOutcome ClaimSlice(const SliceRequest& request, std::uint64_t length,
                         std::shared_ptr<StagedUpload>* upload);
  StagedUpload::State EndSlice(const std::shared_ptr<StagedUpload>& upload, std::uint32_t index,
                               bool whole);
  void ExpireUpload(std::chrono::steady_clock::duration idle);
  // As PageUploads has it.
  std::optional<std::pair<std::string, std::uint64_t>> KeepStaged(std::u16string_view value);
  // Notes a request of the page; false once it is closed.
  bool Touch();

  void Close();
  bool closing() const;
  // closing(), without the lock: read once per record.
  bool gone() const { return gone_.load(std::memory_order_relaxed); }
  // True when no request of the page is under way and none came for `quiet`.
  bool QuietFor(std::chrono::steady_clock::duration quiet) const;

  // The page thread's side. The next event's task, once it comes, with the staged
  // copy entered in `staged`; nothing once closed.
  std::optional<Task> NextTask(files::StagedNames& staged);
  // Shows `box` (its id added) with `changes`, and waits for the person's answer;
  // raises Failure(kPageGone) once closed.
  std::u16string ShowBox(nlohmann::json box, ValueChanges changes);
  // The event ended with `reply` (a StateReply); when `account_follows`, it ends
  // only with the account given to Account.
  void Finish(std::string reply, bool account_follows);
  // The import's account (results.h) after its event's done.
  void Account(const nlohmann::json& account);
  // The event under way found no memory: it ends as a call that failed for it
  // (failure_code::kOutOfMemory), or, once its done has gone, its account does.
  // Allocates nothing: its replies are made ahead.
  void FinishOutOfMemory() noexcept;
  // {"state", [parts], "values", ["large"]}; keeps the large values for
  // TakeLargeValue. `parts`: an object whose members go into the reply beside "state".
  std::string StateReply(const char* state, const nlohmann::json& parts, ValueChanges changes);
  // The import's progress, as the component tells it.
  void Reading(std::uint64_t bytes_read, std::uint64_t fields);
  void Converting(std::uint64_t walked, std::uint64_t count, std::uint64_t records);

 private:
  enum class Phase { kIdle, kRunning, kBox };
  struct Progress {
    const char* phase = "starting";
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    std::uint64_t fields = 0;
    std::uint64_t walked = 0;
    std::uint64_t count = 0;
    std::uint64_t records = 0;
  };

  // Makes the replies FinishOutOfMemory gives, when they are not made.
  void MakeOutOfMemoryReplies();
  // Waits (one slice at most) for the next box or the end, with `lock` held.
  PageReply AwaitNext(std::unique_lock<std::mutex>& lock);
  std::string RunningReply() const;

  const std::chrono::milliseconds wait_slice_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // any change of the state below
  Phase phase_ = Phase::kIdle;
  bool closing_ = false;
  std::atomic<bool> gone_{false};  // closing_, read without the lock
  bool waiting_ = false;           // a request is waiting in AwaitNext
  std::optional<Task> task_;
  std::uint64_t box_id_ = 0;
  std::string box_reply_;
  std::optional<std::u16string> answer_;
  std::optional<std::string> outcome_;
  std::optional<std::string> account_;  // the reply after an import's outcome
  bool finished_ = false;               // the event under way has its done
  // The replies of an event that found no memory, made ahead (empty once used,
  // until the next event makes them again).
  std::string out_of_memory_done_;
  std::string out_of_memory_account_;
  Progress progress_;
  PageUploads uploads_;
  std::vector<LargeValue> large_;
  std::chrono::steady_clock::time_point last_seen_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_EVENTS_H_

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
//            the host's words for it)
// A request that does not fit the page's state (an event while one runs or a box
// is open, an answer for a box that is not open, a second request waiting at
// once, an upload during an event) is refused with 409 and does not wait.
//
// A file picked in the page is staged first (BeginUpload, CommitUpload): its bytes
// go to a file in the page's private folder, and the browser's name for it
// ("C:\fakepath\NAME") maps to that copy on the user-interface thread, so the
// loader opens exactly the picked bytes. The latest upload replaces the earlier one.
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
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/public_ids.h"

namespace brumo01::web {

class WebPage {
 public:
  struct Options {
    std::string fallback_library;  // the component library when the class is not registered
    std::string folder;            // the page's private folder (0700), deleted with the page
    std::chrono::milliseconds wait_slice{250};
  };
  // An answer to the browser: the HTTP status and the JSON body.
  struct Reply {
    int status;
    std::string body;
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

  // An upload may start: 200, the page holds it as running and its bytes go to the
  // new file `path`; 409 when an upload or an event is already under way; 410
  // when the page has gone.
  int BeginUpload(std::string* path);
  // The upload at `path` ended: with all its bytes, `name` (the browser's name
  // for the picked file) now maps to it; otherwise the file is removed.
  void EndUpload(const std::string& path, bool complete, std::u16string name, std::uint64_t size);

  void Close();
  bool closing() const;
  // True when no request of the page is under way and none came for `quiet`.
  bool QuietFor(std::chrono::steady_clock::duration quiet) const;
  void Touch();

 private:
  class Host;
  friend class Host;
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
  // Waits (one slice at most) for the next box or the end, with `lock` held.
  Reply AwaitNext(std::unique_lock<std::mutex>& lock);
  std::string RunningReply() const;

  // Called on the user-interface thread by the host: shows `box` (its id added)
  // with the values changed so far, and waits for the person's answer.
  std::u16string OpenBox(Host& host, nlohmann::json box);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // any change of the state below
  Phase phase_ = Phase::kIdle;
  bool closing_ = false;
  std::atomic<bool> gone_{false};  // closing_, read without the lock once per record
  bool waiting_ = false;           // a request is waiting in AwaitNext
  bool uploading_ = false;
  int opened_ = 0;  // 1 open, -1 failed, 0 not yet
  std::string open_error_;
  std::optional<Task> task_;
  std::uint64_t box_id_ = 0;
  std::string box_reply_;
  std::optional<std::u16string> answer_;
  std::optional<std::string> outcome_;
  Progress progress_;
  std::uint64_t upload_seq_ = 0;
  std::u16string staged_name_;
  std::string staged_path_;
  std::uint64_t staged_size_ = 0;
  bool staged_changed_ = false;
  std::chrono::steady_clock::time_point last_seen_;
  std::thread thread_;
};

// The name of a value element on the wire ("txt_buffer"), and back.
std::optional<Element> ElementNamed(std::string_view name);
std::optional<EventSource> SourceNamed(std::string_view name);
std::optional<std::int32_t> DispidNamed(std::string_view event);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_WEB_PAGE_H_

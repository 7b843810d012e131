// WebServer: the page host for a real browser, an HTTP server on 127.0.0.1.
//
// It serves the page (markup, script, style; no token needed) and, under /api/,
// the pages' protocol (every request with the token; requests.h decodes them):
//   POST /api/pages                 -> 201 {"page": ID}: a new page object
//   POST /api/pages/ID/events       {"source", "event", "values": {name: text}} -> reply
//   POST /api/pages/ID/answer       {"box": N, "text": T} -> reply
//   POST /api/pages/ID/wait         {} -> reply
//   POST /api/pages/ID/value?element=NAME   -> the bytes of a large value of the last reply
//   POST /api/pages/ID/upload?name=NAME&size=N&slices=K
//                                   -> {"upload": U, "slice_bytes", "slices", "complete"}
//   POST /api/pages/ID/slice?upload=U&index=I   slice I of the file as the raw body
//                                   -> {"bytes", "complete"}: complete once every slice is in
//   POST /api/pages/ID/table?format=csv|xlsx   -> the table of the page's imports, as a file
//   POST /api/pages/ID/table/clear  {} -> 204: the records were cleared, the table starts again
//   POST /api/pages/ID/table/save  {"format", "name", "replace"} -> the table written into the
//                                   last save's folder: {"file", "path", "bytes"} | {"exists"}
//   POST /api/pages/ID/folder       {"folder": T} -> {"made"}: the folder box's folder, made
//                                   under a drive the host maps (export_file.h)
//   POST /api/pages/ID/heartbeat    {} -> 204
//   POST /api/pages/ID/close        {"token": T} (an unload beacon: no header) -> 204
// where a reply is {"state": "running", "progress"} | {"state": "box", "box",
// "values", ["large"]} | {"state": "done", "values", ["large"], ["failure": {"code",
// "text"}]} (web_page.h). A page that has gone answers 410; one that does not
// exist, 410 as well.
//
// Pages are bounded (503 past `max_pages`), the worker pool is sized for them, each
// page goes on its unload beacon or when it has been quiet for `page_timeout`, and
// its staged upload goes with it; an upload whose slices stop coming is dropped
// after twice the read timeout. The token, the Host and Origin checks and the
// body checks are request_guard.h's, each route's body limit stands beside it in
// page_routes.h and upload_routes.h (page_route.h holds their table), the server
// itself (its set-up, its bounds) is httplib_server.h's.
//
// Start() serves on a thread of its own; Stop() (and the destructor) closes every
// page, waits for their threads and stops the server.
#ifndef BRUMO01_WEB_SERVER_H_
#define BRUMO01_WEB_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "web/page_directory.h"
#include "web/web_page.h"

namespace brumo01::web {

class HttpServer;
class OwnedFolder;
class PageRoutes;
class RequestGuard;

struct ServerOptions {
  int port = 0;  // 0: a free port
  std::string fallback_library;
  std::string token;  // empty: 256 random bits
  std::size_t max_pages = 8;
  std::uint64_t max_upload_bytes = std::uint64_t{4} << 30;
  std::uint64_t max_event_bytes = std::uint64_t{512} << 20;
  std::chrono::milliseconds wait_slice{250};
  std::chrono::milliseconds page_timeout{120000};
  std::chrono::milliseconds upload_deadline{1800000};  // for each slice
  std::size_t inline_value_chars = 64 * 1024;
  time_t read_timeout_seconds = 10;
  std::string
      staging_parent;  // where the server's private folder goes; empty: the temporary folder
};

class WebServer final : public PageDirectory {
 public:
  // Binds 127.0.0.1; raises std::runtime_error when it cannot.
  explicit WebServer(ServerOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void Start();
  void Stop();

  int port() const { return port_; }
  const std::string& token() const { return options_.token; }
  // The page's address: http://127.0.0.1:PORT/#token=TOKEN
  std::string Url() const;
  std::size_t page_count() const;
  // Whether no page has been open, or being opened, for `period`, counting from
  // Start() when none ever was: a server started from the desktop's menu ends so.
  bool UnusedFor(std::chrono::milliseconds period) const;
  std::size_t worker_threads() const { return worker_threads_; }
  // The server's private folder (0700), holding a folder (0700) of each page.
  const std::string& staging_folder() const;
  const ServerOptions& options() const { return options_; }

  // The pages as the routes reach them.
  std::variant<std::string, Refusal> OpenPage() override;
  std::shared_ptr<WebPage> FindPage(const std::string& id) override;
  void ClosePage(const std::string& id) override;

 private:
  void Reap();
  // One round of the reaper, with `lock` held: true when it released pages.
  bool ReapOnce(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration stalled);

  ServerOptions options_;
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<PageRoutes> routes_;
  std::unique_ptr<RequestGuard> guard_;
  int port_ = 0;
  std::size_t worker_threads_ = 0;
  std::unique_ptr<OwnedFolder> staging_;
  std::thread listener_;
  std::thread reaper_;

  mutable std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<WebPage>> pages_;
  std::vector<std::shared_ptr<WebPage>> closed_;     // to be destroyed off the request threads
  std::size_t opening_ = 0;                          // pages being created
  std::chrono::steady_clock::time_point last_used_;  // when a page was last open
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_SERVER_H_

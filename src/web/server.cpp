#include "web/server.h"

#include <httplib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <variant>

#include "platform/codepage/printable.h"
#include "web/grid_routes.h"
#include "web/httplib_server.h"
#include "web/owned_folder.h"
#include "web/page_route.h"
#include "web/page_routes.h"
#include "web/report_routes.h"
#include "web/request_guard.h"
#include "web/requests.h"
#include "web/token.h"
#include "web/upload_routes.h"

namespace brumo01::web {

namespace {

constexpr std::size_t kPending = 8;
constexpr char kStagingPrefix[] = "varzel-";

// A temporary folder only this user can enter.
std::string MakePrivateFolder(const std::string& parent, const char* prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder in " + parent + ": " + std::strerror(errno));
  }
  return pattern;
}

}  // namespace

WebServer::WebServer(ServerOptions options) : options_(std::move(options)) {
  if (options_.token.empty()) options_.token = RandomHex(32);
  // Every page may hold one waiting request, the slices of one upload, and one
  // heartbeat, beacon or value at once; the rest serve the page's files and the
  // page being opened; and connections not admitted yet hold at most kPending.
  worker_threads_ = options_.max_pages * (kMaxSlices + 2) + 8 + kPending;
  const std::string parent = options_.staging_parent.empty()
                                 ? std::filesystem::temp_directory_path().string()
                                 : options_.staging_parent;
  // What servers killed before left behind: their staged reports.
  SweepStaleFolders(parent, kStagingPrefix);
  staging_ = std::make_unique<OwnedFolder>(parent, kStagingPrefix);
  HttpLimits limits;
  limits.worker_threads = worker_threads_;
  limits.max_pending = kPending;
  limits.read_timeout_seconds = options_.read_timeout_seconds;
  http_ = std::make_unique<HttpServer>(limits);
  port_ = http_->BindLoopback(options_.port);
  if (port_ == 0) {
    const int error = errno;
    const std::string address = "127.0.0.1:" + std::to_string(options_.port);
    if (error == EADDRINUSE) {
      throw std::runtime_error("cannot listen on " + address +
                               ": the address is in use; --port 0 takes a free port");
    }
    throw std::runtime_error("cannot listen on " + address + ": " + std::strerror(error));
  }
  routes_ = std::make_unique<PageRoutes>(*http_, *this);
  guard_ = std::make_unique<RequestGuard>(
      options_.token, port_, [this](const std::string& path) { return routes_->BodyLimit(path); },
      [this](const std::string& path) { return routes_->TokenInBody(path); });
  AddPageRoutes(*routes_, *guard_, options_.max_event_bytes);
  AddUploadRoutes(*routes_, UploadLimits{options_.max_upload_bytes, options_.upload_deadline});
  AddGridRoutes(*routes_);
  AddReportRoutes(*routes_);
  // The library reads no body past the largest a route takes.
  http_->set_payload_max_length(static_cast<std::size_t>(routes_->LargestBody()));
  // Admitted: what needs no body, and what carries the token. Anything else (the
  // unload beacon's body, a refusal being answered) stays bounded by the head's
  // deadline and may be closed for newer connections.
  http_->SetGuard(
      [this](const httplib::Request& req, httplib::Response& res) { return (*guard_)(req, res); },
      [this](const httplib::Request& req) {
        return guard_->CarriesToken(req) || req.get_header_value("Content-Length").empty() ||
               req.get_header_value("Content-Length") == "0";
      });
}

WebServer::~WebServer() { Stop(); }

const std::string& WebServer::staging_folder() const { return staging_->path(); }

std::string WebServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + options_.token;
}

void WebServer::Start() {
  listener_ = std::thread([this] { http_->listen_after_bind(); });
  // The library's stop() ends only a server that has begun to listen: a Stop()
  // right after Start() would leave the listener waiting forever.
  for (int i = 0; i < 2000 && !http_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_used_ = std::chrono::steady_clock::now();
  }
  reaper_ = std::thread([this] { Reap(); });
}

void WebServer::Stop() {
  std::map<std::string, std::shared_ptr<WebPage>> pages;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    pages.swap(pages_);
    stop_changed_.notify_all();
  }
  // Ends every open box and waiting request first, so no worker is left waiting.
  for (auto& [id, page] : pages) page->Close();
  if (reaper_.joinable()) reaper_.join();
  // Whatever the clients do: every connection ends now.
  http_->StopNow();
  if (listener_.joinable()) listener_.join();
  pages.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.clear();
}

std::size_t WebServer::page_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_.size();
}

bool WebServer::UnusedFor(std::chrono::milliseconds period) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_.empty() && opening_ == 0 && std::chrono::steady_clock::now() - last_used_ >= period;
}

std::shared_ptr<WebPage> WebServer::FindPage(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pages_.find(id);
  return it == pages_.end() ? nullptr : it->second;
}

void WebServer::ClosePage(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pages_.find(id);
  if (it == pages_.end()) return;
  it->second->Close();
  // Its thread may still be ending a long import: the reaper waits for it.
  closed_.push_back(std::move(it->second));
  pages_.erase(it);
  last_used_ = std::chrono::steady_clock::now();
  stop_changed_.notify_all();
}

bool WebServer::ReapOnce(std::unique_lock<std::mutex>& lock,
                         std::chrono::steady_clock::duration stalled) {
  if (!pages_.empty() || opening_ > 0) last_used_ = std::chrono::steady_clock::now();
  // A page that missed its heartbeats while connections waited for a worker
  // may have sent them in vain: none is released until the server has served
  // freely for as long as a page may be quiet.
  const auto starved = http_->last_starved();
  const bool served_freely = starved == std::chrono::steady_clock::time_point() ||
                             std::chrono::steady_clock::now() - starved > options_.page_timeout;
  for (auto it = pages_.begin(); it != pages_.end();) {
    it->second->ExpireUpload(stalled);
    if (served_freely && it->second->QuietFor(options_.page_timeout)) {
      it->second->Close();
      closed_.push_back(std::move(it->second));
      it = pages_.erase(it);
      last_used_ = std::chrono::steady_clock::now();
    } else {
      ++it;
    }
  }
  std::vector<std::shared_ptr<WebPage>> closed;
  closed.swap(closed_);
  if (closed.empty()) return false;
  lock.unlock();
  closed.clear();  // waits for each page's thread and deletes its folder
  lock.lock();
  return true;
}

void WebServer::Reap() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An upload whose slices stopped coming without their connections breaking.
  const auto stalled = std::chrono::seconds(2 * options_.read_timeout_seconds);
  while (!stopping_) {
    // A round that finds no memory is tried again at the next: nothing is lost
    // but time.
    try {
      if (ReapOnce(lock, stalled)) continue;
    } catch (const std::bad_alloc&) {
      if (!lock.owns_lock()) lock.lock();
    }
    stop_changed_.wait_for(lock, std::chrono::milliseconds(500));
  }
  std::vector<std::shared_ptr<WebPage>> closed;
  closed.swap(closed_);
  lock.unlock();
}

std::variant<std::string, Refusal> WebServer::OpenPage() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || pages_.size() + opening_ >= options_.max_pages) {
      return Refusal{503, "too many pages are open"};
    }
    ++opening_;
  }
  std::shared_ptr<WebPage> page;
  std::string error;
  const std::string id = RandomHex(16);
  try {
    WebPage::Options page_options;
    page_options.fallback_library = options_.fallback_library;
    page_options.folder = MakePrivateFolder(staging_->path(), "page-");
    page_options.wait_slice = options_.wait_slice;
    page_options.inline_value_chars = options_.inline_value_chars;
    page = std::make_shared<WebPage>(std::move(page_options));
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  --opening_;
  if (!page) {
    std::fprintf(stderr, "varzel: %s\n", codepage::Printable(error).c_str());
    return Refusal{500, error};
  }
  if (stopping_) {
    page->Close();
    closed_.push_back(std::move(page));
    return Refusal{503, "the server is stopping"};
  }
  pages_[id] = std::move(page);
  last_used_ = std::chrono::steady_clock::now();
  return id;
}

}  // namespace brumo01::web

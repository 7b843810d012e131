#include "web/server.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

#include "web/assets.h"
#include "web/http_setup.h"
#include "web/requests.h"
#include "web/staged_upload.h"
#include "web/wire.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::uint64_t kSmallBody = 64 * 1024;
constexpr char kPagePath[] = R"(/api/pages/([0-9a-f]{32})/)";
constexpr std::size_t kSliceBuffer = 1 << 20;

void Send(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.body = std::move(body);
  res.set_header("Content-Type", kJson);
}

void Send(httplib::Response& res, const WebPage::Reply& reply) {
  Send(res, reply.status, reply.body);
}

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Answers the refusal when there is one; the request otherwise.
template <typename Request>
const Request* Accepted(const Decoded<Request>& decoded, httplib::Response& res) {
  if (const Refusal* refusal = std::get_if<Refusal>(&decoded)) {
    SetError(res, refusal->status, refusal->text);
    return nullptr;
  }
  return &std::get<Request>(decoded);
}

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
  // page being opened.
  worker_threads_ = options_.max_pages * (kMaxSlices + 2) + 8;
  staging_root_ = MakePrivateFolder(options_.staging_parent.empty()
                                        ? std::filesystem::temp_directory_path().string()
                                        : options_.staging_parent,
                                    "varzel-");
  HttpLimits limits;
  limits.worker_threads = worker_threads_;
  limits.max_body_bytes =
      std::max({options_.max_upload_bytes, options_.max_event_bytes, kSmallBody});
  limits.read_timeout_seconds = options_.read_timeout_seconds;
  http_ = std::make_unique<HttpServer>(limits);
  port_ = http_->BindLoopback(options_.port);
  if (port_ == 0) {
    std::filesystem::remove_all(staging_root_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " +
                             std::strerror(errno));
  }
  const std::uint64_t max_upload = options_.max_upload_bytes;
  const std::uint64_t max_event = options_.max_event_bytes;
  guard_ = std::make_unique<Guard>(
      options_.token, port_,
      [max_upload, max_event](const std::string& path) {
        if (EndsWith(path, "/slice")) return max_upload;
        if (EndsWith(path, "/events")) return max_event;
        return kSmallBody;
      },
      [](const std::string& path) { return EndsWith(path, "/close"); });
  http_->set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return (*guard_)(req, res); });
  AddRoutes();
}

WebServer::~WebServer() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(staging_root_, ignored);
}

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
  http_->stop();
  if (listener_.joinable()) listener_.join();
  pages.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.clear();
}

std::size_t WebServer::page_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_.size();
}

std::shared_ptr<WebPage> WebServer::Find(const std::string& id) {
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
  stop_changed_.notify_all();
}

void WebServer::Reap() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An upload whose slices stopped coming without their connections breaking.
  const auto stalled = std::chrono::seconds(2 * options_.read_timeout_seconds);
  while (!stopping_) {
    for (auto it = pages_.begin(); it != pages_.end();) {
      it->second->ExpireUpload(stalled);
      if (it->second->QuietFor(options_.page_timeout)) {
        it->second->Close();
        closed_.push_back(std::move(it->second));
        it = pages_.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<std::shared_ptr<WebPage>> closed;
    closed.swap(closed_);
    if (!closed.empty()) {
      lock.unlock();
      closed.clear();  // waits for each page's thread and deletes its folder
      lock.lock();
      continue;
    }
    stop_changed_.wait_for(lock, std::chrono::milliseconds(500));
  }
  std::vector<std::shared_ptr<WebPage>> closed;
  closed.swap(closed_);
  lock.unlock();
}

void WebServer::AddRoutes() {
  httplib::Server& http = *http_;

  http.Get(R"(/|/assets/[A-Za-z0-9_.-]+)", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = FindAsset(req.path == "/" ? "/assets/index.html" : req.path);
    if (asset == nullptr) {
      SetError(res, 404, "not found");
      return;
    }
    res.status = 200;
    res.set_content(asset->body.data(), asset->body.size(), std::string(asset->content_type));
  });

  http.Post("/api/pages", [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || pages_.size() + opening_ >= options_.max_pages) {
        SetError(res, 503, "too many pages are open");
        return;
      }
      ++opening_;
    }
    std::shared_ptr<WebPage> page;
    std::string error;
    const std::string id = RandomHex(16);
    try {
      WebPage::Options page_options;
      page_options.fallback_library = options_.fallback_library;
      page_options.folder = MakePrivateFolder(staging_root_, "page-");
      page_options.wait_slice = options_.wait_slice;
      page_options.inline_value_chars = options_.inline_value_chars;
      page = std::make_shared<WebPage>(std::move(page_options));
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --opening_;
    if (!page) {
      std::fprintf(stderr, "varzel: %s\n", PrintableForLog(error).c_str());
      SetError(res, 500, error);
      return;
    }
    if (stopping_) {
      page->Close();
      closed_.push_back(std::move(page));
      SetError(res, 503, "the server is stopping");
      return;
    }
    pages_[id] = std::move(page);
    Send(res, 201, json{{"page", id}}.dump());
  });

  http.Post(std::string(kPagePath) + "events",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<EventRequest> decoded = DecodeEvent(req.body);
              const EventRequest* event = Accepted(decoded, res);
              if (event == nullptr) return;
              Send(res, page->Event(event->source, event->dispid, event->values));
            });

  http.Post(std::string(kPagePath) + "answer",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<AnswerRequest> decoded = DecodeAnswer(req.body);
              const AnswerRequest* answer = Accepted(decoded, res);
              if (answer == nullptr) return;
              Send(res, page->Answer(answer->box, answer->text));
            });

  http.Post(std::string(kPagePath) + "wait",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              Send(res, page->Wait());
            });

  http.Post(std::string(kPagePath) + "heartbeat",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              page->Touch();
              res.status = 204;
            });

  // A value too long for its reply: its bytes as they are, in the encoding the
  // reply named. Not text/*: the library would compress it, which costs far more
  // than sending it over the loopback.
  http.Post(std::string(kPagePath) + "value",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<ValueRequest> decoded = DecodeValue(req.params);
              const ValueRequest* request = Accepted(decoded, res);
              if (request == nullptr) return;
              std::optional<WebPage::LargeValue> value = page->TakeLargeValue(request->element);
              if (!value) return SetError(res, 404, "no such value is waiting");
              res.status = 200;
              res.body = std::move(value->bytes);
              res.set_header("Content-Type", "application/octet-stream");
            });

  // The unload beacon carries no header of ours: the token comes in the body.
  http.Post(std::string(kPagePath) + "close",
            [this](const httplib::Request& req, httplib::Response& res) {
              if (!req.has_header("X-Varzel-Token")) {
                const std::optional<std::string> token = BeaconToken(req.body);
                if (!token || !guard_->TokenMatches(*token)) return SetError(res, 403, "forbidden");
              }
              ClosePage(req.matches[1]);
              res.status = 204;
            });

  // An upload is declared, then its slices come, each on a connection of its own.
  http.Post(std::string(kPagePath) + "upload", [this](const httplib::Request& req,
                                                      httplib::Response& res) {
    std::shared_ptr<WebPage> page = Find(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    const Decoded<UploadRequest> decoded = DecodeUpload(req.params, options_.max_upload_bytes);
    const UploadRequest* request = Accepted(decoded, res);
    if (request == nullptr) return;
    std::shared_ptr<StagedUpload> upload;
    switch (page->BeginUpload(*request, &upload)) {
      case 200:
        break;
      case 409:
        return SetError(res, 409, "an event or upload is under way");
      case 410:
        return SetError(res, 410, "the page has gone");
      default:
        return SetError(res, 500, "cannot stage the file");
    }
    Send(res, 200,
         json{{"upload", upload->id()},
              {"slice_bytes", upload->plan().slice_bytes},
              {"slices", upload->plan().slices},
              {"complete", upload->state() == StagedUpload::State::kComplete}}
             .dump());
  });

  http.Post(std::string(kPagePath) + "slice", [this](const httplib::Request& req,
                                                     httplib::Response& res,
                                                     const httplib::ContentReader& content_reader) {
    std::shared_ptr<WebPage> page = Find(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    const Decoded<SliceRequest> decoded = DecodeSlice(req.params);
    const SliceRequest* slice = Accepted(decoded, res);
    if (slice == nullptr) return;
    // The guard has checked it: digits within the limit.
    std::uint64_t length = 0;
    ParseDecimal(req.get_header_value("Content-Length"), &length);
    std::shared_ptr<StagedUpload> upload;
    if (const int status = page->ClaimSlice(*slice, length, &upload); status != 200) {
      return SetError(res, status,
                      status == 400   ? "the slice is not the length its upload gives it"
                      : status == 404 ? "no such upload or slice"
                      : status == 409 ? "that slice came before, or its upload has ended"
                                      : "the page has gone");
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.upload_deadline;
    std::uint64_t received = 0;
    std::uint64_t written = 0;
    bool disk_failed = false;
    std::string buffer;
    buffer.reserve(kSliceBuffer);
    const auto flush = [&] {
      if (!upload->Write(slice->index, written, buffer.data(), buffer.size())) disk_failed = true;
      written += buffer.size();
      buffer.clear();
      return !disk_failed;
    };
    const bool read = content_reader([&](const char* data, std::size_t size) {
      received += size;
      if (received > length || upload->failed() || page->closing() ||
          std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      buffer.append(data, size);
      return buffer.size() < kSliceBuffer || flush();
    });
    const bool whole = read && flush() && received == length;
    const StagedUpload::State state = page->EndSlice(upload, slice->index, whole);
    if (!whole || state == StagedUpload::State::kFailed) {
      return SetError(res,
                      disk_failed ? 507
                      : whole     ? 409
                                  : 400,
                      disk_failed ? "the disk refused the file"
                      : whole     ? "the upload has ended"
                                  : "the slice did not arrive whole");
    }
    Send(res, 200,
         json{{"bytes", received}, {"complete", state == StagedUpload::State::kComplete}}.dump());
  });
}

}  // namespace brumo01::web

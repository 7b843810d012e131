#include "web/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "web/assets.h"
#include "web/http_setup.h"
#include "web/wire.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::uint64_t kSmallBody = 64 * 1024;
constexpr char kPagePath[] = R"(/api/pages/([0-9a-f]{32})/)";
// The browser's name for a picked file, as its file input reports it.
constexpr char16_t kFakePath[] = u"C:\\fakepath\\";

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

// The body as a JSON object, or null after answering 400.
std::optional<json> ParseObject(const httplib::Request& req, httplib::Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    SetError(res, 400, "the body is not a JSON object");
    return std::nullopt;
  }
  return body;
}

// A temporary folder only this user can enter.
std::string MakePrivateFolder(const std::string& parent, const char* prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder in " + parent + ": " + std::strerror(errno));
  }
  return pattern;
}

// Writes all of `data`; false (errno set) when the file refuses it.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

WebServer::WebServer(ServerOptions options) : options_(std::move(options)) {
  if (options_.token.empty()) options_.token = RandomHex(32);
  // Every page may hold one waiting request, one upload and one heartbeat or
  // beacon at once; the rest serve the page's files and the page being opened.
  worker_threads_ = options_.max_pages * 3 + 8;
  staging_root_ = MakePrivateFolder(options_.staging_parent.empty()
                                        ? std::filesystem::temp_directory_path().string()
                                        : options_.staging_parent,
                                    "varzel-");
  http_ = std::make_unique<httplib::Server>();
  HttpLimits limits;
  limits.worker_threads = worker_threads_;
  limits.max_body_bytes =
      std::max({options_.max_upload_bytes, options_.max_event_bytes, kSmallBody});
  limits.read_timeout_seconds = options_.read_timeout_seconds;
  ConfigureServer(*http_, limits);
  bool bound = false;
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
    bound = port_ > 0;
  } else {
    port_ = options_.port;
    bound = http_->bind_to_port("127.0.0.1", port_);
  }
  if (!bound) {
    std::filesystem::remove_all(staging_root_);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " +
                             std::strerror(errno));
  }
  const std::uint64_t max_upload = options_.max_upload_bytes;
  const std::uint64_t max_event = options_.max_event_bytes;
  guard_ = std::make_unique<Guard>(
      options_.token, port_,
      [max_upload, max_event](const std::string& path) {
        if (EndsWith(path, "/upload")) return max_upload;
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
  while (!stopping_) {
    for (auto it = pages_.begin(); it != pages_.end();) {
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
      page = std::make_shared<WebPage>(std::move(page_options));
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --opening_;
    if (!page) {
      std::fprintf(stderr, "varzel: %s\n", error.c_str());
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
              std::optional<json> body = ParseObject(req, res);
              if (!body) return;
              const json& source = (*body)["source"];
              const json& event = (*body)["event"];
              std::optional<EventSource> s =
                  source.is_string() ? SourceNamed(source.get<std::string>()) : std::nullopt;
              std::optional<std::int32_t> d =
                  event.is_string() ? DispidNamed(event.get<std::string>()) : std::nullopt;
              if (!s || !d) return SetError(res, 400, "unknown source or event");
              std::vector<std::pair<Element, std::u16string>> values;
              if (body->contains("values")) {
                const json& given = (*body)["values"];
                if (!given.is_object()) return SetError(res, 400, "values is not an object");
                for (const auto& [name, value] : given.items()) {
                  std::optional<Element> element = ElementNamed(name);
                  if (!element || !value.is_string()) {
                    return SetError(res, 400, "bad value for " + name);
                  }
                  values.emplace_back(*element, TextFromUtf8(value.get_ref<const std::string&>()));
                }
              }
              Send(res, page->Event(*s, *d, std::move(values)));
            });

  http.Post(std::string(kPagePath) + "answer",
            [this](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = Find(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              std::optional<json> body = ParseObject(req, res);
              if (!body) return;
              const json& box = (*body)["box"];
              const json& text = body->contains("text") ? (*body)["text"] : json("");
              if (!box.is_number_unsigned() || !text.is_string()) {
                return SetError(res, 400, "an answer needs a box number and a text");
              }
              Send(res, page->Answer(box.get<std::uint64_t>(),
                                     TextFromUtf8(text.get_ref<const std::string&>())));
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

  // The unload beacon carries no header of ours: the token comes in the body.
  http.Post(std::string(kPagePath) + "close", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
    if (!req.has_header("X-Varzel-Token")) {
      json body = json::parse(req.body, nullptr, false);
      const json* token = body.is_object() && body.contains("token") ? &body["token"] : nullptr;
      if (token == nullptr || !token->is_string() ||
          !guard_->TokenMatches(token->get_ref<const std::string&>())) {
        return SetError(res, 403, "forbidden");
      }
    }
    ClosePage(req.matches[1]);
    res.status = 204;
  });

  http.Post(std::string(kPagePath) + "upload", [this](
                                                   const httplib::Request& req,
                                                   httplib::Response& res,
                                                   const httplib::ContentReader& content_reader) {
    std::shared_ptr<WebPage> page = Find(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    const std::string name = req.get_param_value("name");
    if (name.empty() || name.size() > 1024 || name.find('\0') != std::string::npos) {
      return SetError(res, 400, "an upload needs the file's name");
    }
    // The guard has checked it: digits within the limit.
    const std::uint64_t declared = std::stoull(req.get_header_value("Content-Length"));
    std::string path;
    if (const int status = page->BeginUpload(&path); status != 200) {
      return SetError(res, status,
                      status == 409 ? "an event or upload is under way" : "the page has gone");
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      page->EndUpload(path, false, {}, 0);
      return SetError(res, 500, "cannot stage the file");
    }
    const auto deadline = std::chrono::steady_clock::now() + options_.upload_deadline;
    std::uint64_t received = 0;
    bool disk_failed = false;
    std::string buffer;
    buffer.reserve(1 << 20);
    const auto flush = [&] {
      if (!WriteAll(fd, buffer.data(), buffer.size())) disk_failed = true;
      buffer.clear();
      return !disk_failed;
    };
    const bool read = content_reader([&](const char* data, std::size_t length) {
      received += length;
      if (received > declared || page->closing() || std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      buffer.append(data, length);
      return buffer.size() < (1 << 20) || flush();
    });
    bool complete = read && flush() && received == declared;
    if (::close(fd) != 0) complete = false;
    page->EndUpload(path, complete, kFakePath + TextFromUtf8(name), received);
    if (!complete) {
      return SetError(res, disk_failed ? 507 : 400, "the upload did not complete");
    }
    Send(res, 200, json{{"bytes", received}}.dump());
  });
}

}  // namespace brumo01::web

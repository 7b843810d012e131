#include "web/httplib_server.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codepage/printable.h"
#include "web/doorway.h"
#include "web/replies.h"
#include "web/served_connections.h"
#include "web/timed_pool.h"

namespace brumo01::web {

namespace {

// A connection's bytes, as the library reads and writes them: first those read
// while its head was awaited, then reads from a buffer filled in large blocks;
// each wait for the socket is bounded by its timeout, and the request's head
// (until its empty line) may not pass its limit. Until the connection is
// admitted, every read is bounded by `deadline` as well.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(socket_t sock, const HttpLimits& limits,
                std::chrono::steady_clock::time_point deadline, std::string first, bool& wrote,
                std::function<void()> on_admit, std::function<void()> on_hold)
      : sock_(sock),
        read_timeout_ms_(static_cast<int>(limits.read_timeout_seconds * 1000)),
        write_timeout_ms_(static_cast<int>(limits.write_timeout_seconds * 1000)),
        max_header_bytes_(limits.max_header_bytes),
        deadline_(deadline),
        wrote_(wrote),
        on_admit_(std::move(on_admit)),
        on_hold_(std::move(on_hold)),
        buffer_(std::max(kBlock, first.size())) {
    std::memcpy(buffer_.data(), first.data(), first.size());
    end_ = first.size();
  }

  bool is_readable() const override { return start_ < end_ || Wait(POLLIN, ReadTimeoutMs()); }
  bool is_writable() const override { return Wait(POLLOUT, write_timeout_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!Wait(POLLIN, ReadTimeoutMs())) return -1;
      ssize_t n;
      do {
        n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.data() + start_, n);
    start_ += n;
    if (!head_.ended()) {
      // The bound counts the head up to its empty line, that line included.
      head_.Feed(ptr, n);
      if (head_.bytes() > max_header_bytes_) {
        head_too_long_ = true;
        return -1;
      }
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(POLLOUT, write_timeout_ms_)) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) wrote_ = true;
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // From now on only the read timeout bounds a read.
  void Admit() {
    if (admitted_) return;
    admitted_ = true;
    on_admit_();
  }
  // Let through without being admitted: its deadline stays, and it counts among
  // the pending.
  void Hold() {
    if (!admitted_) on_hold_();
  }
  bool head_too_long() const { return head_too_long_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  int ReadTimeoutMs() const {
    if (admitted_) return read_timeout_ms_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline_ - std::chrono::steady_clock::now())
                          .count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, read_timeout_ms_));
  }

  bool Wait(short events, int timeout_ms) const { return AwaitSocket(sock_, events, timeout_ms); }

  const socket_t sock_;
  const int read_timeout_ms_;
  const int write_timeout_ms_;
  const std::size_t max_header_bytes_;
  const std::chrono::steady_clock::time_point deadline_;
  bool& wrote_;  // whether any byte of an answer has gone
  const std::function<void()> on_admit_;
  const std::function<void()> on_hold_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  HeadScanner head_;
  bool admitted_ = false;
  bool head_too_long_ = false;
};

// The stream of the connection this worker thread serves, for the guard's
// wrapper to admit it: a connection is served on one worker from start to end.
thread_local BoundedStream* current_stream = nullptr;

}  // namespace

httplib::Headers SecurityHeaders() {
  return {
      {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
}

void ConfigureServer(httplib::Server& server, const HttpLimits& limits) {
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_address_family(AF_INET);
  server.set_tcp_nodelay(true);
  server.set_default_headers(SecurityHeaders());
  server.set_payload_max_length(static_cast<std::size_t>(limits.max_body_bytes));
  server.set_read_timeout(limits.read_timeout_seconds, 0);
  server.set_write_timeout(limits.write_timeout_seconds, 0);
  server.set_keep_alive_timeout(limits.keep_alive_timeout_seconds);
  // One request per connection: a worker is never held by a connection left idle,
  // and a body refused unread cannot be taken for the next request.
  server.set_keep_alive_max_count(1);
  const std::size_t threads = limits.worker_threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_exception_handler([](const httplib::Request& req, httplib::Response& res,
                                  const std::exception_ptr& ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varzel: %s %s failed: %s\n", codepage::Printable(req.method).c_str(),
                   codepage::Printable(req.path).c_str(), codepage::Printable(e.what()).c_str());
    } catch (...) {
      std::fprintf(stderr, "varzel: %s %s failed\n", codepage::Printable(req.method).c_str(),
                   codepage::Printable(req.path).c_str());
    }
    res.headers.erase("Content-Type");
    SetError(res, 500, "internal error");
  });
}

namespace {

// What answers a request the server has no memory to serve, made while it has.
std::string OutOfMemoryAnswer() {
  static constexpr char kBody[] = R"({"error":"out of memory"})";
  std::string answer = "HTTP/1.1 500 Internal Server Error\r\n";
  for (const auto& [name, value] : SecurityHeaders()) answer += name + ": " + value + "\r\n";
  answer += std::string("Content-Type: ") + kJsonType +
            "\r\nContent-Length: " + std::to_string(sizeof kBody - 1) +
            "\r\nConnection: close\r\n\r\n" + kBody;
  return answer;
}

}  // namespace

HttpServer::HttpServer(const HttpLimits& limits)
    : limits_(limits),
      out_of_memory_(OutOfMemoryAnswer()),
      connections_(std::make_unique<ServedConnections>(limits.max_pending)),
      doorway_(std::make_unique<Doorway>(
          DoorwayLimits{limits.max_header_bytes, limits.head_deadline, limits.max_heads},
          [this](int sock, std::string bytes, std::chrono::steady_clock::time_point accepted) {
            Dispatch(sock, std::move(bytes), accepted);
          },
          out_of_memory_)) {
  ConfigureServer(*this, limits);
  const std::size_t threads = limits.worker_threads;
  new_task_queue = [this, threads] {
    auto* pool = new TimedPool(
        threads,
        [this](std::chrono::steady_clock::duration waited) {
          if (waited > limits_.starved_wait) {
            last_starved_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                std::memory_order_relaxed);
          }
        },
        [this] {
          doorway_->Stop();
          std::lock_guard<std::mutex> lock(pool_mutex_);
          pool_ = nullptr;
        });
    std::lock_guard<std::mutex> lock(pool_mutex_);
    pool_ = pool;
    return pool;
  };
}

HttpServer::~HttpServer() { doorway_->Stop(); }

void HttpServer::Dispatch(socket_t sock, std::string bytes,
                          std::chrono::steady_clock::time_point accepted) noexcept {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (pool_ == nullptr) {
    ::close(sock);
    return;
  }
  auto serve = [this, sock, bytes = std::move(bytes), accepted]() mutable {
    Serve(sock, std::move(bytes), accepted);
  };
  if (!pool_->TryEnqueue(serve)) Refuse(sock, out_of_memory_);
}

void HttpServer::SetGuard(
    std::function<HandlerResponse(const httplib::Request&, httplib::Response&)> guard,
    std::function<bool(const httplib::Request&)> admits) {
  set_pre_routing_handler([guard = std::move(guard), admits = std::move(admits)](
                              const httplib::Request& req, httplib::Response& res) {
    const HandlerResponse handled = guard(req, res);
    // A request the guard answers waits for nothing more from its client: it
    // counts no longer, so that a burst of refusals does not close the oldest
    // before their answers go.
    if (current_stream != nullptr) {
      if (handled == HandlerResponse::Handled || admits(req)) {
        current_stream->Admit();
      } else {
        current_stream->Hold();
      }
    }
    return handled;
  });
}

void HttpServer::StopNow() {
  connections_->ShutDownAll();
  doorway_->Stop();
  stop();
}

std::chrono::steady_clock::time_point HttpServer::last_starved() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(last_starved_.load(std::memory_order_relaxed)));
}

std::size_t HttpServer::pending() const { return connections_->pending(); }

std::size_t HttpServer::waiting_heads() const { return doorway_->waiting(); }

int HttpServer::BindLoopback(int port) {
  if (port == 0) {
    port = bind_to_any_port("127.0.0.1");
  } else if (!bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port <= 0) return 0;
  // Listening again on a listening socket changes only its backlog.
  if (::listen(svr_sock_, SOMAXCONN) != 0) return 0;
  return port;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  // The head is awaited without a worker; Serve serves it once it has come.
  doorway_->Add(sock);
  return true;
}

void HttpServer::Serve(socket_t sock, std::string head,
                       std::chrono::steady_clock::time_point accepted) noexcept {
  std::uint64_t id = 0;
  bool wrote = false;
  // Reading the head and the body, routing, answering: whatever runs out of
  // memory outside a handler (whose failures the exception handler answers) ends
  // this request alone, answered when nothing of an answer has gone yet.
  try {
    id = connections_->Add(sock);
    BoundedStream stream(
        sock, limits_, accepted + limits_.head_deadline, std::move(head), wrote,
        [this, id] { connections_->Admit(id); }, [this, id] { connections_->Hold(id); });
    current_stream = &stream;
    bool closed = false;
    // One request per connection, as ConfigureServer has it.
    process_request(stream, true, closed, nullptr);
    current_stream = nullptr;
    if (stream.head_too_long()) {
      std::fprintf(stderr, "varzel: refused a request: 400 its head is longer than %zu bytes\n",
                   limits_.max_header_bytes);
    }
  } catch (const std::exception& e) {
    current_stream = nullptr;
    std::fprintf(stderr, "varzel: a request failed: %s\n", e.what());
    if (!wrote) {
      [[maybe_unused]] const ssize_t n =
          ::send(sock, out_of_memory_.data(), out_of_memory_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
  EndAnswer(sock);
  connections_->Remove(id);
  ::close(sock);
}

}  // namespace brumo01::web

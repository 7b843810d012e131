#include "web/httplib_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codepage/printable.h"
#include "web/replies.h"

namespace brumo01::web {

namespace {

// Finds the end of a request's head, its empty line (CR LF, or LF alone), in
// bytes fed in their order, and counts the head's bytes.
class HeadScanner {
 public:
  // Feeds `size` bytes; true once the head has ended (within them or before).
  bool Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !ended_; ++i) {
      ++bytes_;
      const char c = data[i];
      if (c == '\n') {
        if (at_line_start_) ended_ = true;
        at_line_start_ = true;
      } else if (c != '\r') {
        at_line_start_ = false;
      }
    }
    return ended_;
  }
  bool ended() const { return ended_; }
  std::size_t bytes() const { return bytes_; }

 private:
  bool ended_ = false;
  bool at_line_start_ = false;
  std::size_t bytes_ = 0;
};

// A connection's bytes, as the library reads and writes them: first those read
// while its head was awaited, then reads from a buffer filled in large blocks;
// each wait for the socket is bounded by its timeout, and the request's head
// (until its empty line) may not pass its limit. Until the connection is
// admitted, every read is bounded by `deadline` as well.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(socket_t sock, const HttpLimits& limits,
                std::chrono::steady_clock::time_point deadline, std::string first,
                std::function<void()> on_admit, std::function<void()> on_hold)
      : sock_(sock),
        read_timeout_ms_(static_cast<int>(limits.read_timeout_seconds * 1000)),
        write_timeout_ms_(static_cast<int>(limits.write_timeout_seconds * 1000)),
        max_header_bytes_(limits.max_header_bytes),
        deadline_(deadline),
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
    if (!head_.ended() && !head_.Feed(ptr, n) && head_.bytes() > max_header_bytes_) {
      head_too_long_ = true;
      return -1;
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!Wait(POLLOUT, write_timeout_ms_)) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      Describe(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      Describe(addr, ip, port);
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

  bool Wait(short events, int timeout_ms) const {
    pollfd p{sock_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP)) != 0 && (p.revents & POLLNVAL) == 0;
  }

  static void Describe(const sockaddr_in& addr, std::string& ip, int& port) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) != nullptr) ip = text;
    port = ntohs(addr.sin_port);
  }

  const socket_t sock_;
  const int read_timeout_ms_;
  const int write_timeout_ms_;
  const std::size_t max_header_bytes_;
  const std::chrono::steady_clock::time_point deadline_;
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

// The library's pool, with how long each connection waited for a worker told,
// and a word before it shuts down (the doorway stops handing it connections).
class TimedPool final : public httplib::TaskQueue {
 public:
  TimedPool(std::size_t threads, std::function<void(std::chrono::steady_clock::duration)> waited,
            std::function<void()> before_shutdown)
      : pool_(threads), waited_(std::move(waited)), before_shutdown_(std::move(before_shutdown)) {}

  void enqueue(std::function<void()> fn) override {
    const auto queued = std::chrono::steady_clock::now();
    pool_.enqueue([this, queued, fn = std::move(fn)] {
      waited_(std::chrono::steady_clock::now() - queued);
      fn();
    });
  }
  void shutdown() override {
    before_shutdown_();
    pool_.shutdown();
  }

 private:
  httplib::ThreadPool pool_;
  const std::function<void(std::chrono::steady_clock::duration)> waited_;
  const std::function<void()> before_shutdown_;
};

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

// Every connection being served, by the order they came in: those not admitted
// yet are pending. A socket is shut down here only while its worker has it
// registered, so never after that worker has closed it (and its number could
// belong to another file).
class HttpServer::Connections {
 public:
  explicit Connections(std::size_t max_pending) : max_pending_(max_pending) {}

  std::uint64_t Add(socket_t sock) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = ++last_id_;
    entries_[id] = Entry{sock, false};
    if (stopping_) ::shutdown(sock, SHUT_RDWR);
    return id;
  }
  // The guard let the request through without admitting it: its body may come
  // as slowly as its client likes, within the head's deadline. Only such
  // requests count as pending. One whose head the library refuses, or that the
  // guard answers, is over once answered, and one about to meet the guard has
  // its head whole already: counting those too would close them (a page's own
  // requests among them) under a burst before their answers went.
  void Hold(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto held = entries_.find(id);
    if (held == entries_.end() || held->second.pending) return;
    held->second.pending = true;
    ++pending_;
    // The oldest pending first.
    for (auto it = entries_.begin(); pending_ > max_pending_ && it != entries_.end(); ++it) {
      if (!it->second.pending) continue;
      ::shutdown(it->second.sock, SHUT_RDWR);
      it->second.pending = false;
      --pending_;
    }
  }
  void Admit(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.pending) {
      it->second.pending = false;
      --pending_;
    }
  }
  void Remove(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (it->second.pending) --pending_;
    entries_.erase(it);
  }
  void ShutDownAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& [id, entry] : entries_) ::shutdown(entry.sock, SHUT_RDWR);
  }
  std::size_t pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
  }

 private:
  struct Entry {
    socket_t sock;
    bool pending;
  };
  const std::size_t max_pending_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t last_id_ = 0;
  std::size_t pending_ = 0;
  bool stopping_ = false;
};

// Connections whose head has not come whole yet, awaited on a thread of their
// own so that they hold no worker: each is read as its bytes come, closed once
// its head's deadline passes or its client ends it, and the oldest is closed
// first while more than `max_heads` wait. A head that has come whole (or has
// passed its limit, for the worker to refuse) goes on with the bytes read.
class HttpServer::Doorway {
 public:
  using Ready = std::function<void(socket_t, std::string, std::chrono::steady_clock::time_point)>;

  Doorway(const HttpLimits& limits, Ready ready)
      : limits_(limits), ready_(std::move(ready)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Doorway() {
    Stop();
    ::close(wake_);
  }

  void Add(socket_t sock) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(sock);
      return;
    }
    incoming_.push_back(sock);
    Wake();
  }
  // Closes every connection waiting, and any that comes later.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      Wake();
    }
    std::lock_guard<std::mutex> lock(join_mutex_);
    if (thread_.joinable()) thread_.join();
  }
  std::size_t waiting() const { return waiting_count_; }

 private:
  struct Waiting {
    socket_t sock;
    std::chrono::steady_clock::time_point accepted;
    std::string bytes;
    HeadScanner head;
  };

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  void Run() {
    std::deque<Waiting> waiting;  // the oldest first
    std::vector<pollfd> fds;
    char block[16 * 1024];
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
          for (const socket_t sock : incoming_) ::close(sock);
          incoming_.clear();
          break;
        }
        const auto now = std::chrono::steady_clock::now();
        for (const socket_t sock : incoming_) waiting.push_back({sock, now, {}, {}});
        incoming_.clear();
      }
      while (waiting.size() > limits_.max_heads) {
        ::close(waiting.front().sock);
        waiting.pop_front();
      }
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(waiting, [&](const Waiting& w) {
        if (now - w.accepted < limits_.head_deadline) return false;
        ::close(w.sock);
        return true;
      });
      waiting_count_ = waiting.size();
      auto next = now + std::chrono::seconds(1);
      for (const Waiting& w : waiting) next = std::min(next, w.accepted + limits_.head_deadline);
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (const Waiting& w : waiting) fds.push_back(pollfd{w.sock, POLLIN, 0});
      const auto timeout =
          std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) <= 0) continue;
      if (fds[0].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
      }
      // fds[i + 1] is waiting[i]; the ones that end are taken out after.
      std::vector<bool> gone(waiting.size(), false);
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (fds[i + 1].revents == 0) continue;
        Waiting& w = waiting[i];
        const std::size_t room =
            limits_.max_header_bytes + 1 - std::min(w.bytes.size(), limits_.max_header_bytes);
        const ssize_t n = ::recv(w.sock, block, std::min(sizeof block, room), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        gone[i] = true;
        if (n <= 0) {
          ::close(w.sock);
          continue;
        }
        w.bytes.append(block, static_cast<std::size_t>(n));
        if (w.head.Feed(block, static_cast<std::size_t>(n)) ||
            w.bytes.size() > limits_.max_header_bytes) {
          ready_(w.sock, std::move(w.bytes), w.accepted);
        } else {
          gone[i] = false;
        }
      }
      std::size_t k = 0;
      std::erase_if(waiting, [&](const Waiting&) { return gone[k++]; });
    }
    for (const Waiting& w : waiting) ::close(w.sock);
    waiting_count_ = 0;
  }

  const HttpLimits limits_;
  const Ready ready_;
  const int wake_;
  std::mutex mutex_;
  std::vector<socket_t> incoming_;
  bool stopping_ = false;
  std::atomic<std::size_t> waiting_count_{0};
  std::mutex join_mutex_;
  std::thread thread_;
};

HttpServer::HttpServer(const HttpLimits& limits)
    : limits_(limits),
      connections_(std::make_unique<Connections>(limits.max_pending)),
      doorway_(std::make_unique<Doorway>(
          limits,
          [this](socket_t sock, std::string bytes, std::chrono::steady_clock::time_point accepted) {
            Dispatch(sock, std::move(bytes), accepted);
          })) {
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
                          std::chrono::steady_clock::time_point accepted) {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  if (pool_ == nullptr) {
    ::close(sock);
    return;
  }
  pool_->enqueue([this, sock, bytes = std::move(bytes), accepted]() mutable {
    Serve(sock, std::move(bytes), accepted);
  });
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
                       std::chrono::steady_clock::time_point accepted) {
  const std::uint64_t id = connections_->Add(sock);
  {
    BoundedStream stream(
        sock, limits_, accepted + limits_.head_deadline, std::move(head),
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
  }
  // A request refused before its body was read leaves bytes unread, and closing
  // over them resets the connection, which can take the answer with it: the
  // answer ends, and what the client still sends is read away first (up to a
  // megabyte, while it keeps coming, for half a second at most).
  ::shutdown(sock, SHUT_WR);
  char discard[16 * 1024];
  std::size_t drained = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (drained < (1u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{sock, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, std::min(50, static_cast<int>(left.count()))) <= 0) {
      break;
    }
    const ssize_t n = ::recv(sock, discard, sizeof discard, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  connections_->Remove(id);
  ::close(sock);
}

}  // namespace brumo01::web

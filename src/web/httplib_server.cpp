#include "web/httplib_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/codepage/printable.h"
#include "web/replies.h"

namespace brumo01::web {

namespace {

// A connection's bytes, as the library reads and writes them: reads come from a
// buffer filled in large blocks, each wait for the socket is bounded by its
// timeout, and the request's head (until its empty line) may not pass its limit.
class BoundedStream final : public httplib::Stream {
 public:
  BoundedStream(socket_t sock, const HttpLimits& limits)
      : sock_(sock),
        read_timeout_ms_(static_cast<int>(limits.read_timeout_seconds * 1000)),
        write_timeout_ms_(static_cast<int>(limits.write_timeout_seconds * 1000)),
        max_header_bytes_(limits.max_header_bytes),
        buffer_(kBlock) {}

  bool is_readable() const override { return start_ < end_ || Wait(POLLIN, read_timeout_ms_); }
  bool is_writable() const override { return Wait(POLLOUT, write_timeout_ms_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      if (!Wait(POLLIN, read_timeout_ms_)) return -1;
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
    if (in_head_ && !CountHead(ptr, n)) return -1;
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

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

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

  // Counts the head's bytes among those just read, until its empty line (CR LF
  // or LF alone); false once the head is longer than it may be.
  bool CountHead(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      ++head_bytes_;
      const char c = data[i];
      if (c == '\n') {
        if (at_line_start_) {
          in_head_ = false;
          return true;
        }
        at_line_start_ = true;
      } else if (c != '\r') {
        at_line_start_ = false;
      }
      if (head_bytes_ > max_header_bytes_) return false;
    }
    return true;
  }

  const socket_t sock_;
  const int read_timeout_ms_;
  const int write_timeout_ms_;
  const std::size_t max_header_bytes_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = true;
  bool at_line_start_ = false;
  std::size_t head_bytes_ = 0;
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
                                  std::exception_ptr ep) {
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

HttpServer::HttpServer(const HttpLimits& limits) : limits_(limits) {
  ConfigureServer(*this, limits);
}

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
  bool served = false;
  {
    BoundedStream stream(sock, limits_);
    bool closed = false;
    // One request per connection, as ConfigureServer has it.
    served = process_request(stream, true, closed, nullptr);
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
  ::close(sock);
  return served;
}

}  // namespace brumo01::web

/*
 * Serves HTTP on the loopback address through cpp-httplib, with bounds of its own on what a client
 * can make it read, hold or wait for. An HttpServer takes its options when constructed, and
 * BindLoopback then yields the port a Guard needs for its host checks. Each connection reaches
 * process_and_close_socket, which wraps the socket in a BoundedStream, lets the library handle one
 * request through it, then drains and closes the socket. A Guard decides from the request's
 * method, path and headers whether routing goes on; its refusals, like an escaped exception, are
 * answered through SetError.
 */
#include "web/http_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "web/requests.h"
#include "web/wire.h"

namespace brumo01::web {

namespace {

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter: std::tolower is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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

  // Bytes already in the buffer count as readable at once; poll sees only the socket and would
  // wait for bytes that were received before.
  bool is_readable() const override { return start_ < end_ || Wait(POLLIN, read_timeout_ms_); }
  bool is_writable() const override { return Wait(POLLOUT, write_timeout_ms_); }

  // Hands out at most what the buffer holds, so a call may return fewer bytes than asked. 0 means
  // the client ended its side; -1 means a timeout, a socket error or a head over its limit.
  ssize_t read(char* ptr, size_t size) override {
    // The buffer is refilled only when empty, so overwriting it from the start loses nothing.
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
    // Bytes are counted as they are handed out, not as they arrive, so a body received in the same
    // block as the head does not use up the head's limit.
    if (in_head_ && !CountHead(ptr, n)) return -1;
    return static_cast<ssize_t>(n);
  }

  // May send less than `size`; the caller goes on with the rest. MSG_NOSIGNAL turns a client that
  // has gone away into an error return, where SIGPIPE would by default end the whole process.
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
    // A hang-up counts as ready, so that the recv after it can report the end of the stream.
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
    // For "A\r\n\r\n" the first LF sets at_line_start_, the CR leaves it set, and the second LF
    // ends the head after 5 bytes. The state lives in fields because a head may arrive over many
    // reads.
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

  // Borrowed: process_and_close_socket closes it after this stream is gone.
  const socket_t sock_;
  const int read_timeout_ms_;
  const int write_timeout_ms_;
  const std::size_t max_header_bytes_;
  std::vector<char> buffer_;
  // The unread bytes are buffer_[start_, end_); the two are equal when nothing is left.
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = true;
  bool at_line_start_ = false;
  std::size_t head_bytes_ = 0;
};

bool ChangesState(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

httplib::Headers SecurityHeaders() {
  return {
      {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
}

// Invalid UTF-8 in `text` is replaced, since dump would otherwise throw, and the exception handler
// calls this too.
void SetError(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::string PrintableForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t length = 0;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
    }
    // A sequence cut off by the end of the text reads 0 here, which is no continuation byte, so it
    // counts as malformed.
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. E0 80 AF, for one, decodes to
    // 0x2F, below the 0x800 that three bytes must reach.
    const bool well_formed = length > 0 && !(length == 3 && c < 0x800) &&
                             !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                             !(c >= 0xD800 && c <= 0xDFFF);
    // Only one byte is escaped before decoding starts again at the next, so E2 41 gives "\xe2A"
    // and keeps the letter. C2 9B is well formed but decodes to the control 0x9B, so it comes out
    // as "\xc2\x9b".
    if (!well_formed || (c >= 0x80 && c <= 0x9F)) {
      escape(b);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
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
  // Copied out because the lambda runs when the server starts listening, when `limits` may no
  // longer exist.
  const std::size_t threads = limits.worker_threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          // Rethrown because an exception_ptr gives access to its exception only through a catch.
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "varzel: %s %s failed: %s\n", PrintableForLog(req.method).c_str(),
                       PrintableForLog(req.path).c_str(), PrintableForLog(e.what()).c_str());
        } catch (...) {
          std::fprintf(stderr, "varzel: %s %s failed\n", PrintableForLog(req.method).c_str(),
                       PrintableForLog(req.path).c_str());
        }
        // The handler may have set a type for its own answer before it threw.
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
  // Covers both ways of binding: the library reports a failed search for a free port as a negative
  // number.
  if (port <= 0) return 0;
  // Listening again on a listening socket changes only its backlog.
  if (::listen(svr_sock_, SOMAXCONN) != 0) return 0;
  return port;
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  {
    // The inner scope ends the stream before the draining below, which reads the socket directly.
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
    // Each wait is the smaller of 50 ms and the time left: 50 with 400 ms to go, 20 with 20. A
    // client silent for that long ends the draining early.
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

// `port` must be the one actually bound, as BindLoopback returns it, not the 0 that asks for a
// free one. `body_limit` must hold a function, while an empty `token_in_body` exempts no route.
Guard::Guard(std::string token, int port,
             std::function<std::uint64_t(const std::string&)> body_limit,
             std::function<bool(const std::string&)> token_in_body)
    : token_(std::move(token)),
      host_ip_("127.0.0.1:" + std::to_string(port)),
      host_name_("localhost:" + std::to_string(port)),
      body_limit_(std::move(body_limit)),
      token_in_body_(std::move(token_in_body)) {}

bool Guard::TokenMatches(std::string_view candidate) const {
  return ConstantTimeEquals(candidate, token_);
}

bool Guard::IsOwnHost(const std::string& host) const {
  return host == host_ip_ || EqualsIgnoringCase(host, host_name_);
}

// Handled ends the request with the answer set here; Unhandled lets the library go on to the
// routes.
httplib::Server::HandlerResponse Guard::operator()(const httplib::Request& req,
                                                   httplib::Response& res) const {
  using R = httplib::Server::HandlerResponse;
  if (req.method == "OPTIONS") {
    SetError(res, 403, "forbidden");
    return R::Handled;
  }
  const std::string host = req.get_header_value("Host");
  if (req.get_header_value_count("Host") != 1 || !IsOwnHost(host)) {
    SetError(res, 403, "forbidden host");
    return R::Handled;
  }
  const bool changes_state = ChangesState(req.method);
  if (changes_state) {
    const bool own_origin =
        req.has_header("Origin")
            ? req.get_header_value_count("Origin") == 1 &&
                  EqualsIgnoringCase(req.get_header_value("Origin"), "http://" + host)
            : req.get_header_value("Sec-Fetch-Site") == "same-origin";
    if (!own_origin) {
      SetError(res, 403, "forbidden origin");
      return R::Handled;
    }
  }
  const bool api = req.path.rfind("/api/", 0) == 0;
  // The exemption holds only while the header is absent; once sent, it must be single and correct
  // on those routes too.
  if (api && !(token_in_body_ && token_in_body_(req.path) && !req.has_header("X-Varzel-Token")) &&
      (req.get_header_value_count("X-Varzel-Token") != 1 ||
       !TokenMatches(req.get_header_value("X-Varzel-Token")))) {
    SetError(res, 403, "forbidden");
    return R::Handled;
  }
  if (req.has_header("Transfer-Encoding")) {
    SetError(res, 411, "a body needs a Content-Length");
    return R::Handled;
  }
  if (req.has_header("Content-Encoding")) {
    SetError(res, 415, "no content encoding is taken");
    return R::Handled;
  }
  if (req.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
    SetError(res, 415, "no multipart body is taken");
    return R::Handled;
  }
  // A GET without Content-Length skips this block; with one, only a length of 0 passes, since its
  // limit is 0.
  if (changes_state || req.has_header("Content-Length")) {
    std::uint64_t length = 0;
    if (!req.has_header("Content-Length")) {
      SetError(res, 411, "a body needs a Content-Length");
      return R::Handled;
    }
    if (req.get_header_value_count("Content-Length") != 1 ||
        !ParseDecimal(req.get_header_value("Content-Length"), &length)) {
      SetError(res, 400, "bad Content-Length");
      return R::Handled;
    }
    if (length > (changes_state ? body_limit_(req.path) : 0)) {
      SetError(res, 413, "the body is too large");
      return R::Handled;
    }
  }
  return R::Unhandled;
}

}  // namespace brumo01::web

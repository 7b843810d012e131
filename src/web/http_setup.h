// How the page host sets up cpp-httplib (0.11.4, Debian's compiled library), and
// the checks every request passes before its body is read.
//
// The library's defaults that do not suit a server on a person's machine, and what
// ConfigureServer does instead:
// - it binds with SO_REUSEPORT, which lets another program of the same user bind
//   the same port and take requests: the socket gets SO_REUSEADDR only;
// - an exception that escapes a handler has its text sent in a response header,
//   and once an exception handler is installed a status left unset becomes 200:
//   ours sets 500 and says nothing of the exception;
// - its payload limit holds only for a body with a Content-Length, and a body over
//   it is read to its end before the 413: the Guard refuses a body without a
//   Content-Length (411), with any Content-Encoding (415), multipart (415), or
//   longer than its route takes (413), before reading a byte of it; a handler that
//   streams a body counts the bytes itself and stops early;
// - every pending request holds a worker thread, and a connection kept alive holds
//   one while it idles: the pool is sized by the caller, each connection serves one
//   request, and every wait of the server is bounded;
// - it listens with a backlog of 5, so a burst of connections (a page's slices,
//   its heartbeat and a few other clients at once) overflows the kernel's queue and
//   a connection is dropped or reset: HttpServer listens again with the system's
//   largest backlog once bound;
// - it keeps every header line a client sends (each up to 8 KiB, with no bound on
//   their number), so any client on the machine could make it hold any amount of
//   memory before a handler, or the Guard, sees the request: HttpServer reads each
//   connection through a stream of its own that ends the request (400, as the
//   library answers a header line too long) once its head passes
//   `max_header_bytes`, and that reads the socket in blocks of 64 KiB rather than
//   the library's 4 KiB.
#ifndef BRUMO01_WEB_HTTP_SETUP_H_
#define BRUMO01_WEB_HTTP_SETUP_H_

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace brumo01::web {

struct HttpLimits {
  std::size_t worker_threads = 16;
  // The largest body any route takes; the Guard's limits per route are lower or equal.
  std::uint64_t max_body_bytes = 64 * 1024;
  time_t read_timeout_seconds = 10;
  time_t write_timeout_seconds = 30;
  time_t keep_alive_timeout_seconds = 5;
  // The request line and every header line together.
  std::size_t max_header_bytes = 64 * 1024;
};

// Applies the socket options, limits, timeouts, pool and exception handler to a
// server that is not listening yet, and the security headers to every response.
void ConfigureServer(httplib::Server& server, const HttpLimits& limits);

// The library's server, configured by ConfigureServer, serving each connection
// (one request) through the bounded stream above.
class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const HttpLimits& limits);

  // Binds 127.0.0.1:`port` (0: a free port) and widens the listening queue;
  // returns the port, or 0 when it cannot bind.
  int BindLoopback(int port);

 private:
  bool process_and_close_socket(socket_t sock) override;

  const HttpLimits limits_;
};

// The headers every response carries.
httplib::Headers SecurityHeaders();

// Sets a JSON error body {"error": text} and the status.
void SetError(httplib::Response& res, int status, const std::string& text);

// `text` (an exception's, a request's path) fit for a line of the server's log:
// control characters, C1 controls included, and bytes that are not UTF-8 become
// \xNN, so nothing a request carries can move a terminal's cursor or end a line.
std::string PrintableForLog(std::string_view text);

// The checks of the pre-routing handler, in this order: OPTIONS is refused; the
// Host must be 127.0.0.1:PORT or localhost:PORT; a request that may change state
// (POST, PUT, PATCH, DELETE) must come from the page's own origin (Origin, or when
// there is none Sec-Fetch-Site: same-origin); a request under /api/ must carry the
// token in X-Varzel-Token, except on the routes `token_in_body` names, whose
// handlers check a token in the body; a body must have a Content-Length within
// `body_limit(path)`, no Transfer-Encoding, no Content-Encoding, and not be multipart.
class Guard {
 public:
  Guard(std::string token, int port, std::function<std::uint64_t(const std::string&)> body_limit,
        std::function<bool(const std::string&)> token_in_body);

  httplib::Server::HandlerResponse operator()(const httplib::Request& req,
                                              httplib::Response& res) const;

  bool TokenMatches(std::string_view candidate) const;
  // True when `host` is this server's Host header value.
  bool IsOwnHost(const std::string& host) const;

 private:
  std::string token_;
  std::string host_ip_;
  std::string host_name_;
  std::function<std::uint64_t(const std::string&)> body_limit_;
  std::function<bool(const std::string&)> token_in_body_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_HTTP_SETUP_H_

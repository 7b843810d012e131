// The one file that knows cpp-httplib's insides: how the page host sets up
// Debian's compiled library (0.11), and the stream it serves each connection
// through. It overrides the library's private virtual process_and_close_socket
// and uses its protected process_request and svr_sock_ and its Stream interface,
// which later releases change: it is written for 0.11 only, and refuses to
// compile against another release (CMake asks pkg-config for the same range).
//
// The library's defaults that do not suit a server on a person's machine, and what
// ConfigureServer does instead:
// - it binds with SO_REUSEPORT, which lets another program of the same user bind
//   the same port and take requests: the socket gets SO_REUSEADDR only;
// - an exception that escapes a handler has its text sent in a response header,
//   and once an exception handler is installed a status left unset becomes 200:
//   ours sets 500 and says nothing of the exception;
// - its payload limit holds only for a body with a Content-Length, and a body over
//   it is read to its end before the 413: the RequestGuard refuses such requests
//   before reading a byte of their body; a handler that streams a body counts the
//   bytes itself and stops early;
// - every pending request holds a worker thread, and a connection kept alive holds
//   one while it idles: the pool is sized by the caller, each connection serves one
//   request, and every wait of the server is bounded;
// - it listens with a backlog of 5, so a burst of connections (a page's slices,
//   its heartbeat and a few other clients at once) overflows the kernel's queue and
//   a connection is dropped or reset: HttpServer listens again with the system's
//   largest backlog once bound;
// - it keeps every header line a client sends (each up to 8 KiB, with no bound on
//   their number), so any client could make it hold any amount of memory before
//   the guard sees the request: each connection is read through a stream of its
//   own that ends the request (400) once its head passes `max_header_bytes`, in
//   blocks of 64 KiB rather than the library's 4 KiB;
// - a connection holds a worker from the moment it is accepted, and a head has
//   no overall deadline, so a few clients that send a byte now and then hold every
//   worker: each head is awaited in the doorway (doorway.h, sockets only: this
//   file hands it the library's), within `head_deadline` and `max_heads`, and a
//   worker takes the connection once its head is whole; until its request is
//   admitted (it passed the guard, and carries no body or the token) or answered,
//   the body too is bounded by that deadline, and past `max_pending` such
//   connections in workers the oldest is closed (served_connections.h);
// - a head read without memory throws on a worker, outside any handler, and ends
//   the process: every thread here answers what it has no memory for (500,
//   made ahead) and goes on;
// - stop() waits for every worker, and a worker waits for its client: StopNow
//   ends every connection first;
// - its thread pool says nothing of how long a connection waited for a worker:
//   HttpServer notes the last time one waited past `starved_wait`.
#ifndef BRUMO01_WEB_HTTPLIB_SERVER_H_
#define BRUMO01_WEB_HTTPLIB_SERVER_H_

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brumo01::web {

class Doorway;
class ServedConnections;
class TimedPool;

namespace httplib_release {
// True for the releases this file was written against (0.11.x).
constexpr bool Supported(std::string_view version) {
  return version.substr(0, 5) == "0.11." && version.size() > 5;
}
}  // namespace httplib_release
static_assert(httplib_release::Supported(CPPHTTPLIB_VERSION),
              "web/httplib_server.h is written for cpp-httplib 0.11.x: it overrides the "
              "library's private process_and_close_socket and implements its 0.11 Stream");

struct HttpLimits {
  std::size_t worker_threads = 16;
  // The largest body any route takes; the guard's limits per route are lower or equal.
  std::uint64_t max_body_bytes = 64 * 1024;
  time_t read_timeout_seconds = 10;
  time_t write_timeout_seconds = 30;
  time_t keep_alive_timeout_seconds = 5;
  // The request line and every header line together.
  std::size_t max_header_bytes = 64 * 1024;
  // The whole head (request line and headers) must arrive within this; so must
  // the body of a request that is not admitted.
  std::chrono::milliseconds head_deadline{5000};
  // Connections awaiting their head, at most (each holds up to max_header_bytes).
  std::size_t max_heads = 256;
  // Connections in workers whose request is not admitted yet, at most.
  std::size_t max_pending = 8;
  // A connection that waited longer for a worker means the server could not serve.
  std::chrono::milliseconds starved_wait{1000};
};

// Applies the socket options, limits, timeouts, pool and exception handler to a
// server that is not listening yet, and the security headers to every response.
void ConfigureServer(httplib::Server& server, const HttpLimits& limits);

// The library's server, configured by ConfigureServer, serving each connection
// (one request) through the bounded stream above.
class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const HttpLimits& limits);

  ~HttpServer() override;

  // Binds 127.0.0.1:`port` (0: a free port) and widens the listening queue;
  // returns the port, or 0 when it cannot bind, with errno telling why.
  int BindLoopback(int port);

  // Checks every request before its body is read, as a pre-routing handler does;
  // a request the guard lets through is admitted when `admits` says so.
  void SetGuard(std::function<HandlerResponse(const httplib::Request&, httplib::Response&)> guard,
                std::function<bool(const httplib::Request&)> admits);

  // Ends every connection (their reads and writes fail at once, and so does any
  // that comes later), then stops as stop() does.
  void StopNow();

  // The last time a connection waited past `starved_wait` for a worker; the
  // clock's epoch when none has.
  std::chrono::steady_clock::time_point last_starved() const;

  // Connections in workers not admitted yet, and connections awaiting their head,
  // now (tests).
  std::size_t pending() const;
  std::size_t waiting_heads() const;

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Dispatch(socket_t sock, std::string head,
                std::chrono::steady_clock::time_point accepted) noexcept;
  void Serve(socket_t sock, std::string head,
             std::chrono::steady_clock::time_point accepted) noexcept;

  const HttpLimits limits_;
  const std::string out_of_memory_;  // the answer to what cannot be served for want of memory
  std::unique_ptr<ServedConnections> connections_;
  std::unique_ptr<Doorway> doorway_;
  std::mutex pool_mutex_;
  TimedPool* pool_ = nullptr;  // the pool of the listening server
  std::atomic<std::chrono::steady_clock::rep> last_starved_{0};
};

// The headers every response carries.
httplib::Headers SecurityHeaders();

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_HTTPLIB_SERVER_H_

// cpp-httplib's edges against a real server on 127.0.0.1, as ConfigureServer and
// the RequestGuard set it up.
#include "web/httplib_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "web/raw_http_test_util.h"
#include "web/request_guard.h"

namespace brumo01::web {
namespace {

using testing::RawConnection;
using testing::StatusOf;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A server on a free port with one route that reads its body, one that throws,
// and one that holds its worker until released.
class HttpSetupTest : public ::testing::Test {
 protected:
  void Start(bool configure, std::size_t threads = 4, HttpLimits limits = Limits()) {
    HttpServer* ours = nullptr;
    if (configure) {
      limits.worker_threads = threads;
      server_ = std::make_unique<HttpServer>(limits);
      ours = static_cast<HttpServer*>(server_.get());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *server_;
    port_ = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    if (configure) {
      guard_ = std::make_unique<RequestGuard>(
          kToken, port_, [](const std::string&) { return std::uint64_t{1000}; }, nullptr);
      ours->SetGuard([this](const httplib::Request& req,
                            httplib::Response& res) { return (*guard_)(req, res); },
                     [](const httplib::Request& req) { return req.path != "/slow"; });
    }
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    server.Post("/slow", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    server.Get("/throw", [](const httplib::Request&, httplib::Response&) {
      throw std::runtime_error("secret detail\r\nX-Injected: 1");
    });
    server.Get("/throw-other", [](const httplib::Request&, httplib::Response&) { throw 42; });
    server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      ++held_;
      for (int i = 0; i < 1000 && !release_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      res.set_content("held", "text/plain");
    });
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() ends only a server that listens already.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static HttpLimits Limits() {
    HttpLimits limits;
    limits.max_body_bytes = 1 << 20;
    limits.read_timeout_seconds = 2;
    limits.max_header_bytes = 16 * 1024;
    return limits;
  }
  void TearDown() override {
    release_ = true;
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Request(const std::string& raw) {
    RawConnection connection(port_);
    EXPECT_TRUE(connection.ok());
    connection.Send(raw);
    return connection.Receive(std::chrono::seconds(5));
  }
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }
  std::string Own() const {
    return Host() + "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n";
  }

  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<RequestGuard> guard_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> held_{0};
  std::atomic<bool> release_{false};
};

// Binding the port again with SO_REUSEPORT: the library's own socket options
// allow it (another program could take the page's requests), ours do not.
TEST_F(HttpSetupTest, NoOtherSocketCanShareThePort) {
  for (const bool configure : {false, true}) {
    httplib::Server server;
    if (configure) ConfigureServer(server, HttpLimits());
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in addr = testing::Loopback(port);
    const bool shared = ::bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(other);
    EXPECT_EQ(shared, !configure) << (configure ? "configured" : "library defaults");
    server.stop();
  }
}

// The library listens with a backlog of 5: of a burst of connections that come
// before it accepts any, the kernel completes only a handful and drops the rest
// (their clients wait a second to try again, or are reset). Ours queues them all.
TEST_F(HttpSetupTest, ABurstOfConnectionsWaitsInTheQueue) {
  constexpr int kBurst = 40;
  for (const bool configure : {false, true}) {
    std::unique_ptr<httplib::Server> server;
    int port = 0;
    if (configure) {
      auto ours = std::make_unique<HttpServer>(HttpLimits());
      port = ours->BindLoopback(0);
      server = std::move(ours);
    } else {
      server = std::make_unique<httplib::Server>();
      port = server->bind_to_any_port("127.0.0.1");
    }
    ASSERT_GT(port, 0);
    // Nothing accepts: whatever connects waits in the kernel's queue.
    std::vector<int> sockets;
    for (int i = 0; i < kBurst; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const sockaddr_in addr = testing::Loopback(port);
      (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
      sockets.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int connected = 0;
    for (const int fd : sockets) {
      pollfd p{fd, POLLOUT, 0};
      int error = -1;
      socklen_t length = sizeof error;
      if (::poll(&p, 1, 0) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
          error == 0) {
        ++connected;
      }
      ::close(fd);
    }
    if (configure) {
      EXPECT_EQ(connected, kBurst);
    } else {
      EXPECT_LT(connected, 10) << "the library's own backlog";
    }
    server->stop();
  }
}

// The library puts an escaping exception's text in a header; with a handler
// installed it would answer 200. Ours answers 500 and tells nothing.
TEST_F(HttpSetupTest, AnExceptionIsA500ThatSaysNothing) {
  Start(true);
  ::testing::internal::CaptureStderr();
  for (const char* path : {"/throw", "/throw-other"}) {
    const std::string response =
        Request(std::string("GET ") + path + " HTTP/1.1\r\n" + Host() + "\r\n");
    EXPECT_EQ(StatusOf(response), 500) << path;
    EXPECT_EQ(response.find("secret"), std::string::npos) << response;
    EXPECT_EQ(response.find("EXCEPTION_WHAT"), std::string::npos) << response;
    EXPECT_EQ(response.find("X-Injected"), std::string::npos) << response;
    EXPECT_NE(response.find("Content-Security-Policy: default-src 'self'; frame-ancestors 'none'"),
              std::string::npos)
        << response;
  }
  // The log says what failed, with the exception's line breaks shown, not made.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "varzel: GET /throw failed: secret detail\\x0d\\x0aX-Injected: 1\n"
            "varzel: GET /throw-other failed\n");
}

// Every body needs a length within the limit, and is refused before a byte of it
// is read: the requests below send their headers only, and are answered at once.
TEST_F(HttpSetupTest, BodiesAreRefusedBeforeTheyAreRead) {
  Start(true);
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Transfer-Encoding: chunked\r\n", 411},
      {"", 411},
      {"Content-Length: 5\r\nContent-Encoding: gzip\r\n", 415},
      {"Content-Length: 5\r\nContent-Encoding: identity\r\n", 415},
      {"Content-Length: 5\r\nContent-Type: multipart/form-data; boundary=x\r\n", 415},
      {"Content-Length: 1001\r\n", 413},
      {"Content-Length: 99999999999999999999\r\n", 400},
      {"Content-Length: -1\r\n", 400},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", 400},
  };
  for (const Case& c : cases) {
    const std::string response = Request("POST /echo HTTP/1.1\r\n" + Own() + c.headers + "\r\n");
    EXPECT_EQ(StatusOf(response), c.status) << c.headers << response;
  }
  // Within the limit, with its length: read and answered.
  const std::string ok =
      Request("POST /echo HTTP/1.1\r\n" + Own() + "Content-Length: 5\r\n\r\nhello");
  EXPECT_EQ(StatusOf(ok), 200) << ok;
  EXPECT_NE(ok.find("\r\n\r\nhello"), std::string::npos) << ok;
}

// A request refused before its body is read leaves that body unread: closed over
// it, the connection is reset while the client still sends, and a client whose
// write fails (a browser's upload) reports the failure and never reads the answer.
// The server reads away what the client still sends, while it keeps coming (for
// half a second and a megabyte at most), before it closes.
TEST_F(HttpSetupTest, ARefusedClientCanFinishSendingItsBody) {
  Start(true);
  const std::string part(64 * 1024, 'x');
  RawConnection connection(port_);
  ASSERT_TRUE(connection.Send("POST /echo HTTP/1.1\r\n" + Own() + "Content-Length: " +
                              std::to_string(3 * part.size()) + "\r\n\r\n" + part));
  // The answer comes before the rest of the body.
  ASSERT_TRUE(connection.Readable(std::chrono::seconds(5)));
  // It keeps coming, with pauses shorter than the server waits for more.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool sent = connection.Send(part);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  sent = connection.Send(part) && sent;
  EXPECT_TRUE(sent) << "the connection was reset under the client's body";
  EXPECT_EQ(StatusOf(connection.Receive(std::chrono::seconds(5))), 413);
}

// The library keeps every header line it is sent, however many: the head of a
// request is bounded here, and past the bound the request is refused unserved.
TEST_F(HttpSetupTest, AHeadPastItsLimitIsRefused) {
  const auto head = [](std::size_t lines) {
    std::string headers;
    for (std::size_t i = 0; i < lines; ++i) {
      headers += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
    }
    return headers;
  };
  struct Case {
    bool configure;
    std::size_t lines;
    int status;
  } cases[] = {
      {false, 64, 404},  // 64 KB: the library alone serves it
      {true, 12, 404},  {true, 17, 400},
      {true, 64, 400},  {true, 1000, 400},  // a megabyte: refused once the first 16 KiB are read
  };
  for (const Case& c : cases) {
    TearDown();
    release_ = false;
    Start(c.configure);
    const std::string response = Request("GET /nothing HTTP/1.1\r\n" + Host() +
                                         "Connection: close\r\n" + head(c.lines) + "\r\n");
    EXPECT_EQ(StatusOf(response), c.status)
        << (c.configure ? "configured, " : "library defaults, ") << c.lines << " lines";
  }
}

// The bound counts the whole head, its empty line included: one that ends on the
// bound's last byte is served, one byte more is refused, whether the doorway
// or the worker reads that byte.
TEST_F(HttpSetupTest, TheHeadBoundIsExact) {
  HttpLimits limits = Limits();
  limits.max_header_bytes = 64 * 1024;
  Start(true, 4, limits);
  const auto head_of = [&](std::size_t bytes) {
    std::string head = "GET /nothing HTTP/1.1\r\n" + Host() + "Connection: close\r\n";
    // Lines of 1000 bytes, the last one of 1000 to 1999 filling the head up.
    const std::size_t fill = bytes - head.size() - 2;
    const std::size_t lines = fill / 1000;
    for (std::size_t i = 0; i < lines; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "X-Filler-%04zu: ", i);
      const std::size_t line = i + 1 < lines ? 1000 : fill - 1000 * (lines - 1);
      head += name + std::string(line - 17, 'x') + "\r\n";
    }
    return head + "\r\n";
  };
  for (const auto& [bytes, status] : {std::pair{64 * 1024, 404}, std::pair{64 * 1024 + 1, 400}}) {
    const std::string request = head_of(bytes);
    ASSERT_EQ(request.size(), static_cast<std::size_t>(bytes));
    EXPECT_EQ(StatusOf(Request(request)), status) << bytes << " bytes";
  }
}

// Silent connections opened and opened again by several clients at once, many
// more than may await their heads: the doorway reads what has come before it
// closes any, and closes the idle ones, oldest first, so that not one of the
// person's requests, sent among them, goes unanswered.
TEST_F(HttpSetupTest, AFloodOfConnectionsCostsThePersonNoRequest) {
  HttpLimits limits = Limits();
  limits.max_heads = 16;
  Start(true, 4, limits);
  int unanswered = 0;
  std::uint64_t closed = 0;
  // Rounds of a flood coming at once and staying: four clients of 64
  // connections each, every one the server closes opened again at once, and the
  // person's requests among them.
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<testing::HostileClients>> flood;
    for (int i = 0; i < 4; ++i) {
      flood.push_back(
          std::make_unique<testing::HostileClients>(port_, 64, std::chrono::seconds(60)));
    }
    for (int i = 0; i < 20; ++i) {
      RawConnection person(port_);
      person.Send("POST /echo HTTP/1.1\r\n" + Own() +
                  "Connection: close\r\nContent-Length: 2\r\n\r\nhi");
      // However slow the machine: only a connection closed unanswered counts.
      if (StatusOf(person.Receive(std::chrono::seconds(30))) != 200) ++unanswered;
    }
    for (const auto& clients : flood) closed += clients->closed();
  }
  EXPECT_EQ(unanswered, 0) << "of 200 requests, with " << closed
                           << " connections of the flood closed";
  EXPECT_GT(closed, 0u) << "the flood never filled the doorway";
}

// The library reads a body for some methods no route serves (PRI among them)
// until the connection ends when no Content-Length bounds it. Every such method
// is refused at once, unread, with one line in the log.
TEST_F(HttpSetupTest, MethodsNoRouteServesAreRefusedUnread) {
  Start(true);
  const std::pair<std::string, int> cases[] = {
      {"PRI", 405},   {"PUT", 405},     {"PATCH", 405},   {"DELETE", 405},
      {"TRACE", 405}, {"CONNECT", 405}, {"OPTIONS", 403},
  };
  ::testing::internal::CaptureStderr();
  std::string expected_log;
  for (const auto& [method, status] : cases) {
    const std::string response = Request(method + " /echo HTTP/1.1\r\n" + Own() + "\r\n");
    EXPECT_EQ(StatusOf(response), status) << method << ": " << response.substr(0, 60);
    if (status == 405) {
      EXPECT_NE(response.find("\r\nAllow: GET, HEAD, POST\r\n"), std::string::npos) << method;
    }
    expected_log += "varzel: refused " + method + " /echo: " + std::to_string(status) +
                    (status == 405 ? " method not allowed\n" : " forbidden\n");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_log);
}

// Before, such a body grew the server's memory byte for byte: here the answer
// comes while the client still sends, and the server stops taking its bytes
// long before it has sent them all.
TEST_F(HttpSetupTest, ALengthlessBodyIsNeverRead) {
  Start(true);
  constexpr std::size_t kBody = std::size_t{256} << 20;
  RawConnection connection(port_);
  ASSERT_TRUE(connection.Send("PRI / HTTP/1.1\r\n" + Host() + "\r\n"));
  std::atomic<std::size_t> sent{0};
  std::thread sender([&] {
    const std::string block(64 * 1024, 'x');
    while (sent < kBody && connection.Send(block)) sent += block.size();
  });
  const std::string response = connection.Receive(std::chrono::seconds(5));
  sender.join();
  EXPECT_EQ(StatusOf(response), 405) << response.substr(0, 60);
  EXPECT_LT(sent, kBody) << "the server took every byte";
  std::printf("the server took %zu KiB of a body of %zu MiB before it closed\n", sent / 1024,
              kBody >> 20);
}

// A client that sends its head a byte at a time, each well within the read
// timeout, is cut off once the head's deadline passes, before it has sent it all.
TEST_F(HttpSetupTest, AHeadMustArriveWithinItsDeadline) {
  HttpLimits limits = Limits();
  limits.head_deadline = std::chrono::milliseconds(1000);
  Start(true, 4, limits);
  const std::string head =
      "GET /nothing HTTP/1.1\r\n" + Host() + "X-Slow: " + std::string(40, 'x') + "\r\n\r\n";
  RawConnection connection(port_);
  std::size_t sent = 0;
  bool closed = false;
  while (sent < head.size() && !closed) {
    if (!connection.Send(head.substr(sent, 1))) break;
    ++sent;
    // Each pause is a tenth of the read timeout; the whole head would take 13 s.
    if (connection.Readable(std::chrono::milliseconds(200))) closed = true;
  }
  EXPECT_LT(sent, head.size());
  EXPECT_EQ(StatusOf(connection.Receive(std::chrono::seconds(5))), 0);
}

// Connections that send nothing wait for their head's deadline; were they to
// hold workers, they would hold every one, and nothing else would be served
// until it passes. They wait without one, at most `max_heads` of them (the oldest
// go first), and a request that comes whole is served at once.
TEST_F(HttpSetupTest, ConnectionsWithoutAHeadHoldNoWorker) {
  HttpLimits limits = Limits();
  limits.head_deadline = std::chrono::seconds(30);
  limits.read_timeout_seconds = 30;
  limits.max_heads = 6;
  Start(true, 2, limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (std::size_t i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->ok());
    if (i % 2 == 1) idle.back()->Send("GET / HTTP/1.1\r\nHost: 127.0");
    // Each in turn: the first six take the places, each later one closes the
    // oldest of those that sent nothing (the even ones).
    if (i < 6) {
      for (int k = 0; k < 200 && static_cast<HttpServer&>(*server_).waiting_heads() < i + 1; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Past the moment a connection just come is given for its first bytes.
      if (i == 5) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
      ASSERT_TRUE(idle[2 * (i - 6)]->Readable(std::chrono::seconds(2))) << i;
    }
  }
  RawConnection served(port_);
  served.Send("GET /nothing HTTP/1.1\r\n" + Host() + "\r\n");
  EXPECT_EQ(StatusOf(served.Receive(std::chrono::seconds(5))), 404);
  // The served connection comes back to wait for its next head, and the doorway
  // makes room for it on its next turn.
  for (int k = 0; k < 200 && static_cast<HttpServer&>(*server_).waiting_heads() > 6u; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(static_cast<HttpServer&>(*server_).waiting_heads(), 6u);
  // Eight came for six places: the two oldest silent ones were closed, and read
  // the end of their connection; those that began a head wait on. The next
  // silent one goes only when the served connection's head had not come yet as
  // it was counted.
  for (std::size_t i = 0; i < idle.size(); ++i) {
    if (i == 4) continue;
    const bool closed = i == 0 || i == 2;
    EXPECT_EQ(idle[i]->Readable(std::chrono::milliseconds(closed ? 2000 : 0)), closed) << i;
  }
}

// A request that is not admitted (the fixture's guard admits none of /slow) holds
// a worker while its body comes: past `max_pending` of them the oldest is closed,
// and the workers are there for the rest.
TEST_F(HttpSetupTest, RequestsNotAdmittedCannotHoldEveryWorker) {
  HttpLimits limits = Limits();
  limits.head_deadline = std::chrono::seconds(30);
  limits.read_timeout_seconds = 30;
  limits.max_pending = 2;
  Start(true, 4, limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (std::size_t i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    slow.back()->Send("POST /slow HTTP/1.1\r\n" + Own() + "Content-Length: 100\r\n\r\nx");
    // Each in turn: the first two take the places, each later one closes the oldest.
    if (i < 2) {
      for (int k = 0; k < 200 && static_cast<HttpServer&>(*server_).pending() < i + 1; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      ASSERT_TRUE(slow[i - 2]->Readable(std::chrono::seconds(2))) << i;
    }
  }
  // Requests that are answered at once count for nothing: neither one the guard
  // lets through nor one whose head the library refuses closes a held one.
  RawConnection served(port_);
  served.Send("GET /nothing HTTP/1.1\r\n" + Host() + "\r\n");
  EXPECT_EQ(StatusOf(served.Receive(std::chrono::seconds(5))), 404);
  RawConnection refused(port_);
  refused.Send("GET / HTTP/1.1\r\n" + Host() + "X-Long: " + std::string(20000, 'y') + "\r\n\r\n");
  EXPECT_EQ(StatusOf(refused.Receive(std::chrono::seconds(5))), 400);
  EXPECT_FALSE(slow[2]->Readable(std::chrono::milliseconds(200)));
  EXPECT_FALSE(slow[3]->Readable(std::chrono::milliseconds(0)));
}

// StopNow ends a request whose client trickles its body, each byte well within
// the read timeout, and connections that send nothing: the client finds its
// connection closed long before it would have ended it.
TEST_F(HttpSetupTest, StopNowEndsEveryConnectionWhateverItsClientDoes) {
  HttpLimits limits = Limits();
  limits.read_timeout_seconds = 30;
  limits.head_deadline = std::chrono::seconds(30);
  Start(true, 4, limits);
  RawConnection idle(port_);
  RawConnection trickling(port_);
  ASSERT_TRUE(trickling.Send("POST /echo HTTP/1.1\r\n" + Own() + "Content-Length: 100\r\n\r\n"));
  std::atomic<int> sent{0};
  std::thread client([&] {
    // 100 bytes, one each 100 ms: ten seconds unless the server ends it.
    while (sent < 100 && trickling.Send("x") &&
           !trickling.Readable(std::chrono::milliseconds(100))) {
      ++sent;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto asked = std::chrono::steady_clock::now();
  static_cast<HttpServer&>(*server_).StopNow();
  thread_.join();
  const auto stopped = std::chrono::steady_clock::now();
  client.join();
  EXPECT_LT(sent, 100) << "the body came whole: the server waited for its client";
  EXPECT_TRUE(idle.Readable(std::chrono::milliseconds(0)));
  std::printf("stopped in %lld ms with a body being trickled and an idle connection\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(stopped - asked).count()));
}

// The server notes when a connection had to wait for a worker longer than it
// should (the page host then releases no page for missed heartbeats); a server
// whose workers were free notes nothing.
TEST_F(HttpSetupTest, AConnectionThatWaitedForAWorkerIsNoted) {
  HttpLimits limits = Limits();
  limits.starved_wait = std::chrono::milliseconds(100);
  Start(true, 2, limits);
  const auto& ours = static_cast<const HttpServer&>(*server_);
  EXPECT_EQ(StatusOf(Request("GET /nothing HTTP/1.1\r\n" + Host() + "\r\n")), 404);
  EXPECT_EQ(ours.last_starved(), std::chrono::steady_clock::time_point());
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) {
    holders.emplace_back([this] { Request("GET /hold HTTP/1.1\r\n" + Host() + "\r\n"); });
  }
  for (int i = 0; i < 500 && held_ < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held_, 2);
  RawConnection waiting(port_);
  waiting.Send("GET /nothing HTTP/1.1\r\n" + Host() + "\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  release_ = true;
  EXPECT_EQ(StatusOf(waiting.Receive()), 404);
  for (std::thread& t : holders) t.join();
  EXPECT_NE(ours.last_starved(), std::chrono::steady_clock::time_point());
}

// A pending request holds its worker: with every worker held, the next request
// waits for one (which is why the page host sizes its pool and bounds each wait).
TEST_F(HttpSetupTest, EveryPendingRequestHoldsAWorker) {
  Start(true, 2);
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) {
    holders.emplace_back([this] { Request("GET /hold HTTP/1.1\r\n" + Host() + "\r\n"); });
  }
  for (int i = 0; i < 500 && held_ < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held_, 2);
  RawConnection waiting(port_);
  waiting.Send("POST /echo HTTP/1.1\r\n" + Own() + "Content-Length: 2\r\n\r\nok");
  EXPECT_EQ(waiting.Receive(std::chrono::milliseconds(300)), "");
  release_ = true;
  EXPECT_EQ(StatusOf(waiting.Receive()), 200);
  for (std::thread& t : holders) t.join();
}

}  // namespace
}  // namespace brumo01::web

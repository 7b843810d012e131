// The page host when memory runs out: with every allocation failing from a given
// one on, on every thread but the test's own, each request is answered (or
// served) and the server serves on; and under an address-space limit an import
// that cannot get memory ends with the component's failure while other pages
// are served.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "testing/replaced_allocator.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"
#include "web/library_folder_test_util.h"
#include "web/raw_http_test_util.h"
#include "web/server.h"

namespace {
std::atomic<bool> failing{false};
std::atomic<long> allocations_left{0};
thread_local bool exempt = false;

bool Fails() {
  return failing.load(std::memory_order_relaxed) && !exempt &&
         allocations_left.fetch_sub(1, std::memory_order_relaxed) <= 0;
}
}  // namespace

bool brumo01::testing::AllowAllocation() noexcept { return !Fails(); }

namespace brumo01::web {
namespace {

using nlohmann::json;
using testing::RawConnection;
using testing::StatusOf;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exempt = true;
    testing::UseLibraryIn(dir_, BRUMO01_LIBRARY_PATH);
  }
  void TearDown() override {
    failing = false;
    testing::ForgetLibraryFolder();
  }
  ServerOptions Options() {
    ServerOptions options;
    options.fallback_library = dir_.Join("bin/brumo01.so");
    options.staging_parent = dir_.path().string();
    return options;
  }
  static std::string Request(int port, const std::string& token, const std::string& path,
                             const std::string& body) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
           "\r\nX-Varzel-Token: " + token + "\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  }
  static std::string Exchange(int port, const std::string& request) {
    RawConnection connection(port);
    connection.Send(request);
    return connection.Receive(std::chrono::seconds(20));
  }
  static std::string Body(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
  }
  static std::string OpenPage(int port, const std::string& token) {
    const std::string response = Exchange(port, Request(port, token, "/api/pages", "{}"));
    EXPECT_EQ(StatusOf(response), 201) << response;
    return json::parse(Body(response), nullptr, false).value("page", "");
  }

  brumo01::testing::ScopedTempDir dir_;
};

// From the first allocation of a heartbeat's way through the server on, then
// from its second, and so on until one needs no more: the listener, the
// doorway, the worker reading the head, the handler and the reaper each meet
// the failure in turn.
TEST_F(MemoryTest, EveryThreadAnswersWhatItHasNoMemoryFor) {
  WebServer server(Options());
  server.Start();
  const std::string page = OpenPage(server.port(), server.token());
  const std::string beat =
      Request(server.port(), server.token(), "/api/pages/" + page + "/heartbeat", "{}");
  int refused = 0;
  bool served = false;
  for (long first = 0; first < 5000 && !served; ++first) {
    RawConnection connection(server.port());
    allocations_left = first;
    failing = true;
    connection.Send(beat);
    const std::string response = connection.Receive(std::chrono::seconds(20));
    failing = false;
    const int status = StatusOf(response);
    ASSERT_TRUE(status == 204 || status == 500)
        << "failing from allocation " << first << ": " << response.substr(0, 60);
    served = status == 204;
    refused += status == 500;
    ASSERT_EQ(StatusOf(Exchange(server.port(), beat)), 204) << "after failing from " << first;
  }
  EXPECT_TRUE(served);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(server.page_count(), 1u);
}

// A reply of the page host: its status and its JSON body.
struct Reply {
  int status;
  json body;
};

[[maybe_unused]] Reply Post(int port, const std::string& token, const std::string& path,
                            const json& body) {
  RawConnection connection(port);
  // Nothing listens: the server has ended.
  if (!connection.ok()) return {0, json()};
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string text = body.dump();
  connection.Send("POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                  "\r\nX-Varzel-Token: " + token +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
  const std::string response = connection.Receive(std::chrono::seconds(60));
  const std::size_t end = response.find("\r\n\r\n");
  return {StatusOf(response),
          json::parse(end == std::string::npos ? "" : response.substr(end + 4), nullptr, false)};
}

// The server in a child whose address space is then cut to what it uses and a
// little more; an import of a report far larger than that, while another
// page's heartbeats keep coming.
TEST_F(MemoryTest, AnImportWithoutMemoryEndsInItsFailureAndOtherPagesAreServed) {
#if defined(BRUMO01_UNDER_ASAN) || defined(BRUMO01_UNDER_TSAN)
  GTEST_SKIP() << "the sanitizer's allocator ends the process when memory runs out";
#else
  // A gibibyte that takes no room on the disk: it reads as zero bytes.
  std::filesystem::resize_file(
      (std::ofstream(dir_.Join("c/grande.txt")), dir_.Join("c/grande.txt")),
      std::uintmax_t{1} << 30);
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    WebServer server(Options());
    server.Start();
    const std::string started = std::to_string(server.port()) + " " + server.token() + "\n";
    char byte = 0;
    bool ok = ::write(from_child[1], started.data(), started.size()) ==
                  static_cast<ssize_t>(started.size()) &&
              ::read(to_child[0], &byte, 1) == 1;
    // What it has now, and 512 MiB more.
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur =
        pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + (std::size_t{512} << 20);
    ok = ok && ::setrlimit(RLIMIT_AS, &limit) == 0 && ::write(from_child[1], "L", 1) == 1 &&
         ::read(to_child[0], &byte, 1) == 1;
    // The limit lifted again: the memory is there once more.
    limit.rlim_cur = unlimited;
    ok = ok && ::setrlimit(RLIMIT_AS, &limit) == 0 && ::write(from_child[1], "U", 1) == 1 &&
         ::read(to_child[0], &byte, 1) == 1;
    ::_exit(ok ? 0 : 3);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  char started[256] = {};
  ASSERT_GT(::read(from_child[0], started, sizeof started - 1), 0);
  int port = 0;
  char token_text[128] = {};
  ASSERT_EQ(std::sscanf(started, "%d %127s", &port, token_text), 2);
  const std::string token = token_text;
  const auto open = [&] {
    return Post(port, token, "/api/pages", json::object()).body.value("page", "");
  };
  const std::string importing = open();
  const std::string other = open();
  ASSERT_FALSE(importing.empty());
  ASSERT_FALSE(other.empty());
  char byte = 0;
  ASSERT_EQ(::write(to_child[1], "L", 1), 1);
  ASSERT_EQ(::read(from_child[0], &byte, 1), 1);

  // The other page's heartbeats, as long as the import lasts (bounded).
  std::atomic<bool> done{false};
  std::atomic<int> beats{0};
  std::atomic<int> unanswered{0};
  std::thread heart([&] {
    for (int i = 0; i < 20000 && !done; ++i) {
      const int status =
          Post(port, token, "/api/pages/" + other + "/heartbeat", json::object()).status;
      ++beats;
      if (status != 204 && status != 500) ++unanswered;
    }
  });
  const std::string events = "/api/pages/" + importing + "/events";
  Reply reply = Post(port, token, events,
                     {{"source", "FUpld_varzel"},
                      {"event", "change"},
                      {"values", {{"FUpld_varzel", "C:\\grande.txt"}}}});
  std::string told;  // the box's text or the failure's code
  for (int i = 0; i < 2000 && reply.status == 200; ++i) {
    const std::string state = reply.body.value("state", "");
    if (state == "box") {
      told = reply.body["box"].value("text", "");
      reply = Post(port, token, "/api/pages/" + importing + "/answer",
                   {{"box", reply.body["box"]["id"]}, {"text", ""}});
    } else if (state == "running") {
      reply = Post(port, token, "/api/pages/" + importing + "/wait", json::object());
    } else {
      if (reply.body.contains("failure")) told += " code " + reply.body["failure"]["code"].dump();
      break;
    }
  }
  done = true;
  heart.join();
  // Still under the limit, with what the import left mapped: every request is
  // answered, if only to say there is no memory for it.
  for (int i = 0; i < 20; ++i) {
    const int status =
        Post(port, token, "/api/pages/" + other + "/heartbeat", json::object()).status;
    if (status != 204 && status != 500) ++unanswered;
    ++beats;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the server has ended";
  EXPECT_NE(told.find('7'), std::string::npos) << told << "; " << reply.body.dump();
  EXPECT_EQ(unanswered, 0) << "of " << beats << " heartbeats";
  ASSERT_EQ(::write(to_child[1], "U", 1), 1);
  ASSERT_EQ(::read(from_child[0], &byte, 1), 1);
  // Both pages are served as before.
  EXPECT_EQ(Post(port, token, "/api/pages/" + other + "/heartbeat", json::object()).status, 204);
  EXPECT_EQ(Post(port, token, "/api/pages/" + importing + "/heartbeat", json::object()).status,
            204);
  ASSERT_EQ(::write(to_child[1], "E", 1), 1);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

}  // namespace
}  // namespace brumo01::web

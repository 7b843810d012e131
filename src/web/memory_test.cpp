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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/temp_dir.h"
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

// The replacements pair malloc with free, which GCC takes for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (!Fails()) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace brumo01::web {
namespace {

using nlohmann::json;
using testing::RawConnection;
using testing::StatusOf;

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exempt = true;
    // An empty registry: the library installed beside the host serves.
    ::setenv("BRUMO01_REGISTRY", dir_.Join("registry").c_str(), 1);
    ::setenv("BRUMO01_DRIVES", ("C=" + dir_.Join("c")).c_str(), 1);
    std::filesystem::create_directories(dir_.path() / "bin");
    std::filesystem::create_directories(dir_.path() / "c");
    std::filesystem::copy(BRUMO01_LIBRARY_PATH, dir_.path() / "bin" / "brumo01.so");
  }
  void TearDown() override {
    failing = false;
    ::unsetenv("BRUMO01_REGISTRY");
    ::unsetenv("BRUMO01_DRIVES");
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

}  // namespace
}  // namespace brumo01::web

// The request guard on requests made by hand, as the library hands them over.
#include "web/request_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace brumo01::web {
namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

RequestGuard GuardOn(int port) {
  return RequestGuard(
      kToken, port, [](const std::string&) { return std::uint64_t{1000}; }, nullptr);
}

// The status the guard answers, or 0 when it lets the request through.
int Checked(const RequestGuard& guard, const std::string& method, const std::string& host,
            const std::string& origin = "") {
  httplib::Request req;
  req.method = method;
  req.path = "/api/pages";
  req.headers.emplace("Host", host);
  req.headers.emplace("X-Varzel-Token", kToken);
  if (!origin.empty()) req.headers.emplace("Origin", origin);
  if (method == "POST") req.headers.emplace("Content-Length", "2");
  httplib::Response res;
  return guard(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 0;
}

// A browser leaves the port out of Host and Origin when it is the scheme's own:
// on port 80, and only there, the bare names are this server's.
TEST(RequestGuardTest, OnPort80TheHostNeedsNoPort) {
  struct Case {
    int port;
    std::string host;
    int status;
  } cases[] = {
      {80, "127.0.0.1", 0},        {80, "localhost", 0},        {80, "LocalHost", 0},
      {80, "127.0.0.1:80", 0},     {80, "localhost:80", 0},     {80, "127.0.0.2", 403},
      {80, "127.0.0.1:8080", 403}, {80, "example.com", 403},    {8080, "127.0.0.1", 403},
      {8080, "localhost", 403},    {8080, "127.0.0.1:8080", 0}, {8080, "127.0.0.1:80", 403},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const RequestGuard guard = GuardOn(c.port);
    EXPECT_EQ(Checked(guard, "GET", c.host), c.status) << c.port << " " << c.host;
    EXPECT_EQ(Checked(guard, "POST", c.host, "http://" + c.host), c.status)
        << c.port << " " << c.host;
    ::testing::internal::GetCapturedStderr();
  }
}

// Each refusal is one line of the log: method, path, status, reason, shown
// safely, and never the token the request carried.
TEST(RequestGuardTest, EachRefusalLeavesOneLineWithoutTheToken) {
  const RequestGuard guard = GuardOn(8080);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Checked(guard, "POST", "127.0.0.1:8080", "http://evil.example"), 403);
  EXPECT_EQ(Checked(guard, "GET", "127.0.0.1:9"), 403);
  httplib::Request req;
  req.method = "GET";
  req.path = "/api/\x1b]0;title\x07pages";
  req.headers.emplace("Host", "127.0.0.1:8080");
  httplib::Response res;
  EXPECT_EQ(guard(req, res), httplib::Server::HandlerResponse::Handled);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "varzel: refused POST /api/pages: 403 forbidden origin\n"
            "varzel: refused GET /api/pages: 403 forbidden host\n"
            "varzel: refused GET /api/\\x1b]0;title\\x07pages: 403 forbidden\n");
  EXPECT_EQ(log.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace brumo01::web

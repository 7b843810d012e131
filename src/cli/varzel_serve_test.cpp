// varzel serve as a person runs it: the built binary, its address on the first
// line, the page served, a clean end on SIGTERM and SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "testing/temp_dir.h"
#include "web/raw_http_test_util.h"

namespace brumo01::testing {
namespace {

const std::string kVarzel = BRUMO01_VARZEL_PATH;

// varzel serve in a child, its standard output and error read through pipes.
class Serve {
 public:
  Serve(const std::vector<std::string>& args, const std::string& tmp,
        const std::map<std::string, std::string>& env = {}) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::setenv("BRUMO01_REGISTRY", (tmp + "/registry").c_str(), 1);
      ::unsetenv("XDG_RUNTIME_DIR");
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(kVarzel.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Serve() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  // The first line of standard output, waiting at most 10 s.
  std::string FirstLine() {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0 || ::read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line;
  }
  // Sends `signal` and waits (10 s at most) for the exit status; -1 if none.
  int EndWith(int signal) {
    if (signal != 0) ::kill(pid_, signal);
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }
  std::string RestOfOutput() { return Rest(out_); }
  std::string RestOfErrors() { return Rest(err_); }

 private:
  static std::string Rest(int fd) {
    std::string rest;
    char buffer[4096];
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) rest.append(buffer, n);
    return rest;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

TEST(VarzelServeTest, PrintsItsAddressServesAndEndsCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    ScopedTempDir dir;
    Serve serve({"serve", "--no-open", "--port", "0"}, dir.path().string());
    const std::string line = serve.FirstLine();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)")))
        << line;
    const int port = std::stoi(match[1]);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("id=\"FUpld_varzel\""), std::string::npos);
    httplib::Result created = client.Post("/api/pages",
                                          {{"X-Varzel-Token", match[2].str()},
                                           {"Origin", "http://127.0.0.1:" + std::to_string(port)}},
                                          "{}", "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    EXPECT_EQ(serve.EndWith(signal), 0);
    EXPECT_EQ(serve.RestOfOutput(), "");
    // The server's private folder went with it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string().rfind("varzel-", 0), 0u) << entry.path();
    }
  }
}

// Started from the desktop's menu, the server must not outlive its pages: with
// --idle-timeout it ends once none has been open for that long, and never while
// one is.
TEST(VarzelServeTest, WithAnIdleTimeoutItEndsOnceNoPageIsOpen) {
  ScopedTempDir dir;
  {
    // No page ever opens (the browser never came): it ends by itself.
    Serve serve({"serve", "--no-open", "--idle-timeout", "1"}, dir.path().string());
    ASSERT_NE(serve.FirstLine(), "");
    EXPECT_EQ(serve.EndWith(0), 0);
    EXPECT_NE(serve.RestOfErrors().find("no page has been open for 1 s"), std::string::npos);
  }
  Serve serve({"serve", "--no-open", "--idle-timeout", "1"}, dir.path().string());
  const std::string line = serve.FirstLine();
  std::smatch match;
  ASSERT_TRUE(
      std::regex_match(line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=(\w+)\n)")))
      << line;
  const std::string origin = "http://127.0.0.1:" + match[1].str();
  const httplib::Headers headers{{"X-Varzel-Token", match[2].str()}, {"Origin", origin}};
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  client.set_read_timeout(10, 0);
  httplib::Result created = client.Post("/api/pages", headers, "{}", "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201);
  const std::string page = nlohmann::json::parse(created->body)["page"];
  // Three times the timeout with a page open: still serving.
  ::usleep(3'000'000);
  httplib::Result beat =
      client.Post("/api/pages/" + page + "/heartbeat", headers, "{}", "application/json");
  ASSERT_TRUE(beat) << "the server ended while a page was open";
  EXPECT_EQ(beat->status, 204);
  httplib::Result closed =
      client.Post("/api/pages/" + page + "/close", headers, "{}", "application/json");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 204);
  EXPECT_EQ(serve.EndWith(0), 0) << "the server stayed after its last page closed";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind("varzel-", 0), 0u) << entry.path();
  }
}

// The browser is started on a private file that forwards to the address: the
// token is never on a command line.
TEST(VarzelServeTest, TheBrowserOpensAPrivateRedirectFile) {
  ScopedTempDir dir;
  ScopedTempDir seen;
  const std::string browser = dir.WriteFile(
      "browser.sh",
      "#!/bin/sh\nstat -c %a \"$1\" > \"$SEEN/file_mode\"\n"
      "stat -c %a \"$(dirname \"$1\")\" > \"$SEEN/folder_mode\"\n"
      "cat \"$1\" > \"$SEEN/content\"\necho \"$@\" > \"$SEEN/argv\"\necho to-stdout\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  Serve serve({"serve", "--port", "0"}, dir.path().string(),
              {{"BROWSER", browser}, {"SEEN", seen.path().string()}});
  const std::string line = serve.FirstLine();
  ASSERT_TRUE(
      std::regex_match(line, std::regex(R"(http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}\n)")))
      << line;
  const std::string url = line.substr(0, line.size() - 1);
  for (int i = 0; i < 500 && ReadFile(seen.Join("argv")) == "<missing>"; ++i) ::usleep(10000);
  EXPECT_EQ(ReadFile(seen.Join("file_mode")), "600\n");
  EXPECT_EQ(ReadFile(seen.Join("folder_mode")), "700\n");
  EXPECT_NE(ReadFile(seen.Join("content")).find("url=" + url + "\""), std::string::npos);
  EXPECT_EQ(ReadFile(seen.Join("argv")).find(url.substr(url.find('#'))), std::string::npos);
  EXPECT_EQ(serve.EndWith(SIGTERM), 0);
  // What the browser printed went nowhere: standard output is the address alone.
  EXPECT_EQ(serve.RestOfOutput(), "");
}

// An opener that finds no browser (as xdg-open without a desktop) may say so at
// length; the person reads the command's one line, and the address as ever.
TEST(VarzelServeTest, WithoutABrowserOnlyTheCommandSaysSo) {
  ScopedTempDir dir;
  const std::string opener =
      dir.WriteFile("opener.sh",
                    "#!/bin/sh\nfor b in a b c; do echo \"opener: $b: not found\" >&2; done\n"
                    "echo \"opener: to standard output\"\nexit 3\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  Serve serve({"serve", "--port", "0"}, dir.path().string(), {{"BROWSER", opener}});
  const std::string line = serve.FirstLine();
  ASSERT_TRUE(
      std::regex_match(line, std::regex(R"(http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}\n)")))
      << line;
  std::string errors;
  for (int i = 0; i < 1000 && errors.find("until interrupted") == std::string::npos; ++i) {
    errors += serve.RestOfErrors();
    ::usleep(10000);
  }
  EXPECT_EQ(serve.EndWith(SIGTERM), 0);
  errors += serve.RestOfErrors();
  EXPECT_EQ(errors,
            "varzel: no browser could be opened; open the address above\n"
            "varzel: serving the page until interrupted (Ctrl+C)\n");
  EXPECT_EQ(serve.RestOfOutput(), "");
}

TEST(VarzelServeTest, APortInUseIsReported) {
  ScopedTempDir dir;
  Serve first({"serve", "--no-open", "--port", "0"}, dir.path().string());
  const std::string line = first.FirstLine();
  const std::string port = line.substr(17, line.find('/', 17) - 17);
  Serve second({"serve", "--no-open", "--port", port}, dir.path().string());
  EXPECT_EQ(second.FirstLine(), "");
  EXPECT_EQ(second.EndWith(0), 3);
  EXPECT_EQ(second.RestOfErrors(), "varzel: cannot listen on 127.0.0.1:" + port +
                                       ": the address is in use; --port 0 takes a free port\n");
}

// Entries of `dir` whose names start with "varzel-".
std::vector<std::string> LeftBehind(const ScopedTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("varzel-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Clients that hold connections open (one sending nothing, one sending a head a
// byte at a time, one trickling the body of a slice of a report being staged)
// delay no signal that ends the server, and whatever signal it is, the staged
// copy and the browser's redirect file (holding the token) go with it. A folder
// that a server killed before left behind is swept when the next one starts.
TEST(VarzelServeTest, EverySignalEndsItAtOnceUnderHeldConnectionsLeavingNothing) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    ScopedTempDir dir;
    // What a killed server leaves: its folder and lock file, with its pid, unlocked.
    std::filesystem::create_directories(dir.path() / "varzel-killed" / "page-abcdef");
    dir.WriteFile("varzel-killed/.owner", "4242\n");
    dir.WriteFile("varzel-killed/page-abcdef/upload-1", "a person's report");
    std::filesystem::create_directories(dir.path() / "varzel-open-killed");
    dir.WriteFile("varzel-open-killed/.owner", "4242\n");
    dir.WriteFile("varzel-open-killed/varzel.html", "url=http://127.0.0.1:1/#token=old");
    Serve serve({"serve", "--port", "0"}, dir.path().string(), {{"BROWSER", "true"}});
    std::smatch match;
    const std::string line = serve.FirstLine();
    ASSERT_TRUE(std::regex_match(
        line, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)")))
        << line;
    const int port = std::stoi(match[1]);
    const std::string token = match[2];
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const httplib::Headers headers{{"X-Varzel-Token", token}, {"Origin", origin}};
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    httplib::Result created = client.Post("/api/pages", headers, "{}", "application/json");
    ASSERT_TRUE(created && created->status == 201);
    const std::string page = nlohmann::json::parse(created->body)["page"];
    httplib::Result begun = client.Post(
        "/api/pages/" + page + "/upload?name=r.txt&size=1000&slices=2", headers, "", "text/plain");
    ASSERT_TRUE(begun && begun->status == 200) << (begun ? begun->body : "no answer");
    const std::uint64_t upload = nlohmann::json::parse(begun->body)["upload"];
    // One slice whole, so the staged copy is on disk; the other trickled.
    httplib::Result first =
        client.Post("/api/pages/" + page + "/slice?upload=" + std::to_string(upload) + "&index=0",
                    headers, std::string(500, 'a'), "application/octet-stream");
    ASSERT_TRUE(first && first->status == 200) << (first ? first->body : "no answer");
    web::testing::RawConnection idle(port);
    web::testing::RawConnection slow_head(port);
    slow_head.Send("GET / HTTP/1.1\r\n");
    web::testing::RawConnection trickling(port);
    trickling.Send("POST /api/pages/" + page + "/slice?upload=" + std::to_string(upload) +
                   "&index=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " +
                   origin + "\r\nX-Varzel-Token: " + token + "\r\nContent-Length: 500\r\n\r\n");
    for (int i = 0; i < 5; ++i) {
      trickling.Send("b");
      slow_head.Send("X");
      ::usleep(100000);
    }
    EXPECT_EQ(LeftBehind(dir).size(), 2u) << "the killed server's folders are swept";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(serve.EndWith(signal), 0) << strsignal(signal);
    const auto ended = std::chrono::steady_clock::now();
    std::printf("%s ended the server in %lld ms\n", strsignal(signal),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count()));
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>()) << strsignal(signal);
  }
}

// A named pipe where a killed server's lock file would be (anyone who can write
// the temporary folder can leave one) must not hold the start: on a server that
// waits there, even the stop signals are blocked. A folder whose server was
// killed before its lock file took its name goes with the other leftovers.
TEST(VarzelServeTest, StartsPastAPipeForALockAndSweepsAHalfMadeFolder) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir.path() / "varzel-pipe01");
  ASSERT_EQ(::mkfifo(dir.Join("varzel-pipe01/.owner").c_str(), 0600), 0);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  std::filesystem::create_directories(dir.path() / "varzel-half01");
  dir.WriteFile("varzel-half01/.owner.new", std::to_string(dead) + "\n");
  Serve serve({"serve", "--no-open", "--port", "0"}, dir.path().string());
  const std::string line = serve.FirstLine();
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(http://127\.0\.0\.1:\d+/#token=[0-9a-f]{64}\n)")))
      << "no address: the start waits on the pipe (" << line << ")";
  EXPECT_EQ(serve.EndWith(SIGTERM), 0);
  EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{"varzel-pipe01"});
}

}  // namespace
}  // namespace brumo01::testing

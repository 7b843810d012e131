#include "web/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "web/owned_folder.h"

extern char** environ;

namespace brumo01::web {

namespace {

constexpr char kPrefix[] = "varzel-open-";

// Where a person's private runtime files go, else the temporary folder.
std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid()) {
    return runtime;
  }
  return std::filesystem::temp_directory_path().string();
}

}  // namespace

RedirectFile::RedirectFile(const std::string& url) {
  const std::string parent = RuntimeFolder();
  // What servers killed before left behind: redirect files holding their tokens.
  SweepStaleFolders(parent, kPrefix);
  try {
    folder_ = std::make_unique<OwnedFolder>(parent, kPrefix);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot create the redirect file's folder: ") + e.what());
  }
  path_ = folder_->path() + "/varzel.html";
  // The address holds only digits, letters and ":/.#=": nothing to escape.
  const std::string html =
      "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<title>varzel</title>\n"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      url + "\">\n<p><a href=\"" + url + "\">varzel</a></p>\n";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < html.size();) {
    const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
    if (n <= 0) written = false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    const std::string error = std::strerror(errno);
    folder_.reset();
    throw std::runtime_error("cannot write the redirect file: " + error);
  }
}

RedirectFile::~RedirectFile() = default;

bool OpenBrowser(const std::string& file) {
  std::string command = "xdg-open";
  if (const char* browser = std::getenv("BROWSER"); browser != nullptr && *browser != '\0') {
    command = std::string(browser).substr(0, std::string(browser).find(':'));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output carries the page's address alone, and standard error the
  // command's own words: what the opener says of a missing browser (xdg-open tries
  // several and names each) stays out, and the command says it once.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = {command.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, command.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // xdg-open hands over and ends at once; a browser started directly keeps running,
  // and is reaped when it ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace brumo01::web

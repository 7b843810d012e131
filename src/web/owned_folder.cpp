#include "web/owned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brumo01::web {

namespace {

constexpr char kLockName[] = ".owner";
// The lock file while it is being made, before it takes its name.
constexpr char kNewLockName[] = ".owner.new";
// mkdtemp's six characters.
constexpr std::size_t kUniqueLength = 6;

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The lock file `name` in `folder_fd`, opened without ever waiting (a named pipe
// planted there would hold the server's start for ever) and without following a
// link; -1 unless it is a regular file of this user.
int OpenLock(int folder_fd, const char* name) {
  struct stat st;
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd =
      ::openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The pid written in a lock file, or 0.
pid_t PidIn(int lock_fd) {
  char text[32];
  const ssize_t n = ::pread(lock_fd, text, sizeof text, 0);
  pid_t pid = 0;
  if (n <= 0 || std::from_chars(text, text + n, pid).ec != std::errc() || pid <= 0) return 0;
  return pid;
}

// Whether the folder holds nothing but its lock file being made.
bool HoldsOnlyNewLock(int folder_fd) {
  const int listed = ::dup(folder_fd);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  bool only = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != kNewLockName) only = false;
  }
  ::closedir(dir);
  return only;
}

// True when the folder `name` in `parent_fd` is a server's that has ended.
bool IsStale(int parent_fd, const char* name) {
  struct stat st;
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  const Fd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  if (const Fd lock(OpenLock(folder.get(), kLockName)); lock.get() >= 0) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its owner lives
    // Its owner names it so only once it holds the lock: an empty file is not one
    // of its making.
    char pid[32];
    return ::pread(lock.get(), pid, sizeof pid, 0) > 0;
  }
  // A server killed while it made its folder leaves the lock under the name it is
  // made with, and nothing else. Its owner locks it before it writes its pid in,
  // but an older server wrote first: so the pid must also name no process.
  if (!HoldsOnlyNewLock(folder.get())) return false;
  const Fd lock(OpenLock(folder.get(), kNewLockName));
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
  const pid_t pid = PidIn(lock.get());
  return pid != 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

OwnedFolder::OwnedFolder(const std::string& parent, std::string_view prefix) {
  std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder in " + parent + ": " + std::strerror(errno));
  }
  path_ = pattern;
  // The lock file is made and locked under another name, the pid written in,
  // then it takes its own: a sweep never sees it unlocked under its name, and
  // one that finds it under the other with a pid in and unlocked knows that its
  // maker died. The lock is held open for reading only, as nothing more is
  // written to it; the pid goes in through a descriptor of its own.
  const std::string made = path_ + "/" + kNewLockName;
  const std::string pid = std::to_string(::getpid()) + "\n";
  lock_fd_ = ::open(made.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool done = lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX) == 0;
  if (done) {
    const int writer = ::open(made.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    done =
        writer >= 0 && ::write(writer, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    if (writer >= 0 && ::close(writer) != 0) done = false;
  }
  done = done && ::rename(made.c_str(), (path_ + "/" + kLockName).c_str()) == 0;
  if (!done) {
    const std::string error = std::strerror(errno);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    throw std::runtime_error("cannot create a folder in " + parent + ": " + error);
  }
}

OwnedFolder::~OwnedFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  ::close(lock_fd_);
}

std::size_t SweepStaleFolders(const std::string& parent, std::string_view prefix) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kUniqueLength || name.substr(0, prefix.size()) != prefix) {
      continue;
    }
    if (IsStale(::dirfd(dir), entry->d_name)) stale.emplace_back(name);
  }
  ::closedir(dir);
  std::size_t removed = 0;
  for (const std::string& name : stale) {
    std::error_code error;
    // remove_all removes a symbolic link inside, never what it points to.
    std::filesystem::remove_all(std::filesystem::path(parent) / name, error);
    removed += !error;
  }
  return removed;
}

}  // namespace brumo01::web

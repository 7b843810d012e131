#include "web/owned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace brumo01::web {

namespace {

constexpr char kLockName[] = ".owner";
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

// True when the folder `name` in `parent_fd` is a server's that has ended.
bool IsStale(int parent_fd, const char* name) {
  struct stat st;
  if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  const Fd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return false;
  const Fd lock(::openat(folder.get(), kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // No lock file: not a folder this sweep can tell the owner of.
  if (lock.get() < 0 || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its owner lives
  // Its owner names it so only once it holds the lock: an empty file is not one
  // of its making.
  char pid[32];
  return ::pread(lock.get(), pid, sizeof pid, 0) > 0;
}

}  // namespace

OwnedFolder::OwnedFolder(const std::string& parent, std::string_view prefix) {
  std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder in " + parent + ": " + std::strerror(errno));
  }
  path_ = pattern;
  // The lock file is made whole (the pid in it) and locked under another name,
  // then takes its own: a sweep never sees it unlocked. It is held open for
  // reading only, as nothing more is written to it.
  const std::string made = path_ + "/" + kLockName + ".new";
  const std::string pid = std::to_string(::getpid()) + "\n";
  const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool done = fd >= 0 && ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  if (fd >= 0 && ::close(fd) != 0) done = false;
  if (done) {
    lock_fd_ = ::open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    done = lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX) == 0 &&
           ::rename(made.c_str(), (path_ + "/" + kLockName).c_str()) == 0;
  }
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

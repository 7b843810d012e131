#include "platform/profile/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"
#include "platform/profile/profile_text.h"

namespace brumo01::profile {

namespace {

// A settings file is small; anything larger is not one, and reading it whole
// would cost the page its memory.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The POSIX path of a settings file name, or nullopt when it names none.
std::optional<std::string> PosixPathOf(const char* file_name) {
  std::optional<std::string> posix = files::MapPath(codepage::Decode(file_name));
  if (posix && posix->empty()) posix.reset();
  return posix;
}

// The whole content of `fd`, a regular file, or nullopt when it holds more than
// kMaxFileSize bytes or cannot be read.
std::optional<std::string> ReadBounded(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize) {
    return std::nullopt;
  }
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    // The file may have grown since fstat.
    if (text.size() + static_cast<std::size_t>(n) > kMaxFileSize) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// The content of the settings file, or nullopt when it cannot be used: missing,
// unreadable, too large, or not a regular file. A pipe or a device is never
// opened (opening a pipe may wait, and reading a device may never end).
std::optional<std::string> ReadSettings(const std::string& posix_path) {
  struct stat st;
  if (::stat(posix_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Non-blocking in case a pipe took the file's place meanwhile; ReadBounded then refuses it.
  const Descriptor fd(::open(posix_path.c_str(), kReadFlags));
  if (fd.get() < 0) return std::nullopt;
  return ReadBounded(fd.get());
}

// Opens the regular file at `posix_path` and takes its lock, for one
// read-modify-write; a missing file is made empty first, to have something to
// lock (it reads as the missing one did), and `created` says so. False when the
// file cannot be opened or made, or is not a regular file.
//
// The lock is flock on the settings file itself: flock, because an fcntl lock
// belongs to the whole process, so two threads would both hold it; the file
// itself, because a lock file beside it would stay behind in the folder, and would
// need a folder that takes new files. Every write replaces the file by a rename,
// so a writer that waited may wake holding the lock of a file that is no longer
// at the path; it then starts again on the one that is. Readers take no lock: the
// rename shows them the old file or the new one, whole.
bool LockSettings(const std::string& posix_path, Descriptor& fd, bool& created) {
  // Each further attempt follows a writer that replaced the file meanwhile.
  constexpr int kAttempts = 1000;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    created = false;
    struct stat st;
    if (::stat(posix_path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return false;
      fd.reset(::open(posix_path.c_str(), kReadFlags));
    } else if (errno == ENOENT) {
      // A link to a file yet to be made makes that file, as the write would.
      struct stat link;
      const bool through_link = ::lstat(posix_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      fd.reset(
          ::open(posix_path.c_str(), kReadFlags | O_CREAT | (through_link ? 0 : O_EXCL), 0666));
      if (fd.get() < 0 && errno == EEXIST) continue;  // another writer made it first
      created = fd.get() >= 0 && !through_link;
    } else {
      return false;
    }
    if (fd.get() < 0) return false;
    // Checked again on what was opened: a pipe may have taken the file's place.
    struct stat held;
    int locked = -1;
    if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode)) {
      while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
    }
    if (locked != 0) {
      if (created) ::unlink(posix_path.c_str());
      return false;
    }
    struct stat now;
    if (::stat(posix_path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      return true;
    }
  }
  return false;
}

// Where a settings file is kept for this user. A file that this user could not
// write where it stands, in a folder this user cannot write (an installed
// component's), is kept as a per-user copy instead, as the platform redirects a
// legacy program's writes under a protected folder: writes go to the copy, and
// reads take the copy once it exists. A file there that this user may write is
// written in place.
struct Redirect {
  std::string read;   // the file a read takes
  std::string write;  // the file a write replaces
  bool redirected;
};

Redirect RedirectOf(const std::string& posix_path) {
  const std::string folder = files::FolderOf(posix_path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::access(folder.c_str(), W_OK | X_OK) == 0) {
    return {posix_path, posix_path, false};
  }
  const std::optional<std::string> copy = files::UserStateCopyOf(posix_path, "");
  if (!copy) return {posix_path, posix_path, false};
  if (::lstat(copy->c_str(), &st) == 0) return {*copy, *copy, true};
  if (::access(posix_path.c_str(), W_OK) == 0) return {posix_path, posix_path, false};
  return {posix_path, *copy, true};
}

// Makes `text` the content of the file, whole or not at all.
bool Replace(const std::string& posix_path, std::string_view text) {
  try {
    files::TextWriter writer = files::TextWriter::Create(codepage::FromUtf8(posix_path));
    writer.Write(text);
    writer.Close();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* default_value, char* buffer, std::uint32_t size,
                                       const char* file_name) {
  if (buffer == nullptr || size == 0) return 0;
  std::optional<std::string> text;
  if (section != nullptr && key != nullptr && file_name != nullptr) {
    // A file that cannot be used holds nothing, as a missing one.
    if (const std::optional<std::string> posix = PosixPathOf(file_name)) {
      text = ReadSettings(RedirectOf(*posix).read);
    }
  }
  std::optional<std::string> found;
  if (text) found = text::ValueIn(*text, section, key);
  const std::string_view out = found                      ? std::string_view(*found)
                               : default_value != nullptr ? default_value
                                                          : "";
  const std::uint32_t n =
      static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), std::size_t{size} - 1));
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return n;
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name) {
  if (section == nullptr || key == nullptr || value == nullptr || file_name == nullptr) {
    return false;
  }
  if (!text::Writable(section, key, value)) return false;
  const std::optional<std::string> posix = PosixPathOf(file_name);
  if (!posix) return false;
  const Redirect where = RedirectOf(*posix);
  if (where.redirected && !files::MakePrivateFoldersFor(where.write)) return false;
  Descriptor lock;
  bool created = false;
  if (!LockSettings(where.write, lock, created)) return false;
  // Rewriting what could not be read whole would lose the rest of it. A per-user
  // copy made just now starts from the file it stands for, so that every other
  // value stays.
  std::optional<std::string> text = ReadBounded(lock.get());
  if (text && created && where.redirected) {
    struct stat st;
    if (::stat(posix->c_str(), &st) == 0) text = ReadSettings(*posix);
  }
  std::string edited;
  if (text) edited = text::WithEntryIn(*text, section, key, value);
  // A file that would not be read back would lose every value in it.
  const bool written = text && edited.size() <= kMaxFileSize && Replace(where.write, edited);
  // The lock is still held, so the file made for it is the one at the path.
  if (!written && created) ::unlink(where.write.c_str());
  return written;
}

}  // namespace brumo01::profile

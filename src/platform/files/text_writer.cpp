#include "platform/files/text_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

namespace {

constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

[[noreturn]] void Raise(int errno_value, const std::string& posix_path) {
  throw Failure(FailureCodeFor(errno_value, posix_path));
}

// A name beside `target` that nobody else uses: a leading dot keeps it out of
// listings, the random part out of other writers' way.
std::string TempNameFor(const std::string& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::string::size_type slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // Bounded, so that a name near the file system's limit still leaves room.
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 64);
  const unsigned tag = seed ^ (static_cast<unsigned>(::getpid()) << 8) ^
                       (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(attempt);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int shift = 28; shift >= 0; shift -= 4) suffix += kHex[(tag >> shift) & 0xF];
  return folder + "." + base + "." + suffix + ".tmp";
}

// Opens a new temporary file beside `target`; -1 with errno set when the folder refuses.
int OpenTemp(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempNameFor(target, attempt);
    const int fd = ::open(temp.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Opens something that is not a regular file (a device, a pipe) in place. A pipe
// without a reader is a failure, not a wait that would hold the page.
int OpenInPlace(const std::string& target) {
  const int fd = ::open(target.c_str(), kOpenFlags | O_NONBLOCK);
  if (fd < 0) Raise(errno, target);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

TextWriter TextWriter::Create(std::u16string_view path) {
  std::optional<std::string> posix = MapPath(path);
  if (!posix) throw Failure(failure_code::kPathNotFound);
  if (posix->empty() || posix->find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  std::string target = std::move(*posix);
  struct stat st;

  // "folder\" alone names no file.
  if (target.back() == '/') {
    if (::stat(target.c_str(), &st) != 0) Raise(errno, target);
    throw Failure(failure_code::kNotAFile);
  }

  bool dangling_link = false;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link points to, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr); real != nullptr) {
      target = real;
      std::free(real);
    } else {
      dangling_link = errno == ENOENT;
    }
  }

  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failure(failure_code::kNotAFile);
    if (!S_ISREG(st.st_mode)) return TextWriter(OpenInPlace(target), target, "");

    // The file must be writable as it stands, as if it were opened in place.
    const int in_place = ::open(target.c_str(), kOpenFlags);
    if (in_place < 0) Raise(errno, target);
    std::string temp;
    const int fd = OpenTemp(target, temp);
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES || error == EPERM) {
        // The folder takes no new file, but the file itself may be written.
        if (::ftruncate(in_place, 0) == 0) return TextWriter(in_place, target, "");
        const int truncate_error = errno;
        ::close(in_place);
        Raise(truncate_error, target);
      }
      ::close(in_place);
      Raise(error, target);
    }
    ::close(in_place);
    TextWriter writer(fd, target, temp);
    if (::fchmod(fd, st.st_mode & 07777) != 0) Raise(errno, target);
    // Keeps the owner and group where this user may.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither: the new file is this user's, as any replacement would be.
    }
    return writer;
  }
  if (errno != ENOENT) Raise(errno, target);
  if (dangling_link) {
    // Creating through the link makes the file it names.
    const int fd = ::open(target.c_str(), kOpenFlags | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) Raise(errno, target);
    return TextWriter(fd, target, "");
  }
  std::string temp;
  const int fd = OpenTemp(target, temp);
  if (fd < 0) Raise(errno, target);
  return TextWriter(fd, target, temp);
}

void TextWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno, target_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  // Data on the disk before the name points at it: after a crash the old file or
  // the new one, never an empty one. Devices and pipes cannot be synced.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Raise(errno, target_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Raise(errno, target_);
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Raise(errno, target_);
  temp_.clear();
  // The rename itself reaches the disk with the folder; a failure here loses nothing written.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void TextWriter::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace brumo01::files

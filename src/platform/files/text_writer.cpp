#include "platform/files/text_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <string_view>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

namespace {

constexpr int kOpenFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

std::atomic<bool> unnamed_allowed{true};

[[noreturn]] void Raise(int errno_value, const std::string& posix_path) {
  throw Failure(FailureCodeFor(errno_value, posix_path));
}

// The part of the target's name that its temporary files carry: bounded, so that a
// name near the file system's limit still leaves room.
std::string_view BaseOf(std::string_view target) {
  const std::string_view::size_type slash = target.rfind('/');
  return target.substr(slash == std::string_view::npos ? 0 : slash + 1).substr(0, 64);
}

constexpr std::size_t kTagDigits = 8;
constexpr std::string_view kTempSuffix = ".tmp";

// A name in the target's folder that nobody else uses: a leading dot keeps it out
// of listings, the random part out of other writers' way.
std::string TempNameFor(const std::string& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::string::size_type slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const unsigned tag = seed ^ (static_cast<unsigned>(::getpid()) << 8) ^
                       (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(attempt);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int shift = 28; shift >= 0; shift -= 4) suffix += kHex[(tag >> shift) & 0xF];
  return folder + "." + std::string(BaseOf(target)) + "." + suffix + std::string(kTempSuffix);
}

// Whether `name` is one that TempNameFor gives for a target of this base.
bool IsTempNameOf(std::string_view name, std::string_view base) {
  if (name.size() != 1 + base.size() + 1 + kTagDigits + kTempSuffix.size() || name[0] != '.' ||
      name.substr(1, base.size()) != base || name[1 + base.size()] != '.' ||
      !name.ends_with(kTempSuffix)) {
    return false;
  }
  const std::string_view tag = name.substr(2 + base.size(), kTagDigits);
  return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Removes the temporary files of the target's earlier writers that died before
// they were done. A live writer holds a lock on its own, so only the files whose
// lock can be taken are stale. Nothing here fails: what cannot be removed stays.
void RemoveStaleTemps(const std::string& target) {
  DIR* folder = ::opendir(FolderOf(target).c_str());
  if (folder == nullptr) return;
  const std::string_view base = BaseOf(target);
  while (const dirent* entry = ::readdir(folder)) {
    if (!IsTempNameOf(entry->d_name, base)) continue;
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | kFlags);
    if (fd < 0) fd = ::openat(::dirfd(folder), entry->d_name, O_WRONLY | kFlags);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(folder);
}

// A new named temporary file beside `target`, locked for as long as this writer
// lives; -1 with errno set when the folder refuses.
int OpenNamedTemp(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = TempNameFor(target, attempt);
    const int fd = ::open(temp.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Another writer's clean-up may have taken it for a stale one before the lock.
      struct stat st;
      if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    } else if (errno != EWOULDBLOCK) {
      return fd;  // a file system without these locks: nothing to protect it from
    }
    ::close(fd);
  }
  temp.clear();
  errno = EEXIST;
  return -1;
}

// An unnamed temporary file in the target's folder, locked as a named one is (it
// gets a hidden name for a moment at Close); -1 with errno set.
int OpenUnnamedTemp(const std::string& target) {
  // It is given its name through /proc, so without /proc it could never get one.
  if (!unnamed_allowed.load() || ::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | kOpenFlags, 0666);
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

// The file that will take the target's place, and how; -1 with errno set.
struct Replacement {
  int fd;
  bool named;
  std::string temp;
};

Replacement OpenReplacement(const std::string& target) {
  RemoveStaleTemps(target);
  Replacement r{OpenUnnamedTemp(target), false, ""};
  // A file system without unnamed files says so in one of these ways.
  if (r.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    r.named = true;
    r.fd = OpenNamedTemp(target, r.temp);
  }
  return r;
}

// Opens something that is not a regular file (a device, a pipe) in place. A pipe
// without a reader is a failure, not a wait that would hold the page.
int OpenInPlace(const std::string& target) {
  const int fd = ::open(target.c_str(), kOpenFlags | O_NONBLOCK);
  if (fd < 0) Raise(errno, target);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The folder's own record of a rename reaches the disk; a failure here loses
// nothing written.
void SyncFolderOf(const std::string& target) {
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void WriteAll(int fd, std::string_view bytes, off_t offset, bool positioned,
              const std::string& target) {
  while (!bytes.empty()) {
    const ssize_t n = positioned ? ::pwrite(fd, bytes.data(), bytes.size(), offset)
                                 : ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Raise(errno, target);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace

void SetUnnamedTemporaryFilesForTesting(bool allowed) { unnamed_allowed.store(allowed); }

TextWriter TextWriter::Create(std::u16string_view path) {
  std::optional<std::string> posix = MapPath(path);
  if (!posix) throw Failure(failure_code::kPathNotFound);
  return CreatePosix(std::move(*posix));
}

TextWriter TextWriter::CreatePosix(std::string target) {
  if (target.empty() || target.find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  struct stat st;

  // "folder\" alone names no file.
  if (target.back() == '/') {
    if (::stat(target.c_str(), &st) != 0) Raise(errno, target);
    throw Failure(failure_code::kNotAFile);
  }

  bool dangling_link = false;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link points to, not the link.
    if (std::optional<std::string> found = FollowLinkToWrite(target, st)) {
      target = std::move(*found);
    } else {
      dangling_link = true;
    }
  }

  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw Failure(failure_code::kNotAFile);
    if (!S_ISREG(st.st_mode)) return TextWriter(OpenInPlace(target), Mode::kDirect, target);

    // The file must be writable as it stands, as if it were opened in place.
    // Readable too where it may be: reserving room where the file system cannot
    // do it itself reads the file's blocks.
    int in_place = ::open(target.c_str(), (kOpenFlags & ~O_WRONLY) | O_RDWR);
    if (in_place < 0) in_place = ::open(target.c_str(), kOpenFlags);
    if (in_place < 0) Raise(errno, target);
    Replacement replacement = OpenReplacement(target);
    if (replacement.fd < 0) {
      const int error = errno;
      // The folder takes no new file, but the file itself may be written.
      if (error == EACCES || error == EPERM) return TextWriter(in_place, Mode::kInPlace, target);
      ::close(in_place);
      Raise(error, target);
    }
    ::close(in_place);
    TextWriter writer(replacement.fd, replacement.named ? Mode::kNamed : Mode::kUnnamed, target,
                      std::move(replacement.temp));
    if (::fchmod(writer.fd_, st.st_mode & 07777) != 0) Raise(errno, target);
    // Keeps the owner and group where this user may.
    if (::fchown(writer.fd_, st.st_uid, st.st_gid) != 0 &&
        ::fchown(writer.fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither: the new file is this user's, as any replacement would be.
    }
    return writer;
  }
  if (errno != ENOENT) Raise(errno, target);
  if (dangling_link) {
    // Creating through the link makes the file it names.
    const int fd = ::open(target.c_str(), kOpenFlags | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) Raise(errno, target);
    return TextWriter(fd, Mode::kDirect, target);
  }
  Replacement replacement = OpenReplacement(target);
  if (replacement.fd < 0) Raise(errno, target);
  return TextWriter(replacement.fd, replacement.named ? Mode::kNamed : Mode::kUnnamed, target,
                    std::move(replacement.temp));
}

void TextWriter::Write(std::string_view bytes) {
  if (mode_ == Mode::kInPlace) {
    pending_.append(bytes);
    return;
  }
  if (mode_ == Mode::kDirect) {
    WriteAll(fd_, bytes, 0, false, target_);
    return;
  }
  pieces_.Write(fd_, bytes, target_);
}

void TextWriter::WriteInPlace() {
  // An open-file-description lock rather than flock: a caller that holds flock on
  // the file for its own read-modify-write (the profile functions do) must not wait
  // for itself here.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd_, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) Raise(errno, target_);
  }
  struct stat before;
  if (::fstat(fd_, &before) != 0) Raise(errno, target_);
  KeepOldContent();
  const auto length = static_cast<off_t>(pending_.size());
  if (length > 0) {
    if (const int error = ::posix_fallocate(fd_, 0, length); error != 0) {
      // Whatever the attempt added goes again; the old content was not touched.
      struct stat after;
      if (::fstat(fd_, &after) == 0 && after.st_size != before.st_size) {
        [[maybe_unused]] const int ignored = ::ftruncate(fd_, before.st_size);
      }
      Raise(error, target_);
    }
  }
  WriteAll(fd_, pending_, 0, true, target_);
  if (::ftruncate(fd_, length) != 0) Raise(errno, target_);
  pending_ = std::string();
}

void TextWriter::KeepOldContent() {
  // The copy is a file of its own in a folder of this user's, so it is replaced
  // whole; should even that folder refuse, its own copy is not kept again.
  thread_local bool keeping = false;
  if (keeping) return;
  const std::optional<std::string> copy = UserStateCopyOf(target_, "/in-place");
  if (!copy) throw Failure(failure_code::kPathNotFound);
  if (!MakePrivateFoldersFor(*copy)) Raise(errno, *copy);
  keeping = true;
  struct Done {
    ~Done() { keeping = false; }
  } done;
  TextWriter writer = CreatePosix(*copy);
  std::string buffer(std::size_t{1} << 16, '\0');
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    // Opened for writing only: there is nothing this user may read to keep.
    if (n < 0 && errno == EBADF) return;
    if (n < 0) Raise(errno, target_);
    if (n == 0) break;
    writer.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += n;
  }
  writer.Close();
  kept_copy_ = *copy;
}

void TextWriter::PutInPlace() {
  if (mode_ == Mode::kUnnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A new file takes its name at once; an existing one is replaced by a rename
    // from a hidden name, since a link never replaces.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      SyncFolderOf(target_);
      return;
    }
    if (errno != EEXIST) Raise(errno, target_);
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      std::string name = TempNameFor(target_, attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = std::move(name);
      } else if (errno != EEXIST) {
        Raise(errno, target_);
      }
    }
    if (temp_.empty()) Raise(EEXIST, target_);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Raise(errno, target_);
  temp_.clear();
  SyncFolderOf(target_);
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  if (mode_ == Mode::kInPlace) WriteInPlace();
  pieces_.Finish(fd_, target_);
  // Data on the disk before the name points at it: after a crash the old file or
  // the new one, never an empty one. Devices and pipes cannot be synced.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Raise(errno, target_);
  // The temporary file stays open, and locked, until it has the target's name.
  if (mode_ == Mode::kUnnamed || mode_ == Mode::kNamed) PutInPlace();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Raise(errno, target_);
}

void TextWriter::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  pending_ = std::string();
  pieces_.Clear();
}

}  // namespace brumo01::files

#include "platform/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

InputFile InputFile::Open(std::u16string_view path, std::uint64_t stream_limit) {
  std::optional<std::string> posix = MapPath(path);
  if (!posix) throw Failure(failure_code::kPathNotFound);
  return OpenPosix(std::move(*posix), stream_limit);
}

InputFile InputFile::OpenPosix(std::string posix, std::uint64_t stream_limit) {
  if (posix.empty() || posix.find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  // Non-blocking so that a named pipe without a writer cannot hang the page; the
  // flag is cleared once the file is open.
  const int fd = ::open(posix.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw Failure(FailureCodeFor(errno, posix));
  InputFile file(fd, std::move(posix));
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Failure(FailureCodeFor(errno, file.posix_path_));
  if (S_ISDIR(st.st_mode)) throw Failure(failure_code::kNotAFile);
  file.regular_ = S_ISREG(st.st_mode);
  file.size_at_open_ = static_cast<std::uint64_t>(st.st_size);
  file.stream_limit_ = stream_limit;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  ssize_t n;
  while ((n = ::read(fd_, buffer, size)) < 0) {
    if (errno != EINTR) throw Failure(FailureCodeFor(errno, posix_path_));
  }
  bytes_read_ += static_cast<std::uint64_t>(n);
  if (regular_) {
    // Ending early is not the end of the file when the file was cut meanwhile: what
    // was read is then not what the file held. (Files that merely tell a larger size
    // than they deliver, as some of the kernel's do, keep that size.)
    struct stat st;
    if (n == 0 && bytes_read_ < size_at_open_ &&
        (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size_at_open_)) {
      throw Failure(failure_code::kIoError);
    }
  } else if (bytes_read_ > stream_limit_) {
    throw Failure(failure_code::kOutOfMemory);
  }
  return static_cast<std::size_t>(n);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  ssize_t n;
  while ((n = ::pread(fd_, buffer, size, static_cast<off_t>(offset))) < 0) {
    if (errno != EINTR) throw Failure(FailureCodeFor(errno, posix_path_));
  }
  // As for Read: nothing before the size told is the end only when the file still
  // has that size.
  struct stat st;
  if (n == 0 && size > 0 && offset < size_at_open_ &&
      (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size_at_open_)) {
    throw Failure(failure_code::kIoError);
  }
  return static_cast<std::size_t>(n);
}

void InputFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace brumo01::files

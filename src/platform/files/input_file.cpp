#include "platform/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

InputFile InputFile::Open(std::u16string_view path) {
  std::optional<std::string> posix = MapPath(path);
  if (!posix) throw Failure(failure_code::kPathNotFound);
  if (posix->empty() || posix->find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  // Non-blocking so that a named pipe without a writer cannot hang the page; the
  // flag is cleared once the file is open.
  const int fd = ::open(posix->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw Failure(FailureCodeFor(errno, *posix));
  InputFile file(fd, std::move(*posix));
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Failure(FailureCodeFor(errno, file.posix_path_));
  if (S_ISDIR(st.st_mode)) throw Failure(failure_code::kNotAFile);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    throw Failure(FailureCodeFor(errno, posix_path_));
  }
}

void InputFile::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace brumo01::files

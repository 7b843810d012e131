// InputFile on Windows: the C runtime's descriptor over the system's handle, which
// reads at an offset (an OVERLAPPED position) for the readers on threads.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <optional>

#include "platform/failure/failure.h"
#include "platform/files/input_file.h"
#include "platform/files/path.h"
#include "platform/windows/native.h"

namespace brumo01::files {

namespace {

// A failed query gives 0, which the callers compare with size_at_open_ and so take for a file that
// has shrunk.
std::uint64_t CurrentSize(int fd) {
  LARGE_INTEGER size{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return ::GetFileSizeEx(handle, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

}  // namespace

InputFile InputFile::Open(std::u16string_view path, std::uint64_t stream_limit) {
  std::optional<std::string> native = MapPath(path);
  if (!native) throw Failure(failure_code::kPathNotFound);
  return OpenPosix(std::move(*native), stream_limit);
}

InputFile InputFile::OpenPosix(std::string path, std::uint64_t stream_limit) {
  // The system call stops at the first NUL, so a name with one inside would open whatever the part
  // before it names.
  if (path.empty() || path.find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  const std::wstring wide = windows::Wide(path);
  // Folders are sorted out first because CreateFileW, opened this way, refuses them with a plain
  // access error. A missing name gives INVALID_FILE_ATTRIBUTES and goes on, so that CreateFileW's
  // own error picks the code.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw Failure(failure_code::kNotAFile);
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw Failure(windows::FailureCodeForSystemError(::GetLastError(), path));
  }
  // From here the descriptor owns the handle and _close ends both; only when this call fails must
  // the handle be closed by itself.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    throw Failure(failure_code::kIoError);
  }
  InputFile file(fd, std::move(path));
  file.regular_ = ::GetFileType(handle) == FILE_TYPE_DISK;
  file.size_at_open_ = file.regular_ ? CurrentSize(fd) : 0;
  file.stream_limit_ = stream_limit;
  return file;
}

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  DWORD n = 0;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB. A short count is therefore not
  // the end; only 0 is.
  const DWORD asked = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  // A pipe whose writer has closed fails with ERROR_BROKEN_PIPE; n is still 0, which the caller
  // sees as the ordinary end.
  if (!::ReadFile(handle, buffer, asked, &n, nullptr) && ::GetLastError() != ERROR_BROKEN_PIPE) {
    throw Failure(windows::FailureCodeForSystemError(::GetLastError(), posix_path_));
  }
  bytes_read_ += n;
  if (regular_) {
    // Ending early is not the end of the file when the file was cut meanwhile.
    if (n == 0 && bytes_read_ < size_at_open_ && CurrentSize(fd_) < size_at_open_) {
      throw Failure(failure_code::kIoError);
    }
  } else if (bytes_read_ > stream_limit_) {
    // The limit itself is allowed: with 65536, a stream of exactly 65536 bytes is read to its end,
    // and one more byte raises.
    throw Failure(failure_code::kOutOfMemory);
  }
  return n;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  // The 64-bit offset travels in two halves: 0x100000005 becomes OffsetHigh 1 and Offset 5.
  // Neither bytes_read_ nor stream_limit_ plays a part here.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD asked = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  // With an explicit offset, reading at or past the end fails with ERROR_HANDLE_EOF instead of
  // succeeding with 0 bytes; both come out as 0.
  if (!::ReadFile(handle, buffer, asked, &n, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
    throw Failure(windows::FailureCodeForSystemError(::GetLastError(), posix_path_));
  }
  if (n == 0 && size > 0 && offset < size_at_open_ && CurrentSize(fd_) < size_at_open_) {
    throw Failure(failure_code::kIoError);
  }
  return n;
}

void InputFile::Close() noexcept {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
}

}  // namespace brumo01::files

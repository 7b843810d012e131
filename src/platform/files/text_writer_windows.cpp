// TextWriter on Windows: the bytes go to a named temporary file in the target's
// folder, which Close flushes and moves over the target (MoveFileEx replacing it,
// written through), so a write that fails half way leaves an earlier file as it
// was. A killed writer leaves its temporary file behind; the names carry the
// target's and a random part, so they never meet another writer's. Links are the
// system's business: it follows them when the move is made.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <random>

#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"
#include "platform/windows/native.h"

namespace brumo01::files {

namespace {

[[noreturn]] void RaiseSystem(DWORD error, const std::string& path) {
  throw Failure(windows::FailureCodeForSystemError(error, path));
}

std::string TempNameFor(const std::string& target, int attempt) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::string::size_type slash = target.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 64);
  const unsigned tag = seed ^ (static_cast<unsigned>(::GetCurrentProcessId()) << 8) ^
                       (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(attempt);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int shift = 28; shift >= 0; shift -= 4) suffix += kHex[(tag >> shift) & 0xF];
  return folder + "~" + base + "." + suffix + ".tmp";
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

void SetUnnamedTemporaryFilesForTesting(bool) {}

TextWriter TextWriter::Create(std::u16string_view path) {
  std::optional<std::string> native = MapPath(path);
  if (!native) throw Failure(failure_code::kPathNotFound);
  return CreatePosix(std::move(*native));
}

TextWriter TextWriter::CreatePosix(std::string target) {
  if (target.empty() || target.find('\0') != std::string::npos) {
    throw Failure(failure_code::kBadFileName);
  }
  const DWORD attributes = ::GetFileAttributesW(windows::Wide(target).c_str());
  if (target.back() == '\\' || target.back() == '/') {
    if (attributes == INVALID_FILE_ATTRIBUTES) RaiseSystem(::GetLastError(), target);
    throw Failure(failure_code::kNotAFile);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw Failure(failure_code::kNotAFile);
    // A file this user may not write stays a failure, as it would be when opened.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) throw Failure(failure_code::kAccessDenied);
  }
  for (int attempt = 0;; ++attempt) {
    std::string temp = TempNameFor(target, attempt);
    const HANDLE handle = ::CreateFileW(windows::Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 16) continue;
      RaiseSystem(error, target);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      ::DeleteFileW(windows::Wide(temp).c_str());
      throw Failure(failure_code::kIoError);
    }
    return TextWriter(fd, Mode::kNamed, std::move(target), std::move(temp));
  }
}

void TextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw Failure(failure_code::kIoError);
  while (!bytes.empty()) {
    const DWORD piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    if (!::WriteFile(HandleOf(fd_), bytes.data(), piece, &n, nullptr)) {
      RaiseSystem(::GetLastError(), target_);
    }
    bytes.remove_prefix(n);
  }
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  const bool flushed = ::FlushFileBuffers(HandleOf(fd_)) != 0;
  const DWORD flush_error = ::GetLastError();
  _close(fd_);
  fd_ = -1;
  if (!flushed) {
    Discard();
    RaiseSystem(flush_error, target_);
  }
  if (!::MoveFileExW(windows::Wide(temp_).c_str(), windows::Wide(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    Discard();
    RaiseSystem(error, target_);
  }
  temp_.clear();
}

void TextWriter::WriteInPlace() {}
void TextWriter::KeepOldContent() {}
void TextWriter::PutInPlace() {}

void TextWriter::Discard() noexcept {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::DeleteFileW(windows::Wide(temp_).c_str());
  temp_.clear();
  pending_ = std::string();
}

}  // namespace brumo01::files

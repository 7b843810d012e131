// InputFile: a file opened for sequential reading, closed when it goes.
//
// Open() takes a Windows-form path (path.h) and raises Failure with the code of
// the failure table: kPathNotFound for a missing folder or drive on the way,
// kFileNotFound for a missing file in an existing folder, kNotAFile for a folder,
// kAccessDenied, kBadFileName. Read() raises Failure(kIoError, ...) when the medium
// fails. The file is not locked: other programs may read or write it meanwhile.
// Movable, not copyable; one user at a time.
#ifndef BRUMO01_PLATFORM_FILES_INPUT_FILE_H_
#define BRUMO01_PLATFORM_FILES_INPUT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/file_system.h"

namespace brumo01::files {

class InputFile final : public ByteSource {
 public:
  static InputFile Open(std::u16string_view path);

  InputFile(InputFile&& other) noexcept
      : fd_(other.fd_), posix_path_(std::move(other.posix_path_)) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Up to `size` bytes into `buffer`; 0 only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size) override;
  void Close() noexcept;
  bool is_open() const { return fd_ >= 0; }

 private:
  InputFile(int fd, std::string posix_path) : fd_(fd), posix_path_(std::move(posix_path)) {}

  int fd_;
  std::string posix_path_;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_INPUT_FILE_H_

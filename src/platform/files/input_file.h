// InputFile: a file opened for sequential reading, closed when it goes.
//
// Open() takes a Windows-form path (path.h) and raises Failure with the code of
// the failure table: kPathNotFound for a missing folder or drive on the way,
// kFileNotFound for a missing file in an existing folder, kNotAFile for a folder,
// kAccessDenied, kBadFileName. Read() raises Failure(kIoError) when the medium
// fails, and when a regular file ends before the size it had at Open because it
// was cut meanwhile (what was read is then not what the file held). Anything that
// is not a regular file (a pipe, a device) is read up to `stream_limit` bytes, by
// default kStreamLimit: more raises Failure(kOutOfMemory), since such a source may
// never end and everything read is kept. A pipe without a writer yet is opened at
// once; reading it waits for its writer. The file is not locked: other programs
// may read or write it meanwhile.
// Movable, not copyable; one user at a time.
#ifndef BRUMO01_PLATFORM_FILES_INPUT_FILE_H_
#define BRUMO01_PLATFORM_FILES_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/byte_stream.h"

namespace brumo01::files {

// How much of a file that is not a regular one (a pipe, a device) is read.
inline constexpr std::uint64_t kStreamLimit = std::uint64_t{1} << 30;

class InputFile final : public ByteSource {
 public:
  static InputFile Open(std::u16string_view path, std::uint64_t stream_limit = kStreamLimit);
  // The same for a path already in its POSIX form (UTF-8), taken as it is.
  static InputFile OpenPosix(std::string posix_path, std::uint64_t stream_limit = kStreamLimit);

  InputFile(InputFile&& other) noexcept
      : fd_(other.fd_),
        posix_path_(std::move(other.posix_path_)),
        regular_(other.regular_),
        size_at_open_(other.size_at_open_),
        stream_limit_(other.stream_limit_),
        bytes_read_(other.bytes_read_) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Up to `size` bytes into `buffer`; 0 only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size) override;
  // A regular file's size when it was opened; 0 for anything else.
  std::uint64_t SizeHint() const override { return regular_ ? size_at_open_ : 0; }
  // A regular file reads at offsets, with pread, on any thread.
  bool ReadsAt() const override { return regular_; }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;
  void Close() noexcept;
  bool is_open() const { return fd_ >= 0; }

 private:
  InputFile(int fd, std::string posix_path) : fd_(fd), posix_path_(std::move(posix_path)) {}

  int fd_;
  std::string posix_path_;
  bool regular_ = true;
  std::uint64_t size_at_open_ = 0;
  std::uint64_t stream_limit_ = kStreamLimit;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_INPUT_FILE_H_

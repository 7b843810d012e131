// TextWriter: a file created or replaced by sequential writing, whole or not at all.
//
// Create() takes a Windows-form path (path.h). When the target is a regular file
// or does not exist yet, the bytes go to a temporary file beside it, and Close()
// flushes that file to the disk and renames it into place, with the permissions of
// the file it replaces: a write that fails half way, or a crash, leaves an earlier
// file of that name as it was and no temporary file behind. A symbolic link is
// followed, so the file it points to is the one replaced. A target that is not a
// regular file (a device, a pipe) is opened and written directly, never renamed
// over. An existing file that this user may not write stays a failure
// (kAccessDenied), as it would be when opened in place; when only the folder
// refuses a new file beside an existing writable one, that file is written in
// place instead.
//
// Every open, write and close error raises Failure with the code of the failure
// table (FailureCodeFor): kPathNotFound for a missing folder or drive on the way,
// kNotAFile for a folder, kAccessDenied, kBadFileName, kDiskFull, kIoError.
// Destroying a writer that was not closed discards what it wrote. Movable, not
// copyable; one user at a time.
#ifndef BRUMO01_PLATFORM_FILES_TEXT_WRITER_H_
#define BRUMO01_PLATFORM_FILES_TEXT_WRITER_H_

#include <string>
#include <string_view>

#include "platform/files/file_system.h"

namespace brumo01::files {

class TextWriter final : public ByteSink {
 public:
  static TextWriter Create(std::u16string_view path);

  TextWriter(TextWriter&& other) noexcept
      : fd_(other.fd_), target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
    other.fd_ = -1;
    other.temp_.clear();
  }
  TextWriter& operator=(TextWriter&&) = delete;
  TextWriter(const TextWriter&) = delete;
  ~TextWriter() override { Discard(); }

  // Appends `bytes`, all of them or a Failure.
  void Write(std::string_view bytes) override;
  // Makes the written bytes the file's content. After a Failure here the target
  // is as it was before Create (for a regular file).
  void Close();
  void Commit() override { Close(); }

 private:
  TextWriter(int fd, std::string target, std::string temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  void Discard() noexcept;

  int fd_;
  std::string target_;  // POSIX path of the file the bytes are meant for
  std::string temp_;    // the temporary file beside it; empty when writing in place
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_TEXT_WRITER_H_

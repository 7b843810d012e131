// TextWriter: a file created or replaced by sequential writing, whole or not at all.
//
// Create() takes a Windows-form path (path.h). When the target is a regular file
// or does not exist yet, the bytes go to a temporary file in the target's folder,
// and Close() flushes it to the disk and puts it in the target's place (a rename),
// with the permissions of the file it replaces: a write that fails half way, or a
// crash, leaves an earlier file of that name as it was. The temporary file has no
// name until Close (O_TMPFILE), so a killed writer leaves nothing behind; where
// the file system has no such files it is a hidden named one, which a writer that
// dies leaves behind and the next write of the same target removes (a live
// writer's is locked, and stays).
//
// A symbolic link is followed, so the file it points to is the one replaced; the
// kernel follows it (and applies its own rules for links), this layer never works
// a path out itself. A link that another user put in a folder everyone may write
// to and that is sticky (/tmp) is refused (kForeignLink), as the kernel's
// fs.protected_symlinks refuses it, also where that setting is off. A
// target that is not a regular file (a device, a pipe) is opened and written
// directly, never renamed over. An existing file that this user may not write
// stays a failure (kAccessDenied), as it would be when opened in place. When only
// the folder refuses a new file beside an existing writable one, that file is
// written in place: the bytes are held in memory until Close, which then takes a
// lock on the file (so that writers in place never mix their bytes), copies the
// old content into the user's state folder (UserStateCopyOf, area "/in-place":
// KeptCopy() names it; a copy that cannot be made fails the write, the file
// untouched), reserves the new length on the disk (so that a full disk or a size
// limit fails before the old content is touched), writes and cuts the file to
// its new length. A medium that fails during that last write, or a crash in it,
// can leave a mix there: the copy keeps what was there before.
//
// A temporary file that will replace a regular one is written in large pieces
// past the page cache where the file system takes that (direct_pieces.h); the one
// fsync at Close stays.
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

#include "platform/files/byte_stream.h"
#include "platform/files/direct_pieces.h"

namespace brumo01::files {

class TextWriter final : public ByteSink {
 public:
  static TextWriter Create(std::u16string_view path);
  // The same for a path already in its POSIX form (UTF-8), taken as it is.
  static TextWriter CreatePosix(std::string posix_path);

  TextWriter(TextWriter&& other) noexcept
      : fd_(other.fd_),
        mode_(other.mode_),
        target_(std::move(other.target_)),
        temp_(std::move(other.temp_)),
        pending_(std::move(other.pending_)),
        kept_copy_(std::move(other.kept_copy_)),
        pieces_(std::move(other.pieces_)) {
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
  std::string KeptCopy() const override { return kept_copy_; }

 private:
  enum class Mode {
    kUnnamed,  // an unnamed temporary file, linked into place at Close
    kNamed,    // a named temporary file (temp_), renamed into place at Close
    kInPlace,  // the target itself, written from pending_ at Close
    kDirect,   // the target itself, written as the bytes come (a device, a pipe, a new file)
  };

  TextWriter(int fd, Mode mode, std::string target, std::string temp = {})
      : fd_(fd), mode_(mode), target_(std::move(target)), temp_(std::move(temp)) {}
  void WriteInPlace();
  void KeepOldContent();
  void PutInPlace();
  void Discard() noexcept;

  int fd_;
  Mode mode_;
  std::string target_;     // POSIX path of the file the bytes are meant for
  std::string temp_;       // the named temporary file, while it has that name
  std::string pending_;    // kInPlace: the bytes, until Close
  std::string kept_copy_;  // kInPlace: where the old content went, once copied
  DirectPieces pieces_;    // kUnnamed, kNamed: the bytes on their way
};

// For tests: false makes every writer use a named temporary file, as on a file
// system without unnamed ones. Not thread-safe against writers being created.
void SetUnnamedTemporaryFilesForTesting(bool allowed);

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_TEXT_WRITER_H_

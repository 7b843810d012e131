// FileSystem: the files the component opens itself, behind an interface.
//
// The component reads a report (OpenForReading), writes an export file
// (CreateOrReplace) and asks whether a folder exists (IsFolder), every path in its
// Windows form (path.h). RealFileSystem() is the operating system's, through
// InputFile and TextWriter, whose contracts (and failure codes) it keeps.
// Abstract so that tests can run every failure row and every reader case in
// memory: MemoryFileSystem holds files as bytes, and FailingFileSystem forwards to
// another file system and fails the call a test switches on, as the real one would.
//
// Every call may raise Failure with a code of the failure table. The objects are
// not thread-safe; a file belongs to the operation that opened it.
#ifndef BRUMO01_PLATFORM_FILES_FILE_SYSTEM_H_
#define BRUMO01_PLATFORM_FILES_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brumo01::files {

// A file open for sequential reading; closed when it goes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 only at the end of the file.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // How many bytes the source expects to deliver in all when it knows (a regular
  // file's size when it was opened), else 0: only a hint, for the reader's memory.
  virtual std::uint64_t SizeHint() const { return 0; }
  // Whether ReadAt may be used: the bytes can be read at any offset, on several
  // threads at once. A reader then uses ReadAt alone, never Read.
  virtual bool ReadsAt() const { return false; }
  // Up to `size` bytes from `offset` into `buffer`; 0 only at or past the end of
  // the file. Raises as Read does, a file cut short since it was opened included.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);
};

// A file being written whole: the bytes become its content at Commit; a sink that
// goes without Commit leaves the earlier file (if any) as it was.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `bytes`, all of them or a Failure.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Commit() = 0;
  // After Commit: when the file had to be written over in place (not replaced
  // whole), the POSIX path (UTF-8) where its earlier content was copied first;
  // empty otherwise.
  virtual std::string KeptCopy() const { return {}; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<ByteSource> OpenForReading(std::u16string_view path) = 0;
  virtual std::unique_ptr<ByteSink> CreateOrReplace(std::u16string_view path) = 0;
  // True when `path` names an existing folder (with or without a trailing separator).
  virtual bool IsFolder(std::u16string_view path) = 0;
};

// The operating system's files. Shared and stateless: safe from any thread.
FileSystem& RealFileSystem();

// Bytes in memory, handed out at most `chunk` bytes per Read, so that a reader's
// block seams can be driven from a test.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t chunk = std::string::npos)
      : bytes_(std::move(bytes)), chunk_(chunk == 0 ? 1 : chunk) {}
  std::size_t Read(char* buffer, std::size_t size) override;
  std::uint64_t SizeHint() const override { return bytes_.size(); }
  bool ReadsAt() const override { return true; }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Files and folders in memory, by their paths exactly as given. A path that is not
// a file reads as kFileNotFound (a folder: kNotAFile); a file is written only into
// a folder that was added (else kPathNotFound) and replaces the earlier content at
// Commit.
class MemoryFileSystem final : public FileSystem {
 public:
  void AddFile(std::u16string path, std::string bytes, std::size_t chunk = std::string::npos);
  void AddFolder(std::u16string path) { folders_.push_back(std::move(path)); }
  // The file's bytes; empty when there is none.
  std::string Contents(std::u16string_view path) const;
  bool HasFile(std::u16string_view path) const;

  std::unique_ptr<ByteSource> OpenForReading(std::u16string_view path) override;
  std::unique_ptr<ByteSink> CreateOrReplace(std::u16string_view path) override;
  bool IsFolder(std::u16string_view path) override;

 private:
  struct File {
    std::string bytes;
    std::size_t chunk;
  };
  std::u16string FolderOf(std::u16string_view path) const;

  std::map<std::u16string, File, std::less<>> files_;
  std::vector<std::u16string> folders_;
};

// Forwards to `base` and raises Failure(code) on the nth (1-based, counted from
// the call to Fail) call of one operation: an open, a read of any file opened
// through it, a create, a write or a commit. Records the paths opened and created.
// A file opened through it reads at offsets (ByteSource::ReadsAt) when its base
// file does and no read is to fail by its count: the count of reads spread over
// threads tells nothing.
class FailingFileSystem final : public FileSystem {
 public:
  enum class Operation { kOpen, kRead, kCreate, kWrite, kCommit };

  explicit FailingFileSystem(FileSystem& base) : base_(base) {}
  void Fail(Operation operation, int nth, int code);
  // Every read of a file opened from now on, in turn or at an offset, delivers the
  // bytes before `byte` and raises Failure(code) instead of delivering that one.
  void FailReadAtByte(std::uint64_t byte, int code) {
    fail_at_byte_ = byte;
    fail_at_byte_code_ = code;
  }

  std::unique_ptr<ByteSource> OpenForReading(std::u16string_view path) override;
  std::unique_ptr<ByteSink> CreateOrReplace(std::u16string_view path) override;
  bool IsFolder(std::u16string_view path) override { return base_.IsFolder(path); }

  std::vector<std::u16string> opened;
  std::vector<std::u16string> created;

  // Raises the failure switched on for this call of `operation`, if any.
  void Trip(Operation operation);

 private:
  struct Fault {
    Operation operation;
    int countdown;
    int code;
  };
  friend class TrippingSource;
  bool FailsReadsByCount() const;

  FileSystem& base_;
  std::vector<Fault> faults_;
  std::uint64_t fail_at_byte_ = UINT64_MAX;
  int fail_at_byte_code_ = 0;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_FILE_SYSTEM_H_

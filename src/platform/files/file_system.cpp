/*
 * Serves files from the operating system or from memory, and can wrap either so that chosen calls
 * fail. The real side only forwards to InputFile and TextWriter, while the memory side keeps a map
 * of paths to bytes and a list of folders. The failing side wraps each opened source or sink, and
 * the wrappers call back into the shared fault list before passing work on. Wrappers and memory
 * sinks point into the file system that made them, so it must outlive them.
 */
#include "platform/files/file_system.h"

#include <algorithm>
#include <cstring>

#include "platform/failure/failure.h"
#include "platform/files/input_file.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"

namespace brumo01::files {

namespace {

class RealFiles final : public FileSystem {
 public:
  std::unique_ptr<ByteSource> OpenForReading(std::u16string_view path) override {
    // Open returns a temporary that is moved to the heap; the move sets its descriptor to -1, so
    // its destructor does not close the file.
    return std::make_unique<InputFile>(InputFile::Open(path));
  }
  std::unique_ptr<ByteSink> CreateOrReplace(std::u16string_view path) override {
    return std::make_unique<TextWriter>(TextWriter::Create(path));
  }
  bool IsFolder(std::u16string_view path) override { return files::IsFolder(path); }
};

class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::string* target) : target_(target) {}
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  // Replaces only the bytes, so the file keeps its chunk size. The gathered bytes are moved out,
  // so Commit is meant to be called once.
  void Commit() override { *target_ = std::move(bytes_); }

 private:
  std::string* target_;
  std::string bytes_;
};

class TrippingSink final : public ByteSink {
 public:
  TrippingSink(std::unique_ptr<ByteSink> base, FailingFileSystem& files)
      : base_(std::move(base)), files_(files) {}
  void Write(std::string_view bytes) override {
    // Trips first, so a failing write never reaches the base sink.
    files_.Trip(FailingFileSystem::Operation::kWrite);
    base_->Write(bytes);
  }
  void Commit() override {
    files_.Trip(FailingFileSystem::Operation::kCommit);
    base_->Commit();
  }
  std::string KeptCopy() const override { return base_->KeptCopy(); }

 private:
  std::unique_ptr<ByteSink> base_;
  FailingFileSystem& files_;
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Keeps at least one character, so a lone separator stays a path instead of becoming empty.
std::u16string_view WithoutTrailingSeparators(std::u16string_view path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

// Passes each read through the fault table of the file system that opened it.
class TrippingSource final : public ByteSource {
 public:
  // The failing byte is copied here, so a later FailReadAtByte affects only files opened after it.
  // The class stands outside the unnamed namespace because the header's friend declaration names
  // it there.
  TrippingSource(std::unique_ptr<ByteSource> base, FailingFileSystem& files)
      : base_(std::move(base)),
        files_(files),
        fail_at_(files.fail_at_byte_),
        fail_code_(files.fail_at_byte_code_) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    files_.Trip(FailingFileSystem::Operation::kRead);
    const std::size_t n = base_->Read(buffer, Allowed(position_, size));
    position_ += n;
    return n;
  }
  std::uint64_t SizeHint() const override { return base_->SizeHint(); }
  // ReadAt does not count towards the nth read, so a pending read fault forces readers onto Read.
  bool ReadsAt() const override { return base_->ReadsAt() && !files_.FailsReadsByCount(); }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
    return base_->ReadAt(offset, buffer, Allowed(offset, size));
  }

 private:
  // As much of a read of `size` bytes at `offset` as comes before the failing byte.
  std::size_t Allowed(std::uint64_t offset, std::size_t size) const {
    // With the failing byte at 10, a read of 4 at offset 8 is cut to 2, and the next, at 10,
    // raises. Raising here keeps a shortened read from returning 0, which would mean the end of
    // the file.
    if (size > 0 && offset >= fail_at_) throw Failure(fail_code_);
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, fail_at_ - offset));
  }

  std::unique_ptr<ByteSource> base_;
  FailingFileSystem& files_;
  const std::uint64_t fail_at_;
  const int fail_code_;
  std::uint64_t position_ = 0;
};

FileSystem& RealFileSystem() {
  static RealFiles files;
  return files;
}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
  std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  // Must come before the subtraction below, which would wrap for an offset past the end.
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min({size, chunk_, bytes_.size() - static_cast<std::size_t>(offset)});
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

void MemoryFileSystem::AddFile(std::u16string path, std::string bytes, std::size_t chunk) {
  files_[std::move(path)] = File{std::move(bytes), chunk};
}

std::string MemoryFileSystem::Contents(std::u16string_view path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? std::string() : it->second.bytes;
}

bool MemoryFileSystem::HasFile(std::u16string_view path) const {
  return files_.find(path) != files_.end();
}

// Keeps the separator: C:\Saida\r.txt gives C:\Saida\, which IsFolder trims. A path without a
// separator gives an empty string.
std::u16string MemoryFileSystem::FolderOf(std::u16string_view path) const {
  const auto slash = std::find_if(path.rbegin(), path.rend(), IsSeparator);
  return std::u16string(path.substr(0, static_cast<std::size_t>(path.rend() - slash)));
}

std::unique_ptr<ByteSource> MemoryFileSystem::OpenForReading(std::u16string_view path) {
  if (IsFolder(path)) throw Failure(failure_code::kNotAFile);
  const auto it = files_.find(path);
  if (it == files_.end()) throw Failure(failure_code::kFileNotFound);
  // The source gets its own copy of the bytes, so a later Commit does not change a file being
  // read.
  return std::make_unique<MemorySource>(it->second.bytes, it->second.chunk);
}

std::unique_ptr<ByteSink> MemoryFileSystem::CreateOrReplace(std::u16string_view path) {
  if (IsFolder(path)) throw Failure(failure_code::kNotAFile);
  if (!IsFolder(FolderOf(path))) throw Failure(failure_code::kPathNotFound);
  // Map nodes do not move, so the pointer stays valid while other files are added.
  return std::make_unique<MemorySink>(&files_[std::u16string(path)].bytes);
}

bool MemoryFileSystem::IsFolder(std::u16string_view path) {
  const std::u16string_view wanted = WithoutTrailingSeparators(path);
  return std::any_of(folders_.begin(), folders_.end(), [&](const std::u16string& folder) {
    return WithoutTrailingSeparators(folder) == wanted;
  });
}

void FailingFileSystem::Fail(Operation operation, int nth, int code) {
  faults_.push_back({operation, nth, code});
}

bool FailingFileSystem::FailsReadsByCount() const {
  return std::any_of(faults_.begin(), faults_.end(),
                     [](const Fault& fault) { return fault.operation == Operation::kRead; });
}

// Each matching fault counts down on every call: Fail(kWrite, 2, 61) goes 2, 1, 0 and raises 61 on
// the second write. When several fall due together, the first added wins.
void FailingFileSystem::Trip(Operation operation) {
  int code = 0;
  for (Fault& fault : faults_) {
    if (fault.operation == operation && --fault.countdown == 0 && code == 0) code = fault.code;
  }
  // Spent faults go before the throw, so each one fires at most once.
  std::erase_if(faults_, [](const Fault& fault) { return fault.countdown <= 0; });
  if (code != 0) throw Failure(code);
}

std::unique_ptr<ByteSource> FailingFileSystem::OpenForReading(std::u16string_view path) {
  // Recorded before the trip, so failed opens are listed too.
  opened.emplace_back(path);
  Trip(Operation::kOpen);
  return std::make_unique<TrippingSource>(base_.OpenForReading(path), *this);
}

std::unique_ptr<ByteSink> FailingFileSystem::CreateOrReplace(std::u16string_view path) {
  created.emplace_back(path);
  Trip(Operation::kCreate);
  return std::make_unique<TrippingSink>(base_.CreateOrReplace(path), *this);
}

}  // namespace brumo01::files

// ByteSource and ByteSink: a file read in sequence (or at offsets) and a file
// written whole, as the files interface (file_system.h) hands them out and the
// real files (input_file.h, text_writer.h) implement them.
#ifndef BRUMO01_PLATFORM_FILES_BYTE_STREAM_H_
#define BRUMO01_PLATFORM_FILES_BYTE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_BYTE_STREAM_H_

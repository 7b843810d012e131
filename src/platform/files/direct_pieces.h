// DirectPieces: the bytes of a file written sequentially, gathered into large
// aligned pieces that go to the disk past the page cache (O_DIRECT) where the file
// system takes that, and the last piece through it. A buffered write of a large
// file spends most of its time having the kernel zero each new page-cache page;
// written this way the bytes are on the disk as each piece goes. A file of one
// piece or less never goes past the cache. Where a write past it is refused (a
// block size the pieces do not fit, the rest of a short write), the rest goes
// through the cache: the failures stay those of a plain write.
#ifndef BRUMO01_PLATFORM_FILES_DIRECT_PIECES_H_
#define BRUMO01_PLATFORM_FILES_DIRECT_PIECES_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brumo01::files {

class DirectPieces {
 public:
  // Appends `bytes` for the file `fd` (open for writing at its end, named
  // `target` in failures), writing each piece as it fills; Failure as a write.
  void Write(int fd, std::string_view bytes, const std::string& target);
  // Writes what is gathered; Failure as a write.
  void Finish(int fd, const std::string& target);
  // Drops what is gathered.
  void Clear();

 private:
  struct Free {
    void operator()(char* piece) const;
  };
  void WritePiece(int fd, bool last, const std::string& target);
  void SetDirect(int fd, bool on);

  std::unique_ptr<char[], Free> piece_;
  std::size_t used_ = 0;
  bool direct_ = false;
  bool tried_ = false;
};

}  // namespace brumo01::files

#endif  // BRUMO01_PLATFORM_FILES_DIRECT_PIECES_H_

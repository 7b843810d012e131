#include "platform/files/direct_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::files {

namespace {

// Whole blocks of every file system's block size, at an address every device
// takes for a write past the page cache.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
constexpr std::size_t kAlignment = 4096;

}  // namespace

void DirectPieces::Free::operator()(char* piece) const { std::free(piece); }

void DirectPieces::Write(int fd, std::string_view bytes, const std::string& target) {
  while (!bytes.empty()) {
    if (!piece_) {
      piece_.reset(static_cast<char*>(std::aligned_alloc(kAlignment, kPieceBytes)));
      if (!piece_) throw std::bad_alloc();
    }
    const std::size_t n = std::min(bytes.size(), kPieceBytes - used_);
    std::memcpy(piece_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
    if (used_ == kPieceBytes) WritePiece(fd, false, target);
  }
}

void DirectPieces::Finish(int fd, const std::string& target) {
  if (used_ > 0) WritePiece(fd, true, target);
}

void DirectPieces::Clear() {
  piece_.reset();
  used_ = 0;
}

void DirectPieces::SetDirect(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  direct_ = on && flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
  if (!direct_ && flags >= 0 && (flags & O_DIRECT) != 0) ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}

void DirectPieces::WritePiece(int fd, bool last, const std::string& target) {
  // The last piece is not a whole number of blocks, which a write past the page
  // cache needs.
  if (last) {
    if (direct_) SetDirect(fd, false);
  } else if (!tried_) {
    tried_ = true;
    SetDirect(fd, true);
  }
  std::string_view bytes(piece_.get(), used_);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EINVAL && direct_) {
        SetDirect(fd, false);
        continue;
      }
      throw Failure(FailureCodeFor(errno, target));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  used_ = 0;
}

}  // namespace brumo01::files

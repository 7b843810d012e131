// A stream deflated in blocks side by side: each block a raw deflate of its own
// that ends on a byte (a sync flush), so that the blocks, joined in order, are one
// deflate stream; the last ends it. Each may refer back into the block before (its
// last 32 KiB given as the dictionary), as one deflate of the whole would. The
// stream's CRC-32 is the blocks' combined.
#ifndef BRUMO01_HOSTING_PARALLEL_DEFLATE_H_
#define BRUMO01_HOSTING_PARALLEL_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brumo01::hosting {

// The bytes of a block before it is deflated: big enough that a block's fresh
// start costs little of the ratio, small enough for every core to have some.
inline constexpr std::size_t kDeflateBlockBytes = std::size_t{1} << 20;

// What a stream held, and its CRC-32.
struct DeflatedSize {
  std::uint64_t bytes = 0;
  std::uint32_t crc = 0;
};

// The size and CRC-32 of `bytes`; of two stretches, one after the other.
DeflatedSize SizeOf(std::string_view bytes);
DeflatedSize Joined(const DeflatedSize& first, const DeflatedSize& then);

// `bytes` as one raw deflate block that ends on a byte: the stream's end when
// `last`, joinable to the next block otherwise.
std::string DeflateBlock(std::string_view bytes, bool last);

// A stream's bytes gathered into blocks of `block_bytes` and deflated on up to
// `threads` threads (on the caller's alone when 1), a few blocks in flight for
// each: the stream's memory does not grow with it. `output` is given each deflated
// block in the stream's order, on one thread at a time; the block boundaries, and
// so the bytes, are the same at every thread count.
class ParallelDeflate {
 public:
  using Output = std::function<void(std::string_view deflated)>;
  ParallelDeflate(int threads, Output output, std::size_t block_bytes = kDeflateBlockBytes);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  void Write(std::string_view bytes);
  // Deflates what is left and waits for every block; the stream ends when `last`,
  // else it stays joinable to a block deflated after it. Then nothing more is
  // written. Raises what `output` raised, or std::bad_alloc.
  DeflatedSize Finish(bool last);

 private:
  class Pool;
  void Submit(bool last);

  std::size_t block_bytes_;
  std::string block_;
  std::string before_;  // the end of the block before block_
  std::unique_ptr<Pool> pool_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_PARALLEL_DEFLATE_H_

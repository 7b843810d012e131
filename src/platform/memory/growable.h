// Memory for the few very large, growing arrays of an import (the report's bytes,
// the list of fields, the text area): blocks that grow in place where the system
// can manage it, and whose fresh pages can be faulted in on helper threads.
//
// Large blocks come from their own mappings, which the C library grows by
// remapping pages instead of copying them. (Huge pages were tried and left out:
// faulting them in cost more than they saved.) A fresh page costs far more to fault
// in than to fill, and faults on distinct threads proceed side by side, so a block
// that is about to be written whole can have its pages faulted in ahead
// (Populate, Prefault). Faulting ahead never changes what a block holds.
#ifndef BRUMO01_PLATFORM_MEMORY_GROWABLE_H_
#define BRUMO01_PLATFORM_MEMORY_GROWABLE_H_

#include <atomic>
#include <cstddef>
#include <span>
#include <thread>
#include <vector>

namespace brumo01::memory {

// Resizes the block `p` (nullptr for a new one) to `bytes`, keeping its content;
// raises std::bad_alloc when memory runs out (and `p` is then left as it was).
void* Grow(void* p, std::size_t bytes);
// Gives a block back; nullptr is fine.
void Release(void* p) noexcept;

// Blocks straight from the system, never from the C library's heap, which keeps
// what it is given back for reuse (so that it still counts in the process's
// memory): a block of MapGrow goes back to the system whole at MapRelease. `p` is
// nullptr or a block of MapGrow of `bytes_now` bytes; raises std::bad_alloc when
// memory runs out (and `p` is then left as it was).
void* MapGrow(void* p, std::size_t bytes_now, std::size_t bytes);
void MapRelease(void* p, std::size_t bytes) noexcept;

// From now on, every block of the C library's of 128 KiB or more comes from a
// mapping of its own and goes back to the system when it is freed. By default
// the library raises that bar to the size of each large block freed, up to 32 MiB,
// and keeps the blocks below it in its heaps for reuse, which a process whose
// threads make and free many large passing blocks (a table's rows, chunk by
// chunk) never reuses in time: they pile up in its memory. Nothing on a system
// whose library keeps no such bar.
void GiveLargeBlocksBack() noexcept;

// A capacity at least `needed` that grows geometrically from `current`.
std::size_t NextCapacity(std::size_t current, std::size_t needed);

// A stretch of memory: [data, data + bytes).
struct Region {
  void* data;
  std::size_t bytes;
};

// Hands the whole pages of `regions` back to the system, on up to `threads` threads
// side by side, for blocks about to be released: what they held reads as zeros
// after, and their release then has next to nothing left to free. The system
// frees a block's pages one by one, on the one thread that releases it, in about
// the time it took to fault them in; side by side, a few threads do it in a
// fraction of that. Where the system refuses, the pages go at the release.
void DropPages(std::span<const Region> regions, int threads) noexcept;

// Faults in, for writing, the whole pages of [p, p + bytes) on `threads` threads
// (the caller's among them) and returns when they are in. Where the system cannot
// do it, nothing happens and the pages fault in as they are written.
void Populate(void* p, std::size_t bytes, int threads);

// Faults in the whole pages of [p, p + bytes), front to back, on `threads` helper
// threads of its own, while its owner goes on writing the block from its start: the
// writer needs no lock, since faulting a page in never changes what it holds. The
// helpers stop when the block is done or the object goes, which joins them; the
// block must outlive the object. Not copyable; owned by one thread.
class Prefault {
 public:
  Prefault(void* p, std::size_t bytes, int threads);
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;
  ~Prefault();

 private:
  std::atomic<std::size_t> next_{0};
  std::vector<std::jthread> helpers_;
};

}  // namespace brumo01::memory

#endif  // BRUMO01_PLATFORM_MEMORY_GROWABLE_H_

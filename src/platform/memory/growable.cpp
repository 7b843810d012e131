#include "platform/memory/growable.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/parallel/parallel.h"

namespace brumo01::memory {

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Pieces small enough that helpers stay just ahead of a writer, large enough that
// each costs one call.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
// Beyond a few threads, freeing pages side by side gains nothing more: they meet
// in the system's page lists.
constexpr int kMostDroppingThreads = 6;

struct Pages {
  std::uintptr_t first;
  std::uintptr_t end;
};

// The whole pages inside [p, p + bytes).
Pages WholePages(void* p, std::size_t bytes) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + bytes) & ~(page - 1);
  return {first, std::max(first, end)};
}

// Faults in pieces of `pages`, taken in turn from `next`, until none is left or
// `stop` says so.
template <typename Stop>
void FaultPieces(Pages pages, std::atomic<std::size_t>& next, Stop stop) {
  const std::size_t pieces = (pages.end - pages.first + kPieceBytes - 1) / kPieceBytes;
  for (;;) {
    if (stop()) return;
    const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
    if (piece >= pieces) return;
    const std::uintptr_t at = pages.first + piece * kPieceBytes;
    const std::size_t n = std::min<std::uintptr_t>(kPieceBytes, pages.end - at);
    // A system without the call (or a block it refuses) faults as it is written.
    if (::madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) {
      next.store(pieces, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void* Grow(void* p, std::size_t bytes) {
  void* grown = std::realloc(p, std::max<std::size_t>(bytes, 1));
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}

void Release(void* p) noexcept { std::free(p); }

// One thread's release of a mapping and another's new mapping at the same
// address are ordered by the kernel, but nothing says so to the thread sanitizer,
// which takes what the second thread then writes there for a race with what the
// first read before it let go (the import's workers map their records' room while
// the page's thread releases the room of records already written). The lock says
// the order; the calls it guards are few (room grows by half each time) and far
// slower than taking it.
namespace {
std::mutex mapping_calls;
}  // namespace

void* MapGrow(void* p, std::size_t bytes_now, std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  const std::lock_guard<std::mutex> lock(mapping_calls);
  void* grown = p == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : ::mremap(p, bytes_now, bytes, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  return grown;
}

void MapRelease(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::lock_guard<std::mutex> lock(mapping_calls);
  ::munmap(p, std::max<std::size_t>(bytes, 1));
}

void GiveLargeBlocksBack() noexcept { ::mallopt(M_MMAP_THRESHOLD, 128 << 10); }

std::size_t NextCapacity(std::size_t current, std::size_t needed) {
  return std::max({needed, current + current / 2, std::size_t{64}});
}

void DropPages(std::span<const Region> regions, int threads) noexcept {
  std::vector<Pages> pieces;
  try {
    for (const Region& region : regions) {
      const Pages pages = WholePages(region.data, region.bytes);
      for (std::uintptr_t at = pages.first; at < pages.end; at += kPieceBytes) {
        pieces.push_back({at, std::min<std::uintptr_t>(at + kPieceBytes, pages.end)});
      }
    }
  } catch (const std::bad_alloc&) {
    return;  // the pages go at the release
  }
  parallel::ForEachIndex(
      pieces.size(), std::min(threads, kMostDroppingThreads), [&](std::size_t k) noexcept {
        const Pages piece = pieces[k];
        ::madvise(reinterpret_cast<void*>(piece.first), piece.end - piece.first, MADV_DONTNEED);
      });
}

void Populate(void* p, std::size_t bytes, int threads) {
  const Pages pages = WholePages(p, bytes);
  if (pages.first == pages.end) return;
  std::atomic<std::size_t> next{0};
  const auto never = [] { return false; };
  {
    std::vector<std::jthread> helpers;
    const std::size_t pieces = (pages.end - pages.first + kPieceBytes - 1) / kPieceBytes;
    const int wanted = static_cast<int>(std::min<std::size_t>(pieces, std::max(threads, 1))) - 1;
    try {
      for (int i = 0; i < wanted; ++i)
        helpers.emplace_back([&] { FaultPieces(pages, next, never); });
    } catch (const std::system_error&) {
      // Fewer helpers: the pages still come in, more slowly.
    }
    FaultPieces(pages, next, never);
  }
}

Prefault::Prefault(void* p, std::size_t bytes, int threads) {
  const Pages pages = WholePages(p, bytes);
  if (pages.first == pages.end) return;
  try {
    for (int i = 0; i < threads; ++i) {
      helpers_.emplace_back([this, pages](std::stop_token stop) {
        FaultPieces(pages, next_, [&] { return stop.stop_requested(); });
      });
    }
  } catch (const std::system_error&) {
    // Fewer helpers, or none: the writer faults the rest itself.
  }
}

Prefault::~Prefault() {
  for (std::jthread& helper : helpers_) helper.request_stop();
}

}  // namespace brumo01::memory

#include "platform/memory/growable.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace brumo01::memory {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* Grow(void* p, std::size_t bytes) {
  void* grown = std::realloc(p, std::max<std::size_t>(bytes, 1));
  if (grown == nullptr) throw std::bad_alloc();
  if (bytes >= 2 * kHugePage) {
    // Only whole huge pages inside the block can be offered.
    const auto first = (reinterpret_cast<std::uintptr_t>(grown) + kHugePage - 1) & ~(kHugePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(grown) + bytes) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  return grown;
}

void Release(void* p) noexcept { std::free(p); }

std::size_t NextCapacity(std::size_t current, std::size_t needed) {
  return std::max({needed, current + current / 2, std::size_t{64}});
}

}  // namespace brumo01::memory

// Large arrays on Windows: committed regions of the system's virtual memory. The
// system cannot move a region, so growing one copies it into a larger one; the
// room grows by half each time, so each byte is copied a few times at most.
// Pages are not faulted in ahead here: a writer faults them as it writes, and
// pages of a region are given back when the region is.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory/growable.h"

namespace brumo01::memory {

void* Grow(void* p, std::size_t bytes) {
  void* grown = std::realloc(p, std::max<std::size_t>(bytes, 1));
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}

void Release(void* p) noexcept { std::free(p); }

void* MapGrow(void* p, std::size_t bytes_now, std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  void* grown = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (grown == nullptr) throw std::bad_alloc();
  if (p != nullptr) {
    std::memcpy(grown, p, std::min(bytes_now, bytes));
    ::VirtualFree(p, 0, MEM_RELEASE);
  }
  return grown;
}

void MapRelease(void* p, std::size_t) noexcept {
  if (p != nullptr) ::VirtualFree(p, 0, MEM_RELEASE);
}

void GiveLargeBlocksBack() noexcept {}

std::size_t NextCapacity(std::size_t current, std::size_t needed) {
  return std::max({needed, current + current / 2, std::size_t{64}});
}

void DropPages(std::span<const Region>, int) noexcept {}

void Populate(void*, std::size_t, int) {}

Prefault::Prefault(void*, std::size_t, int) {}

Prefault::~Prefault() = default;

}  // namespace brumo01::memory

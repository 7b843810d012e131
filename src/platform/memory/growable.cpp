#include "platform/memory/growable.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace brumo01::memory {

void* Grow(void* p, std::size_t bytes) {
  void* grown = std::realloc(p, std::max<std::size_t>(bytes, 1));
  if (grown == nullptr) throw std::bad_alloc();
  return grown;
}

void Release(void* p) noexcept { std::free(p); }

std::size_t NextCapacity(std::size_t current, std::size_t needed) {
  return std::max({needed, current + current / 2, std::size_t{64}});
}

}  // namespace brumo01::memory

// Memory for the few very large, growing arrays of an import (the list of fields,
// the text area): blocks that grow in place where the system can manage it.
//
// Large blocks come from their own mappings, which the C library grows by
// remapping pages instead of copying them. (Huge pages were tried and left out:
// faulting them in cost more than they saved.)
#ifndef BRUMO01_PLATFORM_MEMORY_GROWABLE_H_
#define BRUMO01_PLATFORM_MEMORY_GROWABLE_H_

#include <cstddef>

namespace brumo01::memory {

// Resizes the block `p` (nullptr for a new one) to `bytes`, keeping its content;
// raises std::bad_alloc when memory runs out (and `p` is then left as it was).
void* Grow(void* p, std::size_t bytes);
// Gives a block back; nullptr is fine.
void Release(void* p) noexcept;

// A capacity at least `needed` that grows geometrically from `current`.
std::size_t NextCapacity(std::size_t current, std::size_t needed);

}  // namespace brumo01::memory

#endif  // BRUMO01_PLATFORM_MEMORY_GROWABLE_H_

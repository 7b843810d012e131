// For a test program that watches or fails its allocations: the global operator
// new and delete replaced by malloc and free, each allocation asked of
// AllowAllocation first. Include it in one file of the program only, and define
// AllowAllocation there.
#ifndef BRUMO01_TESTING_REPLACED_ALLOCATOR_H_
#define BRUMO01_TESTING_REPLACED_ALLOCATOR_H_

#include <cstdlib>
#include <new>

namespace brumo01::testing {
// Asked before every allocation, on whatever thread makes it: false makes it fail.
bool AllowAllocation() noexcept;
}  // namespace brumo01::testing

// The replacements pair malloc with free, which GCC takes for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (brumo01::testing::AllowAllocation()) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return brumo01::testing::AllowAllocation() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif  // BRUMO01_TESTING_REPLACED_ALLOCATOR_H_

// BRUMO01_UNDER_ASAN: defined when the build runs under the address sanitizer,
// whose runtime refuses some limits (an address-space limit) and aborts where a
// plain build fails cleanly (memory running out); the tests of those skip there.
#ifndef BRUMO01_TESTING_SANITIZERS_H_
#define BRUMO01_TESTING_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define BRUMO01_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRUMO01_UNDER_ASAN 1
#endif
#endif

// BRUMO01_UNDER_TSAN: defined under the thread sanitizer, whose allocator too
// ends the process where a plain build fails cleanly (memory running out).
#if defined(__SANITIZE_THREAD__)
#define BRUMO01_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRUMO01_UNDER_TSAN 1
#endif
#endif

#endif  // BRUMO01_TESTING_SANITIZERS_H_

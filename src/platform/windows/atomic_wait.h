// std::atomic's wait and notify on the system's own wait on an address
// (WaitOnAddress, WakeByAddressSingle/All), for every file of the Windows build.
//
// Without such a primitive, GCC 12's library waits on a condition variable whose
// notifier never takes the waiter's lock: a notification that comes between a
// waiter's look at the value and its sleep is lost, and the waiter sleeps for
// ever (the import's chunk walk hung so under Wine, now and then). The library
// offers the hook itself: a platform that defines _GLIBCXX_HAVE_PLATFORM_WAIT and
// these functions waits through them, and a wait on the address sleeps only while
// the value is still the one looked at, which no notification can slip past.
// Seen before <atomic> and everything else (scripts/build-windows forces it in).
#ifndef BRUMO01_PLATFORM_WINDOWS_ATOMIC_WAIT_H_
#define BRUMO01_PLATFORM_WINDOWS_ATOMIC_WAIT_H_

#if defined(__cplusplus) && defined(_WIN32) && !defined(_GLIBCXX_HAVE_LINUX_FUTEX)
#include <chrono>
#include <cstdint>

#define _GLIBCXX_HAVE_PLATFORM_WAIT 1
#define _GLIBCXX_HAVE_PLATFORM_TIMED_WAIT 1

namespace brumo01::windows {

// False when `milliseconds` passed without a wake.
bool WaitOnValue(const std::uint64_t* address, std::uint64_t old,
                 unsigned long milliseconds) noexcept;
void WakeWaiters(const std::uint64_t* address, bool all) noexcept;

}  // namespace brumo01::windows

namespace std::__detail {

using __platform_wait_t = std::uint64_t;

inline void __platform_wait(const __platform_wait_t* address, __platform_wait_t old) noexcept {
  brumo01::windows::WaitOnValue(address, old, 0xFFFFFFFFul);
}

inline void __platform_notify(const __platform_wait_t* address, bool all) noexcept {
  brumo01::windows::WakeWaiters(address, all);
}

template <typename Clock, typename Duration>
bool __platform_wait_until(const __platform_wait_t* address, __platform_wait_t old,
                           const chrono::time_point<Clock, Duration>& until) noexcept {
  const auto left = chrono::ceil<chrono::milliseconds>(until - Clock::now()).count();
  if (left > 0) {
    brumo01::windows::WaitOnValue(
        address, old, left >= 0xFFFFFFFE ? 0xFFFFFFFEul : static_cast<unsigned long>(left));
  }
  return Clock::now() < until;
}

}  // namespace std::__detail
#endif

#endif  // BRUMO01_PLATFORM_WINDOWS_ATOMIC_WAIT_H_

// How many threads the work of one call may spread over.
//
// The component runs on its page's thread; where a step of an import can be cut
// into independent pieces, it hands them to plain worker threads (std::jthread)
// and waits for them before it goes on, so that nothing outlives the call.
#ifndef BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_
#define BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace brumo01::parallel {

// The processors this process may run on (its CPU affinity), at most the number in
// BRUMO01_THREADS when that holds a positive number; at least 1. Read once.
int Cores();

// Calls work(i) once for every i below `count`, on up to `threads` threads (the
// caller's among them), each taking the next i as it becomes free, and returns
// when all are done. `work` must not raise. Where no thread can be started, the
// caller does it all.
template <typename Work>
void ForEachIndex(std::size_t count, int threads, Work work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t wanted =
      std::min(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
  try {
    helpers.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) helpers.emplace_back(run);
  } catch (const std::exception&) {
    // Fewer threads: every i is done all the same.
  }
  run();
}

}  // namespace brumo01::parallel

#endif  // BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_

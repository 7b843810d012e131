/*
 * Works out, once per process, how many threads parallel work may use: the processors allowed to
 * it, lowered by an optional limit from the environment.
 */
#include "platform/parallel/parallel.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace brumo01::parallel {

namespace {

int CountCores() {
  int cores = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  cores = std::max(cores, 1);
  if (const char* limit = std::getenv("BRUMO01_THREADS"); limit != nullptr) {
    int n = 0;
    const char* end = limit + std::strlen(limit);
    // The whole text must be a number: "4x" stops before `end` and is ignored, as are "0" and
    // "-2".
    if (const auto [at, error] = std::from_chars(limit, end, n);
        error == std::errc() && at == end && n > 0) {
      cores = std::min(cores, n);
    }
  }
  return cores;
}

}  // namespace

int Cores() {
  static const int cores = CountCores();
  return cores;
}

}  // namespace brumo01::parallel

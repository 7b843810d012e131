// How many threads the work of one call may spread over.
//
// The component runs on its page's thread; where a step of an import can be cut
// into independent pieces, it hands them to plain worker threads (std::jthread)
// and waits for them before it goes on, so that nothing outlives the call.
#ifndef BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_
#define BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_

namespace brumo01::parallel {

// The processors this process may run on (its CPU affinity), at most the number in
// BRUMO01_THREADS when that holds a positive number; at least 1. Read once.
int Cores();

}  // namespace brumo01::parallel

#endif  // BRUMO01_PLATFORM_PARALLEL_PARALLEL_H_

#include "import/chunked_walk.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "import/report_walk.h"

namespace brumo01 {

namespace {

// Chunks of the walk per thread, and the fewest entries worth a chunk.
constexpr std::int32_t kChunksPerThread = 4;
constexpr std::int32_t kSmallestChunk = 4096;
// Below this many workers, a calling thread whose taking is work walks chunks too.
constexpr std::size_t kWalkingTakerBelow = 4;

struct ChunkState {
  std::atomic<bool> done{false};
  std::exception_ptr failure;  // what ended its walk early
};

}  // namespace

ChunkCuts CutIntoChunks(std::int32_t count, int threads, std::int32_t requested) {
  std::int32_t entries = requested;
  if (entries <= 0) {
    entries = threads <= 1 ? std::max(count, 1)
                           : std::max(kSmallestChunk, count / (threads * kChunksPerThread) + 1);
  }
  return {entries, static_cast<std::size_t>(std::max(count - 1, 0) / entries + 1)};
}

void WalkInChunks(const LineList& lines, const ChunkPlan& plan, ChunkWork& work) {
  const std::int32_t count = lines.Count();
  const std::size_t n = plan.cuts.chunks;
  std::vector<ChunkState> chunks(n);
  WalkedChunks walked(n);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> next{0};
  // The chunks taken. A worker walks chunk j only once fewer than `lead` chunks
  // before it still wait to be taken.
  std::atomic<std::size_t> taken{0};
  const std::size_t lead = plan.lead > 0 ? plan.lead : n + 1;

  const auto walk = [&](std::size_t j) {
    ChunkState& chunk = chunks[j];
    if (!stop.load(std::memory_order_relaxed)) {
      try {
        const std::int32_t next_cut = j + 1 < n ? plan.cuts.Cut(j + 1) : count + 1;
        std::int32_t start = 1;
        if (j > 0) {
          start = FirstHeader(lines, plan.cuts.Cut(j), next_cut - 1);
          if (start == 0) start = count + 1;
        }
        work.Walk({j, start, next_cut}, stop);
      } catch (...) {
        chunk.failure = std::current_exception();
      }
    }
    chunk.done.store(true, std::memory_order_release);
    chunk.done.notify_one();
    walked.One();
  };
  // Walks the next chunk nobody has taken; false when none is left. The calling
  // thread never waits for itself: it takes no chunk that far ahead.
  const auto walk_one = [&](bool worker) {
    if (!worker &&
        next.load(std::memory_order_relaxed) >= taken.load(std::memory_order_acquire) + lead) {
      return false;
    }
    const std::size_t j = next.fetch_add(1, std::memory_order_relaxed);
    if (j >= n) return false;
    if (worker) {
      for (std::size_t t = taken.load(std::memory_order_acquire);
           !stop.load(std::memory_order_relaxed) && j >= t + lead;
           t = taken.load(std::memory_order_acquire)) {
        taken.wait(t, std::memory_order_acquire);
      }
    }
    walk(j);
    return true;
  };

  std::vector<std::jthread> workers;
  // Whatever ends this call ends the workers' walk first; then they are joined.
  struct Stopper {
    std::atomic<bool>& stop;
    std::atomic<std::size_t>& taken;
    ~Stopper() {
      stop.store(true, std::memory_order_relaxed);
      taken.fetch_add(1, std::memory_order_release);
      taken.notify_all();
    }
  };
  // A taker that only takes leaves every chunk to the workers; one that walks too
  // is one of the walkers.
  const std::size_t helpers = std::min(static_cast<std::size_t>(std::max(plan.threads - 1, 0)),
                                       plan.taking_is_work ? n : n - 1);
  try {
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
      workers.emplace_back([&] {
        while (walk_one(true)) {
        }
      });
    }
  } catch (const std::exception&) {
    // Fewer workers, or none: this thread walks what they leave.
  }
  const Stopper stopper{stop, taken};
  // With few workers the walk is what this thread would wait for: rather than
  // wait, it walks a chunk of its own while any is left. With many, taking is what
  // holds the walk up, and it only takes.
  const bool walks = !plan.taking_is_work || workers.size() < kWalkingTakerBelow;

  for (std::size_t j = 0; j < n; ++j) {
    ChunkState& chunk = chunks[j];
    while (walks && !chunk.done.load(std::memory_order_acquire) && walk_one(false)) {
    }
    chunk.done.wait(false, std::memory_order_acquire);
    work.Take(j, walked);
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    taken.store(j + 1, std::memory_order_release);
    taken.notify_all();
  }
}

}  // namespace brumo01

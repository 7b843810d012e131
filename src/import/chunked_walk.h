// The walk (report_walk.h) cut into chunks and spread over threads, for the
// conversion and the account of a report alike.
//
// The list is cut every `entries` entries; chunk j is walked from the first header
// line at or after its cut (chunk 0 from the first entry) up to the first header
// line at or after the next chunk's cut, where chunk j + 1 begins; a chunk without
// a header line of its own has nothing to walk, the walk before it running on
// past it. What the chunks tell, in order, is what one walk tells.
//
// Worker threads walk the chunks side by side, each taking the next one nobody has
// taken; the calling thread takes each walked chunk in turn, in order (Take), and
// walks chunks of its own while it would wait. Nothing outlives the call: whatever
// ends it (a chunk's failure, raised after that chunk is taken, or a Take that
// raises) stops the workers' walk and joins them first.
#ifndef BRUMO01_IMPORT_CHUNKED_WALK_H_
#define BRUMO01_IMPORT_CHUNKED_WALK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "import/line_list.h"

namespace brumo01 {

struct ChunkCuts {
  std::int32_t entries = 1;  // per chunk
  std::size_t chunks = 1;

  // Chunk j's cut: the first entry it owns (nominally).
  std::int32_t Cut(std::size_t j) const { return 1 + static_cast<std::int32_t>(j) * entries; }
};

// The cuts of `count` entries for `threads` threads: every `requested` entries
// when it is positive; else one chunk on one thread, and on more, a few chunks a
// thread, so that an uneven chunk does not hold the others up, of a number of
// entries worth a chunk.
ChunkCuts CutIntoChunks(std::int32_t count, int threads, std::int32_t requested);

struct ChunkPlan {
  ChunkCuts cuts;
  // Threads in all, the calling thread's among them.
  int threads = 1;
  // When positive, a chunk is walked only once fewer than `lead` chunks before it
  // wait to be taken, so that walked chunks do not pile up ahead of a slow taker.
  std::size_t lead = 0;
  // Taking is work of its own (the conversion's host calls): with four workers or
  // more, the calling thread only takes.
  bool taking_is_work = false;
};

// Whether every chunk has been walked: a hint while chunks are taken.
class WalkedChunks {
 public:
  explicit WalkedChunks(std::size_t chunks) : chunks_(chunks) {}
  bool All() const { return walked_.load(std::memory_order_acquire) == chunks_; }
  void One() { walked_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::size_t chunks_;
  std::atomic<std::size_t> walked_{0};
};

class ChunkWork {
 public:
  struct Span {
    std::size_t index;
    std::int32_t start;  // its first header line (chunk 0: 1); Count() + 1: nothing to walk
    std::int32_t next;   // the next chunk's cut (Count() + 1 for the last)
  };
  virtual ~ChunkWork() = default;
  // Walks chunk `span.index` (WalkEntries(lines, span.start, span.next, ...)), on
  // any thread, side by side with other chunks; ends early when `stop` is set.
  // What it raises is kept, and raised once the chunk is taken.
  virtual void Walk(const Span& span, const std::atomic<bool>& stop) = 0;
  // On the calling thread, chunk by chunk in order, each once it is walked.
  virtual void Take(std::size_t index, const WalkedChunks& walked) = 0;
};

void WalkInChunks(const LineList& lines, const ChunkPlan& plan, ChunkWork& work);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_CHUNKED_WALK_H_

// Processa_Relatorio: the walk of the rules (report_rules.h) over colLinhas, with
// each finished record going to the end of txt_buffer followed by "<br>": on the
// page's thread alone, or spread over every core.
//
// On every core: the walk's state right after a header line is always the same
// (armed; whatever record was being built can never be written, since the next line
// that is not a header replaces it), so the list is cut into chunks and chunk j is
// walked from the first header line at or after its cut up to the first header
// line at or after the next chunk's cut, where chunk j + 1 begins; chunk 0 from the
// first entry. The records of the chunks, in order, are the records of one walk.
// Workers compute them side by side; then the page's thread alone makes the host
// calls, one ReadValue and one WriteValue per record, in order, so that the host
// sees what one walk shows it, a failure half way included.
#include "import/report_converter.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "import/report_rules.h"
#include "import/report_walk.h"
#include "import/table_rows.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

namespace {

// Chunks of the walk per thread, so that an uneven chunk does not hold the others
// up, and the fewest entries worth a chunk.
constexpr std::int32_t kChunksPerThread = 4;
constexpr std::int32_t kSmallestChunk = 4096;
// Below this many workers, the thread that writes the records walks chunks too.
constexpr std::size_t kWalkingWriterBelow = 4;
// A chunk's records are held where they lie only when they are this many bytes or
// more: each chunk held is a mapping of its own, and a page into which a person
// imports report after report would otherwise pile mappings up to the system's
// bound. Fewer are copied, which costs them little.
constexpr std::size_t kHeldFrom = std::size_t{256} << 10;

// Tells the observer how far the walk has come as one walk does: after every
// 65536th entry and after the last, with the records written by then; and the
// caller's count of them, when it keeps one, at each.
class Progress {
 public:
  static constexpr std::int32_t kEvery = 1 << 16;

  Progress(ProgressObserver* observer, std::int32_t count, std::uint64_t* written)
      : observer_(observer),
        count_(count),
        next_(count == 0 ? kNever : std::min(kEvery, count)),
        written_(written) {}

  // The walk is through `position`.
  void Through(std::int32_t position) {
    if (observer_ == nullptr) return;
    while (next_ <= position) {
      observer_->OnConverting(static_cast<std::uint64_t>(next_), static_cast<std::uint64_t>(count_),
                              records_);
      next_ = next_ == count_ ? kNever : std::min(next_ / kEvery * kEvery + kEvery, count_);
    }
  }
  void Written() {
    ++records_;
    if (written_ != nullptr) ++*written_;
  }

 private:
  static constexpr std::int32_t kNever = INT32_MAX;
  ProgressObserver* observer_;
  std::int32_t count_;
  std::int32_t next_;
  std::uint64_t* written_;
  std::uint64_t records_ = 0;
};

// One ReadValue and one WriteValue of the text area: the record (with its "<br>")
// goes to its end.
template <typename Put>
void WriteRecord(Host& host, Put put) {
  Text buffer = host.ReadValue(Element::kTxtBuffer);
  put(buffer);
  host.WriteValue(Element::kTxtBuffer, std::move(buffer));
}

// Rows handed to the table at a time, on the page's thread alone.
constexpr std::size_t kRowsPerBatch = 1024;

// Hands the table the rows of the first `written` records of `rows`, the records
// already written; then `rows` holds none.
void HandRows(TableSink& table, TableBatch& rows, std::size_t written) {
  if (written > 0) table.OnRows(rows.View(written));
  rows.Clear();
}

// Steps an entry, telling `rows` when the table is wanted.
template <bool kTable>
EntryOutcome Step(const LineList::Stored& item, std::int32_t position, Walk& walk,
                  RowBuilder& rows) {
  if constexpr (kTable) {
    return StepEntry(item, position, walk, rows);
  } else {
    return StepEntry(item, position, walk);
  }
}

// The walk itself; `written()` after each record has gone to the text area.
template <bool kTable, typename Written>
void ConvertAloneWalk(const LineList& lines, Host& host, Walk& walk, RowBuilder& rows,
                      Progress& progress, Written written) {
  const std::int32_t count = lines.Count();
  lines.ForEach(1, count, [&](std::int32_t position, const LineList::Stored& item) {
    if (Step<kTable>(item, position, walk, rows) == EntryOutcome::kRecordFinished) {
      walk.record.Put("<br>");
      WriteRecord(host, [&](Text& buffer) {
        if (walk.record.wide()) {
          buffer.Append(walk.record.units());
        } else {
          buffer.AppendAnsi(walk.record.bytes());
        }
      });
      progress.Written();
      written();
      walk.record.Clear();
    }
    progress.Through(position);
    return true;
  });
}

// The walk on the page's thread alone: each record goes to the text area the
// moment it is finished, and its row to the table soon after.
template <bool kTable>
void ConvertAlone(const LineList& lines, Host& host, ProgressObserver* observer, TableSink* table,
                  std::uint64_t* written_records) {
  Walk walk;
  TableBatch batch;
  RowBuilder rows(batch);
  std::size_t written = 0;
  const std::int32_t count = lines.Count();
  Progress progress(observer, count, written_records);
  try {
    ConvertAloneWalk<kTable>(lines, host, walk, rows, progress, [&] {
      if constexpr (kTable) {
        if (++written == kRowsPerBatch) {
          written = 0;  // handed now, whatever the table answers
          HandRows(*table, batch, kRowsPerBatch);
        }
      }
    });
  } catch (...) {
    // The records written stand; so do their rows.
    if constexpr (kTable) HandRows(*table, batch, written);
    throw;
  }
  if constexpr (kTable) HandRows(*table, batch, written);
}

// Code page bytes that only grow, in memory of their own that goes back to the
// system whole: a chunk's records go once they are in the text area, and the
// heap would keep their memory.
class ChunkBytes {
 public:
  ChunkBytes() = default;
  ChunkBytes(const ChunkBytes&) = delete;
  ChunkBytes& operator=(const ChunkBytes&) = delete;
  ~ChunkBytes() { Free(); }

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }
  void Reserve(std::size_t bytes) {
    if (bytes > capacity_) Regrow(bytes);
  }
  void Append(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > capacity_ - size_) {
      Regrow(std::max(size_ + bytes.size(), capacity_ + capacity_ / 2));
    }
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // Gives back the room reserved beyond the bytes (shrinking a mapping never
  // moves it): a text area may hold these bytes long after.
  void ShrinkToFit() noexcept {
    if (data_ == nullptr || capacity_ <= size_) return;
    try {
      Regrow(std::max<std::size_t>(size_, 1));
    } catch (const std::bad_alloc&) {
      // The room stays reserved; the bytes are as they were.
    }
  }
  void Free() noexcept {
    memory::MapRelease(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void Regrow(std::size_t capacity) {
    data_ = static_cast<char*>(memory::MapGrow(data_, capacity_, capacity));
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A chunk's records in code page bytes, as a text area may hold them without a
// copy: counted by their holders (the chunk, and each text that holds them),
// atomically, since the last of them may let go on another thread.
class ChunkRecords final : public Text::Owner {
 public:
  Text::Owner* Hold() override {
    holds_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void LetGo() noexcept override {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  ChunkBytes bytes;

 private:
  ~ChunkRecords() = default;
  std::atomic<std::size_t> holds_{0};
};

struct LetGoRecords {
  void operator()(ChunkRecords* records) const noexcept { records->LetGo(); }
};
using HeldRecords = std::unique_ptr<ChunkRecords, LetGoRecords>;

HeldRecords NewRecords() {
  auto* records = new ChunkRecords();
  records->Hold();
  return HeldRecords(records);
}

// The records of one chunk of the walk, each followed by its "<br>", in the order
// they were finished: code page bytes and UTF-16 apart.
struct Chunk {
  struct RecordEnd {
    std::size_t end;  // in `bytes` or `units`
    std::int32_t position;
    bool wide;
  };
  std::int32_t first = 0;              // its cut: the first entry it owns (nominally)
  std::int32_t last = 0;               // the last entry its walk took
  HeldRecords records = NewRecords();  // the code page bytes
  std::u16string units;
  std::vector<RecordEnd> ends;
  TableBatch rows;             // the records' rows, when the table is wanted
  std::exception_ptr failure;  // what ended it early (the records before it stand)
  std::atomic<bool> done{false};
};

// Walks chunk `j` of `chunks` as described above, unless `stop` is set meanwhile.
template <bool kTable>
void WalkChunk(const LineList& lines, std::vector<Chunk>& chunks, std::size_t j,
               const std::atomic<bool>& stop) noexcept {
  Chunk& chunk = chunks[j];
  try {
    const std::int32_t count = lines.Count();
    const std::int32_t next = j + 1 < chunks.size() ? chunks[j + 1].first : count + 1;
    std::int32_t start = chunk.first;
    if (j > 0) {
      // A chunk without a header line of its own has nothing to walk: the walk
      // before it runs on to the first header after it.
      start = FirstHeader(lines, chunk.first, next - 1);
      if (start == 0) start = count + 1;
    }
    chunk.last = start - 1;
    if (start <= count) {
      // Room for all it will make, as far as its own entries go: a record is never
      // longer than the entries it comes from, their commas and its "<br>".
      std::size_t room = 0;
      lines.ForEach(start, std::max(start, next - 1),
                    [&](std::int32_t, const LineList::Stored& item) {
                      room += item.size + 8;
                      return true;
                    });
      chunk.records->bytes.Reserve(room);
      Walk walk;
      RowBuilder rows(chunk.rows);
      lines.ForEach(start, count, [&](std::int32_t position, const LineList::Stored& item) {
        if (position % 4096 == 0 && stop.load(std::memory_order_relaxed)) return false;
        const EntryOutcome outcome = Step<kTable>(item, position, walk, rows);
        if (outcome == EntryOutcome::kHeader && position >= next) return false;  // chunk j + 1's
        chunk.last = position;
        if (outcome == EntryOutcome::kRecordFinished) {
          walk.record.Put("<br>");
          if (walk.record.wide()) {
            chunk.units += walk.record.units();
            chunk.ends.push_back({chunk.units.size(), position, true});
          } else {
            chunk.records->bytes.Append(walk.record.bytes());
            chunk.ends.push_back({chunk.records->bytes.size(), position, false});
          }
          walk.record.Clear();
        }
        return true;
      });
    }
    chunk.records->bytes.ShrinkToFit();
  } catch (...) {
    chunk.failure = std::current_exception();
  }
  chunk.done.store(true, std::memory_order_release);
  chunk.done.notify_one();
}

// The text area, which copies the records, is about to grow by all of them: room at
// once, for the host to fault in ahead of them. Only a hint: first as the records
// so far foretell, then, once every chunk is walked, exactly. `from` is how much of
// chunk `j`'s records is in the text area already.
void ReserveRoom(Text& buffer, const std::vector<Chunk>& chunks, std::size_t j, std::size_t from,
                 std::size_t& reserved, const std::atomic<std::size_t>& walked,
                 std::int32_t count) {
  const Chunk& chunk = chunks[j];
  std::size_t room = 0;
  if (reserved == 0) {
    const auto walked_entries = static_cast<std::size_t>(std::max(chunk.last, 1));
    room = (chunk.records->bytes.size() + chunk.units.size()) * static_cast<std::size_t>(count) /
           walked_entries;
  }
  const bool all_walked = walked.load(std::memory_order_acquire) == chunks.size();
  if (all_walked && reserved != SIZE_MAX) {
    room = 0;
    for (std::size_t k = j; k < chunks.size(); ++k) {
      room += chunks[k].records->bytes.size() + chunks[k].units.size();
    }
    room -= from;
  }
  if (room == 0) return;
  try {
    buffer.Reserve(buffer.size() + room);
  } catch (const std::bad_alloc&) {
  }
  reserved = all_walked ? SIZE_MAX : room;
}

// The walk in chunks on worker threads, while this thread makes the host calls of
// each chunk in turn as soon as it is done.
void ConvertOnThreads(const LineList& lines, Host& host, ProgressObserver* observer, int threads,
                      std::int32_t chunk_entries, TableSink* table,
                      std::uint64_t* written_records) {
  const std::int32_t count = lines.Count();
  std::vector<Chunk> chunks(static_cast<std::size_t>((count - 1) / chunk_entries + 1));
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    chunks[j].first = 1 + static_cast<std::int32_t>(j) * chunk_entries;
  }
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> walked{0};
  // The chunks this thread has written. The walk outruns the host calls: a worker
  // walks chunk j only once fewer than `lead` chunks before it still wait for
  // theirs, so that the records wait for the text area in a few chunks at a time,
  // not all of them.
  std::atomic<std::size_t> written{0};
  const std::size_t lead = static_cast<std::size_t>(std::max(threads, 2));
  // Walks the next chunk nobody has taken; false when none is left. This thread
  // never waits for itself: it takes no chunk that far ahead.
  const auto walk_one = [&](bool worker) {
    if (!worker &&
        next.load(std::memory_order_relaxed) >= written.load(std::memory_order_acquire) + lead) {
      return false;
    }
    const std::size_t j = next.fetch_add(1, std::memory_order_relaxed);
    if (j >= chunks.size()) return false;
    if (worker) {
      for (std::size_t w = written.load(std::memory_order_acquire);
           !stop.load(std::memory_order_relaxed) && j >= w + lead;
           w = written.load(std::memory_order_acquire)) {
        written.wait(w, std::memory_order_acquire);
      }
    }
    if (stop.load(std::memory_order_relaxed)) {
      chunks[j].done.store(true, std::memory_order_release);
      chunks[j].done.notify_one();
    } else if (table != nullptr) {
      WalkChunk<true>(lines, chunks, j, stop);
    } else {
      WalkChunk<false>(lines, chunks, j, stop);
    }
    walked.fetch_add(1, std::memory_order_acq_rel);
    return true;
  };
  const auto work = [&] {
    while (walk_one(true)) {
    }
  };
  std::vector<std::jthread> workers;
  // Whatever ends this call ends the workers' walk first; then they are joined.
  struct Stopper {
    std::atomic<bool>& stop;
    std::atomic<std::size_t>& written;
    ~Stopper() {
      stop.store(true, std::memory_order_relaxed);
      written.fetch_add(1, std::memory_order_release);
      written.notify_all();
    }
  };
  const auto helpers = static_cast<std::size_t>(std::max(threads - 1, 1));
  try {
    workers.reserve(std::min(helpers, chunks.size()));
    for (std::size_t i = 0; i < helpers && i < chunks.size(); ++i) workers.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer workers, or none: this thread walks what they leave.
  }
  const Stopper stopper{stop, written};
  const bool walks = workers.size() < kWalkingWriterBelow;

  Progress progress(observer, count, written_records);
  std::size_t reserved = 0;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    Chunk& chunk = chunks[j];
    // With few workers the walk is what this thread would wait for: rather than
    // wait, it walks a chunk of its own while any is left. With many, writing is
    // what holds the import up, and it only writes.
    while (walks && !chunk.done.load(std::memory_order_acquire) && walk_one(false)) {
    }
    chunk.done.wait(false, std::memory_order_acquire);
    std::size_t from_bytes = 0;
    std::size_t from_units = 0;
    std::size_t rows_written = 0;
    // The rows of the chunk's records written, once they are all written or one
    // fails; then the rows' room goes.
    const auto hand_rows = [&] {
      if (table == nullptr) return;
      const std::size_t n = std::exchange(rows_written, 0);
      HandRows(*table, chunk.rows, n);
      chunk.rows = TableBatch();
    };
    const bool held = chunk.records->bytes.size() >= kHeldFrom;
    try {
      for (const Chunk::RecordEnd& end : chunk.ends) {
        progress.Through(end.position - 1);
        WriteRecord(host, [&](Text& buffer) {
          if (end.wide) {
            buffer.Append(
                std::u16string_view(chunk.units).substr(from_units, end.end - from_units));
            return;
          }
          const std::string_view record =
              chunk.records->bytes.view().substr(from_bytes, end.end - from_bytes);
          // Held where they lie, by a text area that can: the records are never
          // copied. One that cannot copies them, and is told ahead how much room
          // they need, for the host to fault in ahead of them.
          if (buffer.KeepsPieces()) {
            if (held) {
              buffer.AppendAnsiKept(record, chunk.records.get());
            } else {
              buffer.AppendAnsi(record);
            }
            return;
          }
          ReserveRoom(buffer, chunks, j, from_bytes + from_units, reserved, walked, count);
          buffer.AppendAnsi(record);
        });
        (end.wide ? from_units : from_bytes) = end.end;
        ++rows_written;
        progress.Written();
        progress.Through(end.position);
      }
    } catch (...) {
      hand_rows();
      throw;
    }
    hand_rows();
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    // Its records are in the text area now, held there or copied: this chunk lets go.
    chunk.records.reset();
    std::u16string().swap(chunk.units);
    written.store(j + 1, std::memory_order_release);
    written.notify_all();
  }
  progress.Through(count);
}

}  // namespace

ConvertOptions DefaultConvertOptions() { return {parallel::Cores(), 0}; }

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer,
                   const ConvertOptions& options, TableSink* table, std::uint64_t* written) {
  const int threads = std::max(options.threads, 1);
  const std::int32_t count = lines.Count();
  std::int32_t chunk_entries = options.chunk_entries;
  if (chunk_entries <= 0) {
    chunk_entries = std::max(kSmallestChunk, count / (threads * kChunksPerThread) + 1);
  }
  if (threads == 1 || count <= chunk_entries) {
    if (table != nullptr) {
      ConvertAlone<true>(lines, host, observer, table, written);
    } else {
      ConvertAlone<false>(lines, host, observer, table, written);
    }
  } else {
    ConvertOnThreads(lines, host, observer, threads, chunk_entries, table, written);
  }
}

}  // namespace brumo01

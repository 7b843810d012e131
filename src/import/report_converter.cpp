// Processa_Relatorio: the walk of the rules (report_walk.h) over colLinhas, with
// each finished record going to the end of txt_buffer followed by "<br>": on the
// page's thread alone, or spread over every core.
//
// On every core the walk is cut into chunks (chunked_walk.h): the records of the
// chunks, in order, are the records of one walk. Workers compute them side by
// side; then the page's thread alone makes the host calls, one ReadValue and one
// WriteValue per record, in order, so that the host sees what one walk shows it, a
// failure half way included.
#include "import/report_converter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/chunked_walk.h"
#include "import/conversion_listeners.h"
#include "import/report_rules.h"
#include "import/report_walk.h"
#include "import/table_rows.h"
#include "platform/com/com.h"
#include "platform/com/ref.h"
#include "platform/com/ref_counted.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

namespace {

// A chunk's records are held where they lie only when they are this many bytes or
// more: each chunk held is a mapping of its own, and a page into which a person
// imports report after report would otherwise pile mappings up to the system's
// bound. Fewer are copied, which costs them little.
constexpr std::size_t kHeldFrom = std::size_t{256} << 10;

using conversion::HandRows;
using conversion::kRowsPerBatch;
using conversion::Progress;
using conversion::Telling;
using conversion::WriteRecord;
using conversion::WrittenRecords;

// The walk on the page's thread alone: each record goes to the text area the
// moment it is finished, and its row to the table soon after.
template <bool kTable, bool kMarks>
void ConvertAlone(const LineList& lines, Host& host, ProgressObserver* observer,
                  const ConvertSinks& sinks) {
  TableBatch batch;
  RowBuilder rows(batch, sinks.places);
  LineMarker marker(kMarks ? sinks.marks->marks() : nullptr);
  std::size_t written = 0;
  Progress progress(observer, lines.Count(), sinks.written);
  WrittenRecords records(host, progress, [&] {
    if constexpr (kTable) {
      if (++written == kRowsPerBatch) {
        written = 0;  // handed now, whatever the table answers
        HandRows(*sinks.table, batch, kRowsPerBatch);
      }
    }
  });
  try {
    Telling<kTable, kMarks>(records, rows, marker,
                            [&](auto& listener) { WalkReport(lines, listener); });
  } catch (...) {
    // The records written stand; so do their rows.
    if constexpr (kTable) HandRows(*sinks.table, batch, written);
    throw;
  }
  if constexpr (kTable) HandRows(*sinks.table, batch, written);
  if constexpr (kMarks) {
    marker.EndAt(lines.Count() + 1);
    sinks.marks->Join(marker.blocks());
  }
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
// copy: one counted object, held (com::Ref) by the chunk and by each text that
// holds them, on this side of the library or a host's; the last of them may let
// go on any thread.
class ChunkRecords final : public com::RefCounted<com::IUnknown> {
 public:
  ChunkBytes bytes;

 private:
  ~ChunkRecords() override = default;
  void* FindInterface(com::REFIID riid) override {
    return riid == com::IID_IUnknown ? static_cast<com::IUnknown*>(this) : nullptr;
  }
};

using HeldRecords = com::Ref<ChunkRecords>;

HeldRecords NewRecords() { return HeldRecords(new ChunkRecords()); }

// The records of one chunk of the walk, each followed by its "<br>", in the order
// they were finished: code page bytes and UTF-16 apart.
struct Chunk {
  struct RecordEnd {
    std::size_t end;  // in `bytes` or `units`
    std::int32_t position;
    bool wide;
  };
  std::int32_t last = 0;               // the last entry its walk took
  HeldRecords records = NewRecords();  // the code page bytes
  std::u16string units;
  std::vector<RecordEnd> ends;
  TableBatch rows;  // the records' rows, when the table is wanted
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks;  // when the marks are wanted
};

// Keeps a chunk's records as its walk finishes them.
class ChunkListener : public WalkEvents {
 public:
  ChunkListener(Chunk& chunk, const std::atomic<bool>& stop) : chunk_(chunk), stop_(stop) {}

  void OnRecord(std::int32_t position, Record& record) {
    record.Put("<br>");
    if (record.wide()) {
      chunk_.units += record.units();
      chunk_.ends.push_back({chunk_.units.size(), position, true});
    } else {
      chunk_.records->bytes.Append(record.bytes());
      chunk_.ends.push_back({chunk_.records->bytes.size(), position, false});
    }
  }
  bool Walked(std::int32_t position) {
    chunk_.last = position;
    return position % 4096 != 0 || !stop_.load(std::memory_order_relaxed);
  }

 private:
  Chunk& chunk_;
  const std::atomic<bool>& stop_;
};

// The text area, which copies the records, is about to grow by all of them: room at
// once, for the host to fault in ahead of them. Only a hint: first as the records
// so far foretell, then, once every chunk is walked, exactly. `from` is how much of
// chunk `j`'s records is in the text area already.
void ReserveRoom(Text& buffer, const std::vector<Chunk>& chunks, std::size_t j, std::size_t from,
                 std::size_t& reserved, const WalkedChunks& walked, std::int32_t count) {
  const Chunk& chunk = chunks[j];
  std::size_t room = 0;
  if (reserved == 0) {
    const auto walked_entries = static_cast<std::size_t>(std::max(chunk.last, 1));
    room = (chunk.records->bytes.size() + chunk.units.size()) * static_cast<std::size_t>(count) /
           walked_entries;
  }
  const bool all_walked = walked.All();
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
template <bool kTable, bool kMarks>
class ChunkedConversion final : public ChunkWork {
 public:
  ChunkedConversion(const LineList& lines, Host& host, ProgressObserver* observer,
                    const ConvertSinks& sinks, std::size_t chunks)
      : lines_(lines),
        host_(host),
        table_(sinks.table),
        marks_(sinks.marks),
        places_(sinks.places),
        count_(lines.Count()),
        progress_(observer, count_, sinks.written),
        chunks_(chunks) {}

  void Walk(const Span& span, const std::atomic<bool>& stop) override {
    Chunk& chunk = chunks_[span.index];
    chunk.last = span.start - 1;
    if (span.start <= count_) {
      // Room for all it will make, as far as its own entries go: a record is never
      // longer than the entries it comes from, their commas and its "<br>".
      std::size_t room = 0;
      lines_.ForEach(span.start, std::max(span.start, span.next - 1),
                     [&](std::int32_t, const LineList::Stored& item) {
                       room += item.size + 8;
                       return true;
                     });
      chunk.records->bytes.Reserve(room);
      // The rows' cells come from the same entries: room taken once, not grown by
      // copying while chunks walked ahead wait with their rows.
      if constexpr (kTable) {
        chunk.rows = SpareRows();
        chunk.rows.Reserve(room);
      }
      ChunkListener records(chunk, stop);
      RowBuilder rows(chunk.rows, places_);
      LineMarker marker(kMarks ? marks_->marks() : nullptr);
      Telling<kTable, kMarks>(records, rows, marker, [&](auto& listener) {
        const std::int32_t end = WalkEntries(lines_, span.start, span.next, listener);
        if constexpr (kMarks) {
          marker.EndAt(end);
          chunk.blocks = marker.blocks();
        }
      });
    }
    chunk.records->bytes.ShrinkToFit();
  }

  void Take(std::size_t j, const WalkedChunks& walked) override {
    Chunk& chunk = chunks_[j];
    std::size_t from_bytes = 0;
    std::size_t from_units = 0;
    std::size_t rows_written = 0;
    // The rows of the chunk's records written, once they are all written or one
    // fails; then the rows' room goes.
    const auto hand_rows = [&] {
      if (!kTable) return;
      const std::size_t n = std::exchange(rows_written, 0);
      HandRows(*table_, chunk.rows, n);
      KeepSpare(std::move(chunk.rows), walked);
    };
    const bool held = chunk.records->bytes.size() >= kHeldFrom;
    try {
      for (const Chunk::RecordEnd& end : chunk.ends) {
        progress_.Through(end.position - 1);
        WriteRecord(host_, [&](Text& buffer) {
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
          ReserveRoom(buffer, chunks_, j, from_bytes + from_units, reserved_, walked, count_);
          buffer.AppendAnsi(record);
        });
        (end.wide ? from_units : from_bytes) = end.end;
        ++rows_written;
        progress_.Written();
        progress_.Through(end.position);
      }
    } catch (...) {
      hand_rows();
      throw;
    }
    hand_rows();
    if constexpr (kMarks) marks_->Join(chunk.blocks);
    // Its records are in the text area now, held there or copied: this chunk lets go.
    chunk.records.reset();
    std::u16string().swap(chunk.units);
  }

  void Finish() { progress_.Through(count_); }

 private:
  // The rows' room of a chunk taken goes to a chunk still to walk, its pages
  // already in: room given back and taken afresh costs every core a flush of
  // its address cache and the next chunk a fault for each page.
  TableBatch SpareRows() {
    const std::lock_guard lock(spare_mutex_);
    if (spare_.empty()) return {};
    TableBatch rows = std::move(spare_.back());
    spare_.pop_back();
    return rows;
  }
  // Kept for a chunk to come while one is left to walk; moved out to go
  // otherwise (an empty batch assigned would keep its room), and so does the one
  // kept once none is left, for the records that still grow the text area.
  void KeepSpare(TableBatch rows, const WalkedChunks& walked) {
    rows.Clear();
    std::vector<TableBatch> gone;
    const std::lock_guard lock(spare_mutex_);
    if (walked.All()) {
      gone.swap(spare_);
    } else if (spare_.size() < kSpareRows) {
      spare_.push_back(std::move(rows));
    }
  }
  static constexpr std::size_t kSpareRows = 1;

  const LineList& lines_;
  Host& host_;
  TableSink* table_;
  LineMarks* marks_;
  const EntryPlaces* places_;
  std::int32_t count_;
  Progress progress_;
  std::size_t reserved_ = 0;
  std::vector<Chunk> chunks_;
  std::mutex spare_mutex_;
  std::vector<TableBatch> spare_;
};

template <bool kTable, bool kMarks>
void ConvertOnThreads(const LineList& lines, Host& host, ProgressObserver* observer,
                      const ConvertSinks& sinks, const ChunkPlan& plan) {
  ChunkedConversion<kTable, kMarks> conversion(lines, host, observer, sinks, plan.cuts.chunks);
  WalkInChunks(lines, plan, conversion);
  conversion.Finish();
}

// Calls call.operator()<kTable, kMarks>() for the sinks given.
template <typename Call>
void ForSinks(const ConvertSinks& sinks, Call call) {
  if (sinks.table != nullptr && sinks.marks != nullptr) {
    call.template operator()<true, true>();
  } else if (sinks.table != nullptr) {
    call.template operator()<true, false>();
  } else if (sinks.marks != nullptr) {
    call.template operator()<false, true>();
  } else {
    call.template operator()<false, false>();
  }
}

}  // namespace

ConvertOptions DefaultConvertOptions() { return {parallel::Cores(), 0}; }

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer,
                   const ConvertOptions& options, const ConvertSinks& sinks) {
  const int threads = std::max(options.threads, 1);
  const ChunkCuts cuts = CutIntoChunks(lines.Count(), threads, options.chunk_entries);
  if (threads == 1 || cuts.chunks == 1) {
    ForSinks(sinks, [&]<bool kTable, bool kMarks>() {
      ConvertAlone<kTable, kMarks>(lines, host, observer, sinks);
    });
  } else {
    // The walk outruns the host calls: a chunk is walked only once fewer than
    // `lead` chunks before it still wait for theirs, so that the records wait for
    // the text area in a few chunks at a time, not all of them.
    const ChunkPlan plan{cuts, threads, static_cast<std::size_t>(std::max(threads, 2)), true};
    ForSinks(sinks, [&]<bool kTable, bool kMarks>() {
      ConvertOnThreads<kTable, kMarks>(lines, host, observer, sinks, plan);
    });
  }
  if (sinks.marks != nullptr) sinks.marks->Finish(lines, threads);
}

}  // namespace brumo01

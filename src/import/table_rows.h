// The rows of the table of records (host/record_table.h), made as the walk goes
// (a listener of report_walk.h): the walk tells the builder each slice's slot and
// where the record holds it, and a finished record's row is taken from those
// places, so a cell is exactly the record's field, never found again by cutting
// the record at its commas.
#ifndef BRUMO01_IMPORT_TABLE_ROWS_H_
#define BRUMO01_IMPORT_TABLE_ROWS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/record_table.h"
#include "import/report_keywords.h"
#include "import/report_reader.h"
#include "import/report_rules.h"

namespace brumo01 {

// Where a record holds each of its slots: from and to, as offsets in the record.
using Places = std::array<std::array<std::size_t, 2>, kTableSlotCount>;

// A line of a block split by commas outside double quotes: its number in the
// report, and the entries it was read as.
struct SplitLine {
  std::uint64_t line;
  std::size_t entries;
};

// Trivial values that only grow, and are written in place: a row's cells are
// copied in without being cleared first, and room grown past a page's worth is
// moved by the system's remapping rather than copied.
template <typename T>
class RowBuffer {
 public:
  RowBuffer() = default;
  RowBuffer(RowBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  RowBuffer& operator=(RowBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
  ~RowBuffer() { std::free(data_); }

  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  void reserve(std::size_t n) {
    if (n > capacity_) Regrow(n);
  }
  // Room for `n` more at the end, their values left to the caller to write.
  T* Extend(std::size_t n) {
    if (n > capacity_ - size_) Regrow(std::max(size_ + n, capacity_ + capacity_ / 2 + 64));
    T* at = data_ + size_;
    size_ += n;
    return at;
  }

 private:
  static_assert(std::is_trivially_copyable_v<T>);
  void Regrow(std::size_t capacity) {
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Rows, kept: what TableRows views.
class TableBatch {
 public:
  std::size_t count() const { return wide_.size(); }
  // The first `rows` rows.
  TableRows View(std::size_t rows) const {
    TableRows view;
    view.count = rows;
    view.wide = wide_.data();
    view.ends = ends_.data();
    view.bytes = {bytes_.data(), bytes_.size()};
    view.units = {units_.data(), units_.size()};
    view.lines = lines_.data();
    return view;
  }
  void Clear() {
    bytes_.clear();
    units_.clear();
    ends_.clear();
    wide_.clear();
    lines_.clear();
  }
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  // Appends the row of `record`, whose slots stand at `places` (record offsets,
  // from and to), with the problems of `block` and its `splits`; its block began
  // on report line `line` (0: not known).
  void Add(const Record& record, const Places& places, const BlockLines& block,
           const std::vector<SplitLine>& splits, std::uint64_t line);

 private:
  RowBuffer<char> bytes_;
  RowBuffer<char16_t> units_;
  RowBuffer<std::uint64_t> ends_;
  RowBuffer<std::uint8_t> wide_;
  RowBuffer<std::uint64_t> lines_;
  std::string problemas_;  // a row's, kept for the next
};

// Appends to `out` what the "problemas" cell says of a finished record's block,
// as the account of a report does: what it lacked or had twice, then each of its
// lines split by commas; nothing for a block whose lines each came once, after
// its first line, none of them split. In code page bytes: its words are all in
// the code page.
void AppendProblemas(const BlockLines& block, const std::vector<SplitLine>& splits,
                     std::string& out);

// Follows the walk of one stretch of entries and adds a row to `batch` for each
// record it finishes. With `places` (where the entries stood), a row's problems
// name the block's lines split by commas, and the row tells the line its block
// began on (the line marks' first line of the same block).
class RowBuilder : public WalkEvents {
 public:
  explicit RowBuilder(TableBatch& batch, const EntryPlaces* places = nullptr)
      : batch_(batch), places_of_entries_(places) {}

  void OnSkipped(std::int32_t p) {
    if (open_) NoteSplit(p);
  }
  // A header line: whatever record was being built will never be written.
  void OnHeader(std::int32_t, bool) { Restart(false); }
  // The first line after a header began the record.
  void OnRecordStart(std::int32_t p, bool) {
    block_.with_first_line = true;
    Open(p);
    NoteSplit(p);
  }
  void OnOtherLine(std::int32_t p) {
    if (open_) NoteSplit(p);
  }
  // A line met again leaves the first one's cells.
  void OnSlice(int keyword, std::size_t slice, std::size_t from, std::size_t to) {
    if (keyword != kFirstLine && block_.seen[static_cast<std::size_t>(keyword)] != 0) return;
    places_[static_cast<std::size_t>(FirstField(keyword)) + slice] = {from, to};
  }
  // After its slices: "C.P." finishes `record`.
  void OnLabelledLine(std::int32_t p, int keyword, const Record& record) {
    if (!open_) Open(p);
    NoteSplit(p);
    block_.Saw(keyword);
    if (keyword == kKeywordCp) {
      batch_.Add(record, places_, block_, splits_, LineOf(start_));
      Restart(false);
    }
  }

 private:
  // A block begins at the entry at `p`: after a header, or a labelled line
  // without one.
  void Open(std::int32_t p) {
    open_ = true;
    start_ = p;
  }
  std::uint64_t LineOf(std::int32_t p) const {
    return places_of_entries_ == nullptr
               ? 0
               : places_of_entries_->line(static_cast<std::size_t>(p - 1));
  }
  void Restart(bool with_first_line) {
    block_.Start(with_first_line);
    places_ = {};
    open_ = false;
    splits_.clear();
  }
  // The entry at `p`, of the block, is on a line split by commas: few are.
  void NoteSplit(std::int32_t p) {
    if (places_of_entries_ == nullptr) return;
    const auto e = static_cast<std::size_t>(p - 1);
    const EntryPlaces& at = *places_of_entries_;
    if (!at.ended_by_comma(e) && (e == 0 || at.line(e - 1) != at.line(e))) return;
    if (!splits_.empty() && splits_.back().line == at.line(e)) return;
    NoteSplitLine(e);
  }
  void NoteSplitLine(std::size_t entry);

  TableBatch& batch_;
  const EntryPlaces* places_of_entries_;
  BlockLines block_;
  Places places_{};
  bool open_ = false;
  std::int32_t start_ = 0;
  std::vector<SplitLine> splits_;
};

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_TABLE_ROWS_H_

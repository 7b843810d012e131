/*
 * Answers a grid's request for a range of rows, filtered or not, from the batches in the table
 * store. Rows takes the lock and a snapshot of the store's shape, has MatchLocked bring the list
 * of matching records up to date, then reads the batches that hold the range through BatchLocked.
 * The match list and the last batch read are kept between calls, each tied to the shape's `clears`
 * count, so they are dropped when it changes. A batch that cannot be read ends the call with
 * nullopt.
 */
#include "hosting/table_query.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

namespace {

using NarrowCells = std::array<std::string_view, kTableColumnCount>;
using WideCells = std::array<std::u16string_view, kTableColumnCount>;

// The lower case of each Windows-1252 byte that has two cases.
constexpr std::array<unsigned char, 256> kFoldByte = [] {
  std::array<unsigned char, 256> fold{};
  for (int b = 0; b < 256; ++b) fold[b] = static_cast<unsigned char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) fold[b] = static_cast<unsigned char>(b + 32);
  for (int b = 0xC0; b <= 0xDE; ++b) {
    // 0xD7 is the multiplication sign, which has no lower case; adding 32 would make it match the
    // division sign.
    if (b != 0xD7) fold[b] = static_cast<unsigned char>(b + 32);
  }
  fold[0x8A] = 0x9A;  // Š
  fold[0x8C] = 0x9C;  // Œ
  fold[0x8E] = 0x9E;  // Ž
  fold[0x9F] = 0xFF;  // Ÿ
  return fold;
}();

// The same for the characters of those bytes; others stay as they are.
char16_t FoldUnit(char16_t c) {
  if (c < 0x100) return kFoldByte[c];
  switch (c) {
    case u'\u0160':
    case u'\u0152':
    case u'\u017D':
      // In these three pairs the small letter directly follows the capital, as U+0161 follows
      // U+0160.
      return static_cast<char16_t>(c + 1);
    case u'\u0178':
      return u'\u00FF';
    default:
      return c;
  }
}

// The searched text in both forms rows are kept in, each folded.
struct Needle {
  std::string narrow;
  bool narrow_can_match = true;
  std::u16string wide;

  explicit Needle(std::u16string_view text) {
    for (const char16_t c : text) wide.push_back(FoldUnit(c));
    // When the text has a character the narrow form cannot hold, no narrow row can contain it, and
    // those rows are passed over without a search.
    narrow_can_match = codepage::AppendEncodedExactly(text, narrow);
    for (char& b : narrow) b = static_cast<char>(kFoldByte[static_cast<unsigned char>(b)]);
  }
};

// The size is that of the row's last column: with only_problems set, a row whose last cell is
// empty is left out.
bool HasProblems(std::size_t problems_size, const RowFilter& filter) {
  return !filter.only_problems || problems_size > 0;
}

// Whether one of `cells`, which lie in `text` (folded as `folded`), holds the
// needle: a match that runs from one cell into the next is none.
bool NarrowHolds(const NarrowCells& cells, std::string_view text, std::string_view folded,
                 const std::string& needle) {
  // Folding swaps byte for byte, so an offset in `text` is the same offset in `folded`.
  const auto offset = [&](std::size_t c) {
    return static_cast<std::size_t>(cells[c].data() - text.data());
  };
  const std::size_t first = offset(0);
  const std::size_t end = offset(kTableColumnCount - 1) + cells[kTableColumnCount - 1].size();
  const std::string_view row = folded.substr(first, end - first);
  std::size_t cell = 0;
  // One search covers the whole row, then each hit is checked against its cell. With cells "ab"
  // and "cd" side by side, "bc" is found at 1 but ends at 3, past the first cell's end at 2, so it
  // does not count; "cd" at 2 moves on to the second cell and fits. The needle must not be empty:
  // a hit at the row's very end would run past the last cell.
  for (std::size_t at = row.find(needle); at != std::string_view::npos;
       at = row.find(needle, at + 1)) {
    while (offset(cell) - first + cells[cell].size() <= at) ++cell;
    if (at + needle.size() <= offset(cell) - first + cells[cell].size()) return true;
  }
  return false;
}

bool WideHolds(const WideCells& cells, const std::u16string& needle) {
  std::u16string folded;
  for (const std::u16string_view cell : cells) {
    folded.assign(cell.size(), u'\0');
    std::transform(cell.begin(), cell.end(), folded.begin(), FoldUnit);
    if (folded.find(needle) != std::u16string::npos) return true;
  }
  return false;
}

std::string Utf8Cell(std::string_view narrow) {
  return codepage::ToUtf8Text(codepage::Decode(narrow));
}
std::string Utf8Cell(std::u16string_view wide) { return codepage::ToUtf8Text(wide); }

}  // namespace

bool TableQuery::MatchLocked(const RowFilter& filter, const TableStore::Shape& shape) {
  // Another filter or a cleared store starts the list afresh. Otherwise the scan goes on where it
  // stopped: with 3 batches matched and 5 now in the store, only the last two are read.
  if (!matched_filter_ || *matched_filter_ != filter || matched_clears_ != shape.clears) {
    matched_filter_ = filter;
    matched_clears_ = shape.clears;
    matched_batches_ = 0;
    matched_.clear();
  }
  const Needle needle(filter.text);
  std::string folded;
  for (; matched_batches_ < shape.batch_starts.size(); ++matched_batches_) {
    if (!store_.ReadBatch(shape.clears, matched_batches_, scanned_)) {
      // Forgetting the filter makes the next call start over instead of building on a partial
      // list.
      matched_filter_.reset();
      return false;
    }
    const TableRows& rows = scanned_.rows();
    folded.resize(rows.bytes.size());
    std::transform(rows.bytes.begin(), rows.bytes.end(), folded.begin(), [](char b) {
      return static_cast<char>(kFoldByte[static_cast<unsigned char>(b)]);
    });
    auto record = static_cast<std::uint32_t>(shape.batch_starts[matched_batches_]);
    rows.ForEach(
        [&](const NarrowCells& cells) {
          if (HasProblems(cells[kTableColumnCount - 1].size(), filter) &&
              (filter.text.empty() || (needle.narrow_can_match &&
                                       NarrowHolds(cells, rows.bytes, folded, needle.narrow)))) {
            matched_.push_back(record);
          }
          // Counted for rows that do not match too, so `record` stays the row's number in the
          // table and matched_ stays in ascending order, which the binary search in Rows needs.
          ++record;
        },
        [&](const WideCells& cells) {
          if (HasProblems(cells[kTableColumnCount - 1].size(), filter) &&
              (filter.text.empty() || WideHolds(cells, needle.wide))) {
            matched_.push_back(record);
          }
          ++record;
        });
  }
  return true;
}

const TableRows* TableQuery::BatchLocked(const TableStore::Shape& shape, std::size_t index) {
  if (batch_index_ != index || batch_clears_ != shape.clears) {
    // Marked empty before the read, so that a failed one does not leave batch_ looking like the
    // batch it held before.
    batch_index_ = SIZE_MAX;
    if (!store_.ReadBatch(shape.clears, index, batch_)) return nullptr;
    batch_index_ = index;
    batch_clears_ = shape.clears;
  }
  return &batch_.rows();
}

std::optional<GridRange> TableQuery::Rows(const RowFilter& filter, std::uint64_t from,
                                          std::size_t count, std::optional<std::uint64_t> record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Under the lock: the rows matched so far are never of more rows than it counts.
  const TableStore::Shape shape = store_.shape();
  const bool all = filter.all();
  if (!all && !MatchLocked(filter, shape)) return std::nullopt;
  GridRange range;
  range.records = shape.rows;
  range.matching = all ? shape.rows : matched_.size();
  // Both ends are clamped: with 100 matching, from 90 and count 50 give 90 to 100, and a `from` of
  // 500 gives an empty range at 100. Taking the minimum before adding also keeps a huge count from
  // overflowing.
  range.from = std::min(from, range.matching);
  const std::uint64_t end =
      range.from + std::min<std::uint64_t>(count, range.matching - range.from);
  const auto record_at = [&](std::uint64_t place) -> std::uint64_t {
    // Unfiltered, a row's place is its record number; filtered, matched_ maps one to the other.
    return all ? place : matched_[place];
  };
  if (record) {
    if (all && *record < shape.rows) {
      range.place = *record;
    } else if (!all) {
      const auto it = std::lower_bound(matched_.begin(), matched_.end(), *record);
      // A record that the filter leaves out gets no place, though the rows are still returned.
      if (it != matched_.end() && *it == *record) range.place = it - matched_.begin();
    }
  }
  range.rows.reserve(end - range.from);
  // The rows in order, each batch read once for those it holds.
  for (std::uint64_t place = range.from; place < end;) {
    const std::uint64_t first = record_at(place);
    const auto after =
        std::upper_bound(shape.batch_starts.begin(), shape.batch_starts.end(), first);
    // The batch before the first one that starts past the record holds it: with starts 0, 100 and
    // 250, record 100 finds 250 and steps back to index 1.
    const std::size_t index = static_cast<std::size_t>(after - shape.batch_starts.begin()) - 1;
    const std::uint64_t batch_end = after == shape.batch_starts.end() ? shape.rows : *after;
    const TableRows* rows = BatchLocked(shape, index);
    if (rows == nullptr) return std::nullopt;
    std::uint64_t row = shape.batch_starts[index];
    const auto take = [&](const auto& cells) {
      // The wanted records ascend, so one pass over the batch picks up all it holds; `row` counts
      // every row, taken or not.
      if (place < end && record_at(place) == row) {
        GridRow& grid_row = range.rows.emplace_back();
        grid_row.record = row;
        for (std::size_t c = 0; c < kTableColumnCount; ++c) grid_row.cells[c] = Utf8Cell(cells[c]);
        ++place;
      }
      ++row;
    };
    rows->ForEach(take, take);
    // Rows the batch should have held and did not: the store changed under us.
    if (place < end && record_at(place) < batch_end) return std::nullopt;
    // Without a step forward the loop would read the same batch for ever.
    if (place < end && record_at(place) == first) return std::nullopt;
  }
  return range;
}

}  // namespace brumo01::hosting

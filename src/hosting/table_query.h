// TableQuery: the rows a TableStore keeps, as a grid asks for them: a range at
// a time, of all the rows or of those a search and a filter let through.
//
// A search matches a row when one of its cells holds the searched text, letters
// of either case alike (those of Windows-1252 that have two cases); the filter
// lets through the rows whose "problemas" cell is not empty. The rows that
// match are found once, by reading every batch the store keeps, and kept until
// the query or the store's rows change, so that a grid scrolling through them
// reads only the batches that hold the rows it shows. Cells are given as UTF-8.
//
// Thread-safe: one query at a time; the store may take rows meanwhile, and a
// query then answers for the rows kept when it began.
#ifndef BRUMO01_HOSTING_TABLE_QUERY_H_
#define BRUMO01_HOSTING_TABLE_QUERY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/record_table.h"
#include "hosting/table_store.h"

namespace brumo01::hosting {

struct RowFilter {
  std::u16string text;  // empty: every row
  bool only_problems = false;

  bool operator==(const RowFilter&) const = default;
  bool all() const { return text.empty() && !only_problems; }
};

struct GridRow {
  std::uint64_t record = 0;  // the row's place among all the rows kept, from 0
  std::array<std::string, kTableColumnCount> cells;
};

struct GridRange {
  std::uint64_t records = 0;   // every row kept
  std::uint64_t matching = 0;  // the rows the filter lets through
  std::uint64_t from = 0;      // the place of rows[0] among those
  std::vector<GridRow> rows;
  // The place among the matching rows of the record asked for, if it is one.
  std::optional<std::uint64_t> place;
};

class TableQuery {
 public:
  explicit TableQuery(TableStore& store) : store_(store) {}
  TableQuery(const TableQuery&) = delete;
  TableQuery& operator=(const TableQuery&) = delete;

  // Up to `count` of the rows `filter` lets through, from the `from`th of them
  // on (from 0); with `record`, also where that row stands among them. nullopt
  // when the store cannot read its rows back.
  std::optional<GridRange> Rows(const RowFilter& filter, std::uint64_t from, std::size_t count,
                                std::optional<std::uint64_t> record = std::nullopt);

 private:
  // With mutex_ held: brings the matching rows of `filter` up to the store as
  // `shape` has it, reading only the batches not read for it yet.
  bool MatchLocked(const RowFilter& filter, const TableStore::Shape& shape);
  // With mutex_ held: batch `index`, read once for as long as the rows stay.
  const TableRows* BatchLocked(const TableStore::Shape& shape, std::size_t index);

  TableStore& store_;
  std::mutex mutex_;
  // The rows the last filter lets through, of the batches read for it since the
  // store was cleared for the `matched_clears_`th time.
  std::optional<RowFilter> matched_filter_;
  std::uint64_t matched_clears_ = 0;
  std::size_t matched_batches_ = 0;
  std::vector<std::uint32_t> matched_;
  // The last batch read for its rows.
  std::uint64_t batch_clears_ = 0;
  std::size_t batch_index_ = SIZE_MAX;
  TableStore::Batch batch_;
  TableStore::Batch scanned_;  // a batch being searched
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_QUERY_H_

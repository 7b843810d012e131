// The sheet's XML: its rows of inline text cells as the table's rows come, and
// the head and tail around them, which say what only the whole table knows (the
// columns' widths, the range of the cells and of the filter).
#ifndef BRUMO01_HOSTING_XLSX_SHEET_H_
#define BRUMO01_HOSTING_XLSX_SHEET_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/record_table.h"
#include "hosting/table_writer.h"

namespace brumo01::hosting {

inline constexpr std::size_t kSheetColumnsMost = kSourceColumns.size() + kTableColumnCount;

// What a stretch of the sheet's rows holds beside their XML.
struct SheetStretch {
  // Each column's longest line, in characters.
  std::array<std::size_t, kSheetColumnsMost> widths{};
  // The sheet's rows (from 1) and columns (from 0) that hold a cell.
  std::uint64_t first_row = 0;  // 0: no cell
  std::uint64_t last_row = 0;
  std::size_t first_column = 0;
  std::size_t last_column = 0;
  // The first cell a sheet cannot hold, as "record N, column X: why".
  std::optional<std::string> failure;

  // `later`, the stretch just after this one, taken in.
  void Add(const SheetStretch& later);
};

class SheetXml {
 public:
  explicit SheetXml(const TableOptions& options);

  std::size_t columns() const { return first_ + kTableColumnCount; }

  // The header row's XML appended to `xml` (none without the header).
  void PutHeader(std::string& xml, SheetStretch& stretch) const;
  // The XML of `rows` appended to `xml`; `record`: the first's among all records
  // (from 0). Stops at the first cell the sheet cannot hold.
  void PutRows(const TableRows& rows, std::uint64_t record, std::string& xml,
               SheetStretch& stretch) const;

  // What goes before the rows and after them: `all` the rows', `records` in all.
  std::string Head(const SheetStretch& all) const;
  std::string Tail(const SheetStretch& all, std::uint64_t records) const;
  // The filtered range as the workbook names it ("$A$1:$T$8"), empty without.
  std::string Filter(std::uint64_t records) const;

 private:
  bool header_;
  bool labels_;
  std::size_t first_;  // the sheet's column of the record's first cell
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_XLSX_SHEET_H_

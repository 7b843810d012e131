// TableWriter: the table of an import's records (host/record_table.h) written out
// for other tools, as the rows come: CSV (csv_writer.h), JSON lines
// (json_lines_writer.h) or an XLSX workbook (xlsx_writer.h, behind the row queue,
// row_queue.h); table_writers.h makes one of them.
//
// The first row (the column names) is written at once. A failure to write is kept,
// not raised, so the import goes on and writes its text area as ever: the rows
// after it are dropped, and Finish() reports it. Commit()s the sink only when
// everything was written. One thread at a time.
#ifndef BRUMO01_HOSTING_TABLE_WRITER_H_
#define BRUMO01_HOSTING_TABLE_WRITER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/record_table.h"

namespace brumo01::hosting {

enum class TableFormat { kCsv, kJsonLines, kXlsx };
enum class TableEncoding { kUtf8, kCp1252 };  // CSV only

// How a table is written. The defaults are what other tools read as they are.
struct TableOptions {
  TableEncoding encoding = TableEncoding::kUtf8;  // CSV
  char delimiter = ',';                           // CSV: ',', ';' or '\t'
  bool byte_order_mark = false;                   // CSV in UTF-8
  // CSV: a cell that begins with =, +, -, @, a tab or a CR gets a ' in front, so
  // that a spreadsheet takes it for text and never for a formula.
  bool escape_formulas = false;
  bool header = true;  // CSV and XLSX: the first row names the columns
  // CSV and XLSX: that row in words (kTableLabels) rather than the names.
  bool header_labels = false;
  // Two columns before the record's: the report each row came from
  // (TableRows::source) and the line its block began on, empty when not known.
  bool source = false;
};

// Those two columns' names, and the same in words.
inline constexpr std::array<std::string_view, 2> kSourceColumns = {"arquivo", "linha"};
inline constexpr std::array<std::string_view, 2> kSourceLabels = {"Arquivo", "Linha"};

// What went wrong: a Failure's code from the sink (files' failure table), or
// none with a text of the writer's own (an XLSX limit).
struct TableError {
  int code = 0;
  std::string what;
};

class TableWriter : public TableSink {
 public:
  ~TableWriter() override = default;

  // Ends the table and commits the sink; the first failure, if any.
  virtual std::optional<TableError> Finish() = 0;
  std::uint64_t rows() const { return rows_; }

 protected:
  std::uint64_t rows_ = 0;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_WRITER_H_

// TableWriter: the table of an import's records (host/record_table.h) written out
// for other tools, as the rows come: CSV, JSON lines or an XLSX workbook.
//
// - CSV: RFC 4180 (comma, double quotes around a cell that holds a comma, a quote
//   or a line end, a quote doubled, CR LF after each row), UTF-8 after a byte-order
//   mark, or the ANSI code page without one (a character it lacks as "?").
// - JSON lines: one object per row, the column names as keys, UTF-8.
// - XLSX: one sheet, the header row bold and frozen, every cell a text cell,
//   built in a temporary file (libxlsxwriter, one row in memory at a time) and
//   copied to the sink when finished.
//
// The first row (the column names) is written at once. A failure to write is kept,
// not raised, so the import goes on and writes its text area as ever: the rows
// after it are dropped, and Finish() reports it. Commit()s the sink only when
// everything was written. One thread at a time.
#ifndef BRUMO01_HOSTING_TABLE_WRITER_H_
#define BRUMO01_HOSTING_TABLE_WRITER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/record_table.h"
#include "platform/files/file_system.h"

namespace brumo01::hosting {

enum class TableFormat { kCsv, kJsonLines, kXlsx };
enum class TableEncoding { kUtf8, kCp1252 };  // CSV only

// What went wrong: a Failure's code from the sink (files' failure table), or
// none with a text of the writer's own (an XLSX limit).
struct TableError {
  int code = 0;
  std::string what;
};

class TableWriter : public TableSink {
 public:
  // `sink` must outlive the writer. `temp_folder`: where XLSX is built.
  static std::unique_ptr<TableWriter> Create(TableFormat format, TableEncoding encoding,
                                             files::ByteSink& sink,
                                             const std::string& temp_folder = "/tmp");
  ~TableWriter() override = default;

  // Ends the table and commits the sink; the first failure, if any.
  virtual std::optional<TableError> Finish() = 0;
  std::uint64_t rows() const { return rows_; }

 protected:
  std::uint64_t rows_ = 0;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_WRITER_H_

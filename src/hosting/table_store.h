// TableStore: the table of every import since it was made or last cleared
// (host/record_table.h), kept in a file of its own until it is asked for, then
// written out by a TableWriter: the same bytes varzel table writes for those
// imports.
//
// The rows go to an unnamed temporary file in `folder` as they come, so the
// store's memory is a batch. Thread-safe: rows come on a page's thread while a
// download is asked for on another. A failure to keep rows is kept and makes
// Write fail. While an import adds rows (ImportBegins until ImportEnds), Write
// makes no table: it would hold only part of that import.
#ifndef BRUMO01_HOSTING_TABLE_STORE_H_
#define BRUMO01_HOSTING_TABLE_STORE_H_

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "host/record_table.h"
#include "hosting/table_writer.h"
#include "platform/files/file_system.h"

namespace brumo01::hosting {

// The page's form of the table, for people at a spreadsheet: a CSV that a pt-BR
// spreadsheet opens in columns with its accents (semicolons, UTF-8 after the
// mark), the header in words in CSV and XLSX, a cell that would start a formula
// marked as text.
TableOptions PageTableOptions();

class TableStore final : public TableSink {
 public:
  // The records an XLSX sheet holds below its header row.
  static constexpr std::uint64_t kSheetRecords = 1'048'575;

  // `sheet_records`: the most records an XLSX table is built for (a test's
  // smaller bound stands for a sheet's).
  explicit TableStore(std::string folder, std::uint64_t sheet_records = kSheetRecords);
  ~TableStore() override;
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  // TableError::code of a Write during an import.
  static constexpr int kImportUnderWay = -1;

  void OnRows(const TableRows& rows) override;
  // An import starts adding rows, or has ended (whether or not it failed).
  void ImportBegins();
  void ImportEnds();
  // Forgets every row kept.
  void Clear();
  // The table of the rows kept, as `format` in the page's form
  // (PageTableOptions) to `sink`. Nothing is written during an import
  // (kImportUnderWay), nor an XLSX table of more rows than a sheet holds, which is
  // refused before it is built.
  std::optional<TableError> Write(TableFormat format, files::ByteSink& sink);

 private:
  std::string folder_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool importing_ = false;
  std::uint64_t rows_ = 0;  // kept
  std::uint64_t sheet_records_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_STORE_H_

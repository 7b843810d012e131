// TableStore: the table of every import since it was made or last cleared
// (host/record_table.h), kept in a file of its own until it is asked for, then
// written out by a TableWriter: the same bytes varzel table writes for those
// imports.
//
// The rows go to an unnamed temporary file in `folder` as they come, so the
// store's memory is a batch. Thread-safe: rows come on a page's thread while a
// download is asked for on another. A failure to keep rows is kept and makes
// Write fail.
#ifndef BRUMO01_HOSTING_TABLE_STORE_H_
#define BRUMO01_HOSTING_TABLE_STORE_H_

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
  explicit TableStore(std::string folder);
  ~TableStore() override;
  TableStore(const TableStore&) = delete;
  TableStore& operator=(const TableStore&) = delete;

  void OnRows(const TableRows& rows) override;
  // Forgets every row kept.
  void Clear();
  // The table of the rows kept, as `format` in the page's form
  // (PageTableOptions) to `sink`.
  std::optional<TableError> Write(TableFormat format, files::ByteSink& sink);

 private:
  std::string folder_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_STORE_H_

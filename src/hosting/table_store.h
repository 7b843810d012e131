// TableStore: the table of every import since it was made or last cleared
// (host/record_table.h), kept in a file of its own until it is asked for, then
// written out by a TableWriter: the same bytes varzel table writes for those
// imports.
//
// The rows go to an unnamed temporary file in `folder` as they come, so the
// store's memory is a batch (and where each batch begins in the file, so that a
// batch can be read again on its own). Thread-safe: rows come on a page's thread
// while a download, or a batch, is asked for on another. A failure to keep rows
// is kept and makes Write and ReadBatch fail. While an import adds rows
// (ImportBegins until ImportEnds), Write makes no table: it would hold only part
// of that import.
#ifndef BRUMO01_HOSTING_TABLE_STORE_H_
#define BRUMO01_HOSTING_TABLE_STORE_H_

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

  // A batch read back: what its rows() view.
  class Batch {
   public:
    const TableRows& rows() const { return rows_; }

   private:
    friend class TableStore;
    std::vector<std::uint8_t> wide_;
    std::vector<std::uint64_t> ends_;
    std::string bytes_;
    std::u16string units_;
    TableRows rows_;
  };
  // What is kept: the rows' count, the number of the first row of each batch in
  // order, and the number of times the store was cleared. Rows only join those
  // kept until the store is cleared, so a batch stays as it is while the number
  // does.
  struct Shape {
    std::uint64_t rows = 0;
    std::vector<std::uint64_t> batch_starts;
    std::uint64_t clears = 0;
  };
  Shape shape();
  // Reads batch `index` into `batch`, if the store has not been cleared since it
  // was cleared for the `clears`th time. False when it has, or the batch cannot
  // be read.
  bool ReadBatch(std::uint64_t clears, std::size_t index, Batch& batch);

 private:
  enum class Next { kRead, kEnd, kFailed };
  // With mutex_ held: the batch at the file's current place into `batch`.
  Next ReadNextLocked(Batch& batch);

  std::string folder_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool importing_ = false;
  std::uint64_t rows_ = 0;  // kept
  std::uint64_t sheet_records_;
  std::uint64_t clears_ = 0;
  std::vector<std::uint64_t> batch_starts_;   // each batch's first row
  std::vector<std::uint64_t> batch_offsets_;  // where each batch is in the file
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_STORE_H_

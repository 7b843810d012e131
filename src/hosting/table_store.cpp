/*
 * Keeps batches of rows one after another in an unnamed temporary file and reads them back, either
 * one by index or all in order into a table writer. Adding rows appends a batch and notes its
 * first row and its offset; ReadBatch seeks to that offset, while Write goes through the file from
 * the start. One mutex guards the file and its position, so rows that come during a Write wait for
 * it. Each reader leaves the position at the end, where the next batch is appended.
 */
#include "hosting/table_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosting/table_writers.h"
#include "hosting/xlsx_writer.h"
#include "platform/failure/failure.h"

namespace brumo01::hosting {

namespace {

// A batch as it is kept: its counts, then its rows' kinds, ends, bytes and units.
struct Counts {
  // The two starts are kept because the ends count from the start of the sender's text, not from
  // the batch's first cell.
  std::uint64_t rows, bytes_from, units_from, bytes, units;
};

bool Put(std::FILE* file, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool Get(std::FILE* file, void* data, std::size_t size) {
  return size == 0 || std::fread(data, 1, size, file) == size;
}

}  // namespace

static_assert(TableStore::kSheetRecords == kSheetRows - 1, "a sheet's rows, its header among them");

TableStore::TableStore(std::string folder, std::uint64_t sheet_records)
    : folder_(std::move(folder)), sheet_records_(sheet_records) {
  // O_TMPFILE gives the file no name, so it is gone once closed, even if the process dies. After
  // fdopen succeeds the stream owns the descriptor; only when it fails is the descriptor closed
  // here.
  const int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) file_ = ::fdopen(fd, "w+b");
  if (file_ == nullptr) {
    if (fd >= 0) ::close(fd);
    failed_ = true;
  }
}

TableStore::~TableStore() {
  if (file_ != nullptr) std::fclose(file_);
}

void TableStore::OnRows(const TableRows& rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return;
  const long offset = std::ftell(file_);
  if (offset < 0) {
    failed_ = true;
    return;
  }
  // Only the text the rows use is kept, from where their cells start.
  std::uint64_t bytes_end = rows.bytes_from;
  std::uint64_t units_end = rows.units_from;
  // A wide row's ends count UTF-16 units and a narrow row's count bytes, so each kind's last row
  // sets its own end. With 20 columns, row 1's last end is at index 39.
  for (std::size_t r = 0; r < rows.count; ++r) {
    (rows.wide[r] != 0 ? units_end : bytes_end) =
        rows.ends[r * kTableColumnCount + kTableColumnCount - 1];
  }
  const Counts counts = {rows.count, rows.bytes_from, rows.units_from, bytes_end - rows.bytes_from,
                         units_end - rows.units_from};
  // A failed write may leave part of a batch in the file, so failed_ then stops further rows and
  // reads until Clear empties it.
  failed_ = !Put(file_, &counts, sizeof counts) || !Put(file_, rows.wide, rows.count) ||
            !Put(file_, rows.ends, rows.count * kTableColumnCount * sizeof(std::uint64_t)) ||
            !Put(file_, rows.bytes.data() + rows.bytes_from, counts.bytes) ||
            !Put(file_, rows.units.data() + rows.units_from, counts.units * sizeof(char16_t));
  if (failed_ || rows.count == 0) return;
  // Taken before rows_ grows: batches of 3, 700 and 1 rows start at 0, 3 and 703.
  batch_starts_.push_back(rows_);
  batch_offsets_.push_back(static_cast<std::uint64_t>(offset));
  rows_ += rows.count;
}

void TableStore::ImportBegins() {
  std::lock_guard<std::mutex> lock(mutex_);
  importing_ = true;
}

void TableStore::ImportEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  importing_ = false;
}

void TableStore::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_ = 0;
  if (file_ == nullptr) return;
  // Flushed first, so that no buffered bytes reach the file after it is cut. Success also ends an
  // earlier failure.
  failed_ = std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), 0) != 0;
  std::rewind(file_);
  batch_starts_.clear();
  batch_offsets_.clear();
  // Makes ReadBatch refuse indexes taken from a shape older than this clear.
  ++clears_;
}

TableStore::Next TableStore::ReadNextLocked(Batch& batch) {
  Counts counts;
  const std::size_t head = std::fread(&counts, 1, sizeof counts, file_);
  // Only an end exactly between batches is the end; a partial header is a failure.
  if (head == 0 && std::feof(file_) != 0) return Next::kEnd;
  if (head != sizeof counts) return Next::kFailed;
  batch.wide_.resize(counts.rows);
  batch.ends_.resize(counts.rows * kTableColumnCount);
  // The text as the ends count it: from the start the rows had.
  batch.bytes_.assign(counts.bytes_from, '\0');
  // Filler up to the old start keeps the ends valid unchanged: with a start of 100 and 60 bytes
  // kept, an end of 160 is still the text's end.
  batch.units_.assign(counts.units_from, u'\0');
  batch.bytes_.resize(counts.bytes_from + counts.bytes);
  batch.units_.resize(counts.units_from + counts.units);
  if (!Get(file_, batch.wide_.data(), batch.wide_.size()) ||
      !Get(file_, batch.ends_.data(), batch.ends_.size() * sizeof(std::uint64_t)) ||
      !Get(file_, batch.bytes_.data() + counts.bytes_from, counts.bytes) ||
      !Get(file_, batch.units_.data() + counts.units_from, counts.units * sizeof(char16_t))) {
    return Next::kFailed;
  }
  TableRows& rows = batch.rows_;
  rows = TableRows();
  rows.count = counts.rows;
  // These point into the batch's own storage, so the rows hold only until the batch is read into
  // again.
  rows.wide = batch.wide_.data();
  rows.ends = batch.ends_.data();
  rows.bytes = batch.bytes_;
  rows.units = batch.units_;
  rows.bytes_from = counts.bytes_from;
  rows.units_from = counts.units_from;
  return Next::kRead;
}

TableStore::Shape TableStore::shape() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {rows_, batch_starts_, clears_};
}

bool TableStore::ReadBatch(std::uint64_t clears, std::size_t index, Batch& batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || clears != clears_ || index >= batch_offsets_.size()) return false;
  // The stream may have just written; it must be flushed or repositioned before it reads.
  if (std::fflush(file_) != 0 ||
      ::fseeko(file_, static_cast<off_t>(batch_offsets_[index]), SEEK_SET) != 0) {
    return false;
  }
  const bool read = ReadNextLocked(batch) == Next::kRead;
  std::clearerr(file_);
  // Rows to come go after the last.
  std::fseek(file_, 0, SEEK_END);
  return read;
}

TableOptions PageTableOptions() {
  TableOptions options;
  options.delimiter = ';';
  options.byte_order_mark = true;
  options.escape_formulas = true;
  options.header_labels = true;
  return options;
}

std::optional<TableError> TableStore::Write(TableFormat format, files::ByteSink& sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (importing_) return TableError{kImportUnderWay, "an import is under way"};
  // A table past a sheet's rows would fail only once built, after seconds of work.
  if (format == TableFormat::kXlsx && rows_ > sheet_records_) {
    return TableError{0, "the table has " + std::to_string(rows_) +
                             " records: more rows than a sheet holds (" +
                             std::to_string(sheet_records_) + " and the header)"};
  }
  const std::unique_ptr<TableWriter> writer =
      MakeTableWriter(format, PageTableOptions(), sink, folder_);
  if (failed_ || std::fflush(file_) != 0) return TableError{failure_code::kIoError, ""};
  std::rewind(file_);
  Batch batch;
  Next next;
  while ((next = ReadNextLocked(batch)) == Next::kRead) writer->OnRows(batch.rows());
  const bool at_end = next == Next::kEnd;
  // Reading to the end sets the stream's end mark, which is cleared before rows are appended
  // again.
  std::clearerr(file_);
  std::fseek(file_, 0, SEEK_END);
  std::optional<TableError> error = writer->Finish();
  if (!at_end && !error) error = TableError{failure_code::kIoError, ""};
  return error;
}

}  // namespace brumo01::hosting

// What the table writers share: their sink's bytes gathered a megabyte at a time,
// and a batch's text made in pieces side by side.
#ifndef BRUMO01_HOSTING_TABLE_OUTPUT_H_
#define BRUMO01_HOSTING_TABLE_OUTPUT_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/record_table.h"
#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"
#include "platform/parallel/parallel.h"

namespace brumo01::hosting {

inline constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

using NarrowCells = std::array<std::string_view, kTableColumnCount>;
using WideCells = std::array<std::u16string_view, kTableColumnCount>;

// The sink's bytes, gathered and written a megabyte at a time; the first failure
// of the sink, or one a writer tells, is kept and the bytes after it are dropped.
class TableOutput {
 public:
  explicit TableOutput(files::ByteSink& sink) : sink_(sink) {}
  std::string& buffer() { return buffer_; }
  bool failed() const { return error_.has_value(); }
  void Fail(TableError error);
  void FlushSometimes() {
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Flush();
  // Writes `bytes` after what is gathered.
  void Write(std::string_view bytes);
  // Flushes and commits the sink unless something failed; the first failure.
  std::optional<TableError> Commit();

 private:
  files::ByteSink& sink_;
  std::string buffer_;
  std::optional<TableError> error_;
};

// Rows per piece of text made side by side.
inline constexpr std::size_t kRowsPerPiece = 512;
// The threads a batch's pieces are made on: the import's own walk has the rest.
inline constexpr int kPieceThreads = 4;

// Makes the text of `rows` in pieces, on a few cores, `format(part, text)` for
// each, and writes the pieces in order. `texts` keeps their room from one batch
// to the next: fresh memory for each would cost more than the text.
template <typename Format>
void WriteInPieces(const TableRows& rows, TableOutput& out, std::vector<std::string>& texts,
                   Format format) {
  const std::size_t pieces = (rows.count + kRowsPerPiece - 1) / kRowsPerPiece;
  if (pieces <= 1) {
    format(rows, out.buffer());
    out.FlushSometimes();
    return;
  }
  const std::vector<TableRows> parts = rows.Split(pieces);
  if (texts.size() < parts.size()) texts.resize(parts.size());
  for (std::string& text : texts) text.clear();
  // The pieces are made on helper threads while this one writes each, in order,
  // as soon as it is made: the writing overlaps the making.
  std::vector<std::exception_ptr> failures(parts.size());
  const auto made = std::make_unique<std::atomic<bool>[]>(parts.size());
  std::atomic<std::size_t> next{0};
  const auto make = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < parts.size();) {
      try {
        format(parts[i], texts[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
      made[i].store(true, std::memory_order_release);
      made[i].notify_one();
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      const int threads = std::min(parallel::Cores(), kPieceThreads);
      for (int t = 0; t < threads; ++t) helpers.emplace_back(make);
    } catch (const std::exception&) {
      // Fewer helpers, or none: what they leave is made here.
    }
    if (helpers.empty()) make();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      made[i].wait(false, std::memory_order_acquire);
      if (failures[i]) {
        next.store(parts.size(), std::memory_order_relaxed);  // the rest is not made
        std::rethrow_exception(failures[i]);
      }
      out.Write(texts[i]);
    }
  }
}

// A writer whose batches are made as text in pieces side by side, each piece by
// Format, and written in order.
class PieceWriter : public TableWriter {
 public:
  explicit PieceWriter(files::ByteSink& sink) : out_(sink) {}

  void OnRows(const TableRows& rows) final {
    if (out_.failed()) return;
    WriteInPieces(rows, out_, texts_,
                  [this](const TableRows& part, std::string& text) { Format(part, text); });
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 protected:
  // Appends the text of `rows` to `text`; called on several threads at once.
  virtual void Format(const TableRows& rows, std::string& text) const = 0;

  TableOutput out_;

 private:
  std::vector<std::string> texts_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_OUTPUT_H_

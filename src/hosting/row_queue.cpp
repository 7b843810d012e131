#include "hosting/row_queue.h"

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "hosting/table_output.h"
#include "platform/failure/failure.h"

namespace brumo01::hosting {

namespace {

// Hands the rows to `inner` on a thread of its own, so that the import goes on
// while they are written: each batch is copied, and at most kBatchesQueued wait,
// so the copies stay a few of the import's chunks.
class QueuedWriter final : public TableWriter {
 public:
  explicit QueuedWriter(std::unique_ptr<TableWriter> inner)
      : inner_(std::move(inner)), queue_(kBatchesQueued, [this](Batch& batch) { Write(batch); }) {}

  void OnRows(const TableRows& rows) override {
    std::unique_ptr<Batch> batch = queue_.Spare();
    batch->wide.assign(rows.wide, rows.wide + rows.count);
    batch->ends.assign(rows.ends, rows.ends + rows.count * kTableColumnCount);
    batch->bytes.assign(rows.bytes);
    batch->units.assign(rows.units);
    if (rows.lines != nullptr) batch->lines.assign(rows.lines, rows.lines + rows.count);
    batch->source.assign(rows.source);
    batch->rows = rows;
    batch->rows.wide = batch->wide.data();
    batch->rows.ends = batch->ends.data();
    batch->rows.bytes = batch->bytes;
    batch->rows.units = batch->units;
    batch->rows.lines = rows.lines != nullptr ? batch->lines.data() : nullptr;
    batch->rows.source = batch->source;
    queue_.Hand(std::move(batch));
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override {
    queue_.Stop();
    if (failure_) return TableError{failure_code::kOutOfMemory, ""};
    return inner_->Finish();
  }

 private:
  static constexpr std::size_t kBatchesQueued = 4;

  struct Batch {
    std::vector<std::uint8_t> wide;
    std::vector<std::uint64_t> ends;
    std::string bytes;
    std::u16string units;
    std::vector<std::uint64_t> lines;
    std::string source;
    TableRows rows;
  };

  // On the queue's thread.
  void Write(Batch& batch) {
    if (failure_) return;
    try {
      inner_->OnRows(batch.rows);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::unique_ptr<TableWriter> inner_;
  std::exception_ptr failure_;  // the queue's thread's alone until it is stopped
  HandedOn<Batch> queue_;       // last: its thread uses the rest
};

}  // namespace

std::unique_ptr<TableWriter> QueueRows(std::unique_ptr<TableWriter> inner) {
  return std::make_unique<QueuedWriter>(std::move(inner));
}

}  // namespace brumo01::hosting

#include "hosting/row_queue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure/failure.h"

namespace brumo01::hosting {

namespace {

// Hands the rows to `inner` on a thread of its own, so that the import goes on
// while they are written: each batch is copied, and at most kBatchesQueued wait,
// so the copies stay a few of the import's chunks.
class QueuedWriter final : public TableWriter {
 public:
  explicit QueuedWriter(std::unique_ptr<TableWriter> inner)
      : inner_(std::move(inner)), thread_([this] { Run(); }) {}

  ~QueuedWriter() override { Stop(); }

  void OnRows(const TableRows& rows) override {
    std::unique_ptr<Batch> batch;
    {
      // A batch written before is taken again: fresh memory for each costs more
      // than copying into it.
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!batch) batch = std::make_unique<Batch>();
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
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kBatchesQueued; });
    queue_.push_back(std::move(batch));
    rows_ += rows.count;
    ready_.notify_one();
  }

  std::optional<TableError> Finish() override {
    Stop();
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

  void Run() {
    for (;;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
      }
      if (!failure_) {
        try {
          inner_->OnRows(batch->rows);
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      std::lock_guard lock(mutex_);
      if (spare_.size() < kBatchesQueued) spare_.push_back(std::move(batch));
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<TableWriter> inner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Batch>> queue_;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool stopping_ = false;
  std::exception_ptr failure_;  // the writer's thread's alone until it is joined
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TableWriter> QueueRows(std::unique_ptr<TableWriter> inner) {
  return std::make_unique<QueuedWriter>(std::move(inner));
}

}  // namespace brumo01::hosting

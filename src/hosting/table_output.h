// What the table writers share: their sink's bytes, the small ones gathered a
// megabyte at a time, and a batch's text made in pieces side by side, on the
// import's thread and a few of its own, and written on a thread of its own.
#ifndef BRUMO01_HOSTING_TABLE_OUTPUT_H_
#define BRUMO01_HOSTING_TABLE_OUTPUT_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/record_table.h"
#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

inline constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

using NarrowCells = std::array<std::string_view, kTableColumnCount>;
using WideCells = std::array<std::u16string_view, kTableColumnCount>;

// The sink's bytes: small ones gathered and written a megabyte at a time, large
// ones written as they are (a copy of them would cost more than their write); the
// first failure of the sink, or one a writer tells, is kept and the bytes after it
// are dropped.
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
  void WriteNow(std::string_view bytes);

  files::ByteSink& sink_;
  std::string buffer_;
  std::optional<TableError> error_;
};

// Threads kept for the whole table that make a batch's pieces with the caller:
// starting them for each batch would cost about what its pieces do.
class PieceMakers {
 public:
  // `helpers` threads besides the caller's (fewer when the system gives fewer).
  explicit PieceMakers(int helpers);
  ~PieceMakers();
  PieceMakers(const PieceMakers&) = delete;
  PieceMakers& operator=(const PieceMakers&) = delete;

  // Calls make(i) once for every i below `count`, on the helpers and the caller,
  // and returns when all are done. `make` must not raise. One caller at a time.
  void ForEach(std::size_t count, const std::function<void(std::size_t)>& make);

 private:
  void Help();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* make_ = nullptr;  // the round's, while it runs
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::uint64_t round_ = 0;
  int active_ = 0;  // helpers in the round
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Items used in order on a thread of their own, at most `queued` waiting: what a
// writer hands on so that the import goes on meanwhile. The items used are kept
// (as many as may wait) for the caller to fill again: fresh memory for each would
// cost more than filling it. Without a thread to spare, each is used at once.
template <typename Item>
class HandedOn {
 public:
  // `use` must not raise.
  HandedOn(std::size_t queued, std::function<void(Item&)> use)
      : queued_(queued), use_(std::move(use)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Each item is used by the caller instead.
    }
  }
  ~HandedOn() { Stop(); }
  HandedOn(const HandedOn&) = delete;
  HandedOn& operator=(const HandedOn&) = delete;

  // An item used before, or a new one.
  std::unique_ptr<Item> Spare() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        std::unique_ptr<Item> item = std::move(spare_.back());
        spare_.pop_back();
        return item;
      }
    }
    return std::make_unique<Item>();
  }
  // Queues `item`, once fewer than `queued` wait.
  void Hand(std::unique_ptr<Item> item) {
    if (!thread_.joinable()) {
      use_(*item);
      Keep(std::move(item));
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < queued_; });
    queue_.push_back(std::move(item));
    ready_.notify_one();
  }
  // Once every item handed is used, ends the thread.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Keep(std::unique_ptr<Item> item) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < queued_) spare_.push_back(std::move(item));
  }
  void Run() {
    for (;;) {
      std::unique_ptr<Item> item;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
      }
      use_(*item);
      Keep(std::move(item));
    }
  }

  const std::size_t queued_;
  const std::function<void(Item&)> use_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Item>> queue_;
  std::vector<std::unique_ptr<Item>> spare_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// Rows per piece of text made side by side.
inline constexpr std::size_t kRowsPerPiece = 512;

// A writer whose batches are made as text in pieces side by side, each piece by
// Format, while the import's thread waits (the rows are its own only for the
// call: made at once, they need no copy), and written in order on a thread of
// its own while the import goes on. Memory running out while a batch is made
// ends the table as out of memory; the rows after it, or after the sink failed,
// are dropped.
class PieceWriter : public TableWriter {
 public:
  explicit PieceWriter(files::ByteSink& sink) : out_(sink) {}
  ~PieceWriter() override;

  void OnRows(const TableRows& rows) final;
  std::optional<TableError> Finish() override;

 protected:
  // Appends the text of `rows` to `text`; called on several threads at once.
  virtual void Format(const TableRows& rows, std::string& text) const = 0;

  // The header goes in its buffer before any row: the writing thread owns it from
  // the first row on.
  TableOutput out_;

 private:
  using Texts = std::vector<std::string>;
  // Batches made and waiting to be written, at most: each is a chunk of the
  // import's records as text.
  static constexpr std::size_t kTextsQueued = 2;

  void Make(const TableRows& rows, Texts& texts);
  void Write(Texts& texts);

  std::atomic<bool> out_failed_{false};  // the writing thread's word that the sink failed
  bool out_of_memory_ = false;           // the import's thread's own
  std::unique_ptr<PieceMakers> makers_;  // from the first batch on
  std::unique_ptr<HandedOn<Texts>> writing_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_OUTPUT_H_

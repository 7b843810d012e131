/*
 * Takes a batch of rows from the import's thread to the sink. PieceWriter::OnRows has PieceMakers
 * format the batch in pieces, then hands the texts to the writing thread, which passes them in
 * order to TableOutput. Finish must stop that thread before it touches out_, as out_ has no lock
 * of its own.
 */
#include "hosting/table_output.h"

#include <exception>
#include <new>
#include <utility>

#include "platform/failure/failure.h"
#include "platform/parallel/parallel.h"

namespace brumo01::hosting {

namespace {

// Bytes from this many on are written as they are, not gathered.
constexpr std::size_t kGatheredBelow = std::size_t{64} << 10;

}  // namespace

void TableOutput::Fail(TableError error) {
  if (!error_) error_ = std::move(error);
}

void TableOutput::Flush() {
  if (failed() || buffer_.empty()) return;
  WriteNow(buffer_);
  buffer_.clear();
}

void TableOutput::Write(std::string_view bytes) {
  // With 1,000,000 bytes gathered, 50,000 more would pass the 1,048,576 of kFlushBytes, so the
  // buffer is flushed and the new bytes go straight to the sink. 65,536 bytes or more are never
  // gathered.
  if (bytes.size() < kGatheredBelow && buffer_.size() + bytes.size() < kFlushBytes) {
    buffer_ += bytes;
    return;
  }
  // What was gathered came earlier, so it must reach the sink first.
  Flush();
  if (!failed()) WriteNow(bytes);
}

void TableOutput::WriteNow(std::string_view bytes) {
  try {
    sink_.Write(bytes);
  } catch (const Failure& failure) {
    Fail({failure.code(), ""});
  }
}

std::optional<TableError> TableOutput::Commit() {
  Flush();
  if (!failed()) {
    try {
      sink_.Commit();
    } catch (const Failure& failure) {
      Fail({failure.code(), ""});
    }
  }
  return error_;
}

PieceMakers::PieceMakers(int helpers) {
  try {
    threads_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
    for (int t = 0; t < helpers; ++t) threads_.emplace_back([this] { Help(); });
  } catch (const std::exception&) {
    // Fewer helpers, or none: the caller makes what they leave.
  }
}

PieceMakers::~PieceMakers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PieceMakers::ForEach(std::size_t count, const std::function<void(std::size_t)>& make) {
  if (!threads_.empty() && count > 1) {
    {
      std::lock_guard lock(mutex_);
      make_ = &make;
      count_ = count;
      // Safe to reset: the round before returned only once no helper was active.
      next_.store(0, std::memory_order_relaxed);
      ++round_;
    }
    work_.notify_all();
  } else {
    for (std::size_t i = 0; i < count; ++i) make(i);
    return;
  }
  // Each fetch_add gives out an index once, so no piece is made twice; every thread ends on an
  // index at or past `count`.
  for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count;) make(i);
  // `make` is the caller's: no helper may still hold it once this returns.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return active_ == 0; });
  make_ = nullptr;
}

void PieceMakers::Help() {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A helper that wakes after the round has ended finds make_ null and sleeps on; `seen` keeps
    // it from joining the same round twice.
    work_.wait(lock, [&] { return stopping_ || (round_ != seen && make_ != nullptr); });
    if (stopping_) return;
    seen = round_;
    const std::function<void(std::size_t)>& make = *make_;
    const std::size_t count = count_;
    ++active_;
    lock.unlock();
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count;) make(i);
    lock.lock();
    if (--active_ == 0) done_.notify_one();
  }
}

PieceWriter::~PieceWriter() { writing_.reset(); }

void PieceWriter::OnRows(const TableRows& rows) {
  rows_ += rows.count;
  // The flag only saves work, so a late view of it does no harm; the error itself is read in
  // Finish.
  if (out_of_memory_ || out_failed_.load(std::memory_order_relaxed)) return;
  try {
    if (!writing_) {
      // Every core: the import's thread waits while a batch is made.
      makers_ = std::make_unique<PieceMakers>(parallel::Cores() - 1);
      writing_ =
          std::make_unique<HandedOn<Texts>>(kTextsQueued, [this](Texts& texts) { Write(texts); });
    }
    std::unique_ptr<Texts> texts = writing_->Spare();
    Make(rows, *texts);
    writing_->Hand(std::move(texts));
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
}

void PieceWriter::Make(const TableRows& rows, Texts& texts) {
  // Rounded up: 1,025 rows make 3 pieces, 512 make 1.
  const std::size_t pieces = (rows.count + kRowsPerPiece - 1) / kRowsPerPiece;
  const std::vector<TableRows> parts = rows.Split(pieces);
  texts.resize(parts.size());
  std::atomic<bool> failed{false};
  makers_->ForEach(parts.size(), [&](std::size_t i) {
    try {
      // The strings may come from an earlier batch, and Format appends.
      texts[i].clear();
      Format(parts[i], texts[i]);
    } catch (...) {
      // ForEach allows no raise, so the failure is noted here and thrown again on the caller's
      // thread as bad_alloc, whatever it was.
      failed.store(true, std::memory_order_relaxed);
    }
  });
  if (failed.load(std::memory_order_relaxed)) throw std::bad_alloc();
}

void PieceWriter::Write(Texts& texts) {
  if (out_.failed()) return;
  for (const std::string& text : texts) out_.Write(text);
  if (out_.failed()) out_failed_.store(true, std::memory_order_relaxed);
}

std::optional<TableError> PieceWriter::Finish() {
  // Stop waits until the queued texts are written and joins the thread, after which out_ can be
  // used here. With no rows there is no thread, and only what is already in out_ is committed.
  if (writing_) writing_->Stop();
  makers_.reset();
  if (out_of_memory_) return TableError{failure_code::kOutOfMemory, ""};
  return out_.Commit();
}

}  // namespace brumo01::hosting

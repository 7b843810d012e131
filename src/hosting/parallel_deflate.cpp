#include "hosting/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace brumo01::hosting {

namespace {

// How far back a deflate stream refers: the bytes a block takes from the one
// before.
constexpr std::size_t kWindow = std::size_t{1} << 15;

// zlib's level 5: on a sheet's XML 0.3% larger than its default (6), and a
// quarter less time.
constexpr int kLevel = 5;

// A raw deflate stream of its own (no header, no trailer).
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // `bytes` deflated into `out` (replacing what it held), after `before`: the
  // bytes just before them in the stream, which it may refer back to.
  void Deflate(std::string_view bytes, bool last, std::string& out, std::string_view before = {}) {
    deflateReset(&stream_);
    if (!before.empty()) {
      deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(before.data()),
                           static_cast<uInt>(before.size()));
    }
    // A sync flush adds an empty stored block (5 bytes) past the bound.
    out.resize(deflateBound(&stream_, static_cast<uLong>(bytes.size())) + 16);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (done == Z_STREAM_ERROR || stream_.avail_in != 0) throw std::bad_alloc();
    out.resize(out.size() - stream_.avail_out);
  }

 private:
  z_stream stream_{};
};

}  // namespace

DeflatedSize SizeOf(std::string_view bytes) {
  return {bytes.size(),
          static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                           static_cast<uInt>(bytes.size())))};
}

DeflatedSize Joined(const DeflatedSize& first, const DeflatedSize& then) {
  return {first.bytes + then.bytes, static_cast<std::uint32_t>(crc32_combine(
                                        first.crc, then.crc, static_cast<z_off_t>(then.bytes)))};
}

std::string DeflateBlock(std::string_view bytes, bool last) {
  Deflater deflater;
  std::string out;
  deflater.Deflate(bytes, last, out);
  return out;
}

// The blocks deflated on the pool's threads and handed to the output in order, by
// whichever thread finds the first one done; on the caller's thread alone with
// one thread.
class ParallelDeflate::Pool {
 public:
  Pool(int threads, Output output) : output_(std::move(output)) {
    if (threads <= 1) {
      alone_ = std::make_unique<Deflater>();
      return;
    }
    most_ = static_cast<std::size_t>(threads) * 2;
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      if (workers_.empty()) alone_ = std::make_unique<Deflater>();
    }
  }

  ~Pool() { Stop(); }

  // A spare block's room, for the next block's bytes.
  std::string Spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string room = std::move(spare_.back());
    spare_.pop_back();
    return room;
  }

  void Submit(std::string bytes, std::string_view before, bool last) {
    if (alone_) {
      Job& job = alone_job_;
      job.bytes = std::move(bytes);
      job.before.assign(before);
      job.last = last;
      Deflate(alone_.get(), job);
      std::unique_lock lock(mutex_);
      Put(job, lock);
      spare_.push_back(std::move(job.bytes));
      if (failure_) std::rethrow_exception(failure_);
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < most_; });
    if (failure_) std::rethrow_exception(failure_);
    // A job put before is taken again, its room for the deflated bytes with it:
    // fresh memory for each block would cost its pages' faults.
    std::unique_ptr<Job> job;
    if (!spare_jobs_.empty()) {
      job = std::move(spare_jobs_.back());
      spare_jobs_.pop_back();
    } else {
      job = std::make_unique<Job>();
    }
    job->bytes = std::move(bytes);
    job->before.assign(before);
    job->last = last;
    job->started = false;
    job->done = false;
    job->failure = nullptr;
    jobs_.push_back(std::move(job));
    ++waiting_;
    work_.notify_one();
  }

  DeflatedSize Wait() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.empty() && !putting_; });
    if (failure_) std::rethrow_exception(failure_);
    return size_;
  }

 private:
  struct Job {
    std::string bytes;
    std::string before;  // the stream's bytes just before
    bool last = false;
    std::string deflated;
    DeflatedSize size;
    bool started = false;
    bool done = false;
    std::exception_ptr failure;
  };

  static void Deflate(Deflater* deflater, Job& job) {
    try {
      if (deflater == nullptr) throw std::bad_alloc();
      deflater->Deflate(job.bytes, job.last, job.deflated, job.before);
      job.size = SizeOf(job.bytes);
    } catch (...) {
      job.failure = std::current_exception();
    }
  }

  // The job's deflated bytes to the output (`lock` let go meanwhile), its size
  // into the stream's; nothing once the stream failed. One thread at a time.
  void Put(const Job& job, std::unique_lock<std::mutex>& lock) {
    if (job.failure && !failure_) failure_ = job.failure;
    if (failure_) return;
    std::exception_ptr failure;
    lock.unlock();
    try {
      output_(job.deflated);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else {
      size_ = Joined(size_, job.size);
    }
  }

  void Work() {
    std::unique_ptr<Deflater> deflater;
    try {
      deflater = std::make_unique<Deflater>();
    } catch (const std::bad_alloc&) {
      // Its blocks fail as out of memory.
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      // Stopped before the end (the stream given up), the blocks left are not made.
      work_.wait(lock, [&] { return waiting_ > 0 || stopping_; });
      if (stopping_) return;
      Job* job = nullptr;
      for (const std::unique_ptr<Job>& j : jobs_) {
        if (!j->started) {
          job = j.get();
          break;
        }
      }
      job->started = true;
      --waiting_;
      lock.unlock();
      Deflate(deflater.get(), *job);
      lock.lock();
      job->done = true;
      // The first blocks done, in order, to the output: by one thread at a time,
      // the others deflating meanwhile.
      if (putting_) continue;
      putting_ = true;
      while (!jobs_.empty() && jobs_.front()->done) {
        std::unique_ptr<Job> first = std::move(jobs_.front());
        jobs_.pop_front();
        Put(*first, lock);
        spare_.push_back(std::move(first->bytes));
        spare_jobs_.push_back(std::move(first));
        room_.notify_all();
      }
      putting_ = false;
      room_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    workers_.clear();  // joined
  }

  Output output_;
  std::unique_ptr<Deflater> alone_;
  std::size_t most_ = 0;  // blocks in flight at most
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Job>> jobs_;  // in the stream's order, until put
  std::size_t waiting_ = 0;                // jobs not started
  bool putting_ = false;
  bool stopping_ = false;
  std::vector<std::string> spare_;
  std::vector<std::unique_ptr<Job>> spare_jobs_;
  Job alone_job_;
  std::exception_ptr failure_;
  DeflatedSize size_;
  std::vector<std::jthread> workers_;
};

ParallelDeflate::ParallelDeflate(int threads, Output output, std::size_t block_bytes)
    : block_bytes_(block_bytes), pool_(std::make_unique<Pool>(threads, std::move(output))) {}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (block_.capacity() < block_bytes_) block_.reserve(block_bytes_);
    const std::size_t take = std::min(bytes.size(), block_bytes_ - block_.size());
    block_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (block_.size() == block_bytes_) Submit(false);
  }
}

void ParallelDeflate::Submit(bool last) {
  std::string next = pool_->Spare();
  next.clear();
  std::swap(next, block_);
  // Each block may refer back into the one before, as one deflate of the whole
  // would: the inflate reading them in order has those bytes.
  const std::size_t kept = std::min(next.size(), kWindow);
  std::string before(next.end() - static_cast<std::ptrdiff_t>(kept), next.end());
  pool_->Submit(std::move(next), before_, last);
  before_ = std::move(before);
}

DeflatedSize ParallelDeflate::Finish(bool last) {
  // A stream that stays joinable needs no empty block at its end.
  if (last || !block_.empty()) Submit(last);
  return pool_->Wait();
}

}  // namespace brumo01::hosting

// StagedUpload: one picked file on its way into a page's private folder, whose
// slices (requests.h) arrive on several connections at once and are written at
// their own offsets into the one file.
//
// The file is created (0600, never an existing one) when the upload is declared.
// A slice is claimed once (Claim), written with Write, and ended with Finish,
// whole or not: the upload is complete when every slice has ended whole, and a
// slice that ends short fails the whole upload, which removes the file at once;
// the slices still in flight then find failed() and stop. Abort does the same from
// outside (the page went, or the upload was replaced). The descriptor stays open
// until the last holder lets go, so a slice still writing never writes into a
// descriptor reused for another file.
//
// Thread-safe.
#ifndef BRUMO01_WEB_STAGED_UPLOAD_H_
#define BRUMO01_WEB_STAGED_UPLOAD_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "web/page_outcome.h"
#include "web/requests.h"

namespace brumo01::web {

class StagedUpload {
 public:
  enum class State { kIncomplete, kComplete, kFailed };

  // Creates `path`; raises std::runtime_error when it cannot be. An upload of no
  // bytes is complete at once.
  StagedUpload(std::uint64_t id, std::string path, std::uint64_t size, std::uint32_t slices);
  ~StagedUpload();
  StagedUpload(const StagedUpload&) = delete;
  StagedUpload& operator=(const StagedUpload&) = delete;

  std::uint64_t id() const { return id_; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  const SlicePlan& plan() const { return plan_; }

  // Claims slice `index` of `length` bytes: kDone; kNoSuchThing when there is no
  // such slice, kWrongLength when it is not that long, kOutOfTurn when it was
  // claimed before or the upload has failed.
  PageOutcome Claim(std::uint32_t index, std::uint64_t length);
  // Writes `size` bytes at `at` bytes into claimed slice `index`; false (the disk
  // refused them) leaves the failing to Finish.
  bool Write(std::uint32_t index, std::uint64_t at, const char* data, std::size_t size);
  // Ends claimed slice `index`; `whole`: all its bytes were written.
  State Finish(std::uint32_t index, bool whole);
  void Abort();

  State state() const;
  bool failed() const;
  // True when no slice is in flight and none was for `idle`.
  bool IdleFor(std::chrono::steady_clock::duration idle) const;

 private:
  enum class Slice { kWaiting, kInFlight, kDone };

  void FailLocked();

  const std::uint64_t id_;
  const std::string path_;
  const std::uint64_t size_;
  const SlicePlan plan_;
  int fd_ = -1;

  mutable std::mutex mutex_;
  std::vector<Slice> slices_;
  std::uint32_t done_ = 0;
  std::uint32_t in_flight_ = 0;
  State state_ = State::kIncomplete;
  std::chrono::steady_clock::time_point last_active_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_STAGED_UPLOAD_H_

/*
 * Tracks one file through its slices: a mutex guards the slice states, the counters and the
 * overall state, while the bytes are written outside it so that slices do not wait for each
 * other's writes. Each slice goes through Claim, any number of Write calls, then Finish, and the
 * last whole Finish closes the descriptor and completes the upload. Complete and failed are both
 * final.
 */
#include "web/staged_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brumo01::web {

// slices_ is sized from plan_, so plan_ must stay declared before it.
StagedUpload::StagedUpload(std::uint64_t id, std::string path, std::uint64_t size,
                           std::uint32_t slices)
    : id_(id),
      path_(std::move(path)),
      size_(size),
      plan_(SlicesOf(size, slices)),
      slices_(plan_.slices, Slice::kWaiting),
      last_active_(std::chrono::steady_clock::now()) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot stage the file: " + std::string(strerror(errno)));
  // With no slices, no Finish will come to complete the upload.
  if (plan_.slices == 0) state_ = State::kComplete;
}

StagedUpload::~StagedUpload() {
  if (fd_ >= 0) ::close(fd_);
}

PageOutcome StagedUpload::Claim(std::uint32_t index, std::uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= slices_.size()) return PageOutcome::kNoSuchThing;
  if (length != plan_.Length(index, size_)) return PageOutcome::kWrongLength;
  if (state_ != State::kIncomplete || slices_[index] != Slice::kWaiting) {
    return PageOutcome::kOutOfTurn;
  }
  slices_[index] = Slice::kInFlight;
  ++in_flight_;
  last_active_ = std::chrono::steady_clock::now();
  return PageOutcome::kDone;
}

// Takes no lock: pwrite carries its own offset, and an unfinished claim keeps Finish from closing
// fd_ meanwhile.
bool StagedUpload::Write(std::uint32_t index, std::uint64_t at, const char* data,
                         std::size_t size) {
  std::uint64_t offset = plan_.Offset(index) + at;
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

StagedUpload::State StagedUpload::Finish(std::uint32_t index, bool whole) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated Finish stops here, so in_flight_ cannot drop below zero and done_ cannot count a
  // slice twice.
  if (index >= slices_.size() || slices_[index] != Slice::kInFlight) return state_;
  --in_flight_;
  last_active_ = std::chrono::steady_clock::now();
  if (!whole) {
    slices_[index] = Slice::kWaiting;
    FailLocked();
    return state_;
  }
  slices_[index] = Slice::kDone;
  // The state is tested first, so a slice ending whole after a failure is not counted.
  if (state_ == State::kIncomplete && ++done_ == slices_.size()) {
    // Written through this descriptor only: once closed, every byte is in the file.
    state_ = ::close(fd_) == 0 ? State::kComplete : State::kFailed;
    fd_ = -1;
    if (state_ == State::kFailed) ::unlink(path_.c_str());
  }
  return state_;
}

void StagedUpload::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  FailLocked();
}

// The caller must hold mutex_.
void StagedUpload::FailLocked() {
  if (state_ == State::kFailed) return;
  // A complete upload belongs to its page by now, which removes it when it goes.
  if (state_ == State::kComplete) return;
  state_ = State::kFailed;
  ::unlink(path_.c_str());
}

StagedUpload::State StagedUpload::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

bool StagedUpload::failed() const { return state() == State::kFailed; }

// Write does not touch last_active_, so in_flight_ is what keeps a slow slice from looking idle.
bool StagedUpload::IdleFor(std::chrono::steady_clock::duration idle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_flight_ == 0 && std::chrono::steady_clock::now() - last_active_ > idle;
}

}  // namespace brumo01::web

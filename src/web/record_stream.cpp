#include "web/record_stream.h"

#include <new>
#include <string_view>
#include <utility>

#include "platform/codepage/utf8.h"

namespace brumo01::web {

namespace {

constexpr const char* kAnsi = "windows-1252";
constexpr const char* kUtf8 = "utf-8";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The code page bytes of `value` from its `from`th character on, out of the
// pieces they lie in, without joining the whole value.
void AppendAnsiFrom(const Text& value, std::size_t from, std::string& out) {
  out.reserve(value.size() - from);
  std::size_t at = 0;
  for (const std::string_view piece : value.AnsiPieces()) {
    const std::size_t end = at + piece.size();
    if (end > from) out.append(piece.substr(from > at ? from - at : 0));
    at = end;
  }
}

}  // namespace

void RecordStream::Offer(const Text& value) {
  if (broken_ || value.size() < published_ + piece_units_) return;
  Publish(value);
}

const char* RecordStream::Finish(const Text& value) {
  bool whole = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    whole = claimed_ && state_ == State::kOpen;
  }
  whole = whole && Publish(value);
  EndAs(whole ? State::kEnded : State::kUnused);
  held_ = Text();
  if (!whole) return nullptr;
  return encoding_ != nullptr ? encoding_ : kAnsi;
}

void RecordStream::Drop() {
  EndAs(State::kUnused);
  held_ = Text();
}

void RecordStream::Cut() { EndAs(State::kCut); }

bool RecordStream::Publish(const Text& value) {
  if (broken_ || abandoned_.load(std::memory_order_relaxed)) return false;
  // The same storage, only ever appended to, holds what went before unchanged.
  if (value.size() < published_ || (published_ > 0 && value.storage() != held_.storage())) {
    broken_ = true;
    return false;
  }
  if (value.size() > published_) {
    if (encoding_ == nullptr) encoding_ = value.narrow() ? kAnsi : kUtf8;
    // Bytes of the code page went: the rest must be of it too.
    if (!value.narrow() && encoding_ == kAnsi) {
      broken_ = true;
      return false;
    }
    Piece piece;
    try {
      if (value.narrow()) {
        AppendAnsiFrom(value, published_, piece.ansi);
      } else {
        piece.wide = std::u16string(value.view().substr(published_));
      }
    } catch (const std::bad_alloc&) {
      // No memory for a copy: the value goes in the reply, as it would without a stream.
      broken_ = true;
      return false;
    }
    published_ = value.size();
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::kOpen) return false;
    pieces_.push_back(std::move(piece));
    changed_.notify_all();
  }
  held_ = value;
  return true;
}

void RecordStream::EndAs(State state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kOpen) return;
  state_ = state;
  if (state != State::kEnded) pieces_.clear();
  changed_.notify_all();
}

bool RecordStream::Claim() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
  return !std::exchange(claimed_, true);
}

bool RecordStream::AwaitClaim(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return claimed_ || state_ != State::kOpen; }) &&
         claimed_;
}

bool RecordStream::claimed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claimed_;
}

RecordStream::Next RecordStream::Take(std::string* bytes, std::chrono::milliseconds wait) {
  bytes->clear();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return !pieces_.empty() || state_ != State::kOpen; });
  if (!pieces_.empty()) {
    Piece piece = std::move(pieces_.front());
    pieces_.pop_front();
    const bool last = pieces_.empty() && state_ == State::kEnded;
    lock.unlock();
    Encode(std::move(piece), last, bytes);
    return Next::kBytes;
  }
  switch (state_) {
    case State::kOpen:
      return Next::kWaiting;
    case State::kEnded:
      // A high surrogate with nothing after it goes alone, as the whole value's
      // UTF-8 has it.
      if (std::exchange(pending_high_, 0) != 0) {
        *bytes = codepage::ToUtf8Text(u"\xD800");
        return Next::kBytes;
      }
      return Next::kEnd;
    case State::kUnused:
      return Next::kUnused;
    case State::kCut:
      break;
  }
  return Next::kCut;
}

void RecordStream::Encode(Piece piece, bool last, std::string* bytes) {
  // The code page's bytes go as they are.
  if (piece.wide.empty()) {
    *bytes = std::move(piece.ansi);
    return;
  }
  // A pair cut between two pieces is one character: its high half waits.
  if (const char16_t high = std::exchange(pending_high_, 0); high != 0) {
    piece.wide.insert(piece.wide.begin(), high);
  }
  if (!last && IsHighSurrogate(piece.wide.back())) {
    pending_high_ = piece.wide.back();
    piece.wide.pop_back();
  }
  *bytes = codepage::ToUtf8Text(piece.wide);
}

void RecordStream::Abandon() {
  abandoned_.store(true, std::memory_order_relaxed);
  EndAs(State::kCut);
}

std::shared_ptr<RecordStream> RecordStreams::Make() {
  auto stream = std::make_shared<RecordStream>();
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) {
    stream->Cut();
    return stream;
  }
  // One not claimed yet is left to its own event, which ends it unused.
  current_ = stream;
  changed_.notify_all();
  return stream;
}

std::shared_ptr<RecordStream> RecordStreams::Claim(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<RecordStream> claimed;
  changed_.wait_for(lock, wait, [&] {
    if (closed_) return true;
    if (current_ && current_->Claim()) claimed = current_;
    return claimed != nullptr;
  });
  return claimed;
}

void RecordStreams::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  if (current_) current_->Cut();
  current_.reset();
  changed_.notify_all();
}

}  // namespace brumo01::web

#include "host/text_storages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/com/ref.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01::text_storages {

namespace {

// Room for one element more, so that the push that follows cannot fail; the room
// grows by half again each time it runs out, as a value may hold millions of
// pieces.
template <typename T>
void RoomForOneMore(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  v.reserve(std::max<std::size_t>(v.capacity() + v.capacity() / 2, 16));
}

// The storage of values made on this side: one block that grows by remapping,
// code page bytes until a character does not fit, UTF-16 from then on.
class OwnStorage final : public Text::Storage {
 public:
  OwnStorage() = default;

  bool narrow() const override { return !wide_; }
  const char* bytes() const override { return static_cast<const char*>(data_); }
  const char16_t* data() const override { return static_cast<const char16_t*>(data_); }
  std::size_t size() const override { return size_; }
  Text::PieceTaking piece_taking() const override { return Text::PieceTaking::kBecomesPieces; }

  void Append(std::u16string_view s) override {
    if (s.empty()) return;
    if (wide_) {
      s = Room(s, s.size());
      std::memcpy(units() + size_, s.data(), s.size() * sizeof(char16_t));
      size_ += s.size();
      return;
    }
    Room(std::string_view(), s.size());
    const std::size_t fitting = codepage::EncodeFitting(s, chars() + size_);
    size_ += fitting;
    if (fitting == s.size()) return;
    Widen(s.size() - fitting);
    Append(s.substr(fitting));
  }

  void AppendAnsi(std::string_view b) override {
    if (b.empty()) return;
    if (wide_) {
      Room(std::string_view(), b.size());
      char16_t* to = units() + size_;
      for (char c : b) *to++ = codepage::DecodeByte(static_cast<unsigned char>(c));
    } else {
      b = Room(b, b.size());
      std::memcpy(chars() + size_, b.data(), b.size());
    }
    size_ += b.size();
  }

  void Reserve(std::size_t units) override {
    if (units <= capacity_) return;
    prefault_.reset();
    const std::size_t unit = wide_ ? sizeof(char16_t) : 1;
    data_ = memory::Grow(data_, units * unit);
    capacity_ = units;
    // The room is about to be written whole: its fresh pages are faulted in ahead of
    // the appends, on a few helper threads (more only wait on each other), until the
    // block next moves.
    char* const room = static_cast<char*>(data_) + size_ * unit;
    if (const int helpers = std::min(parallel::Cores() - 1, kPrefaultHelpers); helpers > 0) {
      prefault_ = std::make_unique<memory::Prefault>(room, (capacity_ - size_) * unit, helpers);
    } else {
      memory::Populate(room, (capacity_ - size_) * unit, 1);
    }
  }

 private:
  char* chars() const { return static_cast<char*>(data_); }
  char16_t* units() const { return static_cast<char16_t*>(data_); }

  // Room for `more` code units in the present form. `s` may lie inside this very
  // block, which growing can move: it is returned where it then lies.
  template <typename Char>
  std::basic_string_view<Char> Room(std::basic_string_view<Char> s, std::size_t more) {
    if (capacity_ - size_ >= more) return s;
    const auto* base = static_cast<const Char*>(data_);
    const bool inside = !s.empty() && data_ != nullptr && std::less_equal<>()(base, s.data()) &&
                        std::less<>()(s.data(), base + size_);
    const std::size_t offset = inside ? static_cast<std::size_t>(s.data() - base) : 0;
    const std::size_t capacity = memory::NextCapacity(capacity_, size_ + more);
    prefault_.reset();
    data_ = memory::Grow(data_, capacity * (wide_ ? sizeof(char16_t) : 1));
    capacity_ = capacity;
    if (inside)
      s = std::basic_string_view<Char>(static_cast<const Char*>(data_) + offset, s.size());
    return s;
  }

  // From bytes to UTF-16, in place, with room for `more` code units after.
  void Widen(std::size_t more) {
    const std::size_t capacity = std::max(capacity_, size_ + more);
    prefault_.reset();
    data_ = memory::Grow(data_, capacity * sizeof(char16_t));
    capacity_ = capacity;
    // Back to front: a byte's unit lies at or after the byte, past those still to come.
    const auto* from = static_cast<const unsigned char*>(data_);
    char16_t* to = units();
    for (std::size_t i = size_; i-- > 0;) to[i] = codepage::DecodeByte(from[i]);
    wide_ = true;
  }

  static constexpr int kPrefaultHelpers = 3;

  ~OwnStorage() override {
    prefault_.reset();
    memory::Release(data_);
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // in code units of the present form
  bool wide_ = false;
  std::unique_ptr<memory::Prefault> prefault_;  // while reserved room is faulted in
};

// The storage of a value that holds pieces: what the value held before its first
// piece (a Text, shared, not copied), then pieces in order, each either bytes an
// owner keeps or bytes of its own, appended in blocks that never move. One byte a
// character; a character outside the code page joins it all, once, into a whole
// value in UTF-16 (`whole_`) that takes every append from then on.
class PiecedStorage final : public Text::Storage {
 public:
  explicit PiecedStorage(Text base) : base_(std::move(base)), size_(base_.size()) {}

  bool narrow() const override { return !widened_ || whole_.narrow(); }
  const char* bytes() const override { return widened_ ? whole_.ansi().data() : Joined(); }
  const char16_t* data() const override { return whole_.view().data(); }
  std::size_t size() const override { return size_; }
  Text::PieceTaking piece_taking() const override {
    return widened_ ? Text::PieceTaking::kCopies : Text::PieceTaking::kHolds;
  }

  void Append(std::u16string_view s) override {
    if (s.empty()) return;
    // `s` may lie in the joined copy, which goes only once it is appended.
    const std::unique_ptr<char[]> joined = std::move(joined_);
    if (widened_) {
      whole_.Append(s);
      size_ += s.size();
      return;
    }
    char* const room = OwnRoom(s.size());
    const std::size_t fitting = codepage::EncodeFitting(s, room);
    AddOwn(room, fitting);
    if (fitting == s.size()) return;
    Widen();
    whole_.Append(s.substr(fitting));
    size_ += s.size() - fitting;
  }

  void AppendAnsi(std::string_view b) override {
    if (b.empty()) return;
    const std::unique_ptr<char[]> joined = std::move(joined_);
    if (widened_) {
      whole_.AppendAnsi(b);
      size_ += b.size();
      return;
    }
    char* const room = OwnRoom(b.size());
    std::memcpy(room, b.data(), b.size());
    AddOwn(room, b.size());
  }

  void AppendAnsiKept(std::string_view b, com::IUnknown* owner) override {
    if (b.empty()) return;
    if (widened_ || owner == nullptr) {
      AppendAnsi(b);
      return;
    }
    joined_.reset();
    if (!pieces_.empty()) {
      Piece& last = pieces_.back();
      if (last.owner.get() == owner && last.data + last.size == b.data()) {
        last.size += b.size();
        size_ += b.size();
        return;
      }
    }
    RoomForOneMore(pieces_);
    pieces_.push_back({b.data(), b.size(), com::Ref<com::IUnknown>::Share(owner)});
    size_ += b.size();
  }

  void AnsiPieces(std::size_t units, std::vector<std::string_view>& out) const override {
    if (widened_) {
      if (units > 0) out.emplace_back(whole_.ansi().data(), units);
      return;
    }
    const std::size_t from_base = std::min(units, base_.size());
    if (from_base > 0) base_.storage()->AnsiPieces(from_base, out);
    units -= from_base;
    for (const Piece& piece : pieces_) {
      if (units == 0) break;
      const std::size_t n = std::min(units, piece.size);
      out.emplace_back(piece.data, n);
      units -= n;
    }
  }

 private:
  struct Piece {
    const char* data;
    std::size_t size;
    com::Ref<com::IUnknown> owner;  // none for bytes of this storage's own blocks
  };
  static constexpr std::size_t kOwnBlock = std::size_t{64} << 10;

  ~PiecedStorage() override = default;

  // Room for `n` bytes of its own, where no earlier byte is ever moved.
  char* OwnRoom(std::size_t n) {
    if (own_left_ < n) {
      const std::size_t block = std::max(n, kOwnBlock);
      RoomForOneMore(own_);
      own_.push_back(std::make_unique<char[]>(block));
      own_at_ = own_.back().get();
      own_left_ = block;
    }
    RoomForOneMore(pieces_);
    return own_at_;
  }
  // The `n` bytes just written at `at`, the room OwnRoom gave, as the last piece.
  void AddOwn(char* at, std::size_t n) {
    if (n == 0) return;
    if (!pieces_.empty() && !pieces_.back().owner &&
        pieces_.back().data + pieces_.back().size == at) {
      pieces_.back().size += n;
    } else {
      pieces_.push_back({at, n, {}});
    }
    own_at_ += n;
    own_left_ -= n;
    size_ += n;
  }

  // The whole value in one block, kept until the next append.
  const char* Joined() const {
    if (size_ == 0) return nullptr;
    if (!joined_) {
      auto joined = std::make_unique<char[]>(size_);
      std::vector<std::string_view> pieces;
      AnsiPieces(size_, pieces);
      char* to = joined.get();
      for (const std::string_view piece : pieces) {
        std::memcpy(to, piece.data(), piece.size());
        to += piece.size();
      }
      joined_ = std::move(joined);
    }
    return joined_.get();
  }

  // From pieces to one whole value, which takes every append from now on.
  void Widen() {
    Text whole = Text::FromAnsi(std::string_view(Joined(), size_));
    whole_ = std::move(whole);
    widened_ = true;
    joined_.reset();
    pieces_.clear();
    own_.clear();
    own_at_ = nullptr;
    own_left_ = 0;
    base_ = Text();
  }

  Text base_;
  std::vector<Piece> pieces_;
  std::vector<std::unique_ptr<char[]>> own_;
  char* own_at_ = nullptr;
  std::size_t own_left_ = 0;
  std::size_t size_ = 0;
  bool widened_ = false;
  Text whole_;
  mutable std::unique_ptr<char[]> joined_;
};

}  // namespace

Text::Storage* NewOwn() { return new OwnStorage(); }
Text::Storage* NewPieced(Text base) { return new PiecedStorage(std::move(base)); }

}  // namespace brumo01::text_storages

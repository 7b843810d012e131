#include "host/text_storage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

namespace {

// The storage of values made on this side: one block that grows by remapping,
// code page bytes until a character does not fit, UTF-16 from then on.
class OwnStorage final : public TextStorage {
 public:
  OwnStorage() = default;

  bool narrow() const override { return !wide_; }
  const char* bytes() const override { return static_cast<const char*>(data_); }
  const char16_t* data() const override { return static_cast<const char16_t*>(data_); }
  std::size_t size() const override { return size_; }
  PieceTaking piece_taking() const override { return PieceTaking::kBecomesPieces; }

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

}  // namespace

TextStorage* NewOwnTextStorage() { return new OwnStorage(); }

}  // namespace brumo01

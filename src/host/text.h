// Text: a value of the page (an element's value): UTF-16 code units, cheap to
// copy and to grow.
//
// A Text behaves as an immutable string: copies never see each other's changes.
// Copies share one storage, only ever appended to, and a value whose end is the
// end of its storage appends in place, so "read the text area, write back old
// value + record" costs the record, not the whole text area. Any other append
// copies first. The storage is ours, or a host's (Storage), so that a value read
// across the library boundary is not held a second time on this side.
//
// One byte per character while every character fits: a storage holds its code
// units as ANSI code page bytes (the code page maps its 256 bytes one to one onto
// 256 characters, so nothing is lost) until a character outside them is appended,
// and from then on as UTF-16. narrow() and ansi() give those bytes, which is how
// long values are best read; view() gives UTF-16 always, and for a narrow value
// decodes a copy that this Text keeps until it changes.
//
// Reserve is a hint that the value is about to grow by that much: a storage of
// this side then faults the room's fresh pages in ahead of the appends, on a few
// helper threads that touch only that memory (memory::Prefault).
//
// A view (ansi() or view()) stays valid until the next Append to any copy of the
// value. Not thread-safe: the copies of one value belong to one thread at a time,
// and they count their storage's holders by hand, not atomically (a text area's
// round trip per record copies its value several times).
#ifndef BRUMO01_HOST_TEXT_H_
#define BRUMO01_HOST_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

class Text {
 public:
  // Characters that copies of a Text share. The appends add at the end (they may
  // move the characters, change their form from bytes to UTF-16, and raise Failure
  // or std::bad_alloc); nothing else changes them.
  class Storage {
   public:
    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Whether the characters are held as code page bytes (bytes()) or as UTF-16
    // (data()); the other accessor is not to be called.
    virtual bool narrow() const = 0;
    virtual const char* bytes() const = 0;
    virtual const char16_t* data() const = 0;
    // In code units, whatever the form.
    virtual std::size_t size() const = 0;
    virtual void Append(std::u16string_view s) = 0;
    // Appends the characters of code page bytes.
    virtual void AppendAnsi(std::string_view bytes) = 0;
    // Room for `units` code units in all, about to be appended: a hint that
    // changes no value, which a storage may ignore.
    virtual void Reserve(std::size_t /*units*/) {}

   protected:
    virtual ~Storage() = default;
    // The last Text holding it has let it go. It goes, unless a storage kept for
    // reuse goes back to where it came from instead.
    virtual void Dispose() noexcept { delete this; }

   private:
    friend class Text;
    std::size_t holders_ = 0;
  };

  Text() = default;
  Text(std::u16string_view s) { Append(s); }                 // NOLINT(google-explicit-constructor)
  Text(const char16_t* s) : Text(std::u16string_view(s)) {}  // NOLINT(google-explicit-constructor)
  // The value that is all of `storage` as it stands; the Text holds it from now on.
  explicit Text(Storage* storage) : storage_(storage), size_(storage ? storage->size() : 0) {
    Hold();
  }
  Text(const Text& other) : storage_(other.storage_), size_(other.size_), decoded_(other.decoded_) {
    Hold();
  }
  Text(Text&& other) noexcept
      : storage_(std::exchange(other.storage_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        decoded_(std::move(other.decoded_)) {}
  Text& operator=(const Text& other) {
    Text copy(other);
    Swap(copy);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    Text moved(std::move(other));
    Swap(moved);
    return *this;
  }
  ~Text() { LetGo(); }
  // The value whose characters are these code page bytes.
  static Text FromAnsi(std::string_view bytes) {
    Text text;
    text.AppendAnsi(bytes);
    return text;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Held one byte per character: ansi() gives the value's bytes.
  bool narrow() const { return size_ == 0 || storage_->narrow(); }
  std::string_view ansi() const {
    return size_ == 0 ? std::string_view() : std::string_view(storage_->bytes(), size_);
  }
  // The value as UTF-16; a narrow value is decoded once into a copy kept here.
  std::u16string_view view() const;
  operator std::u16string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::u16string str() const {
    return narrow() ? codepage::Decode(ansi()) : std::u16string(view());
  }
  // The storage, for a host that hands it on instead of copying; null when empty.
  Storage* storage() const { return storage_; }

  void Append(std::u16string_view s);
  void AppendAnsi(std::string_view bytes);
  // Room for `units` code units in all, when this value can grow in place: a hint.
  void Reserve(std::size_t units);

  friend bool operator==(const Text& a, std::u16string_view b);

 private:
  class OwnStorage;

  void Hold() {
    if (storage_ != nullptr) ++storage_->holders_;
  }
  void LetGo() noexcept {
    if (storage_ != nullptr && --storage_->holders_ == 0) storage_->Dispose();
    storage_ = nullptr;
  }
  void Swap(Text& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(size_, other.size_);
    std::swap(decoded_, other.decoded_);
  }
  // Makes this value the only one whose end is its storage's end, copying it when
  // another copy has grown the storage past it. Returns the value it was, which
  // must live until the append is done (it may hold what is being appended).
  Text PrepareAppend();

  Storage* storage_ = nullptr;
  std::size_t size_ = 0;
  mutable std::shared_ptr<const std::u16string> decoded_;  // view() of a narrow value
};

// The storage of values made on this side: one block that grows by remapping,
// code page bytes until a character does not fit, UTF-16 from then on.
class Text::OwnStorage final : public Text::Storage {
 public:
  OwnStorage() = default;

  bool narrow() const override { return !wide_; }
  const char* bytes() const override { return static_cast<const char*>(data_); }
  const char16_t* data() const override { return static_cast<const char16_t*>(data_); }
  std::size_t size() const override { return size_; }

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

inline std::u16string_view Text::view() const {
  if (size_ == 0) return {};
  if (!storage_->narrow()) return {storage_->data(), size_};
  if (!decoded_) decoded_ = std::make_shared<const std::u16string>(codepage::Decode(ansi()));
  return *decoded_;
}

inline Text Text::PrepareAppend() {
  if (storage_ != nullptr && storage_->size() == size_) {
    decoded_.reset();
    return Text();
  }
  // Another copy has grown the shared storage past our end (or there is none): diverge.
  Text own(new OwnStorage());
  if (narrow()) {
    own.storage_->AppendAnsi(ansi());
  } else {
    own.storage_->Append(view());
  }
  own.size_ = size_;
  Swap(own);
  decoded_.reset();
  return own;
}

inline void Text::Append(std::u16string_view s) {
  if (s.empty()) return;
  // `s` may lie in the decoded copy or in the storage left behind.
  const std::shared_ptr<const std::u16string> decoded = decoded_;
  const Text old = PrepareAppend();
  storage_->Append(s);
  size_ += s.size();
}

inline void Text::AppendAnsi(std::string_view bytes) {
  if (bytes.empty()) return;
  const Text old = PrepareAppend();
  storage_->AppendAnsi(bytes);
  size_ += bytes.size();
}

inline void Text::Reserve(std::size_t units) {
  if (units <= size_) return;
  if (storage_ == nullptr) *this = Text(new OwnStorage());
  if (storage_->size() == size_) storage_->Reserve(units);
}

inline bool operator==(const Text& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (!a.narrow()) return a.view() == b;
  const std::string_view bytes = a.ansi();
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (codepage::DecodeByte(static_cast<unsigned char>(bytes[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_H_

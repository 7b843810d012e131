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
// helper threads that touch only that memory (text_storage.cpp).
//
// Pieces: bytes built elsewhere (an import's records, made side by side on
// workers) can be appended without a copy, AppendAnsiKept: the value then holds
// them where they lie, as pieces after what it held before, each with a reference
// (com::Ref) to the counted object that keeps them, and AnsiPieces() gives them as
// they lie, for a host that writes them out. ansi() and view() still give the
// whole value, joining a copy only when asked.
//
// A view (ansi() or view()) stays valid until the next Append to any copy of the
// value. Not thread-safe: the copies of one value belong to one thread at a time,
// and they count their storage's holders by hand, not atomically (a text area's
// round trip per record copies its value several times). The owners of pieces are
// counted by themselves, and may be let go on any thread the value goes on.
#ifndef BRUMO01_HOST_TEXT_H_
#define BRUMO01_HOST_TEXT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/text_storage.h"
#include "platform/codepage/codepage.h"
#include "platform/com/com.h"

namespace brumo01 {

class Text {
 public:
  // What copies of a value share (text_storage.h), and how it takes kept bytes.
  using Storage = TextStorage;
  using PieceTaking = TextStorage::PieceTaking;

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
  // Appends code page bytes that `owner` keeps alive and unchanged while it is
  // referenced: without a copy where the value can hold them as a piece
  // (KeepsPieces), copied otherwise. A value that holds them holds one reference
  // to `owner` for a run of its bytes that follow each other, for as long as a copy
  // of the value holds them.
  void AppendAnsiKept(std::string_view bytes, com::IUnknown* owner);
  // Whether AppendAnsiKept would hold the bytes rather than copy them.
  bool KeepsPieces() const;
  // A narrow value's code page bytes as the pieces they lie in, in order: their
  // concatenation is ansi(). Valid as ansi() is.
  std::vector<std::string_view> AnsiPieces() const;

  friend bool operator==(const Text& a, std::u16string_view b);

 private:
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

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_H_

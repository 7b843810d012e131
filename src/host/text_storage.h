// TextStorage: the characters that copies of a Text share (text.h), as a
// storage of this side or a host's holds them, and the one block of this side's
// own values.
#ifndef BRUMO01_HOST_TEXT_STORAGE_H_
#define BRUMO01_HOST_TEXT_STORAGE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace brumo01 {

class Text;

// Characters that copies of a Text share. The appends add at the end (they may
// move the characters, change their form from bytes to UTF-16, and raise Failure
// or std::bad_alloc); nothing else changes them.
class TextStorage {
 public:
  // How a storage takes bytes that an owner keeps: it holds them as a piece, it
  // copies them, or it is to be replaced by a storage of pieces that starts with
  // it (a storage of this side).
  enum class PieceTaking { kHolds, kCopies, kBecomesPieces };

  TextStorage() = default;
  TextStorage(const TextStorage&) = delete;
  TextStorage& operator=(const TextStorage&) = delete;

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
  virtual PieceTaking piece_taking() const { return PieceTaking::kCopies; }
  // Appends code page bytes that `owner` keeps: held as a piece by a storage that
  // holds pieces (which then holds a reference to the owner), copied by any other.
  virtual void AppendAnsiKept(std::string_view bytes, com::IUnknown* /*owner*/) {
    AppendAnsi(bytes);
  }
  // The code page bytes of the first `units` characters of a narrow storage, as
  // the pieces they lie in, in order, added to `pieces`; valid as bytes() is.
  virtual void AnsiPieces(std::size_t units, std::vector<std::string_view>& pieces) const {
    if (units > 0) pieces.emplace_back(bytes(), units);
  }

 protected:
  virtual ~TextStorage() = default;
  // The last Text holding it has let it go. It goes, unless a storage kept for
  // reuse goes back to where it came from instead.
  virtual void Dispose() noexcept { delete this; }

 private:
  friend class Text;
  std::size_t holders_ = 0;
};

// A new storage of one block, empty: code page bytes until a character does not
// fit, UTF-16 from then on, in memory that grows by remapping. Raises
// std::bad_alloc.
TextStorage* NewOwnTextStorage();

}  // namespace brumo01

#endif  // BRUMO01_HOST_TEXT_STORAGE_H_

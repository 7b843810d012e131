#include "host/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/com/ref.h"

namespace brumo01 {

namespace {

// Room for one element more, so that the push that follows cannot fail; the room
// grows by half again each time it runs out, as a value may hold millions of
// pieces.
template <typename T>
void RoomForOneMore(std::vector<T>& v) {
  if (v.size() < v.capacity()) return;
  v.reserve(std::max<std::size_t>(v.capacity() + v.capacity() / 2, 16));
}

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

std::u16string_view Text::view() const {
  if (size_ == 0) return {};
  if (!storage_->narrow()) return {storage_->data(), size_};
  if (!decoded_) decoded_ = std::make_shared<const std::u16string>(codepage::Decode(ansi()));
  return *decoded_;
}

Text Text::PrepareAppend() {
  if (storage_ != nullptr && storage_->size() == size_) {
    decoded_.reset();
    return Text();
  }
  // Another copy has grown the shared storage past our end (or there is none): diverge.
  Text own(NewOwnTextStorage());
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

void Text::Append(std::u16string_view s) {
  if (s.empty()) return;
  // `s` may lie in the decoded copy or in the storage left behind.
  const std::shared_ptr<const std::u16string> decoded = decoded_;
  const Text old = PrepareAppend();
  storage_->Append(s);
  size_ += s.size();
}

void Text::AppendAnsi(std::string_view bytes) {
  if (bytes.empty()) return;
  const Text old = PrepareAppend();
  storage_->AppendAnsi(bytes);
  size_ += bytes.size();
}

void Text::Reserve(std::size_t units) {
  if (units <= size_) return;
  if (storage_ == nullptr) *this = Text(NewOwnTextStorage());
  if (storage_->size() == size_) storage_->Reserve(units);
}

void Text::AppendAnsiKept(std::string_view bytes, com::IUnknown* owner) {
  if (bytes.empty()) return;
  const PieceTaking taking =
      storage_ == nullptr ? PieceTaking::kBecomesPieces : storage_->piece_taking();
  if (owner == nullptr || !narrow() || taking == PieceTaking::kCopies) {
    AppendAnsi(bytes);
    return;
  }
  if (taking == PieceTaking::kBecomesPieces || storage_->size() != size_) {
    // The value as it stands becomes the first piece: shared, not copied, even
    // when another copy has grown its storage past it.
    Text pieced(new PiecedStorage(*this));
    Swap(pieced);
  }
  decoded_.reset();
  storage_->AppendAnsiKept(bytes, owner);
  size_ += bytes.size();
}

bool Text::KeepsPieces() const {
  return narrow() && (storage_ == nullptr || storage_->piece_taking() != PieceTaking::kCopies);
}

std::vector<std::string_view> Text::AnsiPieces() const {
  std::vector<std::string_view> pieces;
  if (size_ > 0) storage_->AnsiPieces(size_, pieces);
  return pieces;
}

bool operator==(const Text& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  if (!a.narrow()) return a.view() == b;
  const std::string_view bytes = a.ansi();
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (codepage::DecodeByte(static_cast<unsigned char>(bytes[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace brumo01

#include "host/text.h"

#include <memory>

#include "host/text_storages.h"
#include "platform/codepage/codepage.h"

namespace brumo01 {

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
  Text own(text_storages::NewOwn());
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
  if (storage_ == nullptr) *this = Text(text_storages::NewOwn());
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
    Text pieced(text_storages::NewPieced(*this));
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

#include "import/line_list.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/failure/failure.h"
#include "platform/memory/growable.h"

namespace brumo01 {

namespace {
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
// Past this many removed slots the index is compacted, so it never holds more
// removed slots than live ones.
constexpr std::size_t kCompactAfter = 4096;
}  // namespace

LineList::Stored LineList::StoredItem(std::int32_t position) const {
  if (position < 1 || position > Count()) throw Failure(failure_code::kSubscriptOutOfRange);
  const Entry& e = entries_[first_ + static_cast<std::size_t>(position - 1)];
  return {e.data, e.size_and_kind >> 1, (e.size_and_kind & 1) != 0};
}

std::u16string LineList::Item(std::int32_t position) const {
  const Stored s = StoredItem(position);
  return s.wide ? std::u16string(s.utf16()) : codepage::Decode(s.ansi());
}

char* LineList::Allocate(std::size_t bytes) {
  bytes = (bytes + 1) & ~std::size_t{1};
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < bytes) {
    blocks_.reserve(blocks_.size() + 1);
    const std::size_t capacity = std::max(kBlockBytes, bytes);
    blocks_.push_back({static_cast<char*>(memory::Grow(nullptr, capacity)), capacity, 0});
  }
  Block& block = blocks_.back();
  char* at = block.data + block.used;
  block.used += bytes;
  return at;
}

void LineList::Append(const void* data, std::size_t size, bool wide) {
  if (Count() == INT32_MAX) throw Failure(failure_code::kOutOfMemory);
  const std::size_t bytes = wide ? size * sizeof(char16_t) : size;
  if (size_ == capacity_) {
    const std::size_t capacity = memory::NextCapacity(capacity_, size_ + 1);
    entries_ = static_cast<Entry*>(memory::Grow(entries_, capacity * sizeof(Entry)));
    capacity_ = capacity;
  }
  void* at = nullptr;
  if (size > 0) {
    at = Allocate(bytes);
    std::memcpy(at, data, bytes);
  }
  entries_[size_++] = {at, size << 1 | (wide ? 1 : 0)};
}

void LineList::Add(std::u16string_view text) {
  // Kept narrow when every character has its own byte in the code page.
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    const unsigned char b = codepage::EncodeChar(c);
    if (codepage::DecodeByte(b) != c) {
      Append(text.data(), text.size(), true);
      return;
    }
    narrow += static_cast<char>(b);
  }
  Append(narrow.data(), narrow.size(), false);
}

void LineList::AddAnsi(std::string_view bytes) { Append(bytes.data(), bytes.size(), false); }

void LineList::RemoveFirst() {
  if (Count() == 0) throw Failure(failure_code::kSubscriptOutOfRange);
  ++first_;
  if (first_ == size_) {
    // The list is empty: give the memory back rather than keep the last report's text.
    Clear();
  } else if (first_ >= kCompactAfter && first_ * 2 >= size_) {
    std::memmove(entries_, entries_ + first_, (size_ - first_) * sizeof(Entry));
    size_ -= first_;
    first_ = 0;
  }
}

void LineList::Clear() noexcept {
  for (const Block& block : blocks_) memory::Release(block.data);
  blocks_.clear();
  memory::Release(entries_);
  entries_ = nullptr;
  size_ = capacity_ = first_ = 0;
}

}  // namespace brumo01

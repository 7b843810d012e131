#include "page/line_list.h"

#include <algorithm>
#include <cstring>

#include "platform/files/failure.h"

namespace brumo01 {

namespace {
constexpr std::size_t kBlockChars = std::size_t{1} << 20;
// Past this size the entry index would hold more removed slots than live ones.
constexpr std::size_t kCompactAfter = 4096;
}  // namespace

std::u16string_view LineList::Item(std::int32_t position) const {
  if (position < 1 || position > Count()) throw Failure(kSubscriptOutOfRange);
  return entries_[first_ + static_cast<std::size_t>(position - 1)];
}

void LineList::Add(std::u16string_view text) {
  if (entries_.size() == entries_.max_size()) throw Failure(7);
  if (Count() == INT32_MAX) throw Failure(7);
  if (text.empty()) {
    entries_.emplace_back();
    return;
  }
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < text.size()) {
    Block block;
    block.capacity = std::max(kBlockChars, text.size());
    block.data = std::make_unique_for_overwrite<char16_t[]>(block.capacity);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  char16_t* at = block.data.get() + block.used;
  std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
  block.used += text.size();
  entries_.emplace_back(at, text.size());
}

void LineList::RemoveFirst() {
  if (Count() == 0) throw Failure(kSubscriptOutOfRange);
  ++first_;
  if (first_ == entries_.size()) {
    // The list is empty: give the blocks back rather than keep the last report's text.
    entries_.clear();
    entries_.shrink_to_fit();
    blocks_.clear();
    first_ = 0;
  } else if (first_ >= kCompactAfter && first_ * 2 >= entries_.size()) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
}

}  // namespace brumo01

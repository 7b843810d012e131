// LineList: the page's list of fields (colLinhas), positions 1 to Count().
//
// It offers exactly the operations the page uses: count, entry at a position,
// append at the end, remove the entry at position 1. Each entry is an independent
// copy of the text appended; the entries live in large shared blocks, so filling
// the list with millions of short fields costs one allocation per block rather
// than one per field, and removing position 1 costs O(1), so emptying the list
// one entry at a time is linear in all.
//
// A view returned by Item() stays valid until that entry is removed.
// Not thread-safe; it belongs to its page object.
#ifndef BRUMO01_PAGE_LINE_LIST_H_
#define BRUMO01_PAGE_LINE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace brumo01 {

class LineList {
 public:
  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size() - first_); }
  // The entry at `position` (1-based); raises Failure(kSubscriptOutOfRange) outside 1..Count().
  std::u16string_view Item(std::int32_t position) const;
  // Appends an independent copy of `text`.
  void Add(std::u16string_view text);
  // Removes the entry at position 1; raises Failure(kSubscriptOutOfRange) when empty.
  void RemoveFirst();

  static constexpr int kSubscriptOutOfRange = 9;

 private:
  struct Block {
    std::unique_ptr<char16_t[]> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };

  std::vector<Block> blocks_;
  std::vector<std::u16string_view> entries_;
  std::size_t first_ = 0;  // entries before it have been removed
};

}  // namespace brumo01

#endif  // BRUMO01_PAGE_LINE_LIST_H_

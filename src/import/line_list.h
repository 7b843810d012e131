// LineList: the page's list of fields (colLinhas), positions 1 to Count().
//
// It offers exactly the operations the page uses: count, entry at a position,
// append at the end, remove the entry at position 1. Each entry is an independent
// copy of the text appended, and reads back as the same UTF-16 text.
//
// Storage is compact, because a report of hundreds of MB becomes millions of
// entries: entries live in large shared blocks (one allocation per block, not per
// field), and an entry whose characters all belong to the ANSI code page is kept
// as one byte per character (the code page maps its 256 bytes one to one onto 256
// characters, so nothing is lost). Removing position 1 costs O(1), so emptying the
// list one entry at a time is linear in all.
//
// Not thread-safe; it belongs to its page object.
#ifndef BRUMO01_IMPORT_LINE_LIST_H_
#define BRUMO01_IMPORT_LINE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brumo01 {

class LineList {
 public:
  // An entry as it is stored: either ANSI code page bytes or UTF-16 code units.
  // Valid until the entry is removed.
  struct Stored {
    const void* data;
    std::size_t size;
    bool wide;
    std::string_view ansi() const { return {static_cast<const char*>(data), size}; }
    std::u16string_view utf16() const { return {static_cast<const char16_t*>(data), size}; }
  };

  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  ~LineList() { Clear(); }

  std::int32_t Count() const { return static_cast<std::int32_t>(size_ - first_); }
  // The entry at `position` (1-based); raises Failure(failure_code::kSubscriptOutOfRange)
  // outside 1..Count().
  std::u16string Item(std::int32_t position) const;
  // The same entry without a copy, for readers that walk millions of them.
  Stored StoredItem(std::int32_t position) const;
  // Appends an independent copy of `text`.
  void Add(std::u16string_view text);
  // Appends the text whose ANSI code page bytes are `bytes`.
  void AddAnsi(std::string_view bytes);
  // Removes the entry at position 1; raises Failure(failure_code::kSubscriptOutOfRange) when empty.
  void RemoveFirst();

 private:
  struct Block {
    char* data;
    std::size_t capacity;
    std::size_t used;
  };
  struct Entry {
    const void* data;
    std::size_t size_and_kind;  // size << 1 | wide
  };

  // Room for `bytes` bytes, aligned for UTF-16.
  char* Allocate(std::size_t bytes);
  void Append(const void* data, std::size_t size, bool wide);
  void Clear() noexcept;

  std::vector<Block> blocks_;
  // A plain growable array rather than a vector: it grows by remapping, not copying.
  Entry* entries_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t first_ = 0;  // entries before it have been removed
};

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_LINE_LIST_H_

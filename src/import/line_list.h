// LineList: the page's list of fields (colLinhas), positions 1 to Count().
//
// It offers exactly the operations the page uses: count, entry at a position,
// append at the end, remove the entry at position 1. Each entry is an independent
// copy of the text appended, and reads back as the same UTF-16 text.
//
// Storage is lean, because a report of hundreds of MB becomes millions of entries.
// The list owns one block of bytes: the report itself, as the import read it
// (Adopt), and after it whatever Add appends. An entry is 8 bytes, an (offset,
// length) into that block, so a field costs its 8 bytes and nothing is copied per
// field. Its characters are ANSI code page bytes (the code page maps its 256 bytes
// one to one onto 256 characters, so nothing is lost); only an entry with a
// character outside them is kept as UTF-16, apart. Entries come in segments (one
// per piece of the report, made side by side by the import's workers, see
// Segment). Removing position 1 costs O(1), so emptying the list one entry at a
// time is linear in all. A list that lets go of a report's block (it goes, takes
// another report, or is emptied) gives its pages back on every core (Discard).
//
// Not thread-safe; it belongs to its page object. A Segment belongs to the thread
// that fills it until it is handed to Adopt.
#ifndef BRUMO01_IMPORT_LINE_LIST_H_
#define BRUMO01_IMPORT_LINE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/growable.h"

namespace brumo01 {

class LineList {
 public:
  // An entry as it is stored: either ANSI code page bytes or UTF-16 code units.
  // Valid until the list next changes.
  struct Stored {
    const void* data;
    std::size_t size;
    bool wide;
    std::string_view ansi() const { return {static_cast<const char*>(data), size}; }
    std::u16string_view utf16() const { return {static_cast<const char16_t*>(data), size}; }
  };

  // Entries in the order of the list, each the (offset, size) of its bytes in the
  // list's block, or UTF-16 of its own. Movable, not copyable.
  class Segment {
   public:
    Segment() = default;
    Segment(Segment&& other) noexcept;
    Segment& operator=(Segment&& other) noexcept;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment();

    std::size_t size() const { return size_; }
    // Room for `count` entries in all: one block, whose pages cost memory only as
    // entries fill them, so a bound can be given rather than a guess.
    void Reserve(std::size_t count);
    // Appends the entry whose bytes are [offset, offset + size) of the list's block.
    void AddBytes(std::size_t offset, std::size_t size);
    // Appends an entry held as UTF-16 (a copy of `units`).
    void AddUtf16(std::u16string_view units);
    // Replaces entry `index` (0-based) with the same kinds of entry.
    void SetBytes(std::size_t index, std::size_t offset, std::size_t size);
    void SetUtf16(std::size_t index, std::u16string_view units);
    // Entry `index`, `bytes` being the list's block.
    Stored Get(std::size_t index, const char* bytes) const {
      const Entry e = entries_[index];
      if ((e & 1) == 0) {
        return {bytes + static_cast<std::size_t>(e >> (kSizeBits + 1)),
                static_cast<std::size_t>((e >> 1) & kMaxInlineSize), false};
      }
      const Far& far = far_[static_cast<std::size_t>(e >> 1)];
      if (far.units != nullptr) return {far.units, far.size, true};
      return {bytes + far.offset, far.size, false};
    }
    // Keeps the first `count` entries only.
    void Truncate(std::size_t count);
    // Where its entries are kept.
    memory::Region entries_region() const { return {entries_, capacity_ * sizeof(Entry)}; }

   private:
    // An inline entry: bit 0 clear, bits 1-23 the size, bits 24-63 the offset.
    // Otherwise bit 0 set and the rest the index of a Far in far_.
    using Entry = std::uint64_t;
    struct Far {
      const char16_t* units;  // null: bytes of the list's block from `offset`
      std::size_t offset;
      std::size_t size;
    };
    static constexpr unsigned kSizeBits = 23;
    static constexpr std::size_t kMaxInlineSize = (std::size_t{1} << kSizeBits) - 1;
    static constexpr Entry kMaxInlineOffset = (Entry{1} << 40) - 1;

    Entry MakeEntry(std::size_t offset, std::size_t size, const char16_t* units);
    void Push(Entry entry);
    const char16_t* CopyUnits(std::u16string_view units);
    void Release() noexcept;

    Entry* entries_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<Far> far_;
    std::vector<std::unique_ptr<char16_t[]>> units_;  // the UTF-16 entries' characters
  };

  LineList() = default;
  LineList(const LineList&) = delete;
  LineList& operator=(const LineList&) = delete;
  ~LineList() { Clear(); }

  std::int32_t Count() const { return static_cast<std::int32_t>(total_ - first_); }
  // The entry at `position` (1-based); raises Failure(failure_code::kSubscriptOutOfRange)
  // outside 1..Count().
  std::u16string Item(std::int32_t position) const;
  // The same entry without a copy, for readers that walk millions of them.
  Stored StoredItem(std::int32_t position) const;
  // Calls visit(position, Stored) for each position from `first` to `last`, in
  // order (positions that exist: 1 <= first, last <= Count()), until it returns false.
  template <typename Visit>
  void ForEach(std::int32_t first, std::int32_t last, Visit&& visit) const;
  // Appends an independent copy of `text`.
  void Add(std::u16string_view text);
  // Appends the text whose ANSI code page bytes are `bytes`.
  void AddAnsi(std::string_view bytes);
  // Removes the entry at position 1; raises Failure(failure_code::kSubscriptOutOfRange) when empty.
  void RemoveFirst();

  // The import's way in. Replaces an empty list's content with a report read
  // whole: the list takes `bytes` (a block of memory::Grow, of `capacity` bytes,
  // the first `size` of them the report's) as its block, and `segments`, whose
  // entries point into it, in their order. Raises Failure(kOutOfMemory), keeping
  // the first INT32_MAX entries, when there are more.
  void Adopt(char* bytes, std::size_t size, std::size_t capacity, std::vector<Segment> segments);
  // The list's block: the report's bytes, then those added since.
  std::string_view bytes() const { return {bytes_, bytes_size_}; }
  // Empties the list, its block's and its entries' pages given back on up to
  // `threads` threads first (memory::DropPages), along with those of `more`: a
  // report's list is hundreds of megabytes.
  void Discard(int threads, std::span<const memory::Region> more = {}) noexcept;
  // The smallest block that the list, letting go of it otherwise, gives back as
  // Discard does, on every core.
  static constexpr std::size_t kDiscardedFrom = std::size_t{64} << 20;

 private:
  // The segment and index within it of the entry at 0-based `index` of the whole list.
  std::pair<std::size_t, std::size_t> Locate(std::size_t index) const;
  Segment& LastSegment();
  // Empties the list: a block of kDiscardedFrom bytes or more as Discard does on
  // every core, when there is more than one, anything else at once.
  void Clear() noexcept;
  void Free() noexcept;

  char* bytes_ = nullptr;
  std::size_t bytes_size_ = 0;
  std::size_t bytes_capacity_ = 0;
  std::vector<Segment> segments_;
  std::vector<std::size_t> ends_;  // entries in segments_[0..i], cumulated
  std::size_t live_segment_ = 0;   // segments before it have been removed whole
  std::size_t total_ = 0;          // entries ever added since the last Clear
  std::size_t first_ = 0;          // entries before it have been removed
};

template <typename Visit>
void LineList::ForEach(std::int32_t first, std::int32_t last, Visit&& visit) const {
  if (first > last) return;
  std::size_t index = first_ + static_cast<std::size_t>(first - 1);
  const std::size_t end = first_ + static_cast<std::size_t>(last);
  auto [segment, at] = Locate(index);
  std::int32_t position = first;
  while (index < end) {
    const Segment& s = segments_[segment];
    const std::size_t stop = std::min(s.size(), at + (end - index));
    for (; at < stop; ++at, ++index) {
      if (!visit(position++, s.Get(at, bytes_))) return;
    }
    ++segment;
    at = 0;
  }
}

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_LINE_LIST_H_

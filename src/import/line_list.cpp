/*
 * Keeps a report's entries as ranges of one shared byte block, described by packed words held in
 * segments; entries with no byte form own a UTF-16 copy in their segment. `ends_` holds the
 * running entry total at each segment's end, so a position is turned into an index, then a
 * segment, then a packed word, and decoded when text is asked for. Removal at the front only
 * advances `first_`, so `ends_`, `total_` and `first_` all count removed entries until the list is
 * emptied.
 */
#include "import/line_list.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/failure/failure.h"
#include "platform/memory/growable.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

// The source is left with no entries and zero capacity, so its destructor has nothing of this
// segment's to release.
LineList::Segment::Segment(Segment&& other) noexcept
    : entries_(std::exchange(other.entries_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      far_(std::move(other.far_)),
      units_(std::move(other.units_)) {}

LineList::Segment& LineList::Segment::operator=(Segment&& other) noexcept {
  // Assigning to itself would otherwise release the very entries being moved.
  if (this != &other) {
    Release();
    entries_ = std::exchange(other.entries_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    far_ = std::move(other.far_);
    units_ = std::move(other.units_);
  }
  return *this;
}

LineList::Segment::~Segment() { Release(); }

void LineList::Segment::Release() noexcept {
  memory::Release(entries_);
  entries_ = nullptr;
  size_ = capacity_ = 0;
  far_.clear();
  units_.clear();
}

// Each copy has its own heap array, so its pointer stays good when `units_` grows or the segment
// is moved. Empty text gives a non-null pointer because MakeEntry reads null as "bytes".
const char16_t* LineList::Segment::CopyUnits(std::u16string_view units) {
  if (units.empty()) return u"";
  units_.reserve(units_.size() + 1);
  auto copy = std::make_unique_for_overwrite<char16_t[]>(units.size());
  std::memcpy(copy.get(), units.data(), units.size() * sizeof(char16_t));
  units_.push_back(std::move(copy));
  return units_.back().get();
}

// Bit 0 tells the two forms apart. Inline, it is 0, the size stands above it and the offset above
// the size: size 3 at offset 5 is 5 << (kSizeBits + 1) | 6. Otherwise it is 1 and the rest is an
// index into `far_`: the third far record gives 2 << 1 | 1 = 5. Far records must therefore keep
// their places while entries refer to them.
LineList::Segment::Entry LineList::Segment::MakeEntry(std::size_t offset, std::size_t size,
                                                      const char16_t* units) {
  if (units == nullptr && size <= kMaxInlineSize && offset <= kMaxInlineOffset) {
    return static_cast<Entry>(offset) << (kSizeBits + 1) | static_cast<Entry>(size) << 1;
  }
  // Rare: a field of 8 MB or more, or one of UTF-16.
  far_.push_back({units, offset, size});
  return static_cast<Entry>(far_.size() - 1) << 1 | 1;
}

void LineList::Segment::Push(Entry entry) {
  if (size_ == capacity_) {
    const std::size_t capacity = memory::NextCapacity(capacity_, size_ + 1);
    // Grow takes bytes, while `capacity_` counts entries.
    entries_ = static_cast<Entry*>(memory::Grow(entries_, capacity * sizeof(Entry)));
    capacity_ = capacity;
  }
  entries_[size_++] = entry;
}

void LineList::Segment::Reserve(std::size_t count) {
  if (count <= capacity_) return;
  entries_ = static_cast<Entry*>(memory::Grow(entries_, count * sizeof(Entry)));
  capacity_ = count;
}

void LineList::Segment::AddBytes(std::size_t offset, std::size_t size) {
  // An empty entry costs its 8 bytes, wherever it stands.
  Push(MakeEntry(size == 0 ? 0 : offset, size, nullptr));
}

void LineList::Segment::AddUtf16(std::u16string_view units) {
  const char16_t* copy = CopyUnits(units);
  Push(MakeEntry(0, units.size(), copy));
}

// `index` must be below `size_`. A far record of the replaced entry stays in `far_`, since
// removing it would shift the indexes of later ones.
void LineList::Segment::SetBytes(std::size_t index, std::size_t offset, std::size_t size) {
  entries_[index] = MakeEntry(size == 0 ? 0 : offset, size, nullptr);
}

void LineList::Segment::SetUtf16(std::size_t index, std::u16string_view units) {
  entries_[index] = MakeEntry(0, units.size(), CopyUnits(units));
}

void LineList::Segment::Truncate(std::size_t count) { size_ = std::min(size_, count); }

// `index` counts removed entries too. The search finds the first end greater than it, which passes
// over empty segments: with ends 3, 3, 7, index 3 falls in segment 2 at 3 - 3 = 0.
std::pair<std::size_t, std::size_t> LineList::Locate(std::size_t index) const {
  if (segments_.size() == 1) return {0, index};
  const auto it = std::upper_bound(ends_.begin() + static_cast<std::ptrdiff_t>(live_segment_),
                                   ends_.end(), index);
  const auto segment = static_cast<std::size_t>(it - ends_.begin());
  return {segment, index - (segment == 0 ? 0 : ends_[segment - 1])};
}

LineList::Stored LineList::StoredItem(std::int32_t position) const {
  if (position < 1 || position > Count()) throw Failure(failure_code::kSubscriptOutOfRange);
  // Position 1 is the first entry not yet removed: after two removals it is index 2. Entries hold
  // offsets, so Get needs the block's present address.
  const auto [segment, at] = Locate(first_ + static_cast<std::size_t>(position - 1));
  return segments_[segment].Get(at, bytes_);
}

std::u16string LineList::Item(std::int32_t position) const {
  const Stored s = StoredItem(position);
  return s.wide ? std::u16string(s.utf16()) : codepage::Decode(s.ansi());
}

LineList::Segment& LineList::LastSegment() {
  if (segments_.empty()) {
    // Room is made in both vectors first, so that neither append can fail for memory and leave
    // them with different lengths.
    segments_.reserve(1);
    ends_.reserve(1);
    segments_.emplace_back();
    ends_.push_back(total_);
  }
  return segments_.back();
}

void LineList::Add(std::u16string_view text) {
  // Kept as bytes when every character has its own byte in the code page.
  std::string narrow(text.size(), '\0');
  // Equality means that all characters fitted; empty text passes too and is kept as bytes.
  if (codepage::EncodeFitting(text, narrow.data()) == text.size()) {
    AddAnsi(narrow);
    return;
  }
  // Positions are 32-bit, so a further entry could not be addressed.
  if (Count() == INT32_MAX) throw Failure(failure_code::kOutOfMemory);
  LastSegment().AddUtf16(text);
  ++ends_.back();
  ++total_;
}

void LineList::AddAnsi(std::string_view bytes) {
  if (Count() == INT32_MAX) throw Failure(failure_code::kOutOfMemory);
  Segment& segment = LastSegment();
  // Subtracting compares the free room without a sum that could overflow.
  if (bytes_capacity_ - bytes_size_ < bytes.size()) {
    // `bytes` may lie inside this very block, which growing can move.
    const bool inside = !bytes.empty() && bytes_ != nullptr &&
                        std::less_equal<>()(bytes_, bytes.data()) &&
                        std::less<>()(bytes.data(), bytes_ + bytes_size_);
    const std::size_t offset = inside ? static_cast<std::size_t>(bytes.data() - bytes_) : 0;
    const std::size_t capacity = memory::NextCapacity(bytes_capacity_, bytes_size_ + bytes.size());
    bytes_ = static_cast<char*>(memory::Grow(bytes_, capacity));
    bytes_capacity_ = capacity;
    if (inside) bytes = std::string_view(bytes_ + offset, bytes.size());
  }
  // The entry takes the old `bytes_size_` as its offset: 4 bytes added to a block of 10 stand at
  // 10, and the size becomes 14. The counts move only after the entry is stored, so a failure
  // there leaves the list as it was.
  segment.AddBytes(bytes_size_, bytes.size());
  if (!bytes.empty()) std::memcpy(bytes_ + bytes_size_, bytes.data(), bytes.size());
  bytes_size_ += bytes.size();
  ++ends_.back();
  ++total_;
}

void LineList::RemoveFirst() {
  if (Count() == 0) throw Failure(failure_code::kSubscriptOutOfRange);
  ++first_;
  if (first_ == total_) {
    // The list is empty: give the memory back rather than keep the last report's text.
    Clear();
    return;
  }
  // A segment removed whole gives its entries back.
  while (live_segment_ + 1 < segments_.size() && ends_[live_segment_] <= first_) {
    segments_[live_segment_] = Segment();
    ++live_segment_;
  }
}

// Takes ownership of `bytes`, which Free later hands to memory::Release, so it must come from the
// matching allocator. The segments' offsets must be relative to it.
void LineList::Adopt(char* bytes, std::size_t size, std::size_t capacity,
                     std::vector<Segment> segments) {
  Clear();
  bytes_ = bytes;
  bytes_size_ = size;
  bytes_capacity_ = capacity;
  segments_ = std::move(segments);
  ends_.reserve(segments_.size());
  for (Segment& segment : segments_) {
    // Past the limit the list keeps its first INT32_MAX entries and then fails: with room for 2, a
    // segment of 5 is cut to 2. Later segments are dropped so that `segments_` and `ends_` match,
    // leaving a usable list.
    if (total_ + segment.size() > INT32_MAX) {
      segment.Truncate(INT32_MAX - total_);
      total_ += segment.size();
      ends_.push_back(total_);
      segments_.resize(ends_.size());
      throw Failure(failure_code::kOutOfMemory);
    }
    total_ += segment.size();
    ends_.push_back(total_);
  }
}

// Drops the pages of the byte block, the segments' entries and `more` on several threads before
// the blocks are released. Free releases only the list's own blocks; those in `more` remain the
// caller's to release.
void LineList::Discard(int threads, std::span<const memory::Region> more) noexcept {
  std::vector<memory::Region> regions;
  try {
    regions.reserve(segments_.size() + 1 + more.size());
    regions.push_back({bytes_, bytes_capacity_});
    for (const Segment& segment : segments_) regions.push_back(segment.entries_region());
    regions.insert(regions.end(), more.begin(), more.end());
  } catch (const std::bad_alloc&) {
    regions.clear();  // given back at the release instead
  }
  memory::DropPages(regions, threads);
  Free();
}

void LineList::Clear() noexcept {
  // The system gives a block's pages back one by one on the thread that lets go
  // of it: for a report's list, a large part of an import's time, which threads
  // side by side cut to a fraction.
  if (bytes_capacity_ >= kDiscardedFrom && parallel::Cores() > 1) {
    Discard(parallel::Cores());
  } else {
    Free();
  }
}

void LineList::Free() noexcept {
  segments_.clear();
  ends_.clear();
  memory::Release(bytes_);
  bytes_ = nullptr;
  bytes_size_ = bytes_capacity_ = 0;
  // These index the arrays just cleared, so they must return to zero together before the next Add
  // or Adopt.
  live_segment_ = total_ = first_ = 0;
}

}  // namespace brumo01

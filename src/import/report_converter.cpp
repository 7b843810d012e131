// Processa_Relatorio: company registry report lines -> company records.
//
// One walk over colLinhas. Header lines (the title, or a rule of 55 "-") arm the
// next line as the start of a record (its fields 1 and 2); labelled lines add their
// fixed-column slices; the "C.P." line finishes the record, which goes to the end
// of txt_buffer at once, followed by "<br>". An unfinished record is dropped.
//
// The walk reads each entry where the list keeps it (one byte per character for
// ANSI text), and never builds the working line or its upper-case copy: every
// test on them is answered from the trimmed entry itself. Replacing "," by "-"
// cannot change a keyword test (no keyword holds either character), so it is
// applied where it shows: in the runs of "-" and in the slices cut for the record.
// Records are built as code page bytes while every character fits (all of them,
// unless an entry holds a character outside the code page), and go to the text
// area in that form.
//
// On every core: the walk's state right after a header line is always the same
// (armed; whatever record was being built can never be written, since the next line
// that is not a header replaces it), so the list is cut into chunks and chunk j is
// walked from the first header line at or after its cut up to the first header
// line at or after the next chunk's cut, where chunk j + 1 begins; chunk 0 from the
// first entry. The records of the chunks, in order, are the records of one walk.
// Workers compute them side by side; then the page's thread alone makes the host
// calls, one ReadValue and one WriteValue per record, in order, so that the host
// sees what one walk shows it, a failure half way included.
#include "import/report_converter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "import/report_walk.h"
#include "platform/codepage/codepage.h"
#include "platform/parallel/parallel.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

constexpr std::size_t kToEnd = std::string_view::npos;
// Chunks of the walk per thread, so that an uneven chunk does not hold the others
// up, and the fewest entries worth a chunk.
constexpr std::int32_t kChunksPerThread = 4;
constexpr std::int32_t kSmallestChunk = 4096;
// Below this many workers, the thread that writes the records walks chunks too.
constexpr std::size_t kWalkingWriterBelow = 4;
constexpr std::size_t kRunLength = 55;

struct Slice {
  std::size_t start;   // 1-based column
  std::size_t length;  // kToEnd: no limit
};

struct Keyword {
  std::string_view word;
  std::array<Slice, 3> slices;
  std::size_t slice_count;
  bool finishes_record;
};

// Tried in this order; the first one the line contains decides.
constexpr std::array<Keyword, 7> kKeywords = {{
    {"END.:", {{{6, 76}, {88, kToEnd}}}, 2, false},
    {"CIDADE", {{{16, 65}, {88, kToEnd}}}, 2, false},
    {"C.N.P.", {{{10, 31}, {55, 26}, {88, kToEnd}}}, 3, false},
    {"TIPO EMPRESA:", {{{14, 27}, {55, 26}, {92, kToEnd}}}, 3, false},
    {"REGIME", {{{9, 32}, {51, 30}, {94, kToEnd}}}, 3, false},
    {"RESP.", {{{7, 74}, {90, kToEnd}}}, 2, false},
    {"C.P.", {{{8, 33}, {47, kToEnd}}}, 2, true},
}};

constexpr std::string_view kTitle = "RELATORIO CADASTRO DE EMPRESAS";
constexpr unsigned kTitleBit = 1u << kKeywords.size();

constexpr Slice kField1 = {1, 15};
constexpr Slice kField2 = {16, kToEnd};

// The upper-case copy maps only a-z: the keywords and the title are plain
// upper-case ASCII, and no other letter is taken to A-Z here.
template <typename Char>
constexpr unsigned Upper(Char c) {
  const unsigned u = static_cast<std::make_unsigned_t<Char>>(c);
  return u - 'a' < 26 ? u - 32 : u;
}

template <typename Char>
bool MatchesAt(std::basic_string_view<Char> line, std::size_t at, std::string_view word) {
  if (line.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (Upper(line[at + k]) != static_cast<unsigned char>(word[k])) return false;
  }
  return true;
}

// The words (keywords by their order, then the title) that start with each
// upper-case letter; every one of them starts with C, E, R or T.
constexpr unsigned WordsStartingWith(unsigned upper) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (static_cast<unsigned char>(kKeywords[i].word[0]) == upper) mask |= 1u << i;
  }
  if (static_cast<unsigned char>(kTitle[0]) == upper) mask |= kTitleBit;
  return mask;
}

constexpr std::string_view WordOf(int index) {
  return index == static_cast<int>(kKeywords.size())
             ? kTitle
             : kKeywords[static_cast<std::size_t>(index)].word;
}

template <typename Char>
void CheckCandidate(std::basic_string_view<Char> line, std::size_t at, unsigned& found) {
  unsigned words = WordsStartingWith(Upper(line[at])) & ~found;
  while (words != 0) {
    const int index = __builtin_ctz(words);
    words &= words - 1;
    if (MatchesAt(line, at, WordOf(index))) found |= 1u << index;
  }
}

// A word's first eight bytes (fewer for a shorter word), each with its 0x20 bit
// set, and which of the eight count. Eight bytes of a line with the bit set can
// equal them only where the line holds the word's start in either case, or where a
// control character stands for one of its signs (0x0E for ".", 0x00 for a space):
// a quick test, which the exact one then confirms.
struct Prefix {
  std::uint64_t bytes;
  std::uint64_t mask;
};

constexpr Prefix PrefixOf(std::string_view word) {
  Prefix prefix{0, 0};
  for (std::size_t k = 0; k < 8 && k < word.size(); ++k) {
    prefix.bytes |= std::uint64_t{static_cast<unsigned char>(word[k]) | 0x20u} << (8 * k);
    prefix.mask |= std::uint64_t{0xFF} << (8 * k);
  }
  return prefix;
}

constexpr std::array<Prefix, kKeywords.size() + 1> MakePrefixes() {
  std::array<Prefix, kKeywords.size() + 1> prefixes{};
  for (std::size_t i = 0; i < prefixes.size(); ++i)
    prefixes[i] = PrefixOf(WordOf(static_cast<int>(i)));
  return prefixes;
}
constexpr std::array<Prefix, kKeywords.size() + 1> kPrefixes = MakePrefixes();
static_assert(std::endian::native == std::endian::little, "eight bytes are read as one word");

constexpr std::array<unsigned char, 256> MakeWordsByByte() {
  std::array<unsigned char, 256> table{};
  for (unsigned b = 0; b < 256; ++b)
    table[b] = static_cast<unsigned char>(WordsStartingWith(Upper(static_cast<unsigned char>(b))));
  return table;
}
constexpr std::array<unsigned char, 256> kWordsByByte = MakeWordsByByte();
static_assert(kTitleBit < 256, "the words of a byte fit a byte");

// CheckCandidate for an ANSI line, eight bytes at a time where the line has them.
void CheckCandidateAnsi(std::string_view line, std::size_t at, unsigned& found) {
  unsigned words = kWordsByByte[static_cast<unsigned char>(line[at])] & ~found;
  if (words == 0) return;
  if (line.size() - at < 8) {
    CheckCandidate(line, at, found);
    return;
  }
  std::uint64_t eight;
  std::memcpy(&eight, line.data() + at, 8);
  eight |= 0x2020202020202020u;
  while (words != 0) {
    const int index = __builtin_ctz(words);
    words &= words - 1;
    const Prefix& prefix = kPrefixes[static_cast<std::size_t>(index)];
    if ((eight & prefix.mask) == prefix.bytes && MatchesAt(line, at, WordOf(index))) {
      found |= 1u << index;
    }
  }
}

// Every word starts with one of these pairs, in either case: a filter for where
// to look in an ANSI line, each hit then checked.
constexpr std::array<scan::BytePair, 5> kWordStarts = {
    {{'e', 'n'}, {'c', 'i'}, {'c', '.'}, {'t', 'i'}, {'r', 'e'}}};

constexpr bool StartsWithOneOfThePairs(std::string_view word) {
  for (const scan::BytePair& pair : kWordStarts) {
    if ((word[0] | 0x20) == pair.first && (word[1] | 0x20) == pair.second) return true;
  }
  return false;
}

constexpr bool EveryWordStartsWithOneOfThePairs() {
  for (const Keyword& keyword : kKeywords) {
    if (!StartsWithOneOfThePairs(keyword.word)) return false;
  }
  return StartsWithOneOfThePairs(kTitle);
}
static_assert(EveryWordStartsWithOneOfThePairs(), "a word the line filter would never find");

// Which of the words the line contains, as a bit mask.
template <typename Char>
unsigned FindWords(std::basic_string_view<Char> line) {
  unsigned found = 0;
  if constexpr (sizeof(Char) == 1) {
    scan::ForEachPairStart(line, kWordStarts,
                           [&](std::size_t at) { CheckCandidateAnsi(line, at, found); });
  } else {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned u = Upper(line[i]);
      if (u == 'C' || u == 'E' || u == 'R' || u == 'T') CheckCandidate(line, i, found);
    }
  }
  return found;
}

template <typename Char>
bool IsDash(Char c) {
  return c == Char{'-'} || c == Char{','};  // a "," is a "-" in the working line
}

// Whether the line holds 55 characters in a row for which `is` holds. Any such run
// covers one of the columns 55, 110, ..., so only runs through those are measured.
template <typename Char, typename Is>
bool HasRun(std::basic_string_view<Char> line, Is is) {
  for (std::size_t at = kRunLength - 1; at < line.size(); at += kRunLength) {
    if (!is(line[at])) continue;
    std::size_t first = at;
    while (first > 0 && is(line[first - 1])) --first;
    std::size_t last = at;
    while (last + 1 < line.size() && is(line[last + 1]) && last + 1 - first < kRunLength) ++last;
    if (last + 1 - first >= kRunLength) return true;
  }
  return false;
}

template <typename Char>
std::basic_string_view<Char> TrimSpaces(std::basic_string_view<Char> s) {
  if constexpr (sizeof(Char) == 1) {
    // The fixed columns are padded with runs of spaces.
    return scan::Trim(s, ' ');
  } else {
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && s[first] == u' ') ++first;
    while (last > first && s[last - 1] == u' ') --last;
    return s.substr(first, last - first);
  }
}

// The record being built: code page bytes while every character fits, UTF-16
// once one does not.
class Record {
 public:
  bool wide() const { return wide_; }
  std::string_view bytes() const { return bytes_; }
  std::u16string_view units() const { return units_; }
  std::size_t size() const { return wide_ ? units_.size() : bytes_.size(); }
  void Clear() {
    bytes_.clear();
    units_.clear();
    wide_ = false;
  }
  // ASCII only.
  void Put(std::string_view ascii) {
    if (wide_) {
      units_.append(ascii.begin(), ascii.end());
    } else {
      bytes_ += ascii;
    }
  }
  void Put(char ascii) {
    if (wide_) {
      units_ += static_cast<char16_t>(ascii);
    } else {
      bytes_ += ascii;
    }
  }
  // Appends the slice's text, trimmed, with "," as "-"; `commas`: whether the line
  // holds any (only a field in double quotes can).
  template <typename Char>
  void PutSlice(std::basic_string_view<Char> line, Slice slice, bool commas) {
    if (slice.start > line.size()) return;
    PutText(TrimSpaces(line.substr(slice.start - 1, slice.length)), commas);
  }
  // The record as UTF-16, for those who follow the walk.
  std::u16string str() const { return wide_ ? units_ : codepage::Decode(bytes_); }

 private:
  void PutText(std::string_view text, bool commas) {
    if (wide_) {
      for (char c : text)
        units_ += c == ',' ? u'-' : codepage::DecodeByte(static_cast<unsigned char>(c));
      return;
    }
    const std::size_t at = bytes_.size();
    bytes_.append(text);
    if (commas) CommasToDashes(at);
  }
  // A "," is a "-" in the working line; few slices hold one.
  void CommasToDashes(std::size_t from) {
    scan::ReplaceByte(bytes_.data() + from, bytes_.size() - from, ',', '-');
  }
  void PutText(std::u16string_view text, bool /*commas*/) {
    if (!wide_) {
      const std::size_t at = bytes_.size();
      bytes_.resize(at + text.size());
      char* to = bytes_.data() + at;
      if (codepage::EncodeFitting(text, to) == text.size()) {
        CommasToDashes(at);
        return;
      }
      // A character outside the code page: the record is UTF-16 from here on.
      bytes_.resize(at);
      units_ = codepage::Decode(bytes_);
      bytes_.clear();
      wide_ = true;
    }
    for (char16_t u : text) units_ += u == u',' ? u'-' : u;
  }

  std::string bytes_;
  std::u16string units_;
  bool wide_ = false;
};

// The walk's state between entries.
struct Walk {
  Record record;
  bool header = false;
};

// The conversion's own walk tells nothing; its calls compile to nothing.
struct Untold {
  void OnHeader(std::int32_t) {}
  void OnRecordStart(std::int32_t, bool) {}
  void OnLabelledLine(std::int32_t, int, const Record&) {}
  void OnOtherLine(std::int32_t) {}
};

// Tells a WalkListener.
struct Told {
  WalkListener& listener;
  bool records = listener.WantsRecords();
  void OnHeader(std::int32_t p) { listener.OnHeader(p); }
  void OnRecordStart(std::int32_t p, bool k) { listener.OnRecordStart(p, k); }
  void OnLabelledLine(std::int32_t p, int k, const Record& r) {
    listener.OnLabelledLine(p, k, records && k == kKeywordCp ? r.str() : std::u16string());
  }
  void OnOtherLine(std::int32_t p) { listener.OnOtherLine(p); }
};

template <typename Char>
bool HasComma(std::basic_string_view<Char> line) {
  if constexpr (sizeof(Char) == 1) {
    const char* last = line.data() + line.size();
    return scan::FindAnyOf(line.data(), last, ',', ',', ',') != last;
  } else {
    return line.find(u',') != std::u16string_view::npos;
  }
}

enum class Kind { kSkipped, kHeader, kOther };

// What the walk makes of a line (an entry trimmed): `found`, for any other line,
// is the mask of the words it holds.
template <typename Char>
Kind Classify(std::basic_string_view<Char> line, unsigned& found) {
  if (line.empty() || HasRun(line, [](Char c) { return c == Char{'='}; })) return Kind::kSkipped;
  found = FindWords(line);
  if ((found & kTitleBit) != 0 || HasRun(line, IsDash<Char>)) return Kind::kHeader;
  return Kind::kOther;
}

bool IsHeader(const LineList::Stored& item) {
  unsigned found = 0;
  return item.wide ? Classify(TrimSpaces(item.utf16()), found) == Kind::kHeader
                   : Classify(TrimSpaces(item.ansi()), found) == Kind::kHeader;
}

enum class Stepped { kNothing, kHeader, kFinished };

// Handles one entry; kFinished when the record in `walk.record` is finished.
template <typename Char, typename Tell>
Stepped Step(std::basic_string_view<Char> item, std::int32_t position, Walk& walk, Tell& tell) {
  const std::basic_string_view<Char> line = TrimSpaces(item);
  unsigned found = 0;
  const Kind kind = Classify(line, found);
  if (kind == Kind::kSkipped) return Stepped::kNothing;
  if (kind == Kind::kHeader) {
    walk.header = true;
    tell.OnHeader(position);
    return Stepped::kHeader;
  }
  // Few lines hold a comma: their slices need not be looked at for one.
  const bool commas = HasComma(line);
  if (walk.header) {
    walk.header = false;
    walk.record.Clear();
    walk.record.PutSlice(line, kField1, commas);
    walk.record.Put(',');
    walk.record.PutSlice(line, kField2, commas);
    walk.record.Put(',');
    tell.OnRecordStart(position, found != 0);
    return Stepped::kNothing;
  }
  if (found == 0) {
    tell.OnOtherLine(position);
    return Stepped::kNothing;
  }
  const int index = __builtin_ctz(found);
  const Keyword& keyword = kKeywords[static_cast<std::size_t>(index)];
  for (std::size_t i = 0; i < keyword.slice_count; ++i) {
    walk.record.PutSlice(line, keyword.slices[i], commas);
    if (!keyword.finishes_record || i + 1 < keyword.slice_count) walk.record.Put(',');
  }
  tell.OnLabelledLine(position, index, walk.record);
  return keyword.finishes_record ? Stepped::kFinished : Stepped::kNothing;
}

template <typename Tell>
Stepped StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk, Tell& tell) {
  // An empty entry is skipped: a report of nothing but delimiters is millions of them.
  if (item.size == 0) return Stepped::kNothing;
  return item.wide ? Step(item.utf16(), position, walk, tell)
                   : Step(item.ansi(), position, walk, tell);
}

// Tells the observer how far the walk has come as one walk does: after every
// 65536th entry and after the last, with the records written by then.
class Progress {
 public:
  static constexpr std::int32_t kEvery = 1 << 16;

  Progress(ProgressObserver* observer, std::int32_t count)
      : observer_(observer), count_(count), next_(count == 0 ? kNever : std::min(kEvery, count)) {}

  // The walk is through `position`.
  void Through(std::int32_t position) {
    if (observer_ == nullptr) return;
    while (next_ <= position) {
      observer_->OnConverting(static_cast<std::uint64_t>(next_), static_cast<std::uint64_t>(count_),
                              records_);
      next_ = next_ == count_ ? kNever : std::min(next_ / kEvery * kEvery + kEvery, count_);
    }
  }
  void Written() { ++records_; }

 private:
  static constexpr std::int32_t kNever = INT32_MAX;
  ProgressObserver* observer_;
  std::int32_t count_;
  std::int32_t next_;
  std::uint64_t records_ = 0;
};

// One ReadValue and one WriteValue of the text area: the record (with its "<br>")
// goes to its end.
template <typename Put>
void WriteRecord(Host& host, Put put) {
  Text buffer = host.ReadValue(Element::kTxtBuffer);
  put(buffer);
  host.WriteValue(Element::kTxtBuffer, std::move(buffer));
}

// The walk on the page's thread alone: each record goes to the text area the
// moment it is finished.
void ConvertAlone(const LineList& lines, Host& host, ProgressObserver* observer) {
  Walk walk;
  Untold untold;
  const std::int32_t count = lines.Count();
  Progress progress(observer, count);
  lines.ForEach(1, count, [&](std::int32_t position, const LineList::Stored& item) {
    if (StepEntry(item, position, walk, untold) == Stepped::kFinished) {
      walk.record.Put("<br>");
      WriteRecord(host, [&](Text& buffer) {
        if (walk.record.wide()) {
          buffer.Append(walk.record.units());
        } else {
          buffer.AppendAnsi(walk.record.bytes());
        }
      });
      progress.Written();
      walk.record.Clear();
    }
    progress.Through(position);
    return true;
  });
}

// The records of one chunk of the walk, each followed by its "<br>", in the order
// they were finished: code page bytes and UTF-16 apart.
struct Chunk {
  struct Made {
    std::size_t end;  // in `bytes` or `units`
    std::int32_t position;
    bool wide;
  };
  std::int32_t first = 0;  // its cut: the first entry it owns (nominally)
  std::int32_t last = 0;   // the last entry its walk took
  std::string bytes;
  std::u16string units;
  std::vector<Made> made;
  std::exception_ptr failure;  // what ended it early (the records before it stand)
  std::atomic<bool> done{false};
};

// Walks chunk `j` of `chunks` as described above, unless `stop` is set meanwhile.
void WalkChunk(const LineList& lines, std::vector<Chunk>& chunks, std::size_t j,
               const std::atomic<bool>& stop) noexcept {
  Chunk& chunk = chunks[j];
  try {
    const std::int32_t count = lines.Count();
    const std::int32_t next = j + 1 < chunks.size() ? chunks[j + 1].first : count + 1;
    std::int32_t start = chunk.first;
    if (j > 0) {
      // A chunk without a header line of its own has nothing to walk: the walk
      // before it runs on to the first header after it.
      start = FirstHeader(lines, chunk.first, next - 1);
      if (start == 0) start = count + 1;
    }
    chunk.last = start - 1;
    if (start <= count) {
      // Room for all it will make, as far as its own entries go: a record is never
      // longer than the entries it comes from, their commas and its "<br>".
      std::size_t room = 0;
      lines.ForEach(start, std::max(start, next - 1),
                    [&](std::int32_t, const LineList::Stored& item) {
                      room += item.size + 8;
                      return true;
                    });
      chunk.bytes.reserve(room);
      Walk walk;
      Untold untold;
      lines.ForEach(start, count, [&](std::int32_t position, const LineList::Stored& item) {
        if (position % 4096 == 0 && stop.load(std::memory_order_relaxed)) return false;
        const Stepped stepped = StepEntry(item, position, walk, untold);
        if (stepped == Stepped::kHeader && position >= next) return false;  // chunk j + 1's
        chunk.last = position;
        if (stepped == Stepped::kFinished) {
          walk.record.Put("<br>");
          if (walk.record.wide()) {
            chunk.units += walk.record.units();
            chunk.made.push_back({chunk.units.size(), position, true});
          } else {
            chunk.bytes += walk.record.bytes();
            chunk.made.push_back({chunk.bytes.size(), position, false});
          }
          walk.record.Clear();
        }
        return true;
      });
    }
  } catch (...) {
    chunk.failure = std::current_exception();
  }
  chunk.done.store(true, std::memory_order_release);
  chunk.done.notify_one();
}

// The walk in chunks on worker threads, while this thread makes the host calls of
// each chunk in turn as soon as it is done.
void ConvertOnThreads(const LineList& lines, Host& host, ProgressObserver* observer, int threads,
                      std::int32_t chunk_entries) {
  const std::int32_t count = lines.Count();
  std::vector<Chunk> chunks(static_cast<std::size_t>((count - 1) / chunk_entries + 1));
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    chunks[j].first = 1 + static_cast<std::int32_t>(j) * chunk_entries;
  }
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> walked{0};
  // Walks the next chunk nobody has taken; false when none is left.
  const auto walk_one = [&] {
    const std::size_t j = next.fetch_add(1, std::memory_order_relaxed);
    if (j >= chunks.size()) return false;
    if (stop.load(std::memory_order_relaxed)) {
      chunks[j].done.store(true, std::memory_order_release);
      chunks[j].done.notify_one();
    } else {
      WalkChunk(lines, chunks, j, stop);
    }
    walked.fetch_add(1, std::memory_order_acq_rel);
    return true;
  };
  const auto work = [&] {
    while (walk_one()) {
    }
  };
  std::vector<std::jthread> workers;
  // Whatever ends this call ends the workers' walk first; then they are joined.
  struct Stopper {
    std::atomic<bool>& stop;
    ~Stopper() { stop.store(true, std::memory_order_relaxed); }
  };
  const auto helpers = static_cast<std::size_t>(std::max(threads - 1, 1));
  try {
    workers.reserve(std::min(helpers, chunks.size()));
    for (std::size_t i = 0; i < helpers && i < chunks.size(); ++i) workers.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer workers, or none: this thread walks what they leave.
  }
  const Stopper stopper{stop};
  const bool walks = workers.size() < kWalkingWriterBelow;

  Progress progress(observer, count);
  std::size_t reserved = 0;
  for (std::size_t j = 0; j < chunks.size(); ++j) {
    Chunk& chunk = chunks[j];
    // With few workers the walk is what this thread would wait for: rather than
    // wait, it walks a chunk of its own while any is left. With many, writing is
    // what holds the import up, and it only writes.
    while (walks && !chunk.done.load(std::memory_order_acquire) && walk_one()) {
    }
    chunk.done.wait(false, std::memory_order_acquire);
    std::size_t from_bytes = 0;
    std::size_t from_units = 0;
    for (const Chunk::Made& made : chunk.made) {
      progress.Through(made.position - 1);
      WriteRecord(host, [&](Text& buffer) {
        // The text area is about to grow by all the records: room at once, for the
        // host to fault in ahead of them. Only a hint: first as the records so far
        // foretell, then, once every chunk is walked, exactly.
        std::size_t room = 0;
        if (reserved == 0) {
          const auto walked_entries = static_cast<std::size_t>(std::max(chunk.last, 1));
          room = (chunk.bytes.size() + chunk.units.size()) * static_cast<std::size_t>(count) /
                 walked_entries;
        }
        if (walked.load(std::memory_order_acquire) == chunks.size() && reserved != SIZE_MAX) {
          room = 0;
          for (std::size_t k = j; k < chunks.size(); ++k) {
            room += chunks[k].bytes.size() + chunks[k].units.size();
          }
          room -= from_bytes + from_units;
        }
        if (room > 0) {
          try {
            buffer.Reserve(buffer.size() + room);
          } catch (const std::bad_alloc&) {
          }
          reserved = walked.load(std::memory_order_acquire) == chunks.size() ? SIZE_MAX : room;
        }
        if (made.wide) {
          buffer.Append(std::u16string_view(chunk.units).substr(from_units, made.end - from_units));
        } else {
          buffer.AppendAnsi(
              std::string_view(chunk.bytes).substr(from_bytes, made.end - from_bytes));
        }
      });
      (made.wide ? from_units : from_bytes) = made.end;
      progress.Written();
      progress.Through(made.position);
    }
    if (chunk.failure) std::rethrow_exception(chunk.failure);
  }
  progress.Through(count);
}

}  // namespace

std::string_view KeywordName(int keyword) {
  return kKeywords[static_cast<std::size_t>(keyword)].word;
}

int KeywordFieldCount(int keyword) {
  return static_cast<int>(kKeywords[static_cast<std::size_t>(keyword)].slice_count);
}

ConvertOptions DefaultConvertOptions() { return {parallel::Cores(), 0}; }

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer,
                   const ConvertOptions& options) {
  const int threads = std::max(options.threads, 1);
  const std::int32_t count = lines.Count();
  std::int32_t chunk_entries = options.chunk_entries;
  if (chunk_entries <= 0) {
    chunk_entries = std::max(kSmallestChunk, count / (threads * kChunksPerThread) + 1);
  }
  if (threads == 1 || count <= chunk_entries) {
    ConvertAlone(lines, host, observer);
  } else {
    ConvertOnThreads(lines, host, observer, threads, chunk_entries);
  }
}

void WalkReport(const LineList& lines, WalkListener& listener) {
  WalkReportFrom(lines, 1, lines.Count() + 1, listener);
}

std::int32_t WalkReportFrom(const LineList& lines, std::int32_t first, std::int32_t next,
                            WalkListener& listener) {
  Walk walk;
  Told told{listener};
  std::int32_t stop = lines.Count() + 1;
  lines.ForEach(first, lines.Count(), [&](std::int32_t position, const LineList::Stored& item) {
    if (position >= next && IsHeader(item)) {
      stop = position;
      return false;
    }
    if (StepEntry(item, position, walk, told) == Stepped::kFinished) walk.record.Clear();
    return true;
  });
  return stop;
}

std::int32_t FirstHeader(const LineList& lines, std::int32_t from, std::int32_t to) {
  std::int32_t found = 0;
  lines.ForEach(from, to, [&](std::int32_t position, const LineList::Stored& item) {
    if (!IsHeader(item)) return true;
    found = position;
    return false;
  });
  return found;
}

}  // namespace brumo01

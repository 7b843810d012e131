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
#include "import/report_converter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/report_walk.h"
#include "platform/codepage/codepage.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

constexpr std::size_t kToEnd = std::string_view::npos;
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
unsigned WordsStartingWith(unsigned upper) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kKeywords.size(); ++i) {
    if (static_cast<unsigned char>(kKeywords[i].word[0]) == upper) mask |= 1u << i;
  }
  if (static_cast<unsigned char>(kTitle[0]) == upper) mask |= kTitleBit;
  return mask;
}

template <typename Char>
void CheckCandidate(std::basic_string_view<Char> line, std::size_t at, unsigned& found) {
  unsigned words = WordsStartingWith(Upper(line[at])) & ~found;
  while (words != 0) {
    const unsigned bit = words & -words;
    words ^= bit;
    const int index = __builtin_ctz(bit);
    const std::string_view word =
        bit == kTitleBit ? kTitle : kKeywords[static_cast<std::size_t>(index)].word;
    if (MatchesAt(line, at, word)) found |= bit;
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
                           [&](std::size_t at) { CheckCandidate(line, at, found); });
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

// Appends the slice's text, trimmed, with "," as "-", as UTF-16.
template <typename Char>
void AppendSlice(std::basic_string_view<Char> line, Slice slice, std::u16string& record) {
  if (slice.start > line.size()) return;
  const std::basic_string_view<Char> text = TrimSpaces(line.substr(slice.start - 1, slice.length));
  const std::size_t at = record.size();
  record.resize(at + text.size());
  char16_t* to = record.data() + at;
  if constexpr (sizeof(Char) == 1) {
    std::size_t i = 0;
    while (i < text.size()) {
      i += scan::WidenAscii(text.data() + i, text.size() - i, to + i, ',');
      // A comma or a letter past ASCII: the next few go through the code page, since
      // such letters come several to a word.
      for (const std::size_t stop = std::min(text.size(), i + 8); i < stop; ++i) {
        const char16_t u = codepage::DecodeByte(static_cast<unsigned char>(text[i]));
        to[i] = u == u',' ? u'-' : u;
      }
    }
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) to[i] = text[i] == u',' ? u'-' : text[i];
  }
}

// The walk's state between entries.
struct Walk {
  std::u16string record;
  bool header = false;
};

// The conversion's own walk tells nothing; its calls compile to nothing.
struct Untold {
  void OnHeader(std::int32_t) {}
  void OnRecordStart(std::int32_t, bool) {}
  void OnLabelledLine(std::int32_t, int, std::u16string_view) {}
  void OnOtherLine(std::int32_t) {}
};

// Tells a WalkListener.
struct Told {
  WalkListener& listener;
  void OnHeader(std::int32_t p) { listener.OnHeader(p); }
  void OnRecordStart(std::int32_t p, bool k) { listener.OnRecordStart(p, k); }
  void OnLabelledLine(std::int32_t p, int k, std::u16string_view r) {
    listener.OnLabelledLine(p, k, r);
  }
  void OnOtherLine(std::int32_t p) { listener.OnOtherLine(p); }
};

// Handles one entry; true when the record in `walk.record` is finished.
template <typename Char, typename Tell>
bool Step(std::basic_string_view<Char> item, std::int32_t position, Walk& walk, Tell& tell) {
  const std::basic_string_view<Char> line = TrimSpaces(item);
  if (line.empty() || HasRun(line, [](Char c) { return c == Char{'='}; })) return false;
  const unsigned found = FindWords(line);
  if ((found & kTitleBit) != 0 || HasRun(line, IsDash<Char>)) {
    walk.header = true;
    tell.OnHeader(position);
    return false;
  }
  if (walk.header) {
    walk.header = false;
    walk.record.clear();
    AppendSlice(line, kField1, walk.record);
    walk.record += u',';
    AppendSlice(line, kField2, walk.record);
    walk.record += u',';
    tell.OnRecordStart(position, found != 0);
    return false;
  }
  if (found == 0) {
    tell.OnOtherLine(position);
    return false;
  }
  const int index = __builtin_ctz(found);
  const Keyword& keyword = kKeywords[static_cast<std::size_t>(index)];
  for (std::size_t i = 0; i < keyword.slice_count; ++i) {
    AppendSlice(line, keyword.slices[i], walk.record);
    if (!keyword.finishes_record || i + 1 < keyword.slice_count) walk.record += u',';
  }
  tell.OnLabelledLine(
      position, index,
      keyword.finishes_record ? std::u16string_view(walk.record) : std::u16string_view());
  return keyword.finishes_record;
}

// The one walk: `finish` takes each finished record, `tell` hears every step.
template <typename Tell, typename Finish>
void WalkEntries(const LineList& lines, Tell& tell, Finish&& finish) {
  Walk walk;
  const std::int32_t count = lines.Count();
  for (std::int32_t position = 1; position <= count; ++position) {
    const LineList::Stored item = lines.StoredItem(position);
    const bool finished = item.wide ? Step(item.utf16(), position, walk, tell)
                                    : Step(item.ansi(), position, walk, tell);
    if (finished) {
      finish(walk.record);
      walk.record.clear();
    }
    finish.Walked(position, count);
  }
}

}  // namespace

std::string_view KeywordName(int keyword) {
  return kKeywords[static_cast<std::size_t>(keyword)].word;
}

int KeywordFieldCount(int keyword) {
  return static_cast<int>(kKeywords[static_cast<std::size_t>(keyword)].slice_count);
}

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer) {
  struct ToTextArea {
    Host& host;
    ProgressObserver* observer;
    std::uint64_t records = 0;
    void operator()(const std::u16string& record) {
      Text buffer = host.ReadValue(Element::kTxtBuffer);
      buffer.Append(record);
      buffer.Append(u"<br>");
      host.WriteValue(Element::kTxtBuffer, std::move(buffer));
      ++records;
    }
    void Walked(std::int32_t position, std::int32_t count) {
      // Often enough for a progress bar, rarely enough to cost nothing.
      constexpr std::int32_t kReportEvery = 1 << 16;
      if (observer != nullptr && (position % kReportEvery == 0 || position == count)) {
        observer->OnConverting(static_cast<std::uint64_t>(position),
                               static_cast<std::uint64_t>(count), records);
      }
    }
  } to_text_area{host, observer};
  Untold untold;
  WalkEntries(lines, untold, to_text_area);
}

void WalkReport(const LineList& lines, WalkListener& listener) {
  struct Nowhere {
    void operator()(const std::u16string&) {}
    void Walked(std::int32_t, std::int32_t) {}
  } nowhere;
  Told told{listener};
  WalkEntries(lines, told, nowhere);
}

}  // namespace brumo01

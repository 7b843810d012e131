// The step, and the walk over a whole list that follows it for a WalkListener.
#include "import/report_rules.h"

#include <string>
#include <string_view>

#include "import/report_walk.h"
#include "import/report_words.h"
#include "import/table_rows.h"
#include "platform/codepage/codepage.h"
#include "platform/scan/scan.h"

namespace brumo01 {

namespace {

// How many equal characters in a row make a rule: of "=" the line is skipped, of "-" or "," it is
// a header. HasRun also uses it as its stride, so both uses change together.
constexpr std::size_t kRunLength = 55;

// These tie the separately declared count and index to the table: TellListener hands out the
// record's text only at kKeywordCp, so that keyword must be the one that finishes a record.
static_assert(kKeywordCount == static_cast<int>(kKeywords.size()));
static_assert(kKeywords[kKeywordCp].finishes_record);

template <typename Char>
bool IsDash(Char c) {
  return c == Char{'-'} || c == Char{','};  // a "," is a "-" in the working line
}

// Whether the line holds 55 characters in a row for which `is` holds. Any such run
// covers one of the columns 55, 110, ..., so only runs through those are measured.
template <typename Char, typename Is>
bool HasRun(std::basic_string_view<Char> line, Is is) {
  // The probes are at indexes 54, 109 and so on. A run over indexes 10 to 64 is met at 54, widened
  // left to 10, then right until 65 - 10 reaches 55. A line shorter than 55 is never probed.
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
bool HasComma(std::basic_string_view<Char> line) {
  if constexpr (sizeof(Char) == 1) {
    const char* last = line.data() + line.size();
    return scan::FindAnyOf(line.data(), last, ',', ',', ',') != last;
  } else {
    return line.find(u',') != std::u16string_view::npos;
  }
}

// Only kOther lines can start a record or add to it; a skipped line leaves the walk's state as it
// was.
enum class Kind { kSkipped, kHeader, kOther };

// What the walk makes of a line (an entry trimmed): `found`, for any other line,
// is the mask of the words it holds.
template <typename Char>
Kind Classify(std::basic_string_view<Char> line, unsigned& found) {
  // Tested before the words, so a line with a rule of "=" is skipped even if it also holds the
  // title. `found` is then left unset by this function.
  if (line.empty() || HasRun(line, [](Char c) { return c == Char{'='}; })) return Kind::kSkipped;
  found = FindWords(line);
  if ((found & kTitleBit) != 0 || HasRun(line, IsDash<Char>)) return Kind::kHeader;
  return Kind::kOther;
}

// The conversion's own walk tells nobody; its calls compile to nothing.
struct TellNobody {
  void OnHeader(std::int32_t) {}
  void OnRecordStart(std::int32_t, bool) {}
  void OnSlice(int, std::size_t, std::size_t, std::size_t) {}
  void OnLabelledLine(std::int32_t, int, const Record&) {}
  void OnOtherLine(std::int32_t) {}
};

// Tells the builder of the table's rows.
struct TellRows {
  RowBuilder& rows;
  void OnHeader(std::int32_t) { rows.OnHeader(); }
  void OnRecordStart(std::int32_t, bool) { rows.OnRecordStart(); }
  void OnSlice(int keyword, std::size_t slice, std::size_t from, std::size_t to) {
    rows.OnSlice(keyword, slice, from, to);
  }
  void OnLabelledLine(std::int32_t, int keyword, const Record& record) {
    rows.OnLabelledLine(keyword, record);
  }
  void OnOtherLine(std::int32_t) {}
};

// Tells a WalkListener.
struct TellListener {
  WalkListener& listener;
  // Asked once, when the teller is built, so the answer holds for the whole walk. It must stay
  // declared after `listener`, which its initializer reads.
  bool records = listener.WantsRecords();
  void OnHeader(std::int32_t p) { listener.OnHeader(p); }
  void OnRecordStart(std::int32_t p, bool k) { listener.OnRecordStart(p, k); }
  void OnSlice(int, std::size_t, std::size_t, std::size_t) {}
  void OnLabelledLine(std::int32_t p, int k, const Record& r) {
    // Building the UTF-16 text costs a copy or a decoding, so it is done only for the line that
    // finishes a record and only if wanted; otherwise the listener gets an empty string.
    listener.OnLabelledLine(p, k, records && k == kKeywordCp ? r.str() : std::u16string());
  }
  void OnOtherLine(std::int32_t p) { listener.OnOtherLine(p); }
};

// Applies one entry and tells `tell` of it. A finished record is left in walk.record for the
// caller to use and clear; Step itself clears it only at the first line after a header.
template <typename Char, typename Tell>
EntryOutcome Step(std::basic_string_view<Char> item, std::int32_t position, Walk& walk,
                  Tell& tell) {
  const std::basic_string_view<Char> line = TrimSpaces(item);
  unsigned found = 0;
  const Kind kind = Classify(line, found);
  if (kind == Kind::kSkipped) return EntryOutcome::kNothingFinished;
  if (kind == Kind::kHeader) {
    walk.header = true;
    tell.OnHeader(position);
    return EntryOutcome::kHeader;
  }
  // Few lines hold a comma: their slices need not be looked at for one.
  const bool commas = HasComma(line);
  // The first line after a header that is neither skipped nor a header starts the record, dropping
  // any unfinished one. Keywords in it are not applied, only reported to OnRecordStart. If the
  // line is shorter than 16 characters the second slice is empty, but its comma is still put, so
  // later fields keep their place.
  if (walk.header) {
    walk.header = false;
    walk.record.Clear();
    walk.record.PutSlice(line, kField1, commas);
    tell.OnSlice(RowBuilder::kFirstLine, 0, 0, walk.record.size());
    walk.record.Put(',');
    const std::size_t from = walk.record.size();
    walk.record.PutSlice(line, kField2, commas);
    tell.OnSlice(RowBuilder::kFirstLine, 1, from, walk.record.size());
    walk.record.Put(',');
    tell.OnRecordStart(position, found != 0);
    return EntryOutcome::kNothingFinished;
  }
  if (found == 0) {
    tell.OnOtherLine(position);
    return EntryOutcome::kNothingFinished;
  }
  // The lowest set bit is the earliest keyword of the table: a line with both "END.:" (bit 0) and
  // "CIDADE" (bit 1) gives 3, hence index 0. `found` is not zero here, as __builtin_ctz requires.
  const int index = __builtin_ctz(found);
  const Keyword& keyword = kKeywords[static_cast<std::size_t>(index)];
  for (std::size_t i = 0; i < keyword.slice_count; ++i) {
    const std::size_t from = walk.record.size();
    walk.record.PutSlice(line, keyword.slices[i], commas);
    tell.OnSlice(index, i, from, walk.record.size());
    // Each slice is followed by a comma except the last of the finishing keyword: "END.:" puts
    // two, "C.P." only the one between its slices, so a finished record has no trailing comma.
    if (!keyword.finishes_record || i + 1 < keyword.slice_count) walk.record.Put(',');
  }
  tell.OnLabelledLine(position, index, walk.record);
  return keyword.finishes_record ? EntryOutcome::kRecordFinished : EntryOutcome::kNothingFinished;
}

template <typename Tell>
EntryOutcome StepTelling(const LineList::Stored& item, std::int32_t position, Walk& walk,
                         Tell& tell) {
  // An empty entry is skipped: a report of nothing but delimiters is millions of them.
  if (item.size == 0) return EntryOutcome::kNothingFinished;
  return item.wide ? Step(item.utf16(), position, walk, tell)
                   : Step(item.ansi(), position, walk, tell);
}

}  // namespace

// Tries the text as code page bytes, one per unit, written straight into the grown buffer. Only
// the part from `at` on has its commas replaced, since those before it separate fields.
void Record::PutText(std::u16string_view text, bool /*commas*/) {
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
    // The partly written text must be cut off first, or it would be decoded here and appended
    // again below. Slice offsets already told stay true because each byte becomes one unit.
    units_ = codepage::Decode(bytes_);
    bytes_.clear();
    wide_ = true;
  }
  for (char16_t u : text) units_ += u == u',' ? u'-' : u;
}

EntryOutcome StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk) {
  TellNobody nobody;
  return StepTelling(item, position, walk, nobody);
}

EntryOutcome StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk,
                       RowBuilder& rows) {
  TellRows tell{rows};
  return StepTelling(item, position, walk, tell);
}

// Needs no walk state, so any entry can be tested alone, as a place to stop or start a walk.
bool IsHeader(const LineList::Stored& item) {
  unsigned found = 0;
  return item.wide ? Classify(TrimSpaces(item.utf16()), found) == Kind::kHeader
                   : Classify(TrimSpaces(item.ansi()), found) == Kind::kHeader;
}

// `keyword` must be an index into kKeywords.
std::string_view KeywordName(int keyword) {
  return kKeywords[static_cast<std::size_t>(keyword)].word;
}

int KeywordFieldCount(int keyword) {
  return static_cast<int>(kKeywords[static_cast<std::size_t>(keyword)].slice_count);
}

// With `next` one past the last position no header can stop the walk, so it covers the whole list.
void WalkReport(const LineList& lines, WalkListener& listener) {
  WalkReportFrom(lines, 1, lines.Count() + 1, listener);
}

// Walks from `first` with a fresh state and stops at the first header at or after `next`, which is
// not told but returned; Count() + 1 if there is none. With headers at 1, 10 and 20, first 1 and
// next 5 walk entries 1 to 9 and return 10, where another walk can start as if from the beginning.
std::int32_t WalkReportFrom(const LineList& lines, std::int32_t first, std::int32_t next,
                            WalkListener& listener) {
  Walk walk;
  TellListener tell{listener};
  std::int32_t stop = lines.Count() + 1;
  lines.ForEach(first, lines.Count(), [&](std::int32_t position, const LineList::Stored& item) {
    if (position >= next && IsHeader(item)) {
      stop = position;
      return false;
    }
    // Cleared only after the listener was told, so labelled lines that follow without a header do
    // not add to the finished record.
    if (StepTelling(item, position, walk, tell) == EntryOutcome::kRecordFinished) {
      walk.record.Clear();
    }
    return true;
  });
  return stop;
}

// Returns the first header's position from `from` to `to`, both included, or 0 if there is none,
// which no entry has since positions start at 1.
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

// The rules of the conversion, one entry at a time: what a line is (skipped, a
// header, a block's first line, a labelled line, or any other), the record being
// built, and the step that applies one entry to the walk's state, telling a
// listener what it did. The keywords and their columns are report_keywords.h; the
// walk over a list (report_walk.h) is made of these steps, and the conversion, the
// account of a report and the table's rows are listeners of it: the rules know
// none of them.
//
// The step reads each entry where the list keeps it (one byte per character for
// ANSI text), and never builds the working line or its upper-case copy: every
// test on them is answered from the trimmed entry itself. Replacing "," by "-"
// cannot change a keyword test (no keyword holds either character), so it is
// applied where it shows: in the runs of "-" and in the slices cut for the record.
// Records are built as code page bytes while every character fits (all of them,
// unless an entry holds a character outside the code page).
#ifndef BRUMO01_IMPORT_REPORT_RULES_H_
#define BRUMO01_IMPORT_REPORT_RULES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "import/line_list.h"
#include "import/report_keywords.h"
#include "import/report_words.h"
#include "platform/codepage/codepage.h"
#include "platform/scan/scan.h"

namespace brumo01 {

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
  void PutText(std::u16string_view text, bool commas);

  std::string bytes_;
  std::u16string units_;
  bool wide_ = false;
};

// The walk's state between entries.
struct Walk {
  Record record;
  bool header = false;  // the last line that was not skipped was a header line
};

// What one entry did to the walk.
enum class EntryOutcome {
  kNothingFinished,
  kHeader,
  kRecordFinished,  // a record was finished, told (OnRecord) and cleared
  kEnd,             // a header line where the walk was to end: not told, nothing changed
};

// What the step tells, one entry at a time, by the entry's position in the list:
// a listener derives from it and hides the calls it wants (they are resolved at
// compile time, so the walk pays only for what its listeners do). Each entry is
// told as exactly one of OnSkipped, OnHeader, OnRecordStart, OnLabelledLine or
// OnOtherLine, then Walked.
struct WalkEvents {
  // An entry the rules pass over: empty once trimmed, or holding a run of 55 "=".
  void OnSkipped(std::int32_t /*position*/) {}
  // A header line: the title (`title`) or a rule of 55 "-".
  void OnHeader(std::int32_t /*position*/, bool /*title*/) {}
  // Slice `slice` of the line of `keyword` (kFirstLine: the first line after a
  // header) now stands at [from, to) of the record; told before its line is.
  void OnSlice(int /*keyword*/, std::size_t /*slice*/, std::size_t /*from*/, std::size_t /*to*/) {}
  // The first line after a header: fields 1 and 2 of a new record, replacing any
  // unfinished one. `holds_keyword`: the line holds a label, which is not read.
  void OnRecordStart(std::int32_t /*position*/, bool /*holds_keyword*/) {}
  // A labelled line, by its keyword's index, its slices added to `record`.
  void OnLabelledLine(std::int32_t /*position*/, int /*keyword*/, const Record& /*record*/) {}
  // A line that is none of the above: it changes nothing.
  void OnOtherLine(std::int32_t /*position*/) {}
  // After OnLabelledLine of a "C.P." line: `record` is finished (without its
  // "<br>"); a listener may add to it (the conversion adds the "<br>"); then it
  // is cleared.
  void OnRecord(std::int32_t /*position*/, Record& /*record*/) {}
  // The walk is through `position`; false ends it there.
  bool Walked(std::int32_t /*position*/) { return true; }
};

// Several listeners told one after the other, in the order given.
template <typename... L>
class Listeners : public WalkEvents {
 public:
  explicit Listeners(L&... listeners) : all_(listeners...) {}
  void OnSkipped(std::int32_t p) {
    Each([&](auto& l) { l.OnSkipped(p); });
  }
  void OnHeader(std::int32_t p, bool title) {
    Each([&](auto& l) { l.OnHeader(p, title); });
  }
  void OnSlice(int keyword, std::size_t slice, std::size_t from, std::size_t to) {
    Each([&](auto& l) { l.OnSlice(keyword, slice, from, to); });
  }
  void OnRecordStart(std::int32_t p, bool holds_keyword) {
    Each([&](auto& l) { l.OnRecordStart(p, holds_keyword); });
  }
  void OnLabelledLine(std::int32_t p, int keyword, const Record& record) {
    Each([&](auto& l) { l.OnLabelledLine(p, keyword, record); });
  }
  void OnOtherLine(std::int32_t p) {
    Each([&](auto& l) { l.OnOtherLine(p); });
  }
  void OnRecord(std::int32_t p, Record& record) {
    Each([&](auto& l) { l.OnRecord(p, record); });
  }
  bool Walked(std::int32_t p) {
    bool go = true;
    Each([&](auto& l) { go = l.Walked(p) && go; });
    return go;
  }

 private:
  template <typename Call>
  void Each(Call call) {
    std::apply([&](auto&... l) { (call(l), ...); }, all_);
  }
  std::tuple<L&...> all_;
};

namespace rules_detail {

inline constexpr std::size_t kRunLength = 55;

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
bool HasComma(std::basic_string_view<Char> line) {
  if constexpr (sizeof(Char) == 1) {
    const char* last = line.data() + line.size();
    return scan::FindAnyOf(line.data(), last, ',', ',', ',') != last;
  } else {
    return line.find(u',') != std::u16string_view::npos;
  }
}

enum class Kind { kSkipped, kHeader, kOther };

// What the walk makes of a line (an entry trimmed): `found`, for a header or any
// other line, is the mask of the words it holds.
template <typename Char>
Kind Classify(std::basic_string_view<Char> line, unsigned& found) {
  if (line.empty() || HasRun(line, [](Char c) { return c == Char{'='}; })) return Kind::kSkipped;
  found = FindWords(line);
  if ((found & kTitleBit) != 0 || HasRun(line, IsDash<Char>)) return Kind::kHeader;
  return Kind::kOther;
}

// Out of line: inlined into each walk's loop, it made the conversion slower.
template <typename Char, typename Listener>
[[gnu::noinline]] EntryOutcome Step(std::basic_string_view<Char> item, std::int32_t position,
                                    Walk& walk, Listener& listener, bool header_ends) {
  const std::basic_string_view<Char> line = TrimSpaces(item);
  unsigned found = 0;
  const Kind kind = Classify(line, found);
  if (kind == Kind::kSkipped) {
    listener.OnSkipped(position);
    return EntryOutcome::kNothingFinished;
  }
  if (kind == Kind::kHeader) {
    if (header_ends) return EntryOutcome::kEnd;
    walk.header = true;
    listener.OnHeader(position, (found & kTitleBit) != 0);
    return EntryOutcome::kHeader;
  }
  // Few lines hold a comma: their slices need not be looked at for one.
  const bool commas = HasComma(line);
  Record& record = walk.record;
  if (walk.header) {
    walk.header = false;
    record.Clear();
    record.PutSlice(line, kField1, commas);
    listener.OnSlice(kFirstLine, 0, 0, record.size());
    record.Put(',');
    const std::size_t from = record.size();
    record.PutSlice(line, kField2, commas);
    listener.OnSlice(kFirstLine, 1, from, record.size());
    record.Put(',');
    listener.OnRecordStart(position, found != 0);
    return EntryOutcome::kNothingFinished;
  }
  if (found == 0) {
    listener.OnOtherLine(position);
    return EntryOutcome::kNothingFinished;
  }
  const int index = __builtin_ctz(found);
  const Keyword& keyword = kKeywords[static_cast<std::size_t>(index)];
  for (std::size_t i = 0; i < keyword.slice_count; ++i) {
    const std::size_t from = record.size();
    record.PutSlice(line, keyword.slices[i], commas);
    listener.OnSlice(index, i, from, record.size());
    if (!keyword.finishes_record || i + 1 < keyword.slice_count) record.Put(',');
  }
  listener.OnLabelledLine(position, index, record);
  if (!keyword.finishes_record) return EntryOutcome::kNothingFinished;
  listener.OnRecord(position, record);
  record.Clear();
  return EntryOutcome::kRecordFinished;
}

}  // namespace rules_detail

// Applies one entry of the list, at `position`, to `walk`, telling `listener`
// (a WalkEvents). With `header_ends`, a header line ends the walk instead: kEnd,
// nothing told.
template <typename Listener>
EntryOutcome StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk,
                       Listener& listener, bool header_ends = false) {
  // An empty entry is skipped at once: a report of nothing but delimiters is
  // millions of them.
  if (item.size == 0) {
    listener.OnSkipped(position);
    return EntryOutcome::kNothingFinished;
  }
  return item.wide ? rules_detail::Step(item.utf16(), position, walk, listener, header_ends)
                   : rules_detail::Step(item.ansi(), position, walk, listener, header_ends);
}

// Whether the entry is a header line: the title or a rule of "-".
bool IsHeader(const LineList::Stored& item);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_RULES_H_

// The rules of the conversion, one entry at a time: the labelled lines and their
// fixed columns, what a line is (skipped, a header, or any other), the record
// being built, and the step that applies one entry to the walk's state. The walk
// over a whole list (report_walk.h) and the conversion (report_converter.h) are
// made of these steps.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/line_list.h"
#include "platform/codepage/codepage.h"
#include "platform/scan/scan.h"

namespace brumo01 {

inline constexpr std::size_t kToEnd = std::string_view::npos;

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
inline constexpr std::array<Keyword, 7> kKeywords = {{
    {"END.:", {{{6, 76}, {88, kToEnd}}}, 2, false},
    {"CIDADE", {{{16, 65}, {88, kToEnd}}}, 2, false},
    {"C.N.P.", {{{10, 31}, {55, 26}, {88, kToEnd}}}, 3, false},
    {"TIPO EMPRESA:", {{{14, 27}, {55, 26}, {92, kToEnd}}}, 3, false},
    {"REGIME", {{{9, 32}, {51, 30}, {94, kToEnd}}}, 3, false},
    {"RESP.", {{{7, 74}, {90, kToEnd}}}, 2, false},
    {"C.P.", {{{8, 33}, {47, kToEnd}}}, 2, true},
}};

inline constexpr std::string_view kTitle = "RELATORIO CADASTRO DE EMPRESAS";
// The words a line is searched for: the keywords by their order, then the title.
inline constexpr unsigned kTitleBit = 1u << kKeywords.size();

inline constexpr Slice kField1 = {1, 15};
inline constexpr Slice kField2 = {16, kToEnd};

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
  kRecordFinished,  // the record in Walk::record is finished (without its "<br>")
};

// Applies one entry of the list, at `position`, to `walk`.
EntryOutcome StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk);

// The same, telling `rows` each slice's slot, for the table of the records
// (table_rows.h).
class RowBuilder;
EntryOutcome StepEntry(const LineList::Stored& item, std::int32_t position, Walk& walk,
                       RowBuilder& rows);

// Whether the entry is a header line: the title or a rule of "-".
bool IsHeader(const LineList::Stored& item);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_RULES_H_

// The words of the rules and the fixed columns they read: the labelled lines, in
// the order they are tried (a line counts for the first keyword it holds), the
// columns each one's slices are cut from, the title, and what a block whose lines
// came once each gives. Plain constants, for the rules (report_rules.h), their word
// search (report_words.h) and those who tell what the walk did with a block.
#ifndef BRUMO01_IMPORT_REPORT_KEYWORDS_H_
#define BRUMO01_IMPORT_REPORT_KEYWORDS_H_

#include <array>
#include <cstddef>
#include <string_view>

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

inline constexpr int kKeywordCount = static_cast<int>(kKeywords.size());
// "C.P.": it finishes a record.
inline constexpr int kKeywordCp = 6;
static_assert(kKeywords[kKeywordCp].finishes_record);

inline constexpr std::string_view KeywordName(int keyword) {
  return kKeywords[static_cast<std::size_t>(keyword)].word;
}
inline constexpr int KeywordFieldCount(int keyword) {
  return static_cast<int>(kKeywords[static_cast<std::size_t>(keyword)].slice_count);
}

inline constexpr std::string_view kTitle = "RELATORIO CADASTRO DE EMPRESAS";
// The words a line is searched for: the keywords by their order, then the title.
inline constexpr unsigned kTitleBit = 1u << kKeywords.size();

// Fields 1 and 2, from the first line after a header.
inline constexpr Slice kField1 = {1, 15};
inline constexpr Slice kField2 = {16, kToEnd};
inline constexpr int kFirstLineFieldCount = 2;
// A record of a block whose lines are all there, once each.
inline constexpr int kWholeRecordFieldCount = 19;

// Where a keyword's index is asked for: the first line after a header.
inline constexpr int kFirstLine = -1;
// The first of the fields of a whole record that `keyword`'s line (kFirstLine: the
// first line) gives: the first line's, then each keyword's in the table's order.
inline constexpr int FirstField(int keyword) {
  if (keyword == kFirstLine) return 0;
  int field = kFirstLineFieldCount;
  for (int k = 0; k < keyword; ++k) field += KeywordFieldCount(k);
  return field;
}
static_assert(FirstField(kKeywordCount) == kWholeRecordFieldCount);

// Which labelled lines a record's block has had, and how often: what the account
// of a report and the table's "problemas" both say of a finished record.
struct BlockLines {
  // Whether the block began with the first line after a header (code and name).
  bool with_first_line = false;
  std::array<int, kKeywordCount> seen{};

  void Start(bool first_line) {
    with_first_line = first_line;
    seen.fill(0);
  }
  void Saw(int keyword) { ++seen[static_cast<std::size_t>(keyword)]; }
  int labelled() const {
    int n = 0;
    for (int s : seen) n += s;
    return n;
  }
  // The record's fields: its first line's and its labelled lines'.
  int Fields() const {
    int fields = with_first_line ? kFirstLineFieldCount : 0;
    for (int k = 0; k < kKeywordCount; ++k)
      fields += seen[static_cast<std::size_t>(k)] * KeywordFieldCount(k);
    return fields;
  }
  // Its first line, and each labelled line once, in whatever order.
  bool Whole() const {
    if (!with_first_line) return false;
    for (int s : seen) {
      if (s != 1) return false;
    }
    return true;
  }
};

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_KEYWORDS_H_

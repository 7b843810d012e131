// The converter's walk, for those who follow it entry by entry (the account of a
// report, report_check.h): the very walk that the conversion makes, told as it
// goes, so that what is told is exactly what the import does.
#ifndef BRUMO01_IMPORT_REPORT_WALK_H_
#define BRUMO01_IMPORT_REPORT_WALK_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "import/line_list.h"

namespace brumo01 {

// The labelled lines, in the order they are tried (a line counts for the first
// it holds), and how many fields each adds; "C.P." finishes a record.
inline constexpr int kKeywordCount = 7;
inline constexpr int kKeywordCp = 6;
std::string_view KeywordName(int keyword);
int KeywordFieldCount(int keyword);
// Fields 1 and 2, from the first line after a header.
inline constexpr int kFirstLineFieldCount = 2;
// A record of a block whose lines are all there, once each.
inline constexpr int kWholeRecordFieldCount = 19;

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

// Told one call per entry that is not skipped (empty, or a run of "="), by its
// position in the list.
class WalkListener {
 public:
  virtual ~WalkListener() = default;
  // A header line: the title or a rule of "-".
  virtual void OnHeader(std::int32_t position) = 0;
  // The first line after a header: fields 1 and 2 of a new record, replacing any
  // unfinished one. `holds_keyword`: the line holds a label, which is not read.
  virtual void OnRecordStart(std::int32_t position, bool holds_keyword) = 0;
  // A labelled line, by its keyword's index; for kKeywordCp, `record` is the
  // finished record as it goes to the text area (without its "<br>").
  virtual void OnLabelledLine(std::int32_t position, int keyword, std::u16string_view record) = 0;
  // A line that is none of the above: it changes nothing.
  virtual void OnOtherLine(std::int32_t position) = 0;
  // False when the records are of no interest: `record` is then empty (making it
  // for every record costs as much as the rest of the walk).
  virtual bool WantsRecords() const { return true; }
};

// Walks `lines` as the conversion does, telling `listener`; writes nothing.
void WalkReport(const LineList& lines, WalkListener& listener);

// The same walk in pieces, as the conversion spreads it: right after a header line
// the walk is always in the same state, so a walk from a header line tells from
// there what the walk from the first entry tells.
//
// WalkReportFrom walks from `first` (1, or a header line's position) up to the
// first header line at or after `next` (past `first`), which it does not tell, and
// returns that line's position, or Count() + 1 when it walked to the end.
// FirstHeader is the position of the first header line in [from, to], or 0 when
// none is.
std::int32_t WalkReportFrom(const LineList& lines, std::int32_t first, std::int32_t next,
                            WalkListener& listener);
std::int32_t FirstHeader(const LineList& lines, std::int32_t from, std::int32_t to);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_WALK_H_

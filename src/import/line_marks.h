// What the import's walk did with each line of the report, kept as the walk goes:
// a listener of the walk (report_walk.h) marks each entry, a few bytes each, and
// the marks are read back by line range, beside the line's place in the report.
//
// An entry's mark says what the rules made of it: passed over (empty, or a run of
// "="), the title, a rule of "-", a block's first line (code and name, perhaps
// holding a label that is not read), a labelled line (which keyword, and so which
// fields of the record; a repeated one, whose fields the record holds again and
// the table leaves to the first), or any other line, which changes nothing; and
// whether it belongs to a block that was dropped (no "C.P." line before the next
// header or the end). A line is the entries that began on it (EntryPlaces): one,
// or several when commas outside double quotes split it; none for a line inside a
// quoted field begun on a line before. Each finished record's block is kept as the
// entries from its first to its "C.P." line, so every line tells its record.
//
// Thread-safety: the markers of distinct chunks mark distinct entries side by side;
// the rest (Begin, Join, Finish, the reading) on one thread.
#ifndef BRUMO01_IMPORT_LINE_MARKS_H_
#define BRUMO01_IMPORT_LINE_MARKS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "import/line_list.h"
#include "import/report_keywords.h"
#include "import/report_reader.h"
#include "import/report_rules.h"

namespace brumo01 {

// One entry's mark.
struct EntryMark {
  enum class Kind : std::uint8_t {
    kSkipped,     // empty or a run of "=": passed over
    kTitleLine,   // a header line holding the title
    kRule,        // a header line of 55 "-"
    kBlockStart,  // fields 1 and 2 of a block (code and name)
    kLabelled,    // a labelled line
    kOther,       // any other line: nothing taken from it
  };
  Kind kind = Kind::kSkipped;
  std::int8_t keyword = -1;    // for kLabelled
  bool repeated = false;       // kLabelled: its keyword came before in the block
  bool holds_keyword = false;  // kBlockStart: it holds a label, not read as one
  bool dropped = false;        // a line of a block that gave no record

  // The fields of a whole record that the line fills, [first, first + count): none
  // for a repeated line, whose cells the table leaves to the first.
  int FirstFieldFilled() const;
  int FieldsFilled() const;

  std::uint16_t Pack() const;
  static EntryMark Unpack(std::uint16_t bits);
};

// One line of the report as the import left it.
struct LineMark {
  std::uint64_t line = 0;    // 1-based
  std::uint64_t offset = 0;  // of its first byte in the report
  std::uint64_t length = 0;  // without its line end
  // Its entries (positions in colLinhas), in order; none for a line inside a
  // quoted field begun before it.
  std::int32_t first_entry = 0;
  std::vector<EntryMark> entries;
  // Split by commas outside double quotes: its entries were read as lines of their
  // own.
  bool split = false;
  // The record (0-based, in the order written) whose block it is in.
  std::optional<std::uint64_t> record;
};

class LineMarks {
 public:
  // Before the walk: room for the marks of `lines`' entries, which stood at `places`
  // (kept, moved in, for the lines' entries).
  void Begin(const LineList& lines, EntryPlaces places);
  // The entries' marks, by position - 1, for the markers.
  std::uint16_t* marks() { return marks_.data(); }
  // A stretch's finished blocks, [first entry, "C.P." entry] each, appended in
  // order after those of the stretches before it.
  void Join(const std::vector<std::pair<std::int32_t, std::int32_t>>& blocks);
  // After the walk: where the report's lines start, from its bytes in `lines`,
  // searched on up to `threads` threads.
  void Finish(const LineList& lines, int threads);

  std::uint64_t lines() const { return places_.lines; }
  const EntryPlaces& places() const { return places_; }
  std::uint64_t records() const { return blocks_.size(); }
  // Lines [first, first + count) that exist.
  std::vector<LineMark> Lines(std::uint64_t first, std::uint64_t count) const;
  // The first line of record `record`'s block (where its code is).
  std::uint64_t FirstLineOf(std::uint64_t record) const;

 private:
  EntryPlaces places_;
  std::vector<std::uint16_t> marks_;  // per entry
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks_;
  std::vector<std::uint64_t> starts_;    // per line, then the end of the report
  std::vector<std::uint8_t> line_ends_;  // per line: the bytes of its line end
};

// The walk's listener that marks the entries of one stretch.
class LineMarker : public WalkEvents {
 public:
  // `marks`: LineMarks::marks().
  explicit LineMarker(std::uint16_t* marks) : marks_(marks) {}

  void OnSkipped(std::int32_t p) { Mark(p, {}); }
  void OnHeader(std::int32_t p, bool title) {
    Close(p);
    Mark(p, {title ? EntryMark::Kind::kTitleLine : EntryMark::Kind::kRule});
  }
  void OnRecordStart(std::int32_t p, bool holds_keyword) {
    Open(p, true);
    EntryMark mark{EntryMark::Kind::kBlockStart};
    mark.holds_keyword = holds_keyword;
    Mark(p, mark);
  }
  void OnLabelledLine(std::int32_t p, int keyword, const Record&) {
    if (!open_) Open(p, false);
    EntryMark mark{EntryMark::Kind::kLabelled, static_cast<std::int8_t>(keyword)};
    mark.repeated = block_.seen[static_cast<std::size_t>(keyword)] > 0;
    block_.Saw(keyword);
    Mark(p, mark);
    if (keyword == kKeywordCp) {
      blocks_.emplace_back(start_, p);
      open_ = false;
    }
  }
  void OnOtherLine(std::int32_t p) { Mark(p, {EntryMark::Kind::kOther}); }

  // The walk ended before the entry at `stop` (a header line, or past the end).
  void EndAt(std::int32_t stop) { Close(stop); }
  const std::vector<std::pair<std::int32_t, std::int32_t>>& blocks() const { return blocks_; }

 private:
  void Mark(std::int32_t p, const EntryMark& mark) { marks_[p - 1] = mark.Pack(); }
  void Open(std::int32_t p, bool with_first_line) {
    open_ = true;
    start_ = p;
    block_.Start(with_first_line);
  }
  // The open block ends unfinished before `p`: dropped, when it had more than the
  // first line after a header.
  void Close(std::int32_t p);

  std::uint16_t* marks_;
  bool open_ = false;
  std::int32_t start_ = 0;
  BlockLines block_;
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks_;
};

// The words of the report view for a line's mark, in Portuguese.
std::u16string DescribeLine(const LineMark& line);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_LINE_MARKS_H_

// ReadReport: a chosen report, read whole, into colLinhas.
//
// The report's bytes are all brought into one block, which the list
// takes as its own (LineList::Adopt): its fields, cut by the field reader's rules
// (field_reader.h), become entries that point into it, so no field is copied. In
// a UTF-8 report (one that begins with the byte-order mark) a field that is not
// plain ASCII is decoded: into code page bytes, in place, when every character
// fits, else into UTF-16 of its own. The entries are exactly those that reading
// the report field by field gives, in file order.
//
// On every core: the block is cut at line ends into pieces that are read side by
// side, each from its cut as if a field started there (the reader holds no state
// at a field's start). A piece counts only if the piece before it ended exactly at
// its cut; otherwise it is read again from where that one really ended (a quoted
// field can hold commas and line ends). A source that reads at offsets (a regular
// file) is read side by side too, in stretches, each thread faulting in the pages
// it fills; any other is read by one loop, while helper threads fault the block's
// pages in ahead of it.
//
// Failures: when the medium fails half way (or the file is cut short while read),
// the list keeps exactly the fields that reading field by field would have
// delivered before the failure, and the failure is raised. Running out of memory
// raises std::bad_alloc (or Failure(kOutOfMemory) past INT32_MAX fields), the
// fields before it kept as near as can be told.
//
// `options.places`, when given, is filled with where each entry stood, as reading
// the report field by field tells it (FieldReader::field_line, ended_by_comma,
// lines): each piece notes its entries' lines from its own start, and they are
// moved on by the line ends of the pieces before it. Without it nothing is noted.
//
// `observer`, when given, hears the bytes read after each read (or, for a source
// read at offsets, 0 before its stretches and the bytes read after them), and the
// fields once they are all cut. Threads: the source, the observer and `lines` are used
// on the calling thread only; the workers touch only the block and their own
// entries, and are joined before ReadReport returns or raises.
#ifndef BRUMO01_IMPORT_REPORT_READER_H_
#define BRUMO01_IMPORT_REPORT_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/progress.h"
#include "import/line_list.h"
#include "platform/files/file_system.h"

namespace brumo01 {

// Where the entries stood in the report, for those who tell about it line by line
// (report_check.h). Complete when ReadReport returns without raising.
struct EntryPlaces {
  // Per entry, in the list's order (index 0 for position 1): the line its field
  // began on, shifted left by one, bit 0 set when a comma outside double quotes
  // ended it. In 32 bits while every line's number fits in 31 (a report of fewer
  // than 2^31 lines: a table's import holds one for every field), else in 64.
  std::vector<std::uint32_t> narrow;
  std::vector<std::uint64_t> wide;
  // The report's lines, as FieldReader::lines() tells them at the end.
  std::uint64_t lines = 0;

  std::size_t size() const { return narrow.empty() ? wide.size() : narrow.size(); }
  std::uint64_t place(std::size_t index) const {
    return narrow.empty() ? wide[index] : narrow[index];
  }
  std::uint64_t line(std::size_t index) const { return place(index) >> 1; }
  bool ended_by_comma(std::size_t index) const { return (place(index) & 1) != 0; }
  // The first entry that began on `line` or after (size() for none).
  std::size_t FirstFrom(std::uint64_t line) const;
};

struct ReadOptions {
  // 1: everything on the calling thread, with no helper.
  int threads = 1;
  // How far apart the cuts are looked for; 0 for a size that suits `threads`.
  std::size_t piece_bytes = 0;
  // When given, filled with where each entry stood.
  EntryPlaces* places = nullptr;
  // How much each thread reads at an offset at a time; 0 for a size that suits
  // `threads`.
  std::size_t stretch_bytes = 0;
};

// As many threads as the cores allow (parallel::Cores()).
ReadOptions DefaultReadOptions();  // without places

void ReadReport(files::ByteSource& source, LineList& lines, ProgressObserver* observer,
                const ReadOptions& options);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_READER_H_

// The walk of the rules over a list (report_rules.h), telling a listener entry by
// entry: the conversion, the account of a report and the table's rows all follow
// this one walk, so what each of them tells is exactly what the import does.
//
// Right after a header line the walk is always in the same state (armed; whatever
// record was being built can never be written, since the next line that is not a
// header replaces it), so a walk from a header line tells from there what the walk
// from the first entry tells: the walk can be cut into stretches, each from a
// header line, and spread over threads (chunked_walk.h).
#ifndef BRUMO01_IMPORT_REPORT_WALK_H_
#define BRUMO01_IMPORT_REPORT_WALK_H_

#include <cstdint>

#include "import/line_list.h"
#include "import/report_rules.h"

namespace brumo01 {

// Walks `lines` from `first` (1, or a header line's position) up to the first
// header line at or after `next`, which it does not tell, telling `listener` (a
// WalkEvents); returns that line's position, or Count() + 1 when it walked to
// the end. When the listener's Walked ends the walk, returns the position after.
template <typename Listener>
std::int32_t WalkEntries(const LineList& lines, std::int32_t first, std::int32_t next,
                         Listener& listener) {
  Walk walk;
  std::int32_t stop = lines.Count() + 1;
  lines.ForEach(first, lines.Count(), [&](std::int32_t position, const LineList::Stored& item) {
    if (StepEntry(item, position, walk, listener, position >= next) == EntryOutcome::kEnd) {
      stop = position;
      return false;
    }
    if (listener.Walked(position)) return true;
    stop = position + 1;
    return false;
  });
  return stop;
}

// The whole list, first entry to last.
template <typename Listener>
void WalkReport(const LineList& lines, Listener& listener) {
  WalkEntries(lines, 1, lines.Count() + 1, listener);
}

// The position of the first header line in [from, to], or 0 when none is.
inline std::int32_t FirstHeader(const LineList& lines, std::int32_t from, std::int32_t to) {
  std::int32_t found = 0;
  lines.ForEach(from, to, [&](std::int32_t position, const LineList::Stored& item) {
    if (!IsHeader(item)) return true;
    found = position;
    return false;
  });
  return found;
}

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_WALK_H_

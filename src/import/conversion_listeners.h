// The conversion's own listeners of the walk (report_converter.cpp): how far it
// has come, the records going to the text area as they are finished, the rows
// handed to the table, and the listeners told together.
#ifndef BRUMO01_IMPORT_CONVERSION_LISTENERS_H_
#define BRUMO01_IMPORT_CONVERSION_LISTENERS_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "host/host.h"
#include "host/progress.h"
#include "host/record_table.h"
#include "import/line_marks.h"
#include "import/report_rules.h"
#include "import/table_rows.h"

namespace brumo01::conversion {

// Tells the observer how far the walk has come as one walk does: after every
// 65536th entry and after the last, with the records written by then; and the
// caller's count of them, when it keeps one, at each.
class Progress {
 public:
  static constexpr std::int32_t kEvery = 1 << 16;

  Progress(ProgressObserver* observer, std::int32_t count, std::uint64_t* written)
      : observer_(observer),
        count_(count),
        next_(count == 0 ? kNever : std::min(kEvery, count)),
        written_(written) {}

  // The walk is through `position`.
  void Through(std::int32_t position) {
    if (observer_ == nullptr) return;
    while (next_ <= position) {
      observer_->OnConverting(static_cast<std::uint64_t>(next_), static_cast<std::uint64_t>(count_),
                              records_);
      next_ = next_ == count_ ? kNever : std::min(next_ / kEvery * kEvery + kEvery, count_);
    }
  }
  void Written() {
    ++records_;
    if (written_ != nullptr) ++*written_;
  }

 private:
  static constexpr std::int32_t kNever = INT32_MAX;
  ProgressObserver* observer_;
  std::int32_t count_;
  std::int32_t next_;
  std::uint64_t* written_;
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

// Rows handed to the table at a time, on the page's thread alone.
inline constexpr std::size_t kRowsPerBatch = 1024;

// Hands the table the rows of the first `written` records of `rows`, the records
// already written; then `rows` holds none.
inline void HandRows(TableSink& table, TableBatch& rows, std::size_t written) {
  if (written > 0) table.OnRows(rows.View(written));
  rows.Clear();
}

// The records as the walk finishes them, each going to the text area at once;
// `written()` after each.
template <typename Written>
class WrittenRecords : public WalkEvents {
 public:
  WrittenRecords(Host& host, Progress& progress, Written written)
      : host_(host), progress_(progress), written_(written) {}

  void OnRecord(std::int32_t, Record& record) {
    record.Put("<br>");
    WriteRecord(host_, [&](Text& buffer) {
      if (record.wide()) {
        buffer.Append(record.units());
      } else {
        buffer.AppendAnsi(record.bytes());
      }
    });
    progress_.Written();
    written_();
  }
  bool Walked(std::int32_t position) {
    progress_.Through(position);
    return true;
  }

 private:
  Host& host_;
  Progress& progress_;
  Written written_;
};

// Calls walk(listener) with `records`, and the rows and the marks when wanted,
// as one listener.
template <bool kTable, bool kMarks, typename Records, typename Walk>
void Telling(Records& records, RowBuilder& rows, LineMarker& marker, Walk walk) {
  if constexpr (kTable && kMarks) {
    Listeners<Records, RowBuilder, LineMarker> all(records, rows, marker);
    walk(all);
  } else if constexpr (kTable) {
    Listeners<Records, RowBuilder> all(records, rows);
    walk(all);
  } else if constexpr (kMarks) {
    Listeners<Records, LineMarker> all(records, marker);
    walk(all);
  } else {
    walk(records);
  }
}

}  // namespace brumo01::conversion

#endif  // BRUMO01_IMPORT_CONVERSION_LISTENERS_H_

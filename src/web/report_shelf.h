// ReportShelf: the reports a page imported since it opened or its records were
// last cleared, each its staged copy in the page's folder, read back a range of
// lines at a time with what the import did with each line.
//
// A report's lines are those the loader reads: ended by CR LF, a lone CR or a
// lone LF, the last one with or without its end; a report that begins with the
// UTF-8 byte order mark is UTF-8, any other Windows-1252. Where each line
// begins is found once, the first time a range of the report is asked for, and
// kept for one line in kStride, so that a range costs the lines it holds and
// at most kStride before them, whatever the report's size.
//
// What became of a line comes from the import's own walk, when it marked the
// lines (hosting/report_lines.h): the page's words for it and the record whose
// block it is in; and, beside them, the kinds of the findings of the import's
// account on that line. The shelf owns the copies it keeps: Clear and the
// destructor delete them. Thread-safe.
#ifndef BRUMO01_WEB_REPORT_SHELF_H_
#define BRUMO01_WEB_REPORT_SHELF_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/report_account.h"
#include "hosting/report_lines.h"

namespace brumo01::web {

class ReportShelf {
 public:
  // A line's text is cut after this many bytes of the file: a file with no line
  // ends is one line, and nobody reads megabytes of it in a row.
  static constexpr std::size_t kLineBytes = 2000;
  static constexpr std::uint64_t kStride = 256;

  struct Line {
    std::uint64_t number = 0;             // from 1
    std::string text;                     // UTF-8, without its line end
    bool cut = false;                     // the line is longer than its text
    std::vector<std::string_view> marks;  // finding kinds (host/report_account.h)
    std::string words;                    // what the import did with it, UTF-8
    std::optional<std::uint64_t> record;  // its record's place in the page's table
    // Where its fields were cut (hosting/report_lines.h).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
  };
  struct Lines {
    std::uint64_t total = 0;  // the report's lines
    std::uint64_t from = 0;   // the number of the first line given
    std::vector<Line> lines;
  };
  struct Report {
    std::string name;  // as the person picked it, UTF-8
    std::uint64_t bytes = 0;
    std::uint64_t first_record = 0;  // its first record's place in the page's table, from 0
    std::uint64_t records = 0;       // the records it added
    std::uint64_t findings = 0;
  };

  ReportShelf() = default;
  ~ReportShelf();
  ReportShelf(const ReportShelf&) = delete;
  ReportShelf& operator=(const ReportShelf&) = delete;

  // Keeps the staged copy at `path` as the report `report` tells, with the
  // findings of `account` and the walk's `marked` lines (may be null) as its
  // lines' marks; the shelf owns the copy from now.
  void Add(std::string path, Report report, const ReportAccount& account,
           std::shared_ptr<hosting::ReportLines> marked = nullptr);
  // Deletes every copy kept and forgets the reports.
  void Clear();

  std::vector<Report> List() const;
  // The bytes of the copies kept.
  std::uint64_t Bytes() const;
  // Up to `count` lines of report `index` (from 0, in the order they came) from
  // line `from` (from 1); nullopt when there is no such report or its copy cannot
  // be read.
  std::optional<Lines> Read(std::size_t index, std::uint64_t from, std::size_t count);
  // The first line of the block of the record at `record` in the page's table,
  // when report `index` holds it and its lines were marked.
  std::optional<std::uint64_t> FirstLineOf(std::size_t index, std::uint64_t record);

 private:
  struct Kept;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Kept>> reports_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_REPORT_SHELF_H_

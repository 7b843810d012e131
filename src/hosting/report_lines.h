// ReportLines: one import's marks of its report's lines as the page object
// handed them over (com::IReportLines), read a range at a time: where each line
// lies in the report, the record whose block it is in, and the page's words for
// what the import did with it.
//
// Thread-safe: it holds only the marks, which no page object touches any more,
// and reads them one call at a time, from any thread.
#ifndef BRUMO01_HOSTING_REPORT_LINES_H_
#define BRUMO01_HOSTING_REPORT_LINES_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/page_site.h"
#include "platform/com/ref.h"

namespace brumo01::hosting {

class ReportLines {
 public:
  struct Line {
    std::uint64_t line = 0;  // from 1
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::optional<std::uint64_t> record;  // of the import's records, from 0
    std::u16string words;
    // Read as one entry that gave fields: where each was cut, as its first
    // column and its most columns (0: to the end), as the rules count them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
  };

  explicit ReportLines(com::Ref<com::IReportLines> lines) : lines_(std::move(lines)) {}

  std::uint64_t count();
  // The lines [first, first + count) that exist; nullopt when they cannot be read.
  std::optional<std::vector<Line>> Read(std::uint64_t first, std::uint32_t count);
  // The first line of record `record`'s block, if there is such a record.
  std::optional<std::uint64_t> FirstLineOf(std::uint64_t record);

 private:
  std::mutex mutex_;
  const com::Ref<com::IReportLines> lines_;
};

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_REPORT_LINES_H_

// ReportAccount: what an import of a report would convert and lose, and why, as
// the component tells it (import/report_check.h) and a host reads it.
#ifndef BRUMO01_HOST_REPORT_ACCOUNT_H_
#define BRUMO01_HOST_REPORT_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brumo01 {

// The kinds of finding, by name.
inline constexpr std::string_view kFindingBlockDropped = "block_dropped";
inline constexpr std::string_view kFindingShortRecord = "short_record";
inline constexpr std::string_view kFindingLongRecord = "long_record";
inline constexpr std::string_view kFindingSplitLine = "split_line";
inline constexpr std::string_view kFindingBeforeFirstHeader = "before_first_header";
inline constexpr std::string_view kFindingLabelInFirstLine = "label_in_first_line";

struct ReportFinding {
  std::string kind;        // one of the names above
  std::uint64_t line = 0;  // the report's line, 1-based
  std::u16string excerpt;
  std::u16string detail;
};

struct ReportAccount {
  std::uint64_t lines = 0;
  std::uint64_t items = 0;
  std::uint64_t header_lines = 0;
  std::uint64_t records = 0;
  std::vector<ReportFinding> findings;  // in the order of their lines
};

}  // namespace brumo01

#endif  // BRUMO01_HOST_REPORT_ACCOUNT_H_

// The report view's routes: the reports the page imported since it opened or
// its records were cleared, and their lines a range at a time
// (web/report_shelf.h), behind the same guard as every page route.
//
//   POST /api/pages/ID/reports  -> {"reports": [{"name", "bytes", "first_record",
//                                    "records", "findings"}], "bytes"}
//   POST /api/pages/ID/lines?report=I&from=F&count=N[&record=R]
//                               -> {"report", "total", "from", "lines": [{"line",
//                                    "text", ["cut"], "marks": [kind], "words",
//                                    ["record"], ["cuts": [[column, columns]]]}],
//                                    ["record_line"]}
// where reports count from 0 in the order they were imported, lines from 1, and
// records by their place in the page's table (from 0); "record_line" is the first
// line of record R's block.
#ifndef BRUMO01_WEB_REPORT_ROUTES_H_
#define BRUMO01_WEB_REPORT_ROUTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "web/page_route.h"
#include "web/report_shelf.h"
#include "web/requests.h"

namespace brumo01::web {

inline constexpr std::size_t kMaxReportLines = 500;

struct LinesRequest {
  std::size_t report = 0;
  std::uint64_t from = 1;
  std::size_t count = 0;
  std::optional<std::uint64_t> record;
};

// report=I&from=F&count=N, each once; a count over kMaxReportLines is refused.
Decoded<LinesRequest> DecodeLines(const QueryParams& params);
std::string LinesJson(std::size_t report, const ReportShelf::Lines& lines,
                      std::optional<std::uint64_t> record_line = std::nullopt);
std::string ReportsJson(const ReportShelf& shelf);

void AddReportRoutes(PageRoutes& routes);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_REPORT_ROUTES_H_

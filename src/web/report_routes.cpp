/*
 * Turns query parameters into a checked LinesRequest and the shelf's answers into JSON text.
 * AddReportRoutes registers two POST routes, giving PageRoutes a decoder and a handler for both;
 * the handlers read page.reports() and wrap the text in a PageAnswer with its outcome. Parameters
 * are read strictly, and text that isn't valid UTF-8 doesn't stop a reply.
 */
#include "web/report_routes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "web/web_page.h"

namespace brumo01::web {

namespace {

// The replace handler writes U+FFFD for bytes that aren't valid UTF-8, where the library's default
// would throw. Other non-ASCII text goes out unescaped.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::uint64_t> Number(const QueryParams& params, const char* name) {
  std::uint64_t value = 0;
  // Missing, repeated and non-decimal all give nullopt, so a caller that must tell absence apart
  // has to ask count itself, as DecodeLines does for record.
  if (params.count(name) != 1 || !ParseDecimal(params.find(name)->second, &value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Decoded<LinesRequest> DecodeLines(const QueryParams& params) {
  const std::optional<std::uint64_t> report = Number(params, "report");
  const std::optional<std::uint64_t> from = Number(params, "from");
  const std::optional<std::uint64_t> count = Number(params, "count");
  if (!report || !from || !count)
    return Refusal{400, "report, from and count are wanted once each"};
  // Checked on the 64-bit value, before the narrowing cast below: 500 passes, 501 is refused, and
  // 0 passes and asks for no lines.
  if (*count > kMaxReportLines) {
    return Refusal{400, "count must be 0 to " + std::to_string(kMaxReportLines)};
  }
  LinesRequest request;
  request.report = static_cast<std::size_t>(*report);
  request.from = *from;
  request.count = static_cast<std::size_t>(*count);
  // Absent, it leaves record empty; present, it must parse, or a mistyped record would look like
  // one not asked for.
  if (params.count("record") != 0) {
    request.record = Number(params, "record");
    if (!request.record) return Refusal{400, "record must be a number, once"};
  }
  return request;
}

std::string LinesJson(std::size_t report, const ReportShelf::Lines& lines,
                      std::optional<std::uint64_t> record_line) {
  nlohmann::json shown = nlohmann::json::array();
  for (const ReportShelf::Line& line : lines.lines) {
    nlohmann::json entry = {
        {"line", line.number}, {"text", line.text}, {"marks", line.marks}, {"words", line.words}};
    // Keys with nothing to tell are left out, so a missing "cut" means false.
    if (line.cut) entry["cut"] = true;
    if (line.record) entry["record"] = *line.record;
    if (!line.cuts.empty()) entry["cuts"] = line.cuts;
    shown.push_back(std::move(entry));
  }
  nlohmann::json reply = {{"report", report},
                          {"total", lines.total},
                          {"from", lines.from},
                          {"lines", std::move(shown)}};
  if (record_line) reply["record_line"] = *record_line;
  return Dump(reply);
}

std::string ReportsJson(const ReportShelf& shelf) {
  nlohmann::json reports = nlohmann::json::array();
  for (const ReportShelf::Report& report : shelf.List()) {
    reports.push_back({{"name", report.name},
                       {"bytes", report.bytes},
                       {"first_record", report.first_record},
                       {"records", report.records},
                       {"findings", report.findings}});
  }
  return Dump({{"reports", std::move(reports)}, {"bytes", shelf.Bytes()}});
}

void AddReportRoutes(PageRoutes& routes) {
  routes.Post("reports", PageRoutes::kSmallBody, DecodeNothing,
              [](WebPage& page, NoRequest, const httplib::Request&, httplib::Response&) {
                return PageAnswer{PageOutcome::kDone, ReportsJson(page.reports())};
              });
  routes.Post(
      "lines", PageRoutes::kSmallBody,
      [](const httplib::Request& req) { return DecodeLines(req.params); },
      [](WebPage& page, const LinesRequest& request, const httplib::Request&, httplib::Response&) {
        const std::optional<ReportShelf::Lines> lines =
            page.reports().Read(request.report, request.from, request.count);
        if (!lines) return PageAnswer{PageOutcome::kNoSuchThing, "no such report is kept"};
        // Looked up apart from the range, so the record's line may lie outside the lines sent. A
        // record the report doesn't hold is no error: the reply just lacks record_line.
        const std::optional<std::uint64_t> record_line =
            request.record ? page.reports().FirstLineOf(request.report, *request.record)
                           : std::nullopt;
        return PageAnswer{PageOutcome::kDone, LinesJson(request.report, *lines, record_line)};
      });
}

}  // namespace brumo01::web

#include "web/report_routes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "web/replies.h"
#include "web/server.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

constexpr char kPagePath[] = R"(/api/pages/([0-9a-f]{32})/)";

std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::uint64_t> Number(const QueryParams& params, const char* name) {
  std::uint64_t value = 0;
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
  if (*count > kMaxReportLines) {
    return Refusal{400, "count must be 0 to " + std::to_string(kMaxReportLines)};
  }
  return LinesRequest{static_cast<std::size_t>(*report), *from, static_cast<std::size_t>(*count)};
}

std::string LinesJson(std::size_t report, const ReportShelf::Lines& lines) {
  nlohmann::json shown = nlohmann::json::array();
  for (const ReportShelf::Line& line : lines.lines) {
    nlohmann::json entry = {{"line", line.number}, {"text", line.text}, {"marks", line.marks}};
    if (line.cut) entry["cut"] = true;
    shown.push_back(std::move(entry));
  }
  return Dump({{"report", report},
               {"total", lines.total},
               {"from", lines.from},
               {"lines", std::move(shown)}});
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

void AddReportRoutes(httplib::Server& http, WebServer& server) {
  http.Post(std::string(kPagePath) + "reports",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              SendJson(res, 200, ReportsJson(page->reports()));
            });
  http.Post(std::string(kPagePath) + "lines",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<LinesRequest> decoded = DecodeLines(req.params);
              const LinesRequest* request = Accepted(decoded, res);
              if (request == nullptr) return;
              const std::optional<ReportShelf::Lines> lines =
                  page->reports().Read(request->report, request->from, request->count);
              if (!lines) return SetError(res, 404, "no such report is kept");
              SendJson(res, 200, LinesJson(request->report, *lines));
            });
}

}  // namespace brumo01::web

/*
 * Serves the grid's rows as JSON from a POST whose arguments are all request parameters.
 * DecodeRows turns them into a RowsRequest or a 400 refusal, the route's handler passes that
 * request to the page's grid, and RowsJson writes the range that comes back. No state is kept here
 * between requests.
 */
#include "web/grid_routes.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/codepage/utf8.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

// The one value of `name`, when it comes; a repeated one is refused, so that
// nothing between the page and the server can read it otherwise.
std::optional<const std::string*> Optional(const QueryParams& params, const char* name,
                                           bool* repeated) {
  const std::size_t count = params.count(name);
  // The flag is only ever set, so one bool gathers the result of several lookups.
  if (count > 1) *repeated = true;
  if (count != 1) return std::nullopt;
  return &params.find(name)->second;
}

}  // namespace

Decoded<RowsRequest> DecodeRows(const QueryParams& params) {
  bool repeated = false;
  const auto from = Optional(params, "from", &repeated);
  const auto count = Optional(params, "count", &repeated);
  const auto text = Optional(params, "q", &repeated);
  const auto problems = Optional(params, "problems", &repeated);
  const auto record = Optional(params, "record", &repeated);
  // Comes before the checks below because a repeated parameter also yields nullopt: from=1&from=2
  // would otherwise be refused as missing.
  if (repeated) return Refusal{400, "a parameter is repeated"};
  RowsRequest request;
  std::uint64_t number = 0;
  if (!from || !ParseDecimal(**from, &request.from)) return Refusal{400, "from is missing"};
  // The bound is checked on the 64-bit number before it is narrowed: 0 and 500 pass, 501 is
  // refused.
  if (!count || !ParseDecimal(**count, &number) || number > kMaxGridRows) {
    return Refusal{400, "count must be 0 to " + std::to_string(kMaxGridRows)};
  }
  request.count = static_cast<std::size_t>(number);
  if (text) {
    request.filter.text = codepage::FromUtf8Text(**text);
    // Measured on the converted text, not on the UTF-8 bytes received.
    if (request.filter.text.size() > kMaxSearchChars) return Refusal{400, "the search is too long"};
  }
  if (problems) {
    if (**problems != "0" && **problems != "1") return Refusal{400, "problems must be 0 or 1"};
    request.filter.only_problems = **problems == "1";
  }
  if (record) {
    if (!ParseDecimal(**record, &number)) return Refusal{400, "record must be a number"};
    request.record = number;
  }
  return request;
}

std::string RowsJson(const hosting::GridRange& range) {
  // Made an array explicitly, since a default json value is null and a range without rows must
  // give [].
  nlohmann::json rows = nlohmann::json::array();
  for (const hosting::GridRow& row : range.rows) {
    rows.push_back({{"record", row.record}, {"cells", row.cells}});
  }
  nlohmann::json reply = {{"records", range.records},
                          {"matching", range.matching},
                          {"from", range.from},
                          {"rows", std::move(rows)}};
  // Tests presence, not value, so place 0 is still sent.
  if (range.place) reply["place"] = *range.place;
  // With the default handler dump throws on a cell that is not valid UTF-8; replace writes U+FFFD
  // instead.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AddGridRoutes(PageRoutes& routes) {
  routes.Post(
      "rows", PageRoutes::kSmallBody,
      [](const httplib::Request& req) { return DecodeRows(req.params); },
      [](WebPage& page, const RowsRequest& request, const httplib::Request&, httplib::Response&) {
        const std::optional<hosting::GridRange> range =
            page.grid().Rows(request.filter, request.from, request.count, request.record);
        if (!range) return PageAnswer{PageOutcome::kCannotStage, "the rows cannot be read"};
        return PageAnswer{PageOutcome::kDone, RowsJson(*range)};
      });
}

}  // namespace brumo01::web

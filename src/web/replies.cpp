/*
 * Fills in responses as JSON and maps a page's outcome to an HTTP status.
 */
#include "web/replies.h"

#include <nlohmann/json.hpp>

namespace brumo01::web {

void SetError(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  // By default dump throws on text that is not valid UTF-8; with replace, the bad bytes become
  // U+FFFD and the error still goes out.
  res.set_content(nlohmann::json{{"error", text}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace),
                  kJsonType);
}

void SendJson(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.body = std::move(body);
  res.set_header("Content-Type", kJsonType);
}

int HttpStatus(PageOutcome outcome) {
  switch (outcome) {
    case PageOutcome::kDone:
      return 200;
    case PageOutcome::kGone:
      return 410;
    case PageOutcome::kOutOfTurn:
      return 409;
    case PageOutcome::kNoSuchThing:
      return 404;
    case PageOutcome::kWrongLength:
      return 400;
    case PageOutcome::kCannotStage:
      return 500;
  }
  // Reached only by a value outside the enumerators.
  return 500;
}

}  // namespace brumo01::web

// How the page host's routes answer: a JSON body, or a JSON error.
#ifndef BRUMO01_WEB_REPLIES_H_
#define BRUMO01_WEB_REPLIES_H_

#include <httplib.h>

#include <string>
#include <variant>

#include "web/page_outcome.h"
#include "web/requests.h"

namespace brumo01::web {

inline constexpr char kJsonType[] = "application/json; charset=utf-8";

// Sets a JSON error body {"error": text} and the status.
void SetError(httplib::Response& res, int status, const std::string& text);

// Sets the status and a body that is JSON already.
void SendJson(httplib::Response& res, int status, std::string body);

// The status that answers a page's outcome (200 when it was served).
int HttpStatus(PageOutcome outcome);

// Answers the refusal when there is one, and gives the request otherwise.
template <typename Request>
const Request* Accepted(const Decoded<Request>& decoded, httplib::Response& res) {
  if (const Refusal* refusal = std::get_if<Refusal>(&decoded)) {
    SetError(res, refusal->status, refusal->text);
    return nullptr;
  }
  return &std::get<Request>(decoded);
}

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_REPLIES_H_

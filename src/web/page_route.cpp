#include "web/page_route.h"

#include <algorithm>

namespace brumo01::web {

namespace {

bool EndsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string PageRoutes::Pattern(const std::string& name) {
  return R"(/api/pages/([0-9a-f]{32})/)" + name;
}

void PageRoutes::Note(const std::string& name, std::uint64_t body_limit, bool token_in_body) {
  routes_.push_back(Route{"/" + name, body_limit, token_in_body});
}

const PageRoutes::Route* PageRoutes::RouteOf(const std::string& path) const {
  // The longest suffix that fits: "table/clear" before a route named "clear".
  const Route* found = nullptr;
  for (const Route& route : routes_) {
    if (EndsWith(path, route.suffix) && (!found || route.suffix.size() > found->suffix.size())) {
      found = &route;
    }
  }
  return found;
}

std::uint64_t PageRoutes::BodyLimit(const std::string& path) const {
  const Route* route = RouteOf(path);
  return route ? route->body_limit : kSmallBody;
}

std::uint64_t PageRoutes::LargestBody() const {
  std::uint64_t largest = kSmallBody;
  for (const Route& route : routes_) largest = std::max(largest, route.body_limit);
  return largest;
}

bool PageRoutes::TokenInBody(const std::string& path) const {
  const Route* route = RouteOf(path);
  return route && route->token_in_body;
}

void PageRoutes::Answer(httplib::Response& res, PageAnswer answer) {
  if (answer.outcome != PageOutcome::kDone) {
    return SetError(res, HttpStatus(answer.outcome), answer.body);
  }
  if (!answer.body.empty()) SendJson(res, 200, std::move(answer.body));
}

}  // namespace brumo01::web

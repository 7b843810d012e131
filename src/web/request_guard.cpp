#include "web/request_guard.h"

#include <algorithm>
#include <cctype>

#include "web/replies.h"
#include "web/requests.h"
#include "web/token.h"

namespace brumo01::web {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ChangesState(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port,
                           std::function<std::uint64_t(const std::string&)> body_limit,
                           std::function<bool(const std::string&)> token_in_body)
    : token_(std::move(token)),
      host_ip_("127.0.0.1:" + std::to_string(port)),
      host_name_("localhost:" + std::to_string(port)),
      body_limit_(std::move(body_limit)),
      token_in_body_(std::move(token_in_body)) {}

bool RequestGuard::TokenMatches(std::string_view candidate) const {
  return ConstantTimeEquals(candidate, token_);
}

bool RequestGuard::IsOwnHost(const std::string& host) const {
  return host == host_ip_ || EqualsIgnoringCase(host, host_name_);
}

httplib::Server::HandlerResponse RequestGuard::operator()(const httplib::Request& req,
                                                          httplib::Response& res) const {
  using R = httplib::Server::HandlerResponse;
  if (req.method == "OPTIONS") {
    SetError(res, 403, "forbidden");
    return R::Handled;
  }
  const std::string host = req.get_header_value("Host");
  if (req.get_header_value_count("Host") != 1 || !IsOwnHost(host)) {
    SetError(res, 403, "forbidden host");
    return R::Handled;
  }
  const bool changes_state = ChangesState(req.method);
  if (changes_state) {
    const bool own_origin =
        req.has_header("Origin")
            ? req.get_header_value_count("Origin") == 1 &&
                  EqualsIgnoringCase(req.get_header_value("Origin"), "http://" + host)
            : req.get_header_value("Sec-Fetch-Site") == "same-origin";
    if (!own_origin) {
      SetError(res, 403, "forbidden origin");
      return R::Handled;
    }
  }
  const bool api = req.path.rfind("/api/", 0) == 0;
  if (api && !(token_in_body_ && token_in_body_(req.path) && !req.has_header("X-Varzel-Token")) &&
      (req.get_header_value_count("X-Varzel-Token") != 1 ||
       !TokenMatches(req.get_header_value("X-Varzel-Token")))) {
    SetError(res, 403, "forbidden");
    return R::Handled;
  }
  if (req.has_header("Transfer-Encoding")) {
    SetError(res, 411, "a body needs a Content-Length");
    return R::Handled;
  }
  if (req.has_header("Content-Encoding")) {
    SetError(res, 415, "no content encoding is taken");
    return R::Handled;
  }
  if (req.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
    SetError(res, 415, "no multipart body is taken");
    return R::Handled;
  }
  if (changes_state || req.has_header("Content-Length")) {
    std::uint64_t length = 0;
    if (!req.has_header("Content-Length")) {
      SetError(res, 411, "a body needs a Content-Length");
      return R::Handled;
    }
    if (req.get_header_value_count("Content-Length") != 1 ||
        !ParseDecimal(req.get_header_value("Content-Length"), &length)) {
      SetError(res, 400, "bad Content-Length");
      return R::Handled;
    }
    if (length > (changes_state ? body_limit_(req.path) : 0)) {
      SetError(res, 413, "the body is too large");
      return R::Handled;
    }
  }
  return R::Unhandled;
}

}  // namespace brumo01::web

/*
 * Decides from the request line and headers alone whether a request may go on to its body and its
 * route. The checks run from the cheapest facts about the sender to the declared length of the
 * body, and the first that fails writes the error and ends the request. Later checks lean on
 * earlier ones: the origin is compared with a Host already known to be this server's. The members
 * are set in the constructor and only read afterwards.
 */
#include "web/request_guard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/codepage/printable.h"
#include "web/replies.h"
#include "web/requests.h"
#include "web/token.h"

namespace brumo01::web {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts are needed because tolower is undefined for negative char values.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port,
                           std::function<std::uint64_t(const std::string&)> body_limit,
                           std::function<bool(const std::string&)> token_in_body)
    : token_(std::move(token)),
      host_ip_("127.0.0.1:" + std::to_string(port)),
      host_name_("localhost:" + std::to_string(port)),
      default_port_(port == 80),
      body_limit_(std::move(body_limit)),
      token_in_body_(std::move(token_in_body)) {}

// Serves both CarriesToken and the close route, which passes a token taken from the body.
bool RequestGuard::TokenMatches(std::string_view candidate) const {
  return ConstantTimeEquals(candidate, token_);
}

bool RequestGuard::IsOwnHost(const std::string& host) const {
  if (host == host_ip_ || EqualsIgnoringCase(host, host_name_)) return true;
  // A browser leaves the scheme's own port out of Host and Origin.
  return default_port_ && (host == "127.0.0.1" || EqualsIgnoringCase(host, "localhost"));
}

httplib::Server::HandlerResponse RequestGuard::operator()(const httplib::Request& req,
                                                          httplib::Response& res) const {
  using R = httplib::Server::HandlerResponse;
  // One line in the server's log for each refusal; the token is never in a path.
  const auto refuse = [&](int status, const char* reason) {
    // The method and path come from the client, so they are printed with control bytes escaped, an
    // escape byte showing as \x1b.
    std::fprintf(stderr, "varzel: refused %s %s: %d %s\n", codepage::Printable(req.method).c_str(),
                 codepage::Printable(req.path).c_str(), status, reason);
    SetError(res, status, reason);
    // Handled tells the library that the response is complete, so no route runs.
    return R::Handled;
  };
  // A browser's preflight ends here, without any header that would allow a cross-origin call.
  if (req.method == "OPTIONS") return refuse(403, "forbidden");
  // The library reads the body of some methods no route serves (PRI among them)
  // until the connection ends when it has no Content-Length: they go unread.
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
    res.set_header("Allow", "GET, HEAD, POST");
    return refuse(405, "method not allowed");
  }
  const std::string host = req.get_header_value("Host");
  // get_header_value gives just one of several Host headers, so a repeated header is refused and
  // not judged by one of its values.
  if (req.get_header_value_count("Host") != 1 || !IsOwnHost(host)) {
    return refuse(403, "forbidden host");
  }
  const bool changes_state = req.method == "POST";
  if (changes_state) {
    const bool own_origin =
        req.has_header("Origin")
            ? req.get_header_value_count("Origin") == 1 &&
                  EqualsIgnoringCase(req.get_header_value("Origin"), "http://" + host)
            : req.get_header_value("Sec-Fetch-Site") == "same-origin";
    if (!own_origin) return refuse(403, "forbidden origin");
  }
  const bool api = req.path.rfind("/api/", 0) == 0;
  // The exemption holds only while the header is absent; a header that is sent must be right even
  // on those routes. With no token_in_body_ function, no route is exempt.
  if (api && !(token_in_body_ && token_in_body_(req.path) && !req.has_header("X-Varzel-Token")) &&
      !CarriesToken(req)) {
    return refuse(403, "forbidden");
  }
  if (req.has_header("Transfer-Encoding")) return refuse(411, "a body needs a Content-Length");
  if (req.has_header("Content-Encoding")) return refuse(415, "no content encoding is taken");
  if (req.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
    return refuse(415, "no multipart body is taken");
  }
  if (changes_state || req.has_header("Content-Length")) {
    std::uint64_t length = 0;
    if (!req.has_header("Content-Length")) return refuse(411, "a body needs a Content-Length");
    if (req.get_header_value_count("Content-Length") != 1 ||
        !ParseDecimal(req.get_header_value("Content-Length"), &length)) {
      return refuse(400, "bad Content-Length");
    }
    // For GET and HEAD the limit is 0, so Content-Length: 0 passes and 1 is answered with 413.
    // body_limit_ is asked only for a POST.
    if (length > (changes_state ? body_limit_(req.path) : 0)) {
      return refuse(413, "the body is too large");
    }
  }
  return R::Unhandled;
}

bool RequestGuard::CarriesToken(const httplib::Request& req) const {
  return req.get_header_value_count("X-Varzel-Token") == 1 &&
         TokenMatches(req.get_header_value("X-Varzel-Token"));
}

}  // namespace brumo01::web

// The checks every request passes before its body is read (the pre-routing
// handler of the page host's server).
#ifndef BRUMO01_WEB_REQUEST_GUARD_H_
#define BRUMO01_WEB_REQUEST_GUARD_H_

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brumo01::web {

// The checks, in this order: OPTIONS is refused (403), and so is every method
// but GET, HEAD and POST (405); the Host must be 127.0.0.1:PORT or localhost:PORT
// (on port 80, with or without the port); a POST must come from the page's own
// origin (Origin, or when there is none Sec-Fetch-Site: same-origin); a request
// under /api/ must carry the token in
// X-Varzel-Token, except on the routes `token_in_body` names, whose handlers check
// a token in the body; a body must have a Content-Length within
// `body_limit(path)`, no Transfer-Encoding, no Content-Encoding, and not be
// multipart. Each refusal leaves one line in the server's log (standard error):
// the method, the path, the status and the reason.
class RequestGuard {
 public:
  RequestGuard(std::string token, int port,
               std::function<std::uint64_t(const std::string&)> body_limit,
               std::function<bool(const std::string&)> token_in_body);

  httplib::Server::HandlerResponse operator()(const httplib::Request& req,
                                              httplib::Response& res) const;

  bool TokenMatches(std::string_view candidate) const;
  // True when the request's X-Varzel-Token header is the token.
  bool CarriesToken(const httplib::Request& req) const;
  // True when `host` is this server's Host header value.
  bool IsOwnHost(const std::string& host) const;

 private:
  std::string token_;
  std::string host_ip_;
  std::string host_name_;
  bool default_port_;
  std::function<std::uint64_t(const std::string&)> body_limit_;
  std::function<bool(const std::string&)> token_in_body_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_REQUEST_GUARD_H_

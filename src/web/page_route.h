// The routes under /api/pages/ID/ as one table: each route is added with the
// largest body it takes, which the guard asks before reading a byte of a body,
// and its handler is written without the prelude every page route shares: the
// page is found (410 when it has gone), the request decoded (its refusal
// answered), and what the handler gives mapped to the response.
#ifndef BRUMO01_WEB_PAGE_ROUTE_H_
#define BRUMO01_WEB_PAGE_ROUTE_H_

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/page_directory.h"
#include "web/page_outcome.h"
#include "web/replies.h"
#include "web/requests.h"

namespace brumo01::web {

class WebPage;

// What a page route gives: kDone with a JSON body, which goes with 200; kDone with
// no body when the handler has set the response itself; else the outcome's status
// with the body as the error's words.
struct PageAnswer {
  PageOutcome outcome = PageOutcome::kDone;
  std::string body;
};

// For a route whose request carries nothing to decode.
struct NoRequest {};
inline Decoded<NoRequest> DecodeNothing(const httplib::Request&) { return NoRequest{}; }

class PageRoutes {
 public:
  // The body limit of a route added without one, and of every path outside the table.
  static constexpr std::uint64_t kSmallBody = 64 * 1024;

  // `http` and `pages` outlive the routes' serving.
  PageRoutes(httplib::Server& http, PageDirectory& pages) : http_(http), pages_(pages) {}
  PageRoutes(const PageRoutes&) = delete;
  PageRoutes& operator=(const PageRoutes&) = delete;

  // POST /api/pages/ID/NAME, its body at most `body_limit` bytes: `decode(req)`
  // gives the Decoded request, and `handler(page, request, req, res)` answers it
  // with a PageAnswer.
  template <typename Decode, typename Handler>
  void Post(const std::string& name, std::uint64_t body_limit, Decode decode, Handler handler) {
    Note(name, body_limit, false);
    http_.Post(Pattern(name), [this, decode = std::move(decode), handler = std::move(handler)](
                                  const httplib::Request& req, httplib::Response& res) {
      Serve(req, res, decode,
            [&](WebPage& page, const auto& request) { return handler(page, request, req, res); });
    });
  }
  // The same for a route that reads its body as it comes:
  // `handler(page, request, req, res, content_reader)`.
  template <typename Decode, typename Handler>
  void PostStreamed(const std::string& name, std::uint64_t body_limit, Decode decode,
                    Handler handler) {
    Note(name, body_limit, false);
    http_.Post(Pattern(name), [this, decode = std::move(decode), handler = std::move(handler)](
                                  const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& content_reader) {
      Serve(req, res, decode, [&](WebPage& page, const auto& request) {
        return handler(page, request, req, res, content_reader);
      });
    });
  }
  // A route with no prelude, whose handler checks a token in its body itself
  // (the unload beacon, which carries no header of ours).
  void PostWithTokenInBody(const std::string& name, std::uint64_t body_limit,
                           httplib::Server::Handler handler) {
    Note(name, body_limit, true);
    http_.Post(Pattern(name), std::move(handler));
  }

  // The largest body the route of `path` takes.
  std::uint64_t BodyLimit(const std::string& path) const;
  // The largest body any route takes.
  std::uint64_t LargestBody() const;
  // Whether the route of `path` checks the token in its body.
  bool TokenInBody(const std::string& path) const;

  httplib::Server& http() { return http_; }
  PageDirectory& pages() { return pages_; }

 private:
  struct Route {
    std::string suffix;  // "/NAME"
    std::uint64_t body_limit;
    bool token_in_body;
  };

  static std::string Pattern(const std::string& name);
  void Note(const std::string& name, std::uint64_t body_limit, bool token_in_body);
  const Route* RouteOf(const std::string& path) const;
  static void Answer(httplib::Response& res, PageAnswer answer);

  template <typename Decode, typename Call>
  void Serve(const httplib::Request& req, httplib::Response& res, const Decode& decode,
             const Call& call) {
    const std::shared_ptr<WebPage> page = pages_.FindPage(req.matches[1]);
    if (!page) return SetError(res, HttpStatus(PageOutcome::kGone), "the page has gone");
    const auto decoded = decode(req);
    const auto* request = Accepted(decoded, res);
    if (request == nullptr) return;
    Answer(res, call(*page, *request));
  }

  httplib::Server& http_;
  PageDirectory& pages_;
  std::vector<Route> routes_;  // written while routes are added, before serving
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_ROUTE_H_

/*
 * Binds URL patterns on the HTTP server to calls on the server and its pages. The handlers under a
 * page's path, except close, look the page up by the id in the URL and answer 410 when it is not
 * found, before anything in the body is looked at. Those that take input then decode it, which may
 * answer a refusal, and only then call the page and turn its outcome into a status. The handlers
 * hold the server and the guard by reference and keep nothing between requests.
 */
#include "web/page_routes.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "web/assets.h"
#include "web/replies.h"
#include "web/request_guard.h"
#include "web/requests.h"
#include "web/server.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

// The parentheses capture the page id, which handlers read as req.matches[1]. Each route appends
// its last part to this pattern. An id of another length, or with upper-case hex digits, does not
// match, so the request never reaches a page handler.
constexpr char kPagePath[] = R"(/api/pages/([0-9a-f]{32})/)";

// A reply's body has two forms: JSON ready to send when the outcome is kDone, and otherwise plain
// text that SetError wraps as an error. Sending the second through SendJson would give the client
// a body that is not JSON.
void Send(httplib::Response& res, const WebPage::Reply& reply) {
  if (reply.outcome == PageOutcome::kDone) return SendJson(res, 200, reply.body);
  SetError(res, HttpStatus(reply.outcome), reply.body);
}

}  // namespace

void AddPageRoutes(httplib::Server& http, WebServer& server, const RequestGuard& guard) {
  // The name after /assets/ cannot contain a slash, so only one path level matches. The root path
  // is looked up as index.html.
  http.Get(R"(/|/assets/[A-Za-z0-9_.-]+)", [](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = FindAsset(req.path == "/" ? "/assets/index.html" : req.path);
    if (asset == nullptr) {
      SetError(res, 404, "not found");
      return;
    }
    res.status = 200;
    // The size is passed along with the pointer, so a zero byte inside an asset, as in an image,
    // does not cut it short.
    res.set_content(asset->body.data(), asset->body.size(), std::string(asset->content_type));
  });

  http.Post("/api/pages", [&server](const httplib::Request&, httplib::Response& res) {
    // Either the new page's id or a refusal that brings its own status and text, so this route
    // chooses no error status itself.
    const std::variant<std::string, Refusal> opened = server.OpenPage();
    if (const Refusal* refusal = std::get_if<Refusal>(&opened)) {
      return SetError(res, refusal->status, refusal->text);
    }
    SendJson(res, 201, nlohmann::json{{"page", std::get<std::string>(opened)}}.dump());
  });

  http.Post(std::string(kPagePath) + "events",
            [&server](const httplib::Request& req, httplib::Response& res) {
              // The shared pointer keeps the page object alive until this handler returns, even if
              // another request closes the page meanwhile.
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<EventRequest> decoded = DecodeEvent(req.body);
              // On null the refusal is already written to the response, so the handler just
              // returns. The pointer looks into decoded, which must therefore stay in scope while
              // event is used.
              const EventRequest* event = Accepted(decoded, res);
              if (event == nullptr) return;
              Send(res, page->Event(event->source, event->dispid, event->values));
            });

  http.Post(std::string(kPagePath) + "answer",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              const Decoded<AnswerRequest> decoded = DecodeAnswer(req.body);
              const AnswerRequest* answer = Accepted(decoded, res);
              if (answer == nullptr) return;
              Send(res, page->Answer(answer->box, answer->text));
            });

  http.Post(std::string(kPagePath) + "wait",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              Send(res, page->Wait());
            });

  http.Post(std::string(kPagePath) + "heartbeat",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              page->Touch();
              res.status = 204;
            });

  // A value too long for its reply: its bytes as they are, in the encoding the
  // reply named. Not text/*: the library would compress it, which costs far more
  // than sending it over the loopback.
  http.Post(std::string(kPagePath) + "value",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              // The input here is request parameters and not a JSON body, unlike events and
              // answers.
              const Decoded<ValueRequest> decoded = DecodeValue(req.params);
              const ValueRequest* request = Accepted(decoded, res);
              if (request == nullptr) return;
              // An empty result is a 404, so the client can tell a value that is not waiting from
              // a page that has gone, which is 410.
              std::optional<WebPage::LargeValue> value = page->TakeLargeValue(request->element);
              if (!value) return SetError(res, 404, "no such value is waiting");
              res.status = 200;
              // The bytes are moved into the body, which spares a copy of a large value. That
              // bypasses set_content, so the content type has to be set by hand.
              res.body = std::move(value->bytes);
              res.set_header("Content-Type", "application/octet-stream");
            });

  // The table of the page's imports, as a file to keep: CSV or XLSX.
  http.Post(std::string(kPagePath) + "table", [&server](const httplib::Request& req,
                                                        httplib::Response& res) {
    std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    // A missing parameter reads as an empty string, so it ends in the same 400 as an unknown
    // format.
    const std::string format = req.get_param_value("format");
    if (format != "csv" && format != "xlsx") {
      return SetError(res, 400, "format must be csv or xlsx");
    }
    std::string bytes;
    // The bytes are used only when the outcome is kDone. Otherwise the outcome picks the status,
    // such as 410 for kGone or 409 for kOutOfTurn.
    const PageOutcome outcome = page->Table(
        format == "xlsx" ? hosting::TableFormat::kXlsx : hosting::TableFormat::kCsv, &bytes);
    if (outcome != PageOutcome::kDone) {
      return SetError(res, HttpStatus(outcome), "the table cannot be made");
    }
    res.status = 200;
    res.body = std::move(bytes);
    // Not text/*: the library would compress it.
    res.set_header("Content-Type",
                   format == "xlsx"
                       ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                       : "application/octet-stream");
    res.set_header("Content-Disposition", format == "xlsx"
                                              ? "attachment; filename=\"empresas.xlsx\""
                                              : "attachment; filename=\"empresas.csv\"");
  });
  // This does not clash with the table route, because a pattern has to match the whole path.
  http.Post(std::string(kPagePath) + "table/clear",
            [&server](const httplib::Request& req, httplib::Response& res) {
              std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
              if (!page) return SetError(res, 410, "the page has gone");
              page->ClearTable();
              res.status = 204;
            });

  // The unload beacon carries no header of ours: the token comes in the body.
  http.Post(std::string(kPagePath) + "close",
            [&server, &guard](const httplib::Request& req, httplib::Response& res) {
              // A request that does carry the header had it checked by the guard before routing.
              // Without it the guard let the request pass unchecked, so this is the place where
              // the token is compared; a body with no token and one with a wrong token get the
              // same 403.
              if (!req.has_header("X-Varzel-Token")) {
                const std::optional<std::string> token = BeaconToken(req.body);
                if (!token || !guard.TokenMatches(*token)) return SetError(res, 403, "forbidden");
              }
              // There is no FindPage here, so closing a page that has already gone is answered
              // with 204 too.
              server.ClosePage(req.matches[1]);
              res.status = 204;
            });
}

}  // namespace brumo01::web

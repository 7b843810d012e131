#include "web/page_routes.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "web/assets.h"
#include "web/export_file.h"
#include "web/record_stream.h"
#include "web/replies.h"
#include "web/request_guard.h"
#include "web/requests.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

// How long the records' request waits for its event to make the stream, and
// each wait for its next bytes (between which the connection is checked).
constexpr std::chrono::milliseconds kRecordsClaimWait{5000};
constexpr std::chrono::milliseconds kRecordsWait{250};

PageAnswer Answered(WebPage::Reply reply) { return {reply.outcome, std::move(reply.body)}; }

Decoded<EventRequest> DecodeEventBody(const httplib::Request& req) { return DecodeEvent(req.body); }
Decoded<AnswerRequest> DecodeAnswerBody(const httplib::Request& req) {
  return DecodeAnswer(req.body);
}
Decoded<FolderRequest> DecodeFolderBody(const httplib::Request& req) {
  return DecodeFolder(req.body);
}
Decoded<TableSaveRequest> DecodeTableSaveBody(const httplib::Request& req) {
  return DecodeTableSave(req.body);
}
Decoded<ValueRequest> DecodeValueQuery(const httplib::Request& req) {
  return DecodeValue(req.params);
}
Decoded<hosting::TableFormat> DecodeTableFormat(const httplib::Request& req) {
  const std::string format = req.get_param_value("format");
  if (format == "csv") return hosting::TableFormat::kCsv;
  if (format == "xlsx") return hosting::TableFormat::kXlsx;
  return Refusal{400, "format must be csv or xlsx"};
}

}  // namespace

void AddPageRoutes(PageRoutes& routes, const RequestGuard& guard, std::uint64_t max_event_bytes) {
  routes.http().Get(
      R"(/|/assets/[A-Za-z0-9_.-]+)", [](const httplib::Request& req, httplib::Response& res) {
        const Asset* asset = FindAsset(req.path == "/" ? "/assets/index.html" : req.path);
        if (asset == nullptr) {
          SetError(res, 404, "not found");
          return;
        }
        res.status = 200;
        res.set_content(asset->body.data(), asset->body.size(), std::string(asset->content_type));
      });

  PageDirectory& pages = routes.pages();
  routes.http().Post("/api/pages", [&pages](const httplib::Request&, httplib::Response& res) {
    const std::variant<std::string, Refusal> opened = pages.OpenPage();
    if (const Refusal* refusal = std::get_if<Refusal>(&opened)) {
      return SetError(res, refusal->status, refusal->text);
    }
    SendJson(res, 201, nlohmann::json{{"page", std::get<std::string>(opened)}}.dump());
  });

  routes.Post(
      "events", max_event_bytes, DecodeEventBody,
      [](WebPage& page, const EventRequest& event, const httplib::Request&, httplib::Response&) {
        return Answered(page.Event(event.source, event.dispid, event.values, event.stream));
      });
  routes.Post("answer", PageRoutes::kSmallBody, DecodeAnswerBody,
              [](WebPage& page, const AnswerRequest& answer, const httplib::Request&,
                 httplib::Response&) { return Answered(page.Answer(answer.box, answer.text)); });
  routes.Post("wait", PageRoutes::kSmallBody, DecodeNothing,
              [](WebPage& page, NoRequest, const httplib::Request&, httplib::Response&) {
                return Answered(page.Wait());
              });
  routes.Post("heartbeat", PageRoutes::kSmallBody, DecodeNothing,
              [](WebPage& page, NoRequest, const httplib::Request&, httplib::Response& res) {
                page.Touch();
                res.status = 204;
                return PageAnswer{};
              });

  // A value too long for its reply: its bytes as they are, in the encoding the
  // reply named. Not text/*: the library would compress it, which costs far more
  // than sending it over the loopback.
  routes.Post("value", PageRoutes::kSmallBody, DecodeValueQuery,
              [](WebPage& page, const ValueRequest& request, const httplib::Request&,
                 httplib::Response& res) {
                std::optional<WebPage::LargeValue> value = page.TakeLargeValue(request.element);
                if (!value)
                  return PageAnswer{PageOutcome::kNoSuchThing, "no such value is waiting"};
                res.status = 200;
                res.body = std::move(value->bytes);
                res.set_header("Content-Type", "application/octet-stream");
                return PageAnswer{};
              });

  // The text area's value as an import writes it, chunk by chunk, in the
  // encoding the event's reply names with its length (record_stream.h): whole
  // when the response ends with its last chunk and holds that many. Asked for
  // with the event, so it may come first: it waits a while for the event's
  // stream.
  routes.Post("records", PageRoutes::kSmallBody, DecodeNothing,
              [](WebPage& page, NoRequest, const httplib::Request&, httplib::Response& res) {
                std::shared_ptr<RecordStream> stream = page.ClaimRecords(kRecordsClaimWait);
                if (!stream)
                  return PageAnswer{PageOutcome::kNoSuchThing, "no records are on their way"};
                res.status = 200;
                res.set_chunked_content_provider(
                    "application/octet-stream",
                    [stream, bytes = std::string()](std::size_t, httplib::DataSink& sink) mutable {
                      switch (stream->Take(&bytes, kRecordsWait)) {
                        case RecordStream::Next::kBytes:
                          return bytes.empty() || sink.write(bytes.data(), bytes.size());
                        case RecordStream::Next::kWaiting:
                          return true;
                        case RecordStream::Next::kEnd:
                        case RecordStream::Next::kUnused:
                          sink.done();
                          return true;
                        case RecordStream::Next::kCut:
                          break;
                      }
                      // Ends without its last chunk: the browser's read fails.
                      return false;
                    },
                    [stream](bool whole) {
                      if (!whole) stream->Abandon();
                    });
                return PageAnswer{};
              });

  // The table of the page's imports, as a file to keep: CSV or XLSX.
  routes.Post(
      "table", PageRoutes::kSmallBody, DecodeTableFormat,
      [](WebPage& page, hosting::TableFormat format, const httplib::Request&,
         httplib::Response& res) {
        std::string bytes;
        std::string why;
        if (const PageOutcome outcome = page.Table(format, &bytes, &why);
            outcome != PageOutcome::kDone) {
          return PageAnswer{outcome, "the table cannot be made: " + why};
        }
        const bool xlsx = format == hosting::TableFormat::kXlsx;
        res.status = 200;
        res.body = std::move(bytes);
        // Not text/*: the library would compress it.
        res.set_header("Content-Type",
                       xlsx ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                            : "application/octet-stream");
        res.set_header("Content-Disposition", xlsx ? "attachment; filename=\"empresas.xlsx\""
                                                   : "attachment; filename=\"empresas.csv\"");
        return PageAnswer{};
      });
  routes.Post("table/clear", PageRoutes::kSmallBody, DecodeNothing,
              [](WebPage& page, NoRequest, const httplib::Request&, httplib::Response& res) {
                page.ClearTable();
                res.status = 204;
                return PageAnswer{};
              });

  // The table written beside the records the page saved last, as the person names it.
  routes.Post("table/save", PageRoutes::kSmallBody, DecodeTableSaveBody,
              [](WebPage& page, const TableSaveRequest& request, const httplib::Request&,
                 httplib::Response&) {
                PageAnswer answer;
                answer.outcome = page.SaveTable(
                    request.xlsx ? hosting::TableFormat::kXlsx : hosting::TableFormat::kCsv,
                    request.name, request.replace, &answer.body);
                if (answer.outcome == PageOutcome::kNoSuchThing) {
                  answer.body = "no save has named a folder yet";
                }
                return answer;
              });

  // The folder box's folder, made when the person asks before answering it: only
  // under a drive the host maps, never elsewhere. Touches the files alone, so it
  // needs no turn of the page's.
  routes.Post(
      "folder", PageRoutes::kSmallBody, DecodeFolderBody,
      [](WebPage& page, const FolderRequest& request, const httplib::Request&, httplib::Response&) {
        page.Touch();
        return PageAnswer{PageOutcome::kDone,
                          nlohmann::json{{"made", MakeFolderUnderDrive(request.folder)}}.dump()};
      });

  // The unload beacon carries no header of ours: the token comes in the body.
  routes.PostWithTokenInBody("close", PageRoutes::kSmallBody,
                             [&pages, &guard](const httplib::Request& req, httplib::Response& res) {
                               if (!req.has_header("X-Varzel-Token")) {
                                 const std::optional<std::string> token = BeaconToken(req.body);
                                 if (!token || !guard.TokenMatches(*token))
                                   return SetError(res, 403, "forbidden");
                               }
                               pages.ClosePage(req.matches[1]);
                               res.status = 204;
                             });
}

}  // namespace brumo01::web

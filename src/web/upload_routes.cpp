/*
 * Registers the two POST handlers that bring a file into a page: one declares the upload and
 * answers with its slice plan, the other takes one slice. A slice is claimed through the page,
 * streamed to its place in the file by ReceiveSlice, then ended through the page whether or not it
 * came whole. A step that fails sets an HTTP error and ends the handler.
 */
#include "web/upload_routes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "web/replies.h"
#include "web/requests.h"
#include "web/server.h"
#include "web/staged_upload.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

// The group captures 32 lowercase hex digits, which the handlers read as matches[1].
constexpr char kPagePath[] = R"(/api/pages/([0-9a-f]{32})/)";
constexpr std::size_t kSliceBuffer = 1 << 20;

// What became of a slice's body.
struct Received {
  // Counts what arrived, including a chunk that was refused, so it can exceed what was written.
  std::uint64_t bytes = 0;
  bool whole = false;        // every byte came and was written
  bool disk_failed = false;  // the disk refused some of them
};

// Streams the body of claimed slice `index` of `upload` (`length` bytes) to its
// file, a megabyte at a time; stops early once more comes than was declared, the
// upload fails, the page goes or `deadline` passes.
Received ReceiveSlice(const httplib::ContentReader& content_reader, WebPage& page,
                      StagedUpload& upload, std::uint32_t index, std::uint64_t length,
                      std::chrono::steady_clock::time_point deadline) {
  Received result;
  std::uint64_t written = 0;
  std::string buffer;
  buffer.reserve(kSliceBuffer);
  // `written` is the offset within the slice, so it grows by each flushed buffer; a false return
  // stops the reading.
  const auto flush = [&] {
    if (!upload.Write(index, written, buffer.data(), buffer.size())) result.disk_failed = true;
    written += buffer.size();
    buffer.clear();
    return !result.disk_failed;
  };
  const bool read = content_reader([&](const char* data, std::size_t size) {
    result.bytes += size;
    // Tested before the append, so bytes past the slice's end never reach the next slice's range:
    // with a length of 100, chunks of 60 and 50 make 110 and the second is dropped. The deadline
    // is looked at only when a chunk arrives.
    if (result.bytes > length || upload.failed() || page.closing() ||
        std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    buffer.append(data, size);
    return buffer.size() < kSliceBuffer || flush();
  });
  // This flush writes the tail that never filled the buffer, and is skipped when reading stopped
  // early. The length test catches a body that ended short.
  result.whole = read && flush() && result.bytes == length;
  return result;
}

}  // namespace

// The handlers keep a reference to `server`, so it must outlive them.
void AddUploadRoutes(httplib::Server& http, WebServer& server) {
  // An upload is declared, then its slices come, each on a connection of its own.
  http.Post(std::string(kPagePath) + "upload", [&server](const httplib::Request& req,
                                                         httplib::Response& res) {
    std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    const Decoded<UploadRequest> decoded =
        DecodeUpload(req.params, server.options().max_upload_bytes);
    const UploadRequest* request = Accepted(decoded, res);
    if (request == nullptr) return;
    std::shared_ptr<StagedUpload> upload;
    switch (const PageOutcome outcome = page->BeginUpload(*request, &upload)) {
      case PageOutcome::kDone:
        break;
      case PageOutcome::kOutOfTurn:
        return SetError(res, HttpStatus(outcome), "an event or upload is under way");
      case PageOutcome::kGone:
        return SetError(res, HttpStatus(outcome), "the page has gone");
      default:
        return SetError(res, HttpStatus(PageOutcome::kCannotStage), "cannot stage the file");
    }
    // An upload of no bytes is already complete here, with no slices to send.
    SendJson(res, 200,
             json{{"upload", upload->id()},
                  {"slice_bytes", upload->plan().slice_bytes},
                  {"slices", upload->plan().slices},
                  {"complete", upload->state() == StagedUpload::State::kComplete}}
                 .dump());
  });

  // Taking a ContentReader leaves the body unread until ReceiveSlice asks for it, so a slice can
  // be refused before its bytes are taken in.
  http.Post(std::string(kPagePath) + "slice", [&server](
                                                  const httplib::Request& req,
                                                  httplib::Response& res,
                                                  const httplib::ContentReader& content_reader) {
    std::shared_ptr<WebPage> page = server.FindPage(req.matches[1]);
    if (!page) return SetError(res, 410, "the page has gone");
    const Decoded<SliceRequest> decoded = DecodeSlice(req.params);
    const SliceRequest* slice = Accepted(decoded, res);
    if (slice == nullptr) return;
    // The guard has checked it: digits within the limit.
    std::uint64_t length = 0;
    ParseDecimal(req.get_header_value("Content-Length"), &length);
    std::shared_ptr<StagedUpload> upload;
    if (const PageOutcome outcome = page->ClaimSlice(*slice, length, &upload);
        outcome != PageOutcome::kDone) {
      return SetError(
          res, HttpStatus(outcome),
          outcome == PageOutcome::kWrongLength   ? "the slice is not the length its upload gives it"
          : outcome == PageOutcome::kNoSuchThing ? "no such upload or slice"
          : outcome == PageOutcome::kOutOfTurn   ? "that slice came before, or its upload has ended"
                                                 : "the page has gone");
    }
    const Received received =
        ReceiveSlice(content_reader, *page, *upload, slice->index, length,
                     std::chrono::steady_clock::now() + server.options().upload_deadline);
    // Runs for a short slice too, as its claim has to be ended either way.
    const StagedUpload::State state = page->EndSlice(upload, slice->index, received.whole);
    if (!received.whole || state == StagedUpload::State::kFailed) {
      // disk_failed is looked at first because it also makes `whole` false; 409 is left for a
      // slice that came whole but whose upload failed.
      return SetError(res,
                      received.disk_failed ? 507
                      : received.whole     ? 409
                                           : 400,
                      received.disk_failed ? "the disk refused the file"
                      : received.whole     ? "the upload has ended"
                                           : "the slice did not arrive whole");
    }
    SendJson(res, 200,
             json{{"bytes", received.bytes}, {"complete", state == StagedUpload::State::kComplete}}
                 .dump());
  });
}

}  // namespace brumo01::web

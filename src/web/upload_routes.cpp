#include "web/upload_routes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "web/page_route.h"
#include "web/replies.h"
#include "web/requests.h"
#include "web/staged_upload.h"
#include "web/web_page.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

constexpr std::size_t kSliceBuffer = 1 << 20;

// What became of a slice's body.
struct Received {
  // Counts what arrived, including a chunk that was refused, so it can exceed what was written.
  std::uint64_t bytes = 0;
  bool whole = false;        // every byte came and was written
  bool disk_failed = false;  // the disk refused some of them
};

// Streams the body of claimed slice `index` of `upload` (`length` bytes) to its
// file, a megabyte at a time; stops early once more comes than was declared or
// `deadline` passes, and at the next megabyte once the upload fails or the page
// goes (the library hands the body over a few kilobytes at a time: asking each
// time would take the page's lock thousands of times a slice, against the other
// slices).
Received ReceiveSlice(const httplib::ContentReader& content_reader, WebPage& page,
                      StagedUpload& upload, std::uint32_t index, std::uint64_t length,
                      std::chrono::steady_clock::time_point deadline) {
  Received result;
  std::uint64_t written = 0;
  std::string buffer;
  buffer.reserve(kSliceBuffer);
  const auto flush = [&] {
    if (upload.failed() || page.closing()) return false;
    if (!upload.Write(index, written, buffer.data(), buffer.size())) result.disk_failed = true;
    written += buffer.size();
    buffer.clear();
    return !result.disk_failed;
  };
  const bool read = content_reader([&](const char* data, std::size_t size) {
    result.bytes += size;
    if (result.bytes > length || std::chrono::steady_clock::now() > deadline) return false;
    buffer.append(data, size);
    return buffer.size() < kSliceBuffer || flush();
  });
  result.whole = read && flush() && result.bytes == length;
  return result;
}

}  // namespace

void AddUploadRoutes(PageRoutes& routes, UploadLimits limits) {
  // An upload is declared, then its slices come, each on a connection of its own.
  routes.Post(
      "upload", PageRoutes::kSmallBody,
      [max = limits.max_upload_bytes](const httplib::Request& req) {
        return DecodeUpload(req.params, max);
      },
      [](WebPage& page, const UploadRequest& request, const httplib::Request&, httplib::Response&) {
        std::shared_ptr<StagedUpload> upload;
        switch (const PageOutcome outcome = page.BeginUpload(request, &upload)) {
          case PageOutcome::kDone:
            break;
          case PageOutcome::kOutOfTurn:
            return PageAnswer{outcome, "an event or upload is under way"};
          case PageOutcome::kGone:
            return PageAnswer{outcome, "the page has gone"};
          default:
            return PageAnswer{PageOutcome::kCannotStage, "cannot stage the file"};
        }
        return PageAnswer{PageOutcome::kDone,
                          json{{"upload", upload->id()},
                               {"slice_bytes", upload->plan().slice_bytes},
                               {"slices", upload->plan().slices},
                               {"complete", upload->state() == StagedUpload::State::kComplete}}
                              .dump()};
      });

  routes.PostStreamed(
      "slice", limits.max_upload_bytes,
      [](const httplib::Request& req) { return DecodeSlice(req.params); },
      [deadline = limits.slice_deadline](WebPage& page, const SliceRequest& slice,
                                         const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& content_reader) {
        // The guard has checked it: digits within the limit.
        std::uint64_t length = 0;
        ParseDecimal(req.get_header_value("Content-Length"), &length);
        std::shared_ptr<StagedUpload> upload;
        if (const PageOutcome outcome = page.ClaimSlice(slice, length, &upload);
            outcome != PageOutcome::kDone) {
          return PageAnswer{outcome, outcome == PageOutcome::kWrongLength
                                         ? "the slice is not the length its upload gives it"
                                     : outcome == PageOutcome::kNoSuchThing
                                         ? "no such upload or slice"
                                     : outcome == PageOutcome::kOutOfTurn
                                         ? "that slice came before, or its upload has ended"
                                         : "the page has gone"};
        }
        const Received received = ReceiveSlice(content_reader, page, *upload, slice.index, length,
                                               std::chrono::steady_clock::now() + deadline);
        const StagedUpload::State state = page.EndSlice(upload, slice.index, received.whole);
        if (!received.whole || state == StagedUpload::State::kFailed) {
          SetError(res,
                   received.disk_failed ? 507
                   : received.whole     ? 409
                                        : 400,
                   received.disk_failed ? "the disk refused the file"
                   : received.whole     ? "the upload has ended"
                                        : "the slice did not arrive whole");
          return PageAnswer{};
        }
        return PageAnswer{
            PageOutcome::kDone,
            json{{"bytes", received.bytes}, {"complete", state == StagedUpload::State::kComplete}}
                .dump()};
      });
}

}  // namespace brumo01::web

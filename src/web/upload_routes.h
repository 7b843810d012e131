// The routes that stage a picked file: its declaration, then its slices, each
// streamed to the page's folder as it arrives (requests.h has their shape).
#ifndef BRUMO01_WEB_UPLOAD_ROUTES_H_
#define BRUMO01_WEB_UPLOAD_ROUTES_H_

#include <chrono>
#include <cstdint>

#include "web/page_route.h"

namespace brumo01::web {

struct UploadLimits {
  std::uint64_t max_upload_bytes;            // a file, and so a slice, at most
  std::chrono::milliseconds slice_deadline;  // for each slice's body to come whole
};

void AddUploadRoutes(PageRoutes& routes, UploadLimits limits);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_UPLOAD_ROUTES_H_

// The routes that stage a picked file: its declaration, then its slices, each
// streamed to the page's folder as it arrives (requests.h has their shape).
#ifndef BRUMO01_WEB_UPLOAD_ROUTES_H_
#define BRUMO01_WEB_UPLOAD_ROUTES_H_

#include <httplib.h>

namespace brumo01::web {

class WebServer;

// `server` outlives `http`'s serving.
void AddUploadRoutes(httplib::Server& http, WebServer& server);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_UPLOAD_ROUTES_H_

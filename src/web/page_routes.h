// The routes of the page itself: its files, and under /api/pages the page's
// life (open, events, answers, waits, large values, heartbeats, the unload
// beacon), as server.h lists them.
#ifndef BRUMO01_WEB_PAGE_ROUTES_H_
#define BRUMO01_WEB_PAGE_ROUTES_H_

#include <httplib.h>

namespace brumo01::web {

class RequestGuard;
class WebServer;

// `server` and `guard` outlive `http`'s serving.
void AddPageRoutes(httplib::Server& http, WebServer& server, const RequestGuard& guard);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_ROUTES_H_

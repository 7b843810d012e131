// The routes of the page itself: its files, and under /api/pages the page's
// life (open, events, answers, waits, large values, the table, heartbeats, the
// unload beacon), as server.h lists them.
#ifndef BRUMO01_WEB_PAGE_ROUTES_H_
#define BRUMO01_WEB_PAGE_ROUTES_H_

#include <cstdint>

#include "web/page_route.h"

namespace brumo01::web {

class RequestGuard;

// An event's body may be up to `max_event_bytes` (it carries the text area);
// `guard` outlives the routes' serving.
void AddPageRoutes(PageRoutes& routes, const RequestGuard& guard, std::uint64_t max_event_bytes);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_PAGE_ROUTES_H_

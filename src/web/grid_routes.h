// The records grid's route: the rows of the page's table a range at a time, all
// of them or those a search and the problems filter let through
// (hosting/table_query.h), behind the same guard as every page route.
//
//   POST /api/pages/ID/rows?from=F&count=N[&q=TEXT][&problems=1][&record=R]
//     -> {"records", "matching", "from", "rows": [{"record", "cells": [20 texts]}],
//         ["place"]}
// where places and records count from 0, "matching" is how many rows the search
// and the filter let through, and "place" where record R stands among them.
#ifndef BRUMO01_WEB_GRID_ROUTES_H_
#define BRUMO01_WEB_GRID_ROUTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hosting/table_query.h"
#include "web/page_route.h"
#include "web/requests.h"

namespace brumo01::web {

// The most rows one request may ask for, and the longest search, in characters.
inline constexpr std::size_t kMaxGridRows = 500;
inline constexpr std::size_t kMaxSearchChars = 200;

struct RowsRequest {
  hosting::RowFilter filter;
  std::uint64_t from = 0;
  std::size_t count = 0;
  std::optional<std::uint64_t> record;
};

// from=F&count=N, with q=TEXT (UTF-8), problems=0|1 and record=R as they may
// come; a count over kMaxGridRows or a longer search is refused.
Decoded<RowsRequest> DecodeRows(const QueryParams& params);
std::string RowsJson(const hosting::GridRange& range);

void AddGridRoutes(PageRoutes& routes);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_GRID_ROUTES_H_

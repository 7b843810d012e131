// What the page tells its person about an event, in the page's own words
// (Portuguese): what a failed call's code means and what to do, an import's
// account as the page shows it, the file a save wrote, as the component told them.
//
// These are the page host's words, never the component's: its boxes and texts
// stay as they are, and these go beside them in the page's status line.
#ifndef BRUMO01_WEB_RESULTS_H_
#define BRUMO01_WEB_RESULTS_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/report_account.h"

namespace brumo01::web {

// "Falha no evento: erro N", then a line of what the code means and one of what
// to do; `tried` (when not empty) adds the path the call tried to write.
std::string FailureText(int code, std::u16string_view tried = {});

// A file a save wrote, as the component told it: {"file": its Windows-form path,
// "path": where it is on disk, "bytes": the `bytes` written}; nullopt when it is
// not there to be seen.
std::optional<nlohmann::json> SavedFile(std::u16string_view file, std::uint64_t bytes);

// An import's account as the page shows it: {"added", "total" (null when the text
// area holds text the host was not told of), "lines", "items",
// "header_lines", "records", "finding_count", "kinds": {kind: count}, "findings":
// [{"kind", "line", "excerpt"}]}, the findings in report order and no more than
// `max_findings` of them, each excerpt as codepage::Printable shows it (its
// control characters as \xNN), as the server's log shows text from outside.
nlohmann::json AccountJson(const ReportAccount& account, std::uint64_t added,
                           std::optional<std::uint64_t> total, std::size_t max_findings);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_RESULTS_H_

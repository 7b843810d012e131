// What the page tells its person about an event, in the page's own words
// (Portuguese): what a failed call's code means and what to do, an import's
// account as the page shows it, the file a save wrote.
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
#include "host/text.h"

namespace brumo01::web {

// "Falha no evento: erro N", then a line of what the code means and one of what
// to do; `tried` (when not empty) adds the path the call tried to write.
std::string FailureText(int code, std::u16string_view tried = {});

// The file a save writes for the folder the person accepted and the file-name
// field: the folder without spaces around it, and "\" unless it ends with one, as
// the save button joins them.
std::u16string SavedFileName(std::u16string_view folder, std::u16string_view name);

// A file a save wrote: {"file": as the person typed it, "path": where it is on
// disk, "bytes": its size}; nullopt when it is not there to be seen.
std::optional<nlohmann::json> SavedFile(std::u16string_view file);

// The records a text area holds: its "<br>" marks.
std::uint64_t CountRecords(const Text& text);

// An import's account as the page shows it: {"added", "total", "lines", "items",
// "header_lines", "records", "finding_count", "kinds": {kind: count}, "findings":
// [{"kind", "line", "excerpt"}]}, the findings in report order and no more than
// `max_findings` of them, each excerpt as codepage::Printable shows it (its
// control characters as \xNN), as the server's log shows text from outside.
nlohmann::json AccountJson(const ReportAccount& account, std::uint64_t added, std::uint64_t total,
                           std::size_t max_findings);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_RESULTS_H_

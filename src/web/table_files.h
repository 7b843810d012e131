// The page's table as the browser asks for it: its bytes for a download, or a
// file written where the person saved the records (web_page.h says when).
#ifndef BRUMO01_WEB_TABLE_FILES_H_
#define BRUMO01_WEB_TABLE_FILES_H_

#include <string>
#include <string_view>

#include "hosting/table_store.h"
#include "web/page_outcome.h"

namespace brumo01::web {

// The table as `format` in *bytes: kDone; kOutOfTurn during an import, whose
// rows are not all in yet; kCannotStage when it cannot be made (an XLSX limit),
// with why in *why, which the log has too.
PageOutcome TableBytes(hosting::TableStore& table, hosting::TableFormat format, std::string* bytes,
                       std::string* why);

// The table as `format`, written as `file`: kDone with {"file", "path", "bytes"}
// in *reply, or, unless `replace`, {"exists": {"file", "bytes", "modified"}} for a
// file already there, which stays as it was; {"failure": {"code", "text"}} when it
// cannot be written.
PageOutcome SaveTableIn(hosting::TableStore& table, hosting::TableFormat format,
                        const std::u16string& file, bool replace, std::string* reply);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_TABLE_FILES_H_

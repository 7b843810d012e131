// The account of a report: what an import of it would convert, what it would lose
// and why, line by line.
//
// CheckReport reads the report with the import's own field reader and walks its
// entries with the conversion's own walk (report_walk.h), so what it tells is what
// the import does. Findings, each with the report's line number (line ends as the
// reader counts them: CR LF, CR, LF) and an excerpt of the entry:
// - a block dropped: a record given at least one labelled line and never finished
//   by its "C.P." line before the next header or the end of the report (a line
//   after a header that no labelled line follows, such as a page header's last
//   line, carries nothing to lose);
// - a record of other than 19 fields: which labelled lines were missing or
//   repeated (or the first line, for a block without a header in front);
// - a line split by commas outside double quotes into several entries, each read
//   as a line of its own;
// - a labelled line before the first header, adding its fields to a record that
//   has no code or name;
// - the first line of a block that holds a label, which is not read as one.
//
// The report is read as the import reads it (report_reader.h), and the walk may be
// spread over threads as the conversion spreads it: each chunk of the entries, from
// its first header line, keeps what it loses, and the chunks' findings, in order,
// are those of one walk. Whatever the threads, the account is the same.
//
// Raises Failure when the report cannot be read (the loader's codes).
#ifndef BRUMO01_IMPORT_REPORT_CHECK_H_
#define BRUMO01_IMPORT_REPORT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/report_account.h"
#include "platform/files/file_system.h"

namespace brumo01 {

struct CheckOptions {
  // 1: everything on the calling thread.
  int threads = 1;
  // As ReadOptions::piece_bytes: 0 for a size that suits `threads`.
  std::size_t piece_bytes = 0;
  // Entries per chunk of the walk; 0 for a number that suits `threads`.
  std::int32_t chunk_entries = 0;
};

// As many threads as the cores allow (parallel::Cores()).
CheckOptions DefaultCheckOptions();

ReportAccount CheckReport(files::ByteSource& report,
                          const CheckOptions& options = DefaultCheckOptions());

// The same account in the chunks it was made in, in order, never empty: the first
// has the report's lines and items, each its own header lines, records, findings
// and their texts; the chunks' counts added up and their findings one after the
// other are CheckReport's. For a caller that hands the findings on side by side,
// with no joined copy of them.
std::vector<ReportAccount> CheckReportInChunks(files::ByteSource& report,
                                               const CheckOptions& options = DefaultCheckOptions());

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_CHECK_H_

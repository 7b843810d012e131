// The table as CSV: RFC 4180 (cells parted by the delimiter, double quotes around
// a cell that holds the delimiter, a quote or a line end, a quote doubled, CR LF
// after each row), in UTF-8 (after a byte-order mark when asked) or the ANSI code
// page (a character it lacks as "?").
#ifndef BRUMO01_HOSTING_CSV_WRITER_H_
#define BRUMO01_HOSTING_CSV_WRITER_H_

#include <memory>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// Writes on the calling thread; `sink` must outlive the writer.
std::unique_ptr<TableWriter> MakeCsvWriter(const TableOptions& options, files::ByteSink& sink);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_CSV_WRITER_H_

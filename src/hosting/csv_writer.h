// The table as CSV: RFC 4180 (comma, double quotes around a cell that holds a
// comma, a quote or a line end, a quote doubled, CR LF after each row), UTF-8
// after a byte-order mark, or the ANSI code page without one (a character it lacks
// as "?").
#ifndef BRUMO01_HOSTING_CSV_WRITER_H_
#define BRUMO01_HOSTING_CSV_WRITER_H_

#include <memory>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// Writes on the calling thread; `sink` must outlive the writer.
std::unique_ptr<TableWriter> MakeCsvWriter(TableEncoding encoding, files::ByteSink& sink);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_CSV_WRITER_H_

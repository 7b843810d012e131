// The table as JSON lines: one object per row, the column names as keys, UTF-8;
// with TableOptions::source, "arquivo" (a string) and "linha" (a number, null
// when not known) first.
#ifndef BRUMO01_HOSTING_JSON_LINES_WRITER_H_
#define BRUMO01_HOSTING_JSON_LINES_WRITER_H_

#include <memory>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// Writes on the calling thread; `sink` must outlive the writer.
std::unique_ptr<TableWriter> MakeJsonLinesWriter(const TableOptions& options,
                                                 files::ByteSink& sink);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_JSON_LINES_WRITER_H_

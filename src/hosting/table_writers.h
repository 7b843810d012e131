// The table writer of each format: what a host asks for.
#ifndef BRUMO01_HOSTING_TABLE_WRITERS_H_
#define BRUMO01_HOSTING_TABLE_WRITERS_H_

#include <memory>
#include <string>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// False where the XLSX writer is not built (the Windows build): it
// then writes nothing and says so when the table ends.
bool XlsxInThisBuild();

// A writer of `format` that writes on a thread of its own as the rows come: CSV and
// JSON lines make each batch's text at once, side by side, XLSX takes a copy of
// the rows through the row queue.
// `sink` must outlive the writer. `temp_folder`: where XLSX is built.
std::unique_ptr<TableWriter> MakeTableWriter(TableFormat format, const TableOptions& options,
                                             files::ByteSink& sink,
                                             const std::string& temp_folder = "/tmp");

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_TABLE_WRITERS_H_

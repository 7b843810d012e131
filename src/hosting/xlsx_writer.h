// The table as an XLSX workbook: one sheet, the header row bold and frozen, every
// cell a text cell, built in a temporary file (one row in memory at a time) and
// copied to the sink when finished.
#ifndef BRUMO01_HOSTING_XLSX_WRITER_H_
#define BRUMO01_HOSTING_XLSX_WRITER_H_

#include <memory>
#include <string>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// Writes on the calling thread; `sink` must outlive the writer. `temp_folder`:
// where the workbook is built.
// False where libxlsxwriter is not built (the Windows build).
extern const bool kXlsxInThisBuild;

std::unique_ptr<TableWriter> MakeXlsxWriter(const TableOptions& options, files::ByteSink& sink,
                                            const std::string& temp_folder);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_XLSX_WRITER_H_

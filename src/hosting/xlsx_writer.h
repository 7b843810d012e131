// The table as an XLSX workbook: one sheet, the header row bold, frozen and
// filtered, each column as wide as its longest line, every cell a text cell. The
// sheet's XML is made in pieces side by side and deflated in blocks on every core
// into a temporary file as the rows come (its memory does not grow with it); when
// the table ends, the workbook is put together around it and copied to the sink.
#ifndef BRUMO01_HOSTING_XLSX_WRITER_H_
#define BRUMO01_HOSTING_XLSX_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "hosting/table_writer.h"
#include "platform/files/byte_stream.h"

namespace brumo01::hosting {

// The rows a sheet holds, the header's among them.
inline constexpr std::uint64_t kSheetRows = 1048576;

// False where the XLSX writer is not built (the Windows build).
extern const bool kXlsxInThisBuild;

// Writes on the calling thread (and its helpers); `sink` must outlive the writer.
// `temp_folder`: where the workbook is built.
std::unique_ptr<TableWriter> MakeXlsxWriter(const TableOptions& options, files::ByteSink& sink,
                                            const std::string& temp_folder);

}  // namespace brumo01::hosting

#endif  // BRUMO01_HOSTING_XLSX_WRITER_H_

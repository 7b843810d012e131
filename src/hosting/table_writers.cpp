/*
 * Picks the writer by format: CSV and JSON lines writers go back as they are made, while the XLSX
 * writer is first wrapped by QueueRows.
 */
#include "hosting/table_writers.h"

#include <utility>

#include "hosting/csv_writer.h"
#include "hosting/json_lines_writer.h"
#include "hosting/row_queue.h"
#include "hosting/xlsx_writer.h"

namespace brumo01::hosting {

bool XlsxInThisBuild() { return kXlsxInThisBuild; }

std::unique_ptr<TableWriter> MakeTableWriter(TableFormat format, const TableOptions& options,
                                             files::ByteSink& sink,
                                             const std::string& temp_folder) {
  switch (format) {
    case TableFormat::kCsv:
      return MakeCsvWriter(options, sink);
    case TableFormat::kJsonLines:
      return MakeJsonLinesWriter(options, sink);
    case TableFormat::kXlsx:
      // Leaves the switch for the shared return below, which a value outside the enumerators would
      // reach as well.
      break;
  }
  return QueueRows(MakeXlsxWriter(options, sink, temp_folder));
}

}  // namespace brumo01::hosting

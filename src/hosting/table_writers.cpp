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
  std::unique_ptr<TableWriter> writer;
  switch (format) {
    case TableFormat::kCsv:
      writer = MakeCsvWriter(options, sink);
      break;
    case TableFormat::kJsonLines:
      writer = MakeJsonLinesWriter(options, sink);
      break;
    case TableFormat::kXlsx:
      writer = MakeXlsxWriter(options, sink, temp_folder);
      break;
  }
  return QueueRows(std::move(writer));
}

}  // namespace brumo01::hosting

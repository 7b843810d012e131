// The conversion of a report's entries into company records: the work of the
// page's Processa_Relatorio.
//
// One walk over `lines`, first entry to last. Header lines (the title, or a rule of
// 55 "-") arm the next line as the start of a record (its fields 1 and 2); labelled
// lines add their fixed-column slices; the "C.P." line finishes the record, which
// goes to the end of txt_buffer at once (one ReadValue and one WriteValue),
// followed by "<br>". An unfinished record is dropped. Rejects no entry; a failure
// of the host or the list ends the walk and is raised, and the records written
// before it stay.
//
// `observer`, when given, hears how far the walk has come. `sinks.table`, when
// given, gets the table of the records written (host/record_table.h): each
// record's row after the record has gone to the text area, the rows of every
// record written before a failure included. `sinks.marks`, when given (begun with
// `lines` and where its entries stood), gets what the walk did with each line,
// complete when the call returns without raising. `sinks.places`, when given, is
// where `lines`' entries stood (for the rows' "problemas": the block's lines split
// by commas). `sinks.written`, when given, is added each record written to the
// text area, as it is written.
//
// The walk may be spread over worker threads (report_converter.cpp says how): they
// read `lines` and compute the records; the calling thread alone then makes the host
// calls, in order, so the host sees exactly what one walk shows it. `lines` must not
// change meanwhile; nothing outlives the call.
#ifndef BRUMO01_IMPORT_REPORT_CONVERTER_H_
#define BRUMO01_IMPORT_REPORT_CONVERTER_H_

#include <cstdint>

#include "host/host.h"
#include "host/progress.h"
#include "host/record_table.h"
#include "import/line_list.h"
#include "import/line_marks.h"

namespace brumo01 {

struct ConvertOptions {
  // 1: the walk on the calling thread alone, each record written when finished.
  int threads = 1;
  // Entries per chunk of the walk; 0 for a number that suits `threads`.
  std::int32_t chunk_entries = 0;
};

// As many threads as the cores allow (parallel::Cores()).
ConvertOptions DefaultConvertOptions();

struct ConvertSinks {
  TableSink* table = nullptr;
  LineMarks* marks = nullptr;
  const EntryPlaces* places = nullptr;
  std::uint64_t* written = nullptr;
};

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer = nullptr,
                   const ConvertOptions& options = DefaultConvertOptions(),
                   const ConvertSinks& sinks = {});

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_CONVERTER_H_

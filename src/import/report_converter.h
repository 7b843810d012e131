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
// `observer`, when given, hears how far the walk has come.
#ifndef BRUMO01_IMPORT_REPORT_CONVERTER_H_
#define BRUMO01_IMPORT_REPORT_CONVERTER_H_

#include "host/host.h"
#include "host/progress.h"
#include "import/line_list.h"

namespace brumo01 {

void ConvertReport(const LineList& lines, Host& host, ProgressObserver* observer = nullptr);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_CONVERTER_H_

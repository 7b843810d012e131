// The import of a chosen report: the work of FUpld_varzel's change handler.
//
// Reads FUpld_varzel; an empty value shows "Caminho inválido!" and changes
// nothing. Otherwise copies it into txt_nomearq, empties `lines`, opens the path
// read back from txt_nomearq through `files`, appends every field of the report to
// `lines` in file order, closes the file and calls `convert` (the page's
// Processa_Relatorio). From the open to the end of `convert`, every failure is
// caught here and shown: "Arquivo inválido!" for a missing folder or drive
// (kPathNotFound), "Erro ao abrir o arquivo! Erro: " and the code for any other
// (running out of memory included, as kOutOfMemory); what was done before it
// stays. Failures before the open (of the host, of the list) are raised.
//
// `convert` adds to its argument each record it writes to txt_buffer. Once the
// import has ended, shown failure and all, `notices` (when given) hears how many
// records it added, from which file. `observer`, when given, hears how far the
// reading has come; `places`, when given, is filled with where each entry stood
// (report_reader.h). Returns false on every path that completes, as the handler
// does.
#ifndef BRUMO01_IMPORT_REPORT_LOADER_H_
#define BRUMO01_IMPORT_REPORT_LOADER_H_

#include <cstdint>
#include <functional>

#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "import/line_list.h"
#include "import/report_reader.h"
#include "platform/files/file_system.h"

namespace brumo01 {

bool ImportChosenReport(Host& host, LineList& lines, files::FileSystem& files,
                        ProgressObserver* observer, HostNotices* notices,
                        const std::function<void(std::uint64_t& records)>& convert,
                        EntryPlaces* places = nullptr);

}  // namespace brumo01

#endif  // BRUMO01_IMPORT_REPORT_LOADER_H_

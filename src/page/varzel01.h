// varzel01: the page class of brumo01.
//
// One page object serves one shown page. The host creates it (creating it reads no
// file and touches no element), binds it to its Host, and reports the events of the
// page's eight event sources through OnEvent. Exactly two events reach a handler:
// the click of btn_salvar and the change of FUpld_varzel; each handler returns
// false on every path that completes. A failure that a handler does not catch
// leaves OnEvent as a Failure, which the host reports as the failed event call.
//
// The operations keep the order of the published interface: Grava_Arquivo is
// public (the one method of _varzel01); the others are the page's own and reached
// only from its code. Each is a thin delegate to the unit that does the work
// (import/report_loader.h, import/report_converter.h, export/save_flow.h,
// export/settings_store.h); the page holds the state they share: colLinhas, the
// host, the files and the page's way into its own published method.
//
// Apartment-threaded: one thread, one event or call at a time.
#ifndef BRUMO01_PAGE_VARZEL01_H_
#define BRUMO01_PAGE_VARZEL01_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "export/save_flow.h"
#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "host/record_table.h"
#include "host/report_account.h"
#include "import/line_list.h"
#include "import/line_marks.h"
#include "import/report_reader.h"
#include "platform/files/file_system.h"

namespace brumo01 {

// The page's own way into its published method, as the click handler uses it: a
// failure comes back as its code (0 for success) instead of being raised. The
// component library puts the dual interface here; without it, the page calls its
// method directly.
class PublicEntry {
 public:
  virtual ~PublicEntry() = default;
  virtual int Grava_Arquivo(std::u16string& MyFile, Text& MyBuffer) = 0;
};

class varzel01 final : private SavingPage {
 public:
  varzel01() = default;
  varzel01(const varzel01&) = delete;
  varzel01& operator=(const varzel01&) = delete;
  ~varzel01() = default;

  // The host the page's operations talk to; nullptr unbinds. Not owned.
  void Bind(Host* host) { host_ = host; }
  bool bound() const { return host_ != nullptr; }
  // Not owned; nullptr restores the direct call.
  void SetPublicEntry(PublicEntry* entry) { public_entry_ = entry; }
  // Who hears how far an import has come; nullptr for nobody. Not owned.
  void SetProgressObserver(ProgressObserver* observer) { observer_ = observer; }
  // Where every import's table of records goes besides the text area
  // (host/record_table.h); nullptr for nowhere. Not owned.
  void SetTableSink(TableSink* table) { table_ = table; }
  // Where each import leaves what its walk did with every line of the report
  // (import/line_marks.h), replacing the last import's; nullptr for nowhere. Not
  // owned.
  void SetLineMarks(LineMarks* marks) { marks_ = marks; }
  // Who is told what the page did beyond its boxes (records added, a file saved)
  // and what it keeps silent (a settings file not written); nullptr for nobody.
  // Not owned.
  void SetNotices(HostNotices* notices) { notices_ = notices; }
  // The files the page opens itself; the operating system's unless set. Not owned.
  void SetFileSystem(files::FileSystem* files) {
    files_ = files != nullptr ? files : &files::RealFileSystem();
  }

  // Routes one event: the handler's result for the two bound events, nullopt for
  // every other (left to the host untouched). Raises Failure when the handler fails.
  std::optional<bool> OnEvent(EventSource source, std::int32_t dispid);

  // 1. Public: asks for the export folder, remembers it and writes MyBuffer there
  //    under MyFile. Raises Failure; Failure(kNotBound) on an unbound page.
  void Grava_Arquivo(const std::u16string& MyFile, std::u16string_view MyBuffer);
  //    The same for a value of the page (the text area's, as the click handler
  //    passes it): its code page bytes go to the file as the pieces they lie in.
  void Grava_Arquivo(const std::u16string& MyFile, const Text& MyBuffer);

  // What an import of the report at `path` would convert and lose, and why, in
  // the chunks it was made in (import/report_check.h: CheckReportInChunks), read
  // through the page's files; the page itself is left alone (no host call,
  // colLinhas untouched). Raises Failure.
  std::vector<ReportAccount> CheckReport(std::u16string_view path);

  // colLinhas, created empty on first use.
  LineList& colLinhas();
  // Whether colLinhas has been created yet.
  bool has_colLinhas() const { return col_linhas_ != nullptr; }

 private:
  // 2. The click handler of btn_salvar.
  bool Btn_Salvar_onclick();
  // 3. One value of a settings file (empty text when none).
  std::u16string Le_Ini(std::u16string_view section, std::u16string_view key,
                        std::u16string_view file) override;
  // 4. Stores one value in a settings file; failures are silent (told only to
  //    the host's notices, when it offers them).
  void Grava_Ini(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                 std::u16string_view file) override;
  // 5. The change handler of FUpld_varzel: imports the chosen report.
  bool FUpld_varzel_onchange();
  // 6. Turns colLinhas into company records appended to txt_buffer, adding each
  //    to `*records` when given.
  void Processa_Relatorio(std::uint64_t* records = nullptr);

  // Grava_Arquivo through the public entry, as the click handler calls it.
  int CallGravaArquivo(std::u16string& MyFile, Text& MyBuffer) override;
  Host& host();

  Host* host_ = nullptr;
  PublicEntry* public_entry_ = nullptr;
  ProgressObserver* observer_ = nullptr;
  TableSink* table_ = nullptr;
  LineMarks* marks_ = nullptr;
  // Where the entries of the import under way stood, when the table or the marks
  // want them.
  EntryPlaces places_;
  HostNotices* notices_ = nullptr;
  files::FileSystem* files_ = &files::RealFileSystem();
  std::unique_ptr<LineList> col_linhas_;
};

}  // namespace brumo01

#endif  // BRUMO01_PAGE_VARZEL01_H_

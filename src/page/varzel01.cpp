/*
 * Routes the page's bound events to their handlers and hands the work to the import and export
 * units. The page gives itself to the saving unit as a SavingPage, so that unit can reach the
 * settings and the save through the page's overrides. During an import the places of the entries
 * pass through places_ to the converter or the marks. Operations that need the host get it from
 * host(), which raises on an unbound page.
 */
#include "page/varzel01.h"

#include <memory>

#include "export/save_flow.h"
#include "export/settings_store.h"
#include "import/report_check.h"
#include "import/report_converter.h"
#include "import/report_loader.h"
#include "platform/failure/failure.h"

namespace brumo01 {

std::optional<bool> varzel01::OnEvent(EventSource source, std::int32_t dispid) {
  // The page listens to eight sources; only these two events have a handler.
  static constexpr struct Binding {
    EventSource source;
    std::int32_t dispid;
    bool (varzel01::*handler)();
  } kBindings[] = {
      {EventSource::kBtnSalvar, kDispidClick, &varzel01::Btn_Salvar_onclick},
      {EventSource::kFUpldVarzel, kDispidChange, &varzel01::FUpld_varzel_onchange},
  };
  for (const Binding& binding : kBindings) {
    if (binding.source == source && binding.dispid == dispid) return (this->*binding.handler)();
  }
  return std::nullopt;
}

void varzel01::Grava_Arquivo(const std::u16string& MyFile, std::u16string_view MyBuffer) {
  SaveToChosenFolder(host(), *files_, *this, notices_, MyFile, SaveContent{MyBuffer});
}

void varzel01::Grava_Arquivo(const std::u16string& MyFile, const Text& MyBuffer) {
  SaveToChosenFolder(host(), *files_, *this, notices_, MyFile, SaveContent{{}, &MyBuffer});
}

bool varzel01::Btn_Salvar_onclick() { return ClickSave(host(), *this); }

std::u16string varzel01::Le_Ini(std::u16string_view section, std::u16string_view key,
                                std::u16string_view file) {
  return ReadSetting(section, key, file);
}

void varzel01::Grava_Ini(std::u16string_view section, std::u16string_view key,
                         std::u16string_view value, std::u16string_view file) {
  // The write must stay the first operand: it has to run with or without notices, and only its
  // failure is told.
  if (!WriteSetting(section, key, value, file) && notices_ != nullptr) {
    notices_->OnSettingsNotWritten(file);
  }
}

bool varzel01::FUpld_varzel_onchange() {
  const bool places = table_ != nullptr || marks_ != nullptr;
  // An import that raises never gets to the reset after the call, so this one also drops any
  // places it left behind.
  places_ = EntryPlaces();
  const bool result = ImportChosenReport(
      host(), colLinhas(), *files_, observer_, notices_,
      [this](std::uint64_t& records) { Processa_Relatorio(&records); },
      places ? &places_ : nullptr);
  places_ = EntryPlaces();
  return result;
}

void varzel01::Processa_Relatorio(std::uint64_t* records) {
  ConvertSinks sinks{table_, marks_, places_.size() == 0 ? nullptr : &places_, records};
  if (marks_ != nullptr) {
    // The marks take the places over here, so the sinks must then point at the marks' own places;
    // the pointer set above leads to a member that has been moved from.
    marks_->Begin(colLinhas(), std::move(places_));
    sinks.places = &marks_->places();
  }
  ConvertReport(colLinhas(), host(), observer_, DefaultConvertOptions(), sinks);
}

// Only a Failure turns into a code; any other exception still passes through. On an unbound page
// the direct call returns failure_code::kNotBound, raised by host().
int varzel01::CallGravaArquivo(std::u16string& MyFile, Text& MyBuffer) {
  if (public_entry_ != nullptr) return public_entry_->Grava_Arquivo(MyFile, MyBuffer);
  // Without the library's dual interface, the same method called directly.
  try {
    Grava_Arquivo(MyFile, MyBuffer);
    return 0;
  } catch (const Failure& failure) {
    return failure.code();
  }
}

std::vector<ReportAccount> varzel01::CheckReport(std::u16string_view path) {
  const std::unique_ptr<files::ByteSource> report = files_->OpenForReading(path);
  return CheckReportInChunks(*report);
}

LineList& varzel01::colLinhas() {
  if (!col_linhas_) col_linhas_ = std::make_unique<LineList>();
  return *col_linhas_;
}

Host& varzel01::host() {
  if (host_ == nullptr) throw Failure(failure_code::kNotBound);
  return *host_;
}

}  // namespace brumo01

#include "export/save_flow.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/parallel/parallel.h"

namespace brumo01 {

namespace {

// Where the settings file keeps the export folder.
constexpr std::u16string_view kSection = u"Tarsico";
constexpr std::u16string_view kKey = u"PathExport";

}  // namespace

bool ClickSave(Host& host, SavingPage& page) {
  const bool result = false;
  std::u16string file_name = host.ReadValue(Element::kTxtNomearq).str();
  Text buffer = host.ReadValue(Element::kTxtBuffer);
  if (const int code = page.CallGravaArquivo(file_name, buffer); code != 0) throw Failure(code);
  return result;
}

void SaveToChosenFolder(Host& page_host, files::FileSystem& files, SavingPage& page,
                        HostNotices* notices, const std::u16string& MyFile,
                        const SaveContent& MyBuffer) {
  const std::u16string settings_path = page_host.ComponentFolder() + u"\\VarzelInfo.ini";

  std::u16string folder = page.Le_Ini(kSection, kKey, settings_path);
  if (folder.empty()) folder = u"C:\\Pelvar";

  bool ask_again = true;
  while (ask_again) {
    const std::u16string prompt = u"\r\nNome do Arquivo: " + MyFile +
                                  u"\r\n\r\n\r\nInforme o local onde o arquivo será salvo:";
    folder = page_host.AskText(prompt, kBoxTitle, folder);
    if (folder.empty()) {
      ask_again = false;
    } else if (page_host.FolderExists(folder)) {
      ask_again = false;
    } else {
      page_host.ShowMessage(u"Pasta não encontrada!", kStyleCritical, kBoxTitle);
    }
  }
  if (folder.empty()) {
    page_host.ShowMessage(u"Operação Cancelada!", kStyleCritical, kBoxTitle);
    return;
  }

  // Only spaces count as blanks here; an answer whose trimmed form already ends
  // with "\" is kept exactly as typed, spaces and all.
  const std::u16string::size_type first = folder.find_first_not_of(u' ');
  const std::u16string::size_type last = folder.find_last_not_of(u' ');
  const std::u16string trimmed =
      first == std::u16string::npos ? std::u16string() : folder.substr(first, last - first + 1);
  if (trimmed.empty() || trimmed.back() != u'\\') folder = trimmed + u'\\';

  // Remembered before the file is opened, so a failed write still keeps the folder.
  page.Grava_Ini(kSection, kKey, folder, settings_path);

  const std::u16string path = folder + MyFile;
  if (notices != nullptr) notices->OnSaving(path);
  const std::unique_ptr<files::ByteSink> file = files.CreateOrReplace(path);
  std::uint64_t bytes_written = 0;
  const auto write = [&file, &bytes_written](std::string_view bytes) {
    file->Write(bytes);
    bytes_written += bytes.size();
    return true;
  };
  if (MyBuffer.value != nullptr && MyBuffer.value->narrow()) {
    // Already the code page's bytes, one a character: written as they lie.
    for (const std::string_view piece : MyBuffer.value->AnsiPieces()) write(piece);
  } else {
    // Encoded on every core, written in order, a piece a call.
    codepage::EncodeInPieces(MyBuffer.value != nullptr ? MyBuffer.value->view() : MyBuffer.text,
                             write, parallel::Cores());
  }
  constexpr std::string_view kLineEnd = "\r\n";
  file->Write(kLineEnd);
  file->Commit();
  if (const std::string copy = file->KeptCopy(); !copy.empty()) {
    if (notices != nullptr) notices->OnWrittenInPlace(path, codepage::FromUtf8(copy));
  }
  if (notices != nullptr) notices->OnSaved(path, bytes_written + kLineEnd.size());
}

}  // namespace brumo01

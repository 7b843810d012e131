// The change handler of FUpld_varzel: the chosen report, field by field, into
// colLinhas, then the conversion. The one place in the component that catches.
#include <new>
#include <optional>
#include <string>

#include "import/field_reader.h"
#include "page/varzel01.h"
#include "platform/failure/failure.h"
#include "platform/files/input_file.h"
#include "platform/files/path.h"

namespace brumo01 {

bool varzel01::FUpld_varzel_onchange() {
  const bool result = false;
  Host& page = host();

  const Text chosen = page.ReadValue(Element::kFUpldVarzel);
  // Only the empty value is refused: a value of blanks goes on and fails at the open.
  if (chosen.empty()) {
    page.ShowMessage(u"Caminho inválido!", kStyleCritical, kBoxTitle);
    return result;
  }
  page.WriteValue(Element::kTxtNomearq, chosen);
  LineList& lines = colLinhas();
  while (lines.Count() > 0) lines.RemoveFirst();

  std::optional<files::InputFile> file;
  try {
    try {
      const Text path = page.ReadValue(Element::kTxtNomearq);
      file.emplace(files::InputFile::Open(path.view()));
      FieldReader reader(*file);
      while (!reader.AtEnd()) {
        const std::string_view field = reader.NextFieldBytes();
        if (reader.utf8()) {
          lines.Add(files::FromUtf8(field));
        } else {
          lines.AddAnsi(field);
        }
      }
      file.reset();
      Processa_Relatorio();
    } catch (const std::bad_alloc&) {
      // A report too large for memory is a failure like any other, not a crash.
      throw Failure(failure_code::kOutOfMemory);
    }
  } catch (const Failure& failure) {
    file.reset();
    if (failure.code() == failure_code::kPathNotFound) {
      page.ShowMessage(u"Arquivo inválido!", kStyleCritical, kBoxTitle);
    } else {
      std::u16string message = u"Erro ao abrir o arquivo! Erro: ";
      for (char digit : std::to_string(failure.code())) message += static_cast<char16_t>(digit);
      page.ShowMessage(message, kStyleCritical, kBoxTitle);
    }
  }
  return result;
}

}  // namespace brumo01

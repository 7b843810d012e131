#include "web/page_host.h"

#include <new>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "web/export_file.h"
#include "web/json_string.h"
#include "web/requests.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

void Keep(std::optional<Told::Note>& note, std::u16string_view file, std::uint64_t count) noexcept {
  try {
    note = Told::Note{std::u16string(file), count};
  } catch (const std::bad_alloc&) {
    // Untold, as a notice without memory is: the host then knows less.
  }
}

}  // namespace

void PageHost::WriteValue(Element element, Text value) {
  // A page that went needs no more values: this ends a long import at once.
  if (page_.gone()) throw Failure(failure_code::kPageGone);
  values_.Set(element, std::move(value));
  if (stream_ && element == Element::kTxtBuffer) stream_->Offer(values_.Get(element));
}

void PageHost::ShowMessage(std::u16string_view text, int style, std::u16string_view title) {
  page_.OpenBox(*this, json{{"kind", "message"},
                            {"title", codepage::ToUtf8Text(title)},
                            {"text", codepage::ToUtf8Text(text)},
                            {"style", style}});
}

std::u16string PageHost::AskText(std::u16string_view prompt, std::u16string_view title,
                                 std::u16string_view default_text) {
  // The component's one input box is the save's folder box: the page offers to
  // make the folder typed (its "folder" route) before it answers.
  std::u16string folder = page_.OpenBox(*this, json{{"kind", "input"},
                                                    {"title", codepage::ToUtf8Text(title)},
                                                    {"prompt", codepage::ToUtf8Text(prompt)},
                                                    {"text", codepage::ToUtf8Text(default_text)},
                                                    {"create", true}});
  if (folder.empty() || !files::IsFolder(folder)) return folder;
  // Nothing is replaced without asking: a file already there is shown first,
  // and Cancelar answers the folder box as its own Cancelar does.
  const std::u16string file = ExportFileFor(folder, values_.Get(Element::kTxtNomearq).view());
  const std::optional<ExistingFile> existing = FindExistingFile(file);
  if (!existing) return folder;
  const std::u16string replace = page_.OpenBox(*this, json{{"kind", "replace"},
                                                           {"title", "varzel"},
                                                           {"file", codepage::ToUtf8Text(file)},
                                                           {"bytes", existing->bytes},
                                                           {"modified", existing->modified_ms}});
  return replace == u"ok" ? folder : std::u16string();
}

bool PageHost::FolderExists(std::u16string_view path) {
  const bool exists = files::IsFolder(path);
  if (!exists) {
    try {
      const std::optional<std::string> mapped = files::MapPath(path);
      notices_.push_back(
          "Pasta não encontrada: " + codepage::ToUtf8Text(path) +
          (mapped ? " (no disco: " + *mapped + ")." : " (unidade sem pasta no disco)."));
    } catch (const std::bad_alloc&) {
      // A notice without memory for its words is a notice not given.
    }
  }
  return exists;
}

void PageHost::OnRecordsAdded(std::u16string_view file, std::uint64_t records) noexcept {
  Keep(told_.added, file, records);
}

void PageHost::OnSaving(std::u16string_view file) noexcept { Keep(told_.saving, file, 0); }

void PageHost::OnSaved(std::u16string_view file, std::uint64_t bytes) noexcept {
  Keep(told_.saved, file, bytes);
}

void PageHost::OnSettingsNotWritten(std::u16string_view file) noexcept {
  try {
    const std::optional<std::string> path = files::MapPath(file);
    notices_.push_back("A pasta de exportação não ficou lembrada: o arquivo de configurações " +
                       (path ? *path : codepage::ToUtf8Text(file)) + " não pôde ser gravado.");
  } catch (const std::bad_alloc&) {
    // A notice without memory for its words is a notice not given.
  }
}

void PageHost::OnWrittenInPlace(std::u16string_view file, std::u16string_view copy) noexcept {
  try {
    const std::optional<std::string> path = files::MapPath(file);
    notices_.push_back("O arquivo " + (path ? *path : codepage::ToUtf8Text(file)) +
                       " foi regravado no próprio lugar, pois a pasta não aceita arquivos novos: "
                       "uma queda durante a gravação poderia deixá-lo pela metade. O conteúdo "
                       "anterior ficou guardado em " +
                       codepage::ToUtf8Text(copy) + ".");
  } catch (const std::bad_alloc&) {
    // A notice without memory for its words is a notice not given.
  }
}

void PageHost::SetFromPage(const std::vector<std::pair<Element, std::u16string>>& values) {
  for (auto& [element, value] : values) values_.Set(element, Text(value));
  values_.TakeChanged();
}

void PageHost::StreamTo(std::shared_ptr<RecordStream> stream) {
  EndStream();
  stream_ = std::move(stream);
}

void PageHost::EndStream() {
  if (std::shared_ptr<RecordStream> stream = std::exchange(stream_, nullptr)) stream->Drop();
}

ValueChanges PageHost::TakeChanged(std::size_t inline_chars) {
  ValueChanges changes;
  changes.values = "{";
  // Ended however this ends: unused, unless it carried the text area whole.
  struct Ending {
    std::shared_ptr<RecordStream> stream;
    ~Ending() {
      if (stream) stream->Drop();
    }
  } ending{std::exchange(stream_, nullptr)};
  RecordStream* const stream = ending.stream.get();
  for (const Element element : values_.TakeChanged()) {
    const Text value = values_.Get(element);
    if (stream && element == Element::kTxtBuffer) {
      if (const char* encoding = stream->Finish(value)) {
        changes.streamed = ValueChanges::Streamed{value.size(), encoding};
        continue;
      }
    }
    if (value.size() > inline_chars) {
      // Windows-1252 as a browser decodes it, its five undefined bytes included.
      LargeValue large{element, "windows-1252", {}};
      if (value.narrow()) {
        // Held one byte a character (the text area of an import): those bytes,
        // from the pieces they lie in.
        large.bytes.reserve(value.size());
        for (const std::string_view piece : value.AnsiPieces()) large.bytes += piece;
      } else if (!codepage::AppendEncodedExactly(value.view(), large.bytes)) {
        large.encoding = "utf-8";
        large.bytes = codepage::ToUtf8Text(value.view());
      }
      changes.large.push_back(std::move(large));
      continue;
    }
    if (changes.values.size() > 1) changes.values += ',';
    AppendJsonName(WireName(element), changes.values);
    changes.values += ':';
    AppendJsonString(value.view(), changes.values);
  }
  changes.values += '}';
  return changes;
}

}  // namespace brumo01::web

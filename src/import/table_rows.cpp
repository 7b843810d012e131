#include "import/table_rows.h"

#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01 {

namespace {

static_assert(kTableSlotCount == kWholeRecordFieldCount);
static_assert(kTableColumnCount == kTableSlotCount + 1);

std::u16string Quoted(std::string_view word) { return u"\"" + codepage::FromUtf8(word) + u"\""; }

void Add(std::u16string& list, std::u16string item) {
  list += (list.empty() ? u"" : u", ") + std::move(item);
}

}  // namespace

std::u16string Problemas(const BlockLines& block, const std::vector<SplitLine>& splits) {
  if (block.Whole() && splits.empty()) return {};
  std::u16string missing;
  std::u16string repeated;
  int missing_count = 0;
  int repeated_count = 0;
  for (int k = 0; k < kKeywordCount; ++k) {
    const int seen = block.seen[static_cast<std::size_t>(k)];
    if (seen == 0) {
      Add(missing, Quoted(KeywordName(k)));
      ++missing_count;
    }
    if (seen > 1) {
      Add(repeated,
          Quoted(KeywordName(k)) + u" " + codepage::FromUtf8(std::to_string(seen)) + u" vezes");
      ++repeated_count;
    }
  }
  std::u16string text;
  const auto part = [&](std::u16string_view p) {
    if (!text.empty()) text += u"; ";
    text += p;
  };
  if (!block.with_first_line) {
    part(u"bloco sem cabeçalho à frente: sem código nem razão social");
  }
  if (missing_count > 0) part((missing_count == 1 ? u"falta: " : u"faltam: ") + missing);
  if (repeated_count > 0) part((repeated_count == 1 ? u"repetida: " : u"repetidas: ") + repeated);
  for (const SplitLine& split : splits) {
    part(u"linha " + codepage::FromUtf8(std::to_string(split.line)) +
         u" dividida por vírgula fora de aspas em " +
         codepage::FromUtf8(std::to_string(split.entries)) + u" partes");
  }
  return text;
}

void RowBuilder::NoteSplitLine(std::size_t entry) {
  const EntryPlaces& at = *places_of_entries_;
  const std::uint64_t line = at.line(entry);
  std::size_t first = entry;
  while (first > 0 && at.line(first - 1) == line) --first;
  std::size_t end = entry + 1;
  while (end < at.size() && at.line(end) == line) ++end;
  splits_.push_back({line, end - first});
}

void TableBatch::Add(const Record& record, const Places& places, const BlockLines& block,
                     const std::vector<SplitLine>& splits, std::uint64_t line) {
  const std::u16string problemas = Problemas(block, splits);
  const bool wide = record.wide();
  if (wide) {
    const std::u16string_view text = record.units();
    for (const auto& [from, to] : places) {
      units_.append(text.substr(from, to - from));
      ends_.push_back(units_.size());
    }
    units_ += problemas;
    ends_.push_back(units_.size());
  } else {
    const std::string_view text = record.bytes();
    for (const auto& [from, to] : places) {
      bytes_.append(text.substr(from, to - from));
      ends_.push_back(bytes_.size());
    }
    // The words of the problems are all in the code page.
    codepage::AppendEncoded(problemas, bytes_);
    ends_.push_back(bytes_.size());
  }
  wide_.push_back(wide ? 1 : 0);
  lines_.push_back(line);
}

}  // namespace brumo01

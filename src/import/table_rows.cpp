#include "import/table_rows.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01 {

namespace {

static_assert(kTableSlotCount == kWholeRecordFieldCount);
static_assert(kTableColumnCount == kTableSlotCount + 1);

// The words of the problems, in the code page once: a report whose blocks lack a
// line has them in most of its rows.
struct ProblemWords {
  std::string no_header =
      codepage::Encode(u"bloco sem cabeçalho à frente: sem código nem razão social");
  std::string split_at = codepage::Encode(u" dividida por vírgula fora de aspas em ");
  std::array<std::string, kKeywordCount> quoted;

  ProblemWords() {
    for (int k = 0; k < kKeywordCount; ++k) {
      quoted[static_cast<std::size_t>(k)] =
          "\"" + codepage::Encode(codepage::FromUtf8(KeywordName(k))) + "\"";
    }
  }
};

const ProblemWords& Words() {
  static const ProblemWords words;
  return words;
}

void AppendNumber(std::uint64_t n, std::string& out) {
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
}

}  // namespace

void AppendProblemas(const BlockLines& block, const std::vector<SplitLine>& splits,
                     std::string& out) {
  if (block.Whole() && splits.empty()) return;
  const ProblemWords& words = Words();
  const std::size_t start = out.size();
  const auto part = [&](std::string_view p) {
    if (out.size() != start) out += "; ";
    out += p;
  };
  if (!block.with_first_line) part(words.no_header);
  int missing = 0;
  int repeated = 0;
  for (const int seen : block.seen) {
    missing += seen == 0 ? 1 : 0;
    repeated += seen > 1 ? 1 : 0;
  }
  if (missing > 0) {
    part(missing == 1 ? "falta: " : "faltam: ");
    bool first = true;
    for (int k = 0; k < kKeywordCount; ++k) {
      if (block.seen[static_cast<std::size_t>(k)] != 0) continue;
      if (!std::exchange(first, false)) out += ", ";
      out += words.quoted[static_cast<std::size_t>(k)];
    }
  }
  if (repeated > 0) {
    part(repeated == 1 ? "repetida: " : "repetidas: ");
    bool first = true;
    for (int k = 0; k < kKeywordCount; ++k) {
      const int seen = block.seen[static_cast<std::size_t>(k)];
      if (seen <= 1) continue;
      if (!std::exchange(first, false)) out += ", ";
      out += words.quoted[static_cast<std::size_t>(k)];
      out += ' ';
      AppendNumber(static_cast<std::uint64_t>(seen), out);
      out += " vezes";
    }
  }
  for (const SplitLine& split : splits) {
    part("linha ");
    AppendNumber(split.line, out);
    out += words.split_at;
    AppendNumber(split.entries, out);
    out += " partes";
  }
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
  const bool wide = record.wide();
  if (wide) {
    const std::u16string_view text = record.units();
    for (const auto& [from, to] : places) {
      units_.append(text.substr(from, to - from));
      ends_.push_back(units_.size());
    }
    std::string problemas;
    AppendProblemas(block, splits, problemas);
    codepage::AppendDecoded(problemas, units_);
    ends_.push_back(units_.size());
  } else {
    const std::string_view text = record.bytes();
    for (const auto& [from, to] : places) {
      bytes_.append(text.substr(from, to - from));
      ends_.push_back(bytes_.size());
    }
    AppendProblemas(block, splits, bytes_);
    ends_.push_back(bytes_.size());
  }
  wide_.push_back(wide ? 1 : 0);
  lines_.push_back(line);
}

}  // namespace brumo01

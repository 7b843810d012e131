/*
 * Turns a finished record into one table row: the slots are copied out of the record by offset,
 * and a last cell tells the block's problems in Portuguese. While the walk goes on, NoteSplitLine
 * gathers the lines cut by commas; when the record is finished, Add passes that list to
 * AppendProblemas and then lays all the cells end to end. A wide record's cells go to the 16-bit
 * buffer, any other's to the byte buffer, and the ends count from the start of whichever buffer
 * took the row.
 */
#include "import/table_rows.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01 {

namespace {

static_assert(kTableSlotCount == kWholeRecordFieldCount);
// The one column beyond the slots is the problems cell, whose end Add writes at
// ends[kTableSlotCount].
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

// Built at the first row that has a problem; the language makes that first call happen once even
// with several threads, and afterwards the words are only read.
const ProblemWords& Words() {
  static const ProblemWords words;
  return words;
}

void AppendNumber(std::uint64_t n, std::string& out) {
  // A 64-bit number has at most 20 digits, so to_chars cannot run out of room and its error is not
  // looked at.
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
}

}  // namespace

void AppendProblemas(const BlockLines& block, const std::vector<SplitLine>& splits,
                     std::string& out) {
  if (block.Whole() && splits.empty()) return;
  const ProblemWords& words = Words();
  // "; " goes only between parts written by this call, so text already in `out` gets no separator
  // after it.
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

namespace {

// Writes the slots' text from `text` at `places` to `out`, and where each ends
// (counted from the start of `out`) to ends[0, kTableSlotCount).
template <typename Char>
void AppendCells(std::basic_string_view<Char> text, const Places& places, RowBuffer<Char>& out,
                 std::uint64_t* ends) {
  // Summed first so that the buffer grows once: another Extend could move the data and leave
  // `to_cell` dangling.
  std::size_t total = 0;
  for (const auto& [from, to] : places) total += to - from;
  const std::size_t start = out.size();
  Char* to_cell = out.Extend(total);
  // With 10 characters already in `out`, slots of 4, 0 and 3 characters end at 14, 14 and 17.
  std::uint64_t at = start;
  for (const auto& [from, to] : places) {
    const std::size_t n = to - from;
    // When all slots are empty a buffer that never grew gives a null pointer, which memcpy must
    // not get even for no bytes.
    if (n != 0) std::memcpy(to_cell, text.data() + from, n * sizeof(Char));
    to_cell += n;
    at += n;
    *ends++ = at;
  }
}

template <typename Char>
void AppendText(std::basic_string_view<Char> text, RowBuffer<Char>& out) {
  if (!text.empty()) std::memcpy(out.Extend(text.size()), text.data(), text.size() * sizeof(Char));
}

}  // namespace

void TableBatch::Add(const Record& record, const Places& places, const BlockLines& block,
                     const std::vector<SplitLine>& splits, std::uint64_t line) {
  problemas_.clear();
  AppendProblemas(block, splits, problemas_);
  const bool wide = record.wide();
  std::uint64_t* ends = ends_.Extend(kTableColumnCount);
  if (wide) {
    AppendCells(record.units(), places, units_, ends);
    // The problems were built as code page bytes; here they take one 16-bit unit for each byte, so
    // the row stays in a single buffer.
    codepage::DecodeInto(problemas_, units_.Extend(problemas_.size()));
    ends[kTableSlotCount] = units_.size();
  } else {
    AppendCells(record.bytes(), places, bytes_, ends);
    AppendText(std::string_view(problemas_), bytes_);
    ends[kTableSlotCount] = bytes_.size();
  }
  *wide_.Extend(1) = wide ? 1 : 0;
  *lines_.Extend(1) = line;
}

}  // namespace brumo01

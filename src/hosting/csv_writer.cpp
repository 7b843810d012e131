#include "hosting/csv_writer.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hosting/table_output.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/scan/scan.h"

namespace brumo01::hosting {

namespace {

class CsvWriter final : public PieceWriter {
 public:
  CsvWriter(const TableOptions& options, files::ByteSink& sink)
      : PieceWriter(sink),
        utf8_(options.encoding == TableEncoding::kUtf8),
        delimiter_(options.delimiter),
        escape_formulas_(options.escape_formulas),
        source_(options.source),
        classes_(Classes(options.delimiter)) {
    std::string& buffer = out_.buffer();
    // The mark tells a spreadsheet that the bytes are UTF-8.
    if (utf8_ && options.byte_order_mark) buffer += codepage::kUtf8Bom;
    if (options.header) {
      std::string row;
      const auto put = [&](std::string_view label) {
        const std::u16string name = codepage::FromUtf8Text(label);
        PutEncoded(utf8_ ? codepage::ToUtf8Text(name) : codepage::Encode(name), row);
        row += delimiter_;
      };
      if (source_) {
        for (std::size_t c = 0; c < kSourceColumns.size(); ++c) {
          put(options.header_labels ? kSourceLabels[c] : kSourceColumns[c]);
        }
      }
      for (std::size_t c = 0; c < kTableColumnCount; ++c) {
        put(options.header_labels ? kTableLabels[c] : kTableColumns[c]);
      }
      row.pop_back();
      buffer += row;
      buffer += "\r\n";
    }
    out_.FlushSometimes();
  }

 private:
  void Format(const TableRows& rows, std::string& buffer) const override {
    // Room for the most the rows can need, taken once: a code page byte is at
    // most three of UTF-8, a UTF-16 unit as well, and a row adds at most its
    // delimiters, two quotes and a mark a cell and its line end.
    std::uint64_t bytes_end = rows.bytes_from;
    std::uint64_t units_end = rows.units_from;
    for (std::size_t r = 0; r < rows.count; ++r) {
      (rows.wide[r] != 0 ? units_end : bytes_end) =
          rows.ends[r * kTableColumnCount + kTableColumnCount - 1];
    }
    // With the source, each row begins with the report's name as a cell and its
    // line, each followed by the delimiter: the name is the same for the batch.
    std::string source;
    if (source_) {
      PutEncoded(
          utf8_ ? std::string(rows.source) : codepage::Encode(codepage::FromUtf8Text(rows.source)),
          source);
      source += delimiter_;
    }
    const std::size_t from = buffer.size();
    buffer.resize(from + 3 * (bytes_end - rows.bytes_from) + 3 * (units_end - rows.units_from) +
                  rows.count * (96 + (source_ ? source.size() + 21 : 0)));
    char* out = buffer.data() + from;
    std::string row;  // a row that goes the long way
    const auto put_row = [&] {
      std::memcpy(out, row.data(), row.size());
      out += row.size();
      row.clear();
    };
    std::size_t r = 0;
    const auto put_source = [&] {
      if (!source_) return;
      out = CopyBytes(source, out);
      if (const std::uint64_t line = rows.LineOf(r); line != 0) {
        out = std::to_chars(out, out + 20, line).ptr;
      }
      *out++ = delimiter_;
      ++r;
    };
    rows.ForEach(
        [&](const NarrowCells& cells) {
          put_source();
          // The slots (all but the problems) seldom hold a quote, a line end or
          // the delimiter: for a row whose slots hold none, none goes in quotes.
          const char* const first = cells[0].data();
          const char* const last =
              cells[kTableSlotCount - 1].data() + cells[kTableSlotCount - 1].size();
          if (scan::FindAnyOf(first, last, '"', delimiter_, '\r', '\n') == last &&
              !(escape_formulas_ && AnyFormulaStart(cells))) {
            for (std::size_t c = 0; c < kTableSlotCount; ++c) {
              out = utf8_ ? codepage::CopyAsUtf8(cells[c], out) : CopyBytes(cells[c], out);
              *out++ = delimiter_;
            }
          } else {
            for (std::size_t c = 0; c < kTableSlotCount; ++c) {
              PutNarrow(cells[c], row);
              row += delimiter_;
            }
          }
          PutNarrow(cells[kTableSlotCount], row);
          row += "\r\n";
          put_row();
        },
        [&](const WideCells& cells) {
          put_source();
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            if (c > 0) row += delimiter_;
            if (utf8_) {
              PutEncoded(codepage::ToUtf8Text(cells[c]), row);
            } else {
              PutEncoded(codepage::Encode(cells[c]), row);
            }
          }
          row += "\r\n";
          put_row();
        });
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
  }

  static constexpr unsigned char kQuote = 1;      // the cell goes in double quotes
  static constexpr unsigned char kHigh = 2;       // not ASCII
  static constexpr unsigned char kQuoteChar = 4;  // a double quote, which is doubled
  static std::array<unsigned char, 256> Classes(char delimiter) {
    std::array<unsigned char, 256> classes{};
    for (char c : {'"', delimiter, '\r', '\n'}) classes[static_cast<unsigned char>(c)] = kQuote;
    classes['"'] |= kQuoteChar;
    for (std::size_t c = 0x80; c < 256; ++c) classes[c] = kHigh;
    return classes;
  }

  // What a spreadsheet would take for the start of a formula.
  static bool IsFormulaStart(char16_t c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
  }
  template <typename Cell>
  bool NeedsMark(const Cell& cell) const {
    return escape_formulas_ && !cell.empty() &&
           IsFormulaStart(static_cast<char16_t>(
               static_cast<std::make_unsigned_t<typename Cell::value_type>>(cell[0])));
  }
  static bool AnyFormulaStart(const NarrowCells& cells) {
    for (std::size_t c = 0; c < kTableSlotCount; ++c) {
      if (!cells[c].empty() && IsFormulaStart(static_cast<unsigned char>(cells[c][0]))) {
        return true;
      }
    }
    return false;
  }

  static char* CopyBytes(std::string_view cell, char* out) {
    std::memcpy(out, cell.data(), cell.size());
    return out + cell.size();
  }

  // A cell of code page bytes.
  void PutNarrow(std::string_view cell, std::string& out) const {
    const bool mark = NeedsMark(cell);
    unsigned char seen = 0;
    for (unsigned char c : cell) seen |= classes_[c];
    if (!utf8_) seen &= static_cast<unsigned char>(~kHigh);
    if (seen == 0 && !mark) {
      out.append(cell.data(), cell.size());
      return;
    }
    if (seen & kQuote) out += '"';
    if (mark) out += '\'';
    // Runs of bytes that go as they are, between those that do not.
    const unsigned char plain_not = utf8_ ? kQuoteChar | kHigh : kQuoteChar;
    const char* at = cell.data();
    const char* const end = at + cell.size();
    while (at < end) {
      const char* run = at;
      while (at < end && (classes_[static_cast<unsigned char>(*at)] & plain_not) == 0) ++at;
      out.append(run, static_cast<std::size_t>(at - run));
      if (at == end) break;
      const auto c = static_cast<unsigned char>(*at++);
      if (c == '"') {
        out.append("\"\"", 2);
      } else {
        out.append(codepage::kAnsiToUtf8[c].bytes, codepage::kAnsiToUtf8[c].size);
      }
    }
    if (seen & kQuote) out += '"';
  }

  // A cell already in the output's bytes (its specials are all ASCII, which no
  // byte of another character's UTF-8 is).
  void PutEncoded(std::string_view cell, std::string& out) const {
    const bool mark = NeedsMark(cell);
    unsigned char seen = 0;
    for (unsigned char c : cell) seen |= classes_[c];
    if ((seen & kQuote) == 0) {
      if (mark) out += '\'';
      out += cell;
      return;
    }
    out += '"';
    if (mark) out += '\'';
    for (char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  bool utf8_;
  char delimiter_;
  bool escape_formulas_;
  bool source_;
  std::array<unsigned char, 256> classes_;
};

}  // namespace

std::unique_ptr<TableWriter> MakeCsvWriter(const TableOptions& options, files::ByteSink& sink) {
  return std::make_unique<CsvWriter>(options, sink);
}

}  // namespace brumo01::hosting

#include "hosting/json_lines_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hosting/json_values.h"
#include "hosting/table_output.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

namespace {

// Whether [from, last) holds nothing a JSON string escapes: no control character,
// double quote or backslash. Eight bytes at a time: it sees every byte of the table.
bool NothingToEscape(const char* from, const char* last) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  for (; last - from >= 8; from += 8) {
    std::uint64_t w;
    std::memcpy(&w, from, sizeof w);
    if (((w - kOnes * 0x20) & ~w & kHighs) != 0 || has_zero(w ^ (kOnes * '"')) ||
        has_zero(w ^ (kOnes * '\\'))) {
      return false;
    }
  }
  for (; from != last; ++from) {
    if (static_cast<unsigned char>(*from) < 0x20 || *from == '"' || *from == '\\') return false;
  }
  return true;
}

class JsonLinesWriter final : public PieceWriter {
 public:
  JsonLinesWriter(const TableOptions& options, files::ByteSink& sink)
      : PieceWriter(sink), source_(options.source) {
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      std::string& key = keys_[c];
      key = c == 0 && !source_ ? "{" : ",";
      key += JsonValues::Quoted(kTableColumns[c]);
      key += ':';
      keys_bytes_ += key.size();
    }
  }

 private:
  // Each row as the JSON library dumps an object of the columns in their order:
  // the keys made by it once, each value by it where it escapes anything and
  // copied between quotes where it would not. A tree for each row, dumped, cost
  // more than the rest of the table.
  void Format(const TableRows& rows, std::string& text) const override {
    // Room for a row that escapes nothing, taken once: a code page byte is at
    // most three of UTF-8; a row that goes the long way takes what it needs.
    std::uint64_t bytes_end = rows.bytes_from;
    for (std::size_t r = 0; r < rows.count; ++r) {
      if (rows.wide[r] == 0) bytes_end = rows.ends[r * kTableColumnCount + kTableColumnCount - 1];
    }
    // The source's keys and the report's name, the same for every row; its line
    // after them, at most 20 digits.
    const std::string source = source_ ? "{" + JsonValues::Quoted(kSourceColumns[0]) + ":" +
                                             JsonValues::Quoted(rows.source) + "," +
                                             JsonValues::Quoted(kSourceColumns[1]) + ":"
                                       : std::string();
    const std::size_t from = text.size();
    text.resize(from + 3 * (bytes_end - rows.bytes_from) +
                rows.count *
                    (source.size() + (source_ ? 20 : 0) + keys_bytes_ + 2 * kTableColumnCount + 2));
    char* out = text.data() + from;
    std::string row;  // a row that goes the long way
    JsonValues values(row);
    const auto put_row = [&] {
      // Its own room, so that the rows after it still have theirs.
      const std::size_t at = static_cast<std::size_t>(out - text.data());
      text.resize(text.size() + row.size());
      out = text.data() + at;
      std::memcpy(out, row.data(), row.size());
      out += row.size();
      row.clear();
    };
    std::size_t r = 0;
    // The row's source columns, when asked for, at `out` or, for a row that goes
    // the long way, in `row`.
    const auto put_source = [&](bool long_way) {
      if (!source_) return;
      const std::uint64_t line = rows.LineOf(r);
      const std::string number = line != 0 ? std::to_string(line) : "null";
      if (long_way) {
        row += source;
        row += number;
        return;
      }
      std::memcpy(out, source.data(), source.size());
      out += source.size();
      std::memcpy(out, number.data(), number.size());
      out += number.size();
    };
    const auto put_key = [&](std::size_t c) {
      std::memcpy(out, keys_[c].data(), keys_[c].size());
      out += keys_[c].size();
    };
    rows.ForEach(
        [&](const NarrowCells& cells) {
          const char* const first = cells[0].data();
          const char* const last =
              cells[kTableColumnCount - 1].data() + cells[kTableColumnCount - 1].size();
          if (NothingToEscape(first, last)) {
            // The code page's characters are all valid UTF-8, which the library
            // writes as it is.
            put_source(false);
            for (std::size_t c = 0; c < kTableColumnCount; ++c) {
              put_key(c);
              *out++ = '"';
              out = codepage::CopyAsUtf8(cells[c], out);
              *out++ = '"';
            }
            *out++ = '}';
            *out++ = '\n';
            ++r;
            return;
          }
          put_source(true);
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            row += keys_[c];
            values.StringMadeBy([&](std::string& s) { codepage::AppendAsUtf8(cells[c], s); });
          }
          row += "}\n";
          put_row();
          ++r;
        },
        [&](const WideCells& cells) {
          put_source(true);
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            row += keys_[c];
            values.StringMadeBy([&](std::string& s) { s += codepage::ToUtf8Text(cells[c]); });
          }
          row += "}\n";
          put_row();
          ++r;
        });
    text.resize(static_cast<std::size_t>(out - text.data()));
  }

  bool source_;
  std::array<std::string, kTableColumnCount> keys_;  // each with what goes before it
  std::size_t keys_bytes_ = 0;
};

}  // namespace

std::unique_ptr<TableWriter> MakeJsonLinesWriter(const TableOptions& options,
                                                 files::ByteSink& sink) {
  return std::make_unique<JsonLinesWriter>(options, sink);
}

}  // namespace brumo01::hosting

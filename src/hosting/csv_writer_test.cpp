// The CSV writer held to a plain RFC 4180 writer, cell by cell.
#include "hosting/csv_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hosting/table_writers.h"
#include "hosting/test_table_rows.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {
namespace {

// A cell as the reference writes it: in quotes when it holds a quote, a comma, a
// CR or an LF, each quote doubled.
std::string Quoted(const std::string& cell) {
  if (cell.find_first_of("\",\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Reference(const std::vector<std::vector<std::string>>& rows, bool utf8) {
  std::string out = utf8 ? "\xEF\xBB\xBF" : "";
  std::vector<std::vector<std::string>> all = {{kTableColumns.begin(), kTableColumns.end()}};
  all.insert(all.end(), rows.begin(), rows.end());
  for (const std::vector<std::string>& row : all) {
    for (std::size_t c = 0; c < row.size(); ++c) out += (c > 0 ? "," : "") + Quoted(row[c]);
    out += "\r\n";
  }
  return out;
}

// One row of the table: the cell in `column`, the others plain text of their own.
std::vector<std::u16string> RowWith(std::size_t column, const std::u16string& cell) {
  std::vector<std::u16string> row;
  for (std::size_t c = 0; c < kTableColumnCount; ++c) {
    row.push_back(c == column ? cell : u"c" + std::u16string(1, static_cast<char16_t>(u'a' + c)));
  }
  return row;
}

TEST(CsvWriterTest, AgreesWithAPlainWriter) {
  // Each cell in a slot (whose rows take the fast way when nothing there needs
  // quotes), in the last column, and in a row of its own held as UTF-16.
  const std::u16string cells[] = {
      u"",           u"plain",
      u"a,b",        u"say \"hi\"",
      u"\"",         u"line\r\nend",
      u"cr\ronly",   u"lf\nonly",
      u"\r",         u"\n",
      u"ação",       u"€ and ÿ",
      u",\"\r\n",    u"a long cell of more than sixteen bytes with \r in it",
      u"trailing\n", u" spaced ",
      u"Ωmega",      u"\U0001F600"};
  for (const bool utf8 : {true, false}) {
    std::vector<std::vector<std::string>> expected;
    Batch batch;
    const auto add = [&](const std::vector<std::u16string>& row) {
      // Narrow when the code page holds all of it, as the import keeps such rows.
      std::u16string all;
      for (const std::u16string& cell : row) all += cell;
      std::string encoded;
      const bool fits = codepage::AppendEncodedExactly(all, encoded);
      batch.wide.push_back(fits ? 0 : 1);
      std::vector<std::string> out;
      for (const std::u16string& cell : row) {
        if (fits) {
          batch.bytes += codepage::Encode(cell);
          batch.ends.push_back(batch.bytes.size());
        } else {
          batch.units += cell;
          batch.ends.push_back(batch.units.size());
        }
        out.push_back(utf8 ? codepage::ToUtf8Text(cell) : codepage::Encode(cell));
      }
      expected.push_back(out);
    };
    // Over and over, so that the batch is written in pieces side by side too.
    for (int round = 0; round < 40; ++round) {
      for (const std::u16string& cell : cells) {
        for (const std::size_t column :
             {std::size_t{0}, std::size_t{7}, kTableSlotCount - 1, kTableSlotCount}) {
          add(RowWith(column, cell));
        }
      }
    }
    StringSink sink;
    const std::unique_ptr<TableWriter> writer = MakeTableWriter(
        TableFormat::kCsv, utf8 ? TableEncoding::kUtf8 : TableEncoding::kCp1252, sink);
    writer->OnRows(batch.View());
    ASSERT_FALSE(writer->Finish().has_value());
    const std::string reference = Reference(expected, utf8);
    if (sink.text == reference) continue;
    // The first line that differs, for the failure.
    std::size_t at = 0;
    while (at < reference.size() && at < sink.text.size() && reference[at] == sink.text[at]) ++at;
    const std::size_t line =
        reference.rfind("\r\n", at) == std::string::npos ? 0 : reference.rfind("\r\n", at) + 2;
    ADD_FAILURE() << (utf8 ? "UTF-8" : "code page") << ": differs at byte " << at
                  << "\n  wanted: " << testing::PrintToString(reference.substr(line, 120))
                  << "\n  wrote:  " << testing::PrintToString(sink.text.substr(line, 120));
  }
}

}  // namespace
}  // namespace brumo01::hosting

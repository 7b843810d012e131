// The CSV writer held to a plain RFC 4180 writer, cell by cell.
#include "hosting/csv_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/table_writers.h"
#include "hosting/test_table_rows.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"

namespace brumo01::hosting {
namespace {

// The reference: RFC 4180 with the form's delimiter, each cell first marked when
// it would start a formula.
std::string Reference(const std::vector<std::vector<std::string>>& rows, const TableOptions& form) {
  const auto quoted = [&](std::string cell) {
    if (form.escape_formulas && !cell.empty() &&
        std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) {
      cell = "'" + cell;
    }
    if (cell.find_first_of(std::string("\"\r\n") + form.delimiter) == std::string::npos) {
      return cell;
    }
    std::string out = "\"";
    for (const char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  };
  const bool utf8 = form.encoding == TableEncoding::kUtf8;
  std::string out = utf8 && form.byte_order_mark ? "\xEF\xBB\xBF" : "";
  std::vector<std::vector<std::string>> all;
  if (form.header) {
    std::vector<std::string> header;
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      const std::u16string name =
          codepage::FromUtf8Text(form.header_labels ? kTableLabels[c] : kTableColumns[c]);
      header.push_back(utf8 ? codepage::ToUtf8Text(name) : codepage::Encode(name));
    }
    all.push_back(header);
  }
  all.insert(all.end(), rows.begin(), rows.end());
  for (const std::vector<std::string>& row : all) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += form.delimiter;
      out += quoted(row[c]);
    }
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
      u"Ωmega",      u"\U0001F600",
      u"a;b",        u"tab\tin",
      u"=1+2",       u"+55 11",
      u"-",          u"@x",
      u"\tlead",     u"\rlead"};
  // The forms: each delimiter, mark and escaping, in both encodings, with the
  // header in names, in words or none.
  std::vector<TableOptions> forms;
  for (const TableEncoding encoding : {TableEncoding::kUtf8, TableEncoding::kCp1252}) {
    for (const char delimiter : {',', ';', '\t'}) {
      for (const int variant : {0, 1, 2}) {
        TableOptions form;
        form.encoding = encoding;
        form.delimiter = delimiter;
        form.byte_order_mark = encoding == TableEncoding::kUtf8 && variant != 1;
        form.escape_formulas = variant != 0;
        form.header = variant != 2;
        form.header_labels = variant == 1;
        forms.push_back(form);
      }
    }
  }
  for (const TableOptions& form : forms) {
    const bool utf8 = form.encoding == TableEncoding::kUtf8;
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
    for (int round = 0; round < 20; ++round) {
      for (const std::u16string& cell : cells) {
        for (const std::size_t column :
             {std::size_t{0}, std::size_t{7}, kTableSlotCount - 1, kTableSlotCount}) {
          add(RowWith(column, cell));
        }
      }
    }
    StringSink sink;
    const std::unique_ptr<TableWriter> writer = MakeTableWriter(TableFormat::kCsv, form, sink);
    writer->OnRows(batch.View());
    ASSERT_FALSE(writer->Finish().has_value());
    const std::string reference = Reference(expected, form);
    if (sink.text == reference) continue;
    // The first line that differs, for the failure.
    std::size_t at = 0;
    while (at < reference.size() && at < sink.text.size() && reference[at] == sink.text[at]) ++at;
    const std::size_t line =
        reference.rfind("\r\n", at) == std::string::npos ? 0 : reference.rfind("\r\n", at) + 2;
    ADD_FAILURE() << (utf8 ? "UTF-8" : "code page") << ", delimiter "
                  << testing::PrintToString(form.delimiter) << ", mark " << form.byte_order_mark
                  << ", escaped " << form.escape_formulas << ", header " << form.header
                  << form.header_labels << ": differs at byte " << at
                  << "\n  wanted: " << testing::PrintToString(reference.substr(line, 120))
                  << "\n  wrote:  " << testing::PrintToString(sink.text.substr(line, 120));
  }
}

// Takes bytes until it holds `room` of them, then refuses the rest as a full disk.
class FillingSink final : public files::ByteSink {
 public:
  explicit FillingSink(std::size_t room) : room_(room) {}
  void Write(std::string_view bytes) override {
    if (text.size() + bytes.size() > room_) throw Failure(failure_code::kDiskFull);
    text += bytes;
  }
  void Commit() override { ++commits; }
  std::string text;
  int commits = 0;

 private:
  std::size_t room_;
};

// Batches of every size (one row, a piece's edge, many pieces) come out in order,
// each batch's pieces as large writes among the small ones gathered; a sink that
// fills up midway ends the table with its failure, keeping what it took, a prefix.
TEST(CsvWriterTest, BatchesComeOutInOrderAndAFullSinkEndsThem) {
  const std::size_t sizes[] = {1, 511, 512, 513, 0, 3000, 2, 1025, 40000, 7};
  std::vector<Batch> batches;
  std::vector<std::vector<std::string>> expected;
  std::size_t n = 0;
  for (const std::size_t size : sizes) {
    Batch& batch = batches.emplace_back();
    for (std::size_t r = 0; r < size; ++r, ++n) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < kTableColumnCount; ++c) {
        // Now and then a cell that goes in quotes, so rows take both ways.
        row.push_back(std::to_string(n) + (n % 97 == 0 && c == 3 ? ",\"x\"" : "-c"));
        batch.bytes += row.back();
        batch.ends.push_back(batch.bytes.size());
      }
      batch.wide.push_back(0);
      expected.push_back(row);
    }
  }
  const TableOptions form;
  const std::string reference = Reference(expected, form);
  // Where the text parts from the reference's first bytes; npos when it is all theirs.
  const auto parting = [&](const std::string& text) {
    const auto [at, _] =
        std::mismatch(text.begin(), text.end(), reference.begin(), reference.end());
    return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.begin());
  };
  for (const std::size_t room : {reference.size(), reference.size() / 3, std::size_t{100}}) {
    FillingSink sink(room);
    const std::unique_ptr<TableWriter> writer = MakeTableWriter(TableFormat::kCsv, form, sink);
    for (const Batch& batch : batches) writer->OnRows(batch.View());
    const std::optional<TableError> error = writer->Finish();
    EXPECT_EQ(writer->rows(), n);
    if (room == reference.size()) {
      EXPECT_FALSE(error.has_value());
      EXPECT_EQ(sink.commits, 1);
      EXPECT_EQ(sink.text.size(), reference.size());
      EXPECT_EQ(parting(sink.text), std::string::npos);
      continue;
    }
    ASSERT_TRUE(error.has_value()) << room;
    EXPECT_EQ(error->code, failure_code::kDiskFull);
    EXPECT_EQ(sink.commits, 0);
    EXPECT_LE(sink.text.size(), room);
    EXPECT_EQ(parting(sink.text), std::string::npos) << room;
  }
}

}  // namespace
}  // namespace brumo01::hosting

// The table of the records, as the conversion hands it over: which cell each
// slice lands in, whatever the block's lines, on one thread or many.
#include "import/table_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "host/record_table.h"
#include "import/line_list.h"
#include "import/report_converter.h"
#include "import/report_reader.h"
#include "import/test_block.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/file_system.h"
#include "platform/files/path.h"

namespace brumo01 {
namespace {

using namespace test_block;  // NOLINT: the block's lines by their names

// Differs from the block's usual RESP. line in both name and number, so a repeated line that
// overwrote the first one's cells would show in the row.
const std::u16string kResp2 =
    Cols({{1, u"RESP.:"}, {7, u"José Souza"}, {82, u"CPF:"}, {90, u"999.888.777-66"}});

// The cells each line gives, "|" after each.
const std::u16string kC12 = u"0001|ACME Comércio Ltda|";
// Together the eight pieces make 19 cells: 2 each for the first line, END.:, CIDADE, RESP. and
// C.P., and 3 each for C.N.P., TIPO EMPRESA: and REGIME. Expected rows count on these widths.
const std::u16string kCEnd = u"Rua das Flores 12|Centro|";
const std::u16string kCCidade = u"São Paulo|SP|";
const std::u16string kCCnpj = u"12.345.678/0001-90|111.222.333|11 5555-0000|";
const std::u16string kCTipo = u"MATRIZ|COMERCIO|ME|";
const std::u16string kCRegime = u"SIMPLES|2020|ATIVA|";
const std::u16string kCResp = u"Maria Conceição|123.456.789-00|";
const std::u16string kCCp = u"01234-000|contato@acme.com.br|";

// Takes the rows in, one line of "|"-ended cells each.
class RowsTaken final : public TableSink {
 public:
  // May be called several times in one conversion; the rows are joined in the order they come, so
  // the text does not depend on how they were batched.
  void OnRows(const TableRows& rows) override {
    ++batches;
    // ForEach takes one callback for rows of code page bytes and one for 16-bit rows. Both end up
    // as the same kind of text, so an expected row need not say which kind it was.
    rows.ForEach(
        [&](const auto& cells) {
          for (std::string_view cell : cells) text += codepage::Decode(cell) + u"|";
          text += u"\n";
        },
        [&](const auto& cells) {
          for (std::u16string_view cell : cells) text += std::u16string(cell) + u"|";
          text += u"\n";
        });
  }
  std::u16string text;
  // Lets a test tell rows handed over along the way from rows handed over in one go.
  int batches = 0;
};

// One list of entries and the exact text its rows must give; the name is printed on a failure, and
// one case is also picked out by how its name begins.
struct Case {
  const char* name;
  std::vector<std::u16string> items;
  std::u16string rows;
};

// Used by both of the first two tests: one converts each case alone, the other strings nearly all
// of them into a single list.
std::vector<Case> Cases() {
  // Holds the 19 slots but not the problems cell, so a block with nothing to report is `whole`
  // followed by one more bar.
  const std::u16string whole = kC12 + kCEnd + kCCidade + kCCnpj + kCTipo + kCRegime + kCResp + kCCp;
  // An absent line shows as bare bars, one for each of its slots. With only CIDADE and C.P. and no
  // header, 2 + 2 = 4 bars stand before the city, and 3 + 3 + 3 + 2 = 11 between CIDADE's cells
  // and those of C.P. A first line is taken by its columns whatever it says, so a CIDADE line
  // right after a header fills the code and name, and the later CIDADE line still counts as the
  // first of its kind.
  return {
      {"a block with every line, in order",
       {kTitleLine, kRule, kFirst, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kCp},
       whole + u"|\n"},
      {"lines in another order stay in their own cells",
       {kRule, kFirst, kCidade, kRegime, kEnd, kTipo, kCnpj, kResp, kCp},
       whole + u"|\n"},
      {"each labelled line missing in turn leaves its cells empty",
       {kRule, kFirst,  kCidade, kCnpj,   kTipo, kRegime, kResp,   kCp,     kRule, kFirst,
        kEnd,  kCnpj,   kTipo,   kRegime, kResp, kCp,     kRule,   kFirst,  kEnd,  kCidade,
        kTipo, kRegime, kResp,   kCp,     kRule, kFirst,  kEnd,    kCidade, kCnpj, kRegime,
        kResp, kCp,     kRule,   kFirst,  kEnd,  kCidade, kCnpj,   kTipo,   kResp, kCp,
        kRule, kFirst,  kEnd,    kCidade, kCnpj, kTipo,   kRegime, kCp},
       kC12 + u"||" + kCCidade + kCCnpj + kCTipo + kCRegime + kCResp + kCCp +
           u"falta: \"END.:\"|\n" + kC12 + kCEnd + u"||" + kCCnpj + kCTipo + kCRegime + kCResp +
           kCCp + u"falta: \"CIDADE\"|\n" + kC12 + kCEnd + kCCidade + u"|||" + kCTipo + kCRegime +
           kCResp + kCCp + u"falta: \"C.N.P.\"|\n" + kC12 + kCEnd + kCCidade + kCCnpj + u"|||" +
           kCRegime + kCResp + kCCp + u"falta: \"TIPO EMPRESA:\"|\n" + kC12 + kCEnd + kCCidade +
           kCCnpj + kCTipo + u"|||" + kCResp + kCCp + u"falta: \"REGIME\"|\n" + kC12 + kCEnd +
           kCCidade + kCCnpj + kCTipo + kCRegime + u"||" + kCCp + u"falta: \"RESP.\"|\n"},
      {"a line met again leaves the first one's cells",
       {kRule, kFirst, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kResp2, kResp2, kCp},
       whole + u"repetida: \"RESP.\" 3 vezes|\n"},
      {"several lines missing and one repeated",
       {kRule, kFirst, kCidade, kCidade, kTipo, kResp, kCp},
       kC12 + u"||" + kCCidade + u"|||" + kCTipo + u"|||" + kCResp + kCCp +
           u"faltam: \"END.:\", \"C.N.P.\", \"REGIME\"; repetida: \"CIDADE\" 2 vezes|\n"},
      {"a block without a header in front has no code or name",
       {kRule, kFirst, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kCp, kFirst, kEnd, kCidade,
        kCnpj, kTipo, kRegime, kResp, kCp},
       whole + u"|\n" + u"||" + kCEnd + kCCidade + kCCnpj + kCTipo + kCRegime + kCResp + kCCp +
           u"bloco sem cabeçalho à frente: sem código nem razão social|\n"},
      {"labelled lines before the first header, some missing",
       {kCidade, kCp, kTitleLine},
       u"||||" + kCCidade + u"|||||||||||" + kCCp +
           u"bloco sem cabeçalho à frente: sem código nem razão social; faltam: \"END.:\", "
           u"\"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"|\n"},
      {"a block dropped, without its C.P. line, gives no row",
       {kTitleLine, kFirst,  kEnd,  kCidade, kCnpj,   kTipo, kRegime, kResp, kRule,  kFirst,
        kEnd,       kCidade, kCnpj, kTipo,   kRegime, kResp, kCp,     kRule, kFirst, kEnd},
       whole + u"|\n"},
      {"a first line holding a label gives the code and name only",
       {kRule, kCidade, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kCp},
       u"CIDADE|São Paulo                                                         UF:   SP|" +
           kCEnd + kCCidade + kCCnpj + kCTipo + kCRegime + kCResp + kCCp + u"|\n"},
      {"commas in an entry are dashes in the cell, as in the record; short lines, empty cells",
       {kRule, Cols({{1, u"0002"}, {16, u"Beta, Gama"}}), u"CIDADE         Rio, RJ", kCp},
       u"0002|Beta- Gama|||Rio- RJ|||||||||||||" + kCCp +
           u"faltam: \"END.:\", \"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"|\n"},
      {"a record outside the code page keeps its characters",
       {kRule, Cols({{1, u"0009"}, {16, u"Őrség Kft"}}), kEnd, kCidade, kCnpj, kTipo, kRegime,
        kResp, Cols({{1, u"C.P.:"}, {8, u"9000"}, {47, u"ő@x.hu"}}), kRule, kFirst, kEnd, kCidade,
        kCnpj, kTipo, kRegime, kResp, kCp},
       u"0009|Őrség Kft|" + kCEnd + kCCidade + kCCnpj + kCTipo + kCRegime + kCResp +
           u"9000|ő@x.hu||\n" + whole + u"|\n"},
      {"a record outside the code page says its problems in the same words",
       {kCidade, Cols({{1, u"C.P.:"}, {8, u"9000"}, {47, u"ő@x.hu"}}), kTitleLine},
       u"||||" + kCCidade + u"|||||||||||9000|ő@x.hu|" +
           u"bloco sem cabeçalho à frente: sem código nem razão social; faltam: \"END.:\", "
           u"\"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"|\n"},
  };
}

// Runs a whole conversion on a fresh host and keeps only the table. Each item goes in as one
// entry, commas and all, and no entry places are passed, so these rows tell of no split lines.
std::u16string TableOf(const std::vector<std::u16string>& items, const ConvertOptions& options) {
  MemoryHost host;
  LineList lines;
  for (const std::u16string& item : items) lines.Add(item);
  RowsTaken rows;
  ConvertReport(lines, host, nullptr, options, {&rows});
  return rows.text;
}

TEST(TableRowsTest, SlotsOfEachBlock) {
  for (const Case& c : Cases()) {
    // Both sides are compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(codepage::ToUtf8(TableOf(c.items, {1, 0})), codepage::ToUtf8(c.rows)) << c.name;
  }
}

// The rows are those of the records: a row whose block was whole is its record,
// cell by cell (its lines in the layout's order); and the walk spread over threads gives the same
// rows.
TEST(TableRowsTest, RowsAreTheRecordsOnAnyThreads) {
  std::vector<std::u16string> items;
  for (const Case& c : Cases()) {
    // A record gives its fields in the order their lines came.
    if (std::string_view(c.name).starts_with("lines in another order")) continue;
    // Blocks left unfinished at the end of a case are dropped by the header that opens the next
    // case, so joining the lists makes no mixed records.
    items.insert(items.end(), c.items.begin(), c.items.end());
  }
  // Adds 300 blocks of 9 entries, less the REGIME line in every fifth: 2700 - 60 = 2640 entries,
  // enough for many stretches. Both kinds of header line occur, as a stretch may begin at either.
  for (int i = 0; i < 300; ++i) {
    items.insert(items.end(),
                 {i % 7 == 0 ? kTitleLine : kRule, kFirst, kEnd, kCidade, kCnpj, kTipo});
    if (i % 5 != 0) items.push_back(kRegime);
    items.insert(items.end(), {kResp, kCp});
  }
  const std::u16string alone = TableOf(items, {1, 0});
  // Seven entries are fewer than a full block's nine, so cuts keep falling inside blocks and must
  // move to a header line; 64 entries take in several blocks at a time.
  for (const ConvertOptions& options : {ConvertOptions{4, 7}, ConvertOptions{3, 64}}) {
    EXPECT_EQ(TableOf(items, options), alone) << options.threads << " " << options.chunk_entries;
  }

  // Converted once more, this time keeping the host, because the records' text and the rows have
  // to come from the same run.
  MemoryHost host;
  LineList lines;
  for (const std::u16string& item : items) lines.Add(item);
  RowsTaken rows;
  ConvertReport(lines, host, nullptr, {1, 0}, {&rows});
  std::vector<std::u16string> whole_rows;  // rows with no problem, as records
  std::u16string::size_type at = 0;
  std::size_t row_count = 0;
  while (at < rows.text.size()) {
    const std::u16string::size_type end = rows.text.find(u'\n', at);
    std::u16string row = rows.text.substr(at, end - at);
    at = end + 1;
    ++row_count;
    // The last bar closes the problems cell and the one before it closes the 19th slot, so two
    // bars together at the end mean that the problems cell is empty.
    if (row.ends_with(u"||")) {
      // Dropping those two bars leaves 19 cells parted by 18 bars. Turned into commas, with the
      // closing mark added, they should spell the record itself; commas inside a cell were already
      // made dashes.
      row.resize(row.size() - 2);
      for (char16_t& c : row) c = c == u'|' ? u',' : c;
      whole_rows.push_back(row + u"<br>");
    }
  }
  std::vector<std::u16string> whole_records;
  const std::u16string records = host.value(Element::kTxtBuffer);
  std::size_t record_count = 0;
  for (std::u16string::size_type from = 0; from < records.size();) {
    // The 4 is the length of "<br>", so each piece keeps its mark as the rebuilt rows do. The loop
    // relies on every record ending with one.
    const std::u16string::size_type end = records.find(u"<br>", from) + 4;
    const std::u16string record = records.substr(from, end - from);
    from = end;
    ++record_count;
    // Nineteen fields have 18 commas between them. Records of these blocks that lacked or repeated
    // a line have another count, so this picks the same blocks as the empty problems cell does
    // above.
    if (std::count(record.begin(), record.end(), u',') == 18) whole_records.push_back(record);
  }
  EXPECT_EQ(row_count, record_count);
  // Stops the test when the counts differ, since the loop below uses one index for both lists.
  ASSERT_EQ(whole_rows.size(), whole_records.size());
  for (std::size_t i = 0; i < whole_rows.size(); ++i) {
    ASSERT_EQ(codepage::ToUtf8(whole_rows[i]), codepage::ToUtf8(whole_records[i])) << i;
  }
}

// With where the entries stood, a row's problems name its block's lines split by
// commas, after what the block lacked, and the same wherever the chunks are cut.
TEST(TableRowsTest, SplitLinesOfTheBlock) {
  std::string report;
  for (int i = 0; i < 40; ++i) {
    report += std::string(60, '-') + "\r\n0001           ALFA\r\n";
    // Read as three entries, of which only the first carries the label: the cell gets "RUA A" and
    // the other two parts fill no slot.
    if (i % 3 == 0) report += "END.: RUA A, 12, FUNDOS\r\n";
    // In every fourth block the C.P. line is itself split. The record is finished at the part with
    // the label, before the walk meets the second part, yet the row must say 2 parts.
    report += i % 4 == 0 ? "C.P.: 1, 2\r\n" : "C.P.: 1\r\n";
  }
  const auto table = [&](const ConvertOptions& options) {
    files::MemorySource source(report);
    LineList lines;
    EntryPlaces places;
    // Fills `places` alongside `lines`, entry for entry; the conversion below needs the two from
    // the same reading.
    ReadReport(source, lines, nullptr, {1, 0, &places});
    MemoryHost host;
    RowsTaken rows;
    ConvertReport(lines, host, nullptr, options, {&rows, nullptr, &places});
    return codepage::ToUtf8(rows.text);
  };
  const std::string alone = table({1, 0});
  // Blocks 0 and 3, the ones checked below, both have an END.: line, so that label is not in the
  // list.
  const std::string missing =
      "faltam: \"CIDADE\", \"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"";
  // Of the 17 bars after "RUA A", one closes that cell and 16 are the remaining slots, all empty.
  // The split lines follow what the block lacked, in report order.
  EXPECT_EQ(alone.substr(0, alone.find('\n')),
            "0001|ALFA|RUA A|||||||||||||||||" + missing +
                "; linha 3 dividida por vírgula fora de aspas em 3 partes; linha 4 dividida por "
                "vírgula fora de aspas em 2 partes|");
  EXPECT_NE(alone.find("RUA A|||||||||||||||||" + missing +
                       "; linha 13 dividida por vírgula fora de aspas em 3 partes|\n"),
            std::string::npos);
  // Blocks with an END.: line have at least 6 entries, so stretches of 5 would cut them; the line
  // numbers and part counts must not change.
  EXPECT_EQ(table({3, 5}), alone);
}

// A failure of the text area ends the walk: the rows of the records written
// before it are handed over, none more.
TEST(TableRowsTest, AFailureKeepsTheRowsOfTheRecordsWritten) {
  std::vector<std::u16string> items;
  // Each block is four entries and gives one record, lacking most lines but still written because
  // C.P. finishes it.
  for (int i = 0; i < 2000; ++i) items.insert(items.end(), {kRule, kFirst, kEnd, kCp});
  for (const ConvertOptions& options : {ConvertOptions{1, 0}, ConvertOptions{4, 64}}) {
    MemoryHost host;
    LineList lines;
    for (const std::u16string& item : items) lines.Add(item);
    // The 1500th write to the text area fails. With one write for each record, 1499 records are in
    // by then, and that is how many rows are due.
    host.FailWrite(Element::kTxtBuffer, 1500, 1234);
    RowsTaken rows;
    // `rows` is declared outside the call, so what it took in before the exception can still be
    // counted.
    EXPECT_THROW(ConvertReport(lines, host, nullptr, options, {&rows}), Failure);
    // Each row ends with one line break, so this counts rows. On four threads, later stretches may
    // already have been walked when the write fails, and their rows must not reach the sink.
    EXPECT_EQ(std::count(rows.text.begin(), rows.text.end(), u'\n'), 1499) << options.threads;
    // More than one handover shows that rows go out while the conversion runs, not all together
    // once it stops.
    EXPECT_GT(rows.batches, 1) << options.threads;
  }
}

}  // namespace
}  // namespace brumo01

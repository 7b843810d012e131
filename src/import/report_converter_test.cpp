/*
 * Runs ConvertReport over small hand-made lists of report lines and checks what reaches the text
 * area of a MemoryHost. A table of cases pairs each list with the exact text the walk must append;
 * the other tests cover word search at shifting positions, entries kept as UTF-16, the number of
 * host calls, and a write that fails. Each list has at most a few dozen entries, under the 4096 of
 * the smallest chunk, so with the default options used here the walk stays on the calling thread.
 * No observer or table is passed.
 */
#include "import/report_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "import/line_list.h"
#include "import/test_block.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"

namespace brumo01 {
namespace {

using namespace test_block;  // NOLINT: the block's lines by their names

// The fields each line gives, worked out from the columns above.
const std::u16string kF12 = u"0001,ACME Comércio Ltda,";
const std::u16string kFEnd = u"Rua das Flores 12,Centro,";
const std::u16string kFCidade = u"São Paulo,SP,";
const std::u16string kFCnpj = u"12.345.678/0001-90,111.222.333,11 5555-0000,";
const std::u16string kFTipo = u"MATRIZ,COMERCIO,ME,";
const std::u16string kFRegime = u"SIMPLES,2020,ATIVA,";
const std::u16string kFResp = u"Maria Conceição,123.456.789-00,";
// The other field strings end in a comma so that they can be joined in any order. This one does
// not, because the C.P. line closes the record and "<br>" follows its last field directly.
const std::u16string kFCp = u"01234-000,contato@acme.com.br";

// One list of entries and the text expected from it. The test adds its own prefix, so `added`
// holds only the new records, and is empty where no record is finished.
struct Case {
  const char* name;
  std::vector<std::u16string> items;
  std::u16string added;  // what the walk appends to the text area
};

// The cases fix the walk's state rules. A line that follows no header and carries no label adds
// nothing: in "two blocks without a header between", kSecond vanishes and the second record has
// only the CIDADE and C.P. fields. Commas turn into dashes before the header test, so 55 commas
// arm the next line. Column counts are exact too: "Curitiba" fills columns 16 to 23 and X stands
// at 40, hence the 16 spaces kept between them.
std::vector<Case> Cases() {
  const std::u16string full_block[] = {kFirst, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kCp};
  std::vector<std::u16string> full = {kTitleLine, kRule};
  full.insert(full.end(), std::begin(full_block), std::end(full_block));
  // The eight lines give 2+2+2+3+3+3+2+2 = 19 fields; leaving out REGIME takes away three, hence
  // 16 in that case.
  const std::u16string full_record =
      kF12 + kFEnd + kFCidade + kFCnpj + kFTipo + kFRegime + kFResp + kFCp + u"<br>";
  return {
      {"empty list", {}, u""},
      {"full block: 19 fields", full, full_record},
      {"two blocks",
       [&] {
         // The second copy brings its own title and rule, so its first line is armed again and the
         // same record comes out twice.
         std::vector<std::u16string> v = full;
         v.insert(v.end(), full.begin(), full.end());
         return v;
       }(),
       full_record + full_record},
      {"no C.P. line: nothing", {kTitleLine, kFirst, kEnd, kCidade, kResp}, u""},
      {"missing REGIME: 16 fields",
       {kTitleLine, kFirst, kEnd, kCidade, kCnpj, kTipo, kResp, kCp},
       kF12 + kFEnd + kFCidade + kFCnpj + kFTipo + kFResp + kFCp + u"<br>"},
      {"repeated and reordered lines",
       {kTitleLine, kFirst, kCidade, kEnd, kEnd, kCp},
       kF12 + kFCidade + kFEnd + kFEnd + kFCp + u"<br>"},
      {"RESP. and C.P. on one line counts as RESP.",
       {kTitleLine, kFirst, Cols({{1, u"RESP.:"}, {7, u"C.P. Silva"}, {90, u"9"}}), kCp},
       kF12 + u"C.P. Silva,9," + kFCp + u"<br>"},
      {"first line after a header is a record start even with a keyword",
       {kTitleLine, Cols({{1, u"END.:"}, {6, u"X"}, {88, u"Y"}}), kCp},
       u"END.:X,Y," + kFCp + u"<br>"},
      {"a header inside a block drops its first part",
       {kTitleLine, kFirst, kEnd, kCidade, kRule, kSecond, kResp, kCp},
       u"0002,Beta & Filhos," + kFResp + kFCp + u"<br>"},
      {"lines before the first header still count",
       {u"Some preamble", kEnd, kCp, kTitleLine, kFirst, kCp},
       kFEnd + kFCp + u"<br>" + kF12 + kFCp + u"<br>"},
      {"two blocks without a header between",
       {kTitleLine, kFirst, kCp, kSecond, kCidade, kCp},
       kF12 + kFCp + u"<br>" + kFCidade + kFCp + u"<br>"},
      {"a header line never adds fields",
       {kTitleLine, kFirst, Cols({{1, u"CIDADE"}, {16, u"RELATORIO CADASTRO DE EMPRESAS"}}), kCp},
       u""},
      {"letter case: keywords in any case, fields keep theirs",
       {kTitleLine, kFirst, Cols({{1, u"Cidade:"}, {16, u"Belo Horizonte"}, {88, u"mg"}}),
        Cols({{1, u"c.p.:"}, {8, u"30000-000"}})},
       kF12 + u"Belo Horizonte,mg,30000-000," + u"<br>"},
      {"commas become dashes",
       {kTitleLine, Cols({{1, u"0003,1"}, {16, u"Gama, Delta e Cia"}}), kCp},
       u"0003-1,Gama- Delta e Cia," + kFCp + u"<br>"},
      {"short lines give empty fields",
       {kTitleLine, kFirst, Cols({{1, u"CIDADE"}, {16, u"Curitiba"}, {40, u"X"}}),
        Cols({{1, u"C.P.:"}, {8, u"80000-000"}})},
       kF12 + u"Curitiba" + std::u16string(16, u' ') + u"X,,80000-000,<br>"},
      {"a line shorter than the first slice's start",
       {kTitleLine, u"0004", u"C.P."},
       u"0004,,,<br>"},
      {"54 equals is a line, 55 is skipped and keeps the flag",
       {kTitleLine, std::u16string(55, u'='), std::u16string(54, u'='), kCp},
       std::u16string(15, u'=') + u"," + std::u16string(39, u'=') + u"," + kFCp + u"<br>"},
      {"54 dashes is no header, 55 is",
       {kTitleLine, kFirst, std::u16string(54, u'-'), kCp, std::u16string(55, u'-'), kSecond, kCp},
       kF12 + kFCp + u"<br>" + u"0002,Beta & Filhos," + kFCp + u"<br>"},
      {"title with a run of equals is skipped and arms nothing",
       {u"=======================================================" + kTitleLine, kFirst, kCp},
       kFCp + u"<br>"},
      {"55 quoted commas become a header",
       {kFirst, std::u16string(55, u','), kSecond, kCp},
       u"0002,Beta & Filhos," + kFCp + u"<br>"},
      {"spaces keep the flag armed; a form feed is a record start",
       {kTitleLine, u"     ", u"", kFirst, kCp, kTitleLine, u"\f", kCp},
       kF12 + kFCp + u"<br>" + u"\f,," + kFCp + u"<br>"},
      {"long runs of spaces around and inside slices",
       {kTitleLine, kFirst,
        std::u16string(37, u' ') + Cols({{1, u"END.:"}, {6, u"X"}, {40, u"Y"}}) +
            std::u16string(50, u' '),
        kCp},
       kF12 + u"X" + std::u16string(33, u' ') + u"Y,," + kFCp + u"<br>"},
      {"tabs are not spaces", {kTitleLine, u"\t0005", kCp}, u"\t0005,," + kFCp + u"<br>"},
  };
}

TEST(ReportConverterTest, ItemsToTextArea) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemoryHost host;
    // Text already in the area must survive, since records go to its end.
    host.set_value(Element::kTxtBuffer, u"antes<br>");
    LineList lines;
    for (const std::u16string& item : c.items) lines.Add(item);
    ConvertReport(lines, host);
    EXPECT_EQ(codepage::ToUtf8(host.value(Element::kTxtBuffer)),
              codepage::ToUtf8(u"antes<br>" + c.added));
    // The walk only reads the list, so its entries are still there afterwards.
    EXPECT_EQ(lines.Count(), static_cast<std::int32_t>(c.items.size()));
    EXPECT_TRUE(host.messages.empty());
  }
}

// A word is found wherever it stands, at every line length: the search goes in
// chunks of sixteen and must not miss the seams or the last characters.
TEST(ReportConverterTest, WordsAtEveryPositionAndLength) {
  // 41 lengths before and 5 after move both searched words across the seams, in lines of up to 90
  // characters.
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t after = 0; after <= 20; after += 5) {
      MemoryHost host;
      LineList lines;
      const std::u16string filler(before, u'x');
      lines.Add(filler + u"Relatorio Cadastro de Empresas" + std::u16string(after, u'y'));
      lines.Add(u"0001");
      lines.Add(filler + u"c.P." + std::u16string(after, u'z'));
      ConvertReport(lines, host);
      // Only the start is compared, as the C.P. slices change with the filler. A missed title
      // would leave "0001" unarmed and out of the record; a missed "c.P." would leave the text
      // area empty.
      EXPECT_TRUE(host.value(Element::kTxtBuffer).starts_with(u"0001,,"))
          << "before " << before << ", after " << after;
    }
  }
}

// Entries the code page cannot hold are kept as UTF-16 and walked by the same rules.
TEST(ReportConverterTest, EntriesOutsideTheCodePage) {
  MemoryHost host;
  LineList lines;
  // The 54 dashes after "Ő" are one short of a header, so the record under way survives them; the
  // 55 equals are skipped. The 55 commas become a header, which arms "ŐŐ" as the start of the
  // second record.
  const std::u16string items[] = {
      u"Ő " + kTitleLine,
      Cols({{1, u"0009"}, {16, u"Őrség Kft, Ltda"}}),
      Cols({{1, u"cidade"}, {16, u"Győr"}, {88, u"HU"}}),
      u"Ő" + std::u16string(54, u'-'),
      std::u16string(55, u'=') + u"Ő",
      Cols({{1, u"c.p.: Ő"}, {8, u"9000"}, {47, u"ő@x.hu"}}),
      u"ŐŐ" + std::u16string(55, u','),
      u"ŐŐ",
      Cols({{1, u"C.P."}, {8, u"1"}}),
  };
  for (const std::u16string& item : items) lines.Add(item);
  ConvertReport(lines, host);
  EXPECT_EQ(host.value(Element::kTxtBuffer),
            u"0009,Őrség Kft- Ltda,Győr,HU,9000,ő@x.hu<br>ŐŐ,,1,<br>");
}

// One read and one write of the text area per finished record, nothing else.
TEST(ReportConverterTest, EachRecordIsWrittenOnceWhenFinished) {
  MemoryHost host;
  LineList lines;
  // Only the two C.P. lines finish records. The END. line after the first is dropped at the next
  // title, and the last block never ends, so neither costs a host call.
  for (const auto& item :
       {kTitleLine, kFirst, kCp, kEnd, kTitleLine, kSecond, kCp, kTitleLine, kFirst}) {
    lines.Add(item);
  }
  ConvertReport(lines, host);
  EXPECT_EQ(host.reads, 2);
  EXPECT_EQ(host.writes, 2);
}

// A failure of the text area ends the walk; what was written stays.
TEST(ReportConverterTest, AFailureEndsTheWalk) {
  MemoryHost host;
  LineList lines;
  for (const auto& item :
       {kTitleLine, kFirst, kCp, kTitleLine, kSecond, kCp, kTitleLine, kFirst, kCp}) {
    lines.Add(item);
  }
  // The second write to the text area fails with code 1234, while a third record is still to come.
  host.FailWrite(Element::kTxtBuffer, 2, 1234);
  try {
    ConvertReport(lines, host);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), 1234);
  }
  // The second record was added only to the text read from the host, which the failed write never
  // stored, so the first record stands alone.
  EXPECT_EQ(host.value(Element::kTxtBuffer), kF12 + kFCp + u"<br>");
}

}  // namespace
}  // namespace brumo01

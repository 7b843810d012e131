#include "import/report_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "import/line_list.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"

namespace brumo01 {
namespace {

// A report line with each text starting at its 1-based column.
std::u16string Cols(std::initializer_list<std::pair<std::size_t, std::u16string_view>> parts) {
  std::u16string line;
  for (const auto& [column, text] : parts) {
    if (line.size() < column - 1) line.resize(column - 1, u' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

const std::u16string kTitle = u"      RELATORIO CADASTRO DE EMPRESAS                 PAG.   1";
const std::u16string kRule(60, u'-');
const std::u16string kEquals(60, u'=');
const std::u16string kFirst = Cols({{1, u"0001"}, {16, u"ACME Comércio Ltda"}});
const std::u16string kSecond = Cols({{1, u"0002"}, {16, u"Beta & Filhos"}});
const std::u16string kEnd =
    Cols({{1, u"END.:"}, {6, u"Rua das Flores 12"}, {82, u"BAIRRO"}, {88, u"Centro"}});
const std::u16string kCidade =
    Cols({{1, u"CIDADE"}, {16, u"São Paulo"}, {82, u"UF:"}, {88, u"SP"}});
const std::u16string kCnpj = Cols({{1, u"C.N.P.J.:"},
                                   {10, u"12.345.678/0001-90"},
                                   {41, u"INSC.EST.:"},
                                   {55, u"111.222.333"},
                                   {82, u"FONE:"},
                                   {88, u"11 5555-0000"}});
const std::u16string kTipo = Cols({{1, u"TIPO EMPRESA:"},
                                   {14, u"MATRIZ"},
                                   {41, u"ATIVIDADE:"},
                                   {55, u"COMERCIO"},
                                   {82, u"PORTE:"},
                                   {92, u"ME"}});
const std::u16string kRegime = Cols({{1, u"REGIME:"},
                                     {9, u"SIMPLES"},
                                     {41, u"OPCAO:"},
                                     {51, u"2020"},
                                     {82, u"SITUACAO:"},
                                     {94, u"ATIVA"}});
const std::u16string kResp =
    Cols({{1, u"RESP.:"}, {7, u"Maria Conceição"}, {82, u"CPF:"}, {90, u"123.456.789-00"}});
const std::u16string kCp =
    Cols({{1, u"C.P.:"}, {8, u"01234-000"}, {41, u"EMAIL:"}, {47, u"contato@acme.com.br"}});

// The fields each line gives, worked out from the columns above.
const std::u16string kF12 = u"0001,ACME Comércio Ltda,";
const std::u16string kFEnd = u"Rua das Flores 12,Centro,";
const std::u16string kFCidade = u"São Paulo,SP,";
const std::u16string kFCnpj = u"12.345.678/0001-90,111.222.333,11 5555-0000,";
const std::u16string kFTipo = u"MATRIZ,COMERCIO,ME,";
const std::u16string kFRegime = u"SIMPLES,2020,ATIVA,";
const std::u16string kFResp = u"Maria Conceição,123.456.789-00,";
const std::u16string kFCp = u"01234-000,contato@acme.com.br";

struct Case {
  const char* name;
  std::vector<std::u16string> items;
  std::u16string added;  // what the walk appends to the text area
};

std::vector<Case> Cases() {
  const std::u16string full_block[] = {kFirst, kEnd, kCidade, kCnpj, kTipo, kRegime, kResp, kCp};
  std::vector<std::u16string> full = {kTitle, kRule};
  full.insert(full.end(), std::begin(full_block), std::end(full_block));
  const std::u16string full_record =
      kF12 + kFEnd + kFCidade + kFCnpj + kFTipo + kFRegime + kFResp + kFCp + u"<br>";
  return {
      {"empty list", {}, u""},
      {"full block: 19 fields", full, full_record},
      {"two blocks",
       [&] {
         std::vector<std::u16string> v = full;
         v.insert(v.end(), full.begin(), full.end());
         return v;
       }(),
       full_record + full_record},
      {"no C.P. line: nothing", {kTitle, kFirst, kEnd, kCidade, kResp}, u""},
      {"missing REGIME: 16 fields",
       {kTitle, kFirst, kEnd, kCidade, kCnpj, kTipo, kResp, kCp},
       kF12 + kFEnd + kFCidade + kFCnpj + kFTipo + kFResp + kFCp + u"<br>"},
      {"repeated and reordered lines",
       {kTitle, kFirst, kCidade, kEnd, kEnd, kCp},
       kF12 + kFCidade + kFEnd + kFEnd + kFCp + u"<br>"},
      {"RESP. and C.P. on one line counts as RESP.",
       {kTitle, kFirst, Cols({{1, u"RESP.:"}, {7, u"C.P. Silva"}, {90, u"9"}}), kCp},
       kF12 + u"C.P. Silva,9," + kFCp + u"<br>"},
      {"first line after a header is a record start even with a keyword",
       {kTitle, Cols({{1, u"END.:"}, {6, u"X"}, {88, u"Y"}}), kCp},
       u"END.:X,Y," + kFCp + u"<br>"},
      {"a header inside a block drops its first part",
       {kTitle, kFirst, kEnd, kCidade, kRule, kSecond, kResp, kCp},
       u"0002,Beta & Filhos," + kFResp + kFCp + u"<br>"},
      {"lines before the first header still count",
       {u"Some preamble", kEnd, kCp, kTitle, kFirst, kCp},
       kFEnd + kFCp + u"<br>" + kF12 + kFCp + u"<br>"},
      {"two blocks without a header between",
       {kTitle, kFirst, kCp, kSecond, kCidade, kCp},
       kF12 + kFCp + u"<br>" + kFCidade + kFCp + u"<br>"},
      {"a header line never adds fields",
       {kTitle, kFirst, Cols({{1, u"CIDADE"}, {16, u"RELATORIO CADASTRO DE EMPRESAS"}}), kCp},
       u""},
      {"letter case: keywords in any case, fields keep theirs",
       {kTitle, kFirst, Cols({{1, u"Cidade:"}, {16, u"Belo Horizonte"}, {88, u"mg"}}),
        Cols({{1, u"c.p.:"}, {8, u"30000-000"}})},
       kF12 + u"Belo Horizonte,mg,30000-000," + u"<br>"},
      {"commas become dashes",
       {kTitle, Cols({{1, u"0003,1"}, {16, u"Gama, Delta e Cia"}}), kCp},
       u"0003-1,Gama- Delta e Cia," + kFCp + u"<br>"},
      {"short lines give empty fields",
       {kTitle, kFirst, Cols({{1, u"CIDADE"}, {16, u"Curitiba"}, {40, u"X"}}),
        Cols({{1, u"C.P.:"}, {8, u"80000-000"}})},
       kF12 + u"Curitiba" + std::u16string(16, u' ') + u"X,,80000-000,<br>"},
      {"a line shorter than the first slice's start", {kTitle, u"0004", u"C.P."}, u"0004,,,<br>"},
      {"54 equals is a line, 55 is skipped and keeps the flag",
       {kTitle, std::u16string(55, u'='), std::u16string(54, u'='), kCp},
       std::u16string(15, u'=') + u"," + std::u16string(39, u'=') + u"," + kFCp + u"<br>"},
      {"54 dashes is no header, 55 is",
       {kTitle, kFirst, std::u16string(54, u'-'), kCp, std::u16string(55, u'-'), kSecond, kCp},
       kF12 + kFCp + u"<br>" + u"0002,Beta & Filhos," + kFCp + u"<br>"},
      {"title with a run of equals is skipped and arms nothing",
       {u"=======================================================" + kTitle, kFirst, kCp},
       kFCp + u"<br>"},
      {"55 quoted commas become a header",
       {kFirst, std::u16string(55, u','), kSecond, kCp},
       u"0002,Beta & Filhos," + kFCp + u"<br>"},
      {"spaces keep the flag armed; a form feed is a record start",
       {kTitle, u"     ", u"", kFirst, kCp, kTitle, u"\f", kCp},
       kF12 + kFCp + u"<br>" + u"\f,," + kFCp + u"<br>"},
      {"long runs of spaces around and inside slices",
       {kTitle, kFirst,
        std::u16string(37, u' ') + Cols({{1, u"END.:"}, {6, u"X"}, {40, u"Y"}}) +
            std::u16string(50, u' '),
        kCp},
       kF12 + u"X" + std::u16string(33, u' ') + u"Y,," + kFCp + u"<br>"},
      {"tabs are not spaces", {kTitle, u"\t0005", kCp}, u"\t0005,," + kFCp + u"<br>"},
  };
}

TEST(ReportConverterTest, ItemsToTextArea) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemoryHost host;
    host.set_value(Element::kTxtBuffer, u"antes<br>");
    LineList lines;
    for (const std::u16string& item : c.items) lines.Add(item);
    ConvertReport(lines, host);
    EXPECT_EQ(codepage::ToUtf8(host.value(Element::kTxtBuffer)),
              codepage::ToUtf8(u"antes<br>" + c.added));
    EXPECT_EQ(lines.Count(), static_cast<std::int32_t>(c.items.size()));
    EXPECT_TRUE(host.messages.empty());
  }
}

// A word is found wherever it stands, at every line length: the search goes in
// chunks of sixteen and must not miss the seams or the last characters.
TEST(ReportConverterTest, WordsAtEveryPositionAndLength) {
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t after = 0; after <= 20; after += 5) {
      MemoryHost host;
      LineList lines;
      const std::u16string filler(before, u'x');
      lines.Add(filler + u"Relatorio Cadastro de Empresas" + std::u16string(after, u'y'));
      lines.Add(u"0001");
      lines.Add(filler + u"c.P." + std::u16string(after, u'z'));
      ConvertReport(lines, host);
      EXPECT_TRUE(host.value(Element::kTxtBuffer).starts_with(u"0001,,"))
          << "before " << before << ", after " << after;
    }
  }
}

// Entries the code page cannot hold are kept as UTF-16 and walked by the same rules.
TEST(ReportConverterTest, EntriesOutsideTheCodePage) {
  MemoryHost host;
  LineList lines;
  const std::u16string items[] = {
      u"Ő " + kTitle,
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
  for (const auto& item : {kTitle, kFirst, kCp, kEnd, kTitle, kSecond, kCp, kTitle, kFirst}) {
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
  for (const auto& item : {kTitle, kFirst, kCp, kTitle, kSecond, kCp, kTitle, kFirst, kCp}) {
    lines.Add(item);
  }
  host.FailWrite(Element::kTxtBuffer, 2, 1234);
  try {
    ConvertReport(lines, host);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), 1234);
  }
  EXPECT_EQ(host.value(Element::kTxtBuffer), kF12 + kFCp + u"<br>");
}

}  // namespace
}  // namespace brumo01

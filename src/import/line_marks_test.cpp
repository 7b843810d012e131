// The marks the import's walk leaves on each line of a report: what the rules did
// with it, and the record it went to, whatever the threads.
#include "import/line_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/memory_host.h"
#include "import/report_converter.h"
#include "import/report_reader.h"
#include "platform/codepage/utf8.h"
#include "platform/files/file_system.h"

namespace brumo01 {
namespace {

// The marks an import of `report` leaves.
LineMarks Imported(const std::string& report, const ConvertOptions& options) {
  files::MemorySource source(report);
  LineList lines;
  EntryPlaces places;
  ReadReport(source, lines, nullptr, {1, 0, &places});
  LineMarks marks;
  marks.Begin(lines, std::move(places));
  MemoryHost host;
  ConvertReport(lines, host, nullptr, options, {nullptr, &marks});
  return marks;
}

// Each line of the report, its place in the report, and what the walk did with it.
std::vector<std::string> MarksOf(const std::string& report, const ConvertOptions& options) {
  const LineMarks marks = Imported(report, options);
  std::vector<std::string> out;
  for (const LineMark& line : marks.Lines(1, marks.lines())) {
    out.push_back(std::to_string(line.line) + " @" + std::to_string(line.offset) + "+" +
                  std::to_string(line.length) + ": " + codepage::ToUtf8(DescribeLine(line)));
  }
  return out;
}

TEST(LineMarksTest, EachKindOfLine) {
  const std::string rule(60, '-');
  const struct {
    std::string text;  // the line, without its line end
    std::string mark;
  } lines[] = {
      {std::string(60, '='), "em branco ou de \"=\": ignorada"},
      {"  JUNTA COMERCIAL", "nada é tirado dela"},
      {"  RELATORIO CADASTRO DE EMPRESAS", "título: cabeçalho de página"},
      {rule, "linha de \"-\": cabeçalho de página"},
      {"0001           ALFA", "primeira linha do bloco: codigo, razao_social; registro 1"},
      {"END.: RUA A, 12",
       "\"END.:\": endereco, bairro | nada é tirado dela; dividida por vírgula fora de aspas em 2 "
       "partes, cada uma lida como linha; registro 1"},
      {"\"CIDADE X, Y\"", "\"CIDADE\": cidade, uf; registro 1"},
      {"RESP. X", "\"RESP.\": responsavel, cpf; registro 1"},
      {"RESP. Y", "\"RESP.\": repetida, vai ao registro; a tabela fica com a primeira; registro 1"},
      {"", "em branco ou de \"=\": ignorada; registro 1"},
      {"C.P.: 1", "\"C.P.\": cep, email; registro 1"},
      {"END.: B", "\"END.:\": endereco, bairro; bloco perdido"},
      {"CIDADE Z", "\"CIDADE\": cidade, uf; bloco perdido"},
      {rule, "linha de \"-\": cabeçalho de página"},
      {"CIDADE W",
       "primeira linha do bloco: codigo, razao_social (o rótulo nela não é lido); "
       "registro 2"},
      {"\"C.P.: 2", "\"C.P.\": cep, email; registro 2"},
      {"   linha 2 do campo\"", "continua um campo entre aspas de uma linha anterior; registro 2"},
      {rule, "linha de \"-\": cabeçalho de página"},
      {"0003           BETA", "primeira linha do bloco: codigo, razao_social"},
  };
  std::string report;
  std::vector<std::string> expected;
  for (const auto& line : lines) {
    expected.push_back(std::to_string(expected.size() + 1) + " @" + std::to_string(report.size()) +
                       "+" + std::to_string(line.text.size()) + ": " + line.mark);
    report += line.text + "\r\n";
  }
  for (const ConvertOptions& options : {ConvertOptions{1, 0}, ConvertOptions{3, 2}}) {
    const std::vector<std::string> marks = MarksOf(report, options);
    ASSERT_EQ(marks.size(), expected.size()) << options.threads;
    for (std::size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i], expected[i]) << options.threads;
    }
  }
}

// Lines are asked for by range, and a record's first line is where its code is.
TEST(LineMarksTest, RangesAndRecords) {
  std::string report;
  for (int i = 0; i < 50; ++i) report += "-----" + std::string(55, '-') + "\n0001    X\nC.P.: 1\n";
  const LineMarks marks = Imported(report, {4, 7});
  EXPECT_EQ(marks.lines(), 150u);
  EXPECT_EQ(marks.records(), 50u);
  EXPECT_EQ(marks.FirstLineOf(49), 149u);
  const std::vector<LineMark> some = marks.Lines(148, 10);
  ASSERT_EQ(some.size(), 3u);
  EXPECT_EQ(some[0].line, 148u);
  EXPECT_FALSE(some[0].record.has_value());
  EXPECT_EQ(some[1].record, 49u);
  EXPECT_EQ(some[2].record, 49u);
  EXPECT_TRUE(marks.Lines(151, 5).empty());
}

// Each line's place in the report, wherever the search for line ends is cut: a
// report of millions of bytes, a CR LF pair across every cut of its pieces.
TEST(LineMarksTest, PlacesOfLinesInALargeReport) {
  std::string report;
  for (int i = 0; i < 1'000'000; ++i) report += "abc\r\n";
  report += "end";
  const LineMarks marks = Imported(report, {4, 0});
  ASSERT_EQ(marks.lines(), 1'000'001u);
  for (const std::uint64_t first : {1ull, 838'855ull, 1'677'715ull, 999'990ull}) {
    for (const LineMark& line : marks.Lines(first, 20)) {
      ASSERT_EQ(line.offset, 5 * (line.line - 1)) << line.line;
      ASSERT_EQ(line.length, 3u) << line.line;
    }
  }
  EXPECT_EQ(marks.Lines(1'000'001, 1)[0].offset, 5'000'000u);
}

}  // namespace
}  // namespace brumo01

// Reports for the tests of the import spread over threads: the cuts of pieces and
// chunks, forced small, fall where the split and the walk must take care.
#ifndef BRUMO01_IMPORT_TEST_REPORTS_H_
#define BRUMO01_IMPORT_TEST_REPORTS_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/line_list.h"
#include "platform/codepage/utf8.h"

namespace brumo01::test_reports {

// A report line with each text starting at its 1-based column.
inline std::string Cols(std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
  std::string line;
  for (const auto& [column, text] : parts) {
    if (line.size() < column - 1) line.resize(column - 1, ' ');
    line.replace(column - 1, text.size(), text);
  }
  return line;
}

inline const std::string kTitle = "      RELATORIO CADASTRO DE EMPRESAS          PAG. 1";
inline const std::string kRule(70, '-');

// A company block: its first line and its labelled lines, `eol` after each.
inline std::string Block(std::string_view code, std::string_view name, std::string_view eol,
                         bool finished = true) {
  std::string block = Cols({{1, code}, {16, name}});
  block += eol;
  block += Cols({{1, "END.:"}, {6, "RUA DAS FLORES 12"}, {82, "BAIR.:"}, {88, "CENTRO"}});
  block += eol;
  block += Cols({{1, "CIDADE"}, {16, "S\xC3O PAULO"}, {82, "UF:"}, {88, "SP"}});
  block += eol;
  block += Cols({{1, "RESP.:"}, {7, "MARIA"}, {90, "123.456.789-00"}});
  block += eol;
  if (finished) {
    block += Cols({{1, "C.P.:"}, {8, "01234-000"}, {47, "contato@x.com.br"}});
    block += eol;
  }
  return block;
}

// Reports whose pieces and chunks, cut small, fall where the split must take care.
inline std::vector<std::pair<std::string, std::string>> Reports() {
  std::string many;
  for (int i = 0; i < 12; ++i) {
    many += (i % 3 == 0 ? kTitle : kRule) + "\r\n";
    many += Block(std::to_string(1000 + i), i % 2 ? "ALFA LTDA" : "BETA, FILHOS", "\r\n", i != 7);
  }
  std::string unfinished = kTitle + "\n" + Block("0001", "ALFA", "\n", false);
  for (int i = 0; i < 40; ++i) unfinished += Cols({{1, "END.:"}, {6, std::to_string(i)}}) + "\n";
  unfinished += kRule + "\n" + Block("0002", "BETA", "\n");
  return {
      {"quoted fields holding line ends and commas",
       kTitle + "\n\"0001           ALFA\nLTDA, ME\"\n" + Block("0002", "B", "\n") +
           "\"a\r\nb\r\n\r\nc, d\"  ,\"e\nf\"\n" + kRule + "\n\"\n\n\n\"x\n" +
           Block("0003", "C", "\n")},
      {"CR LF pairs, lone CRs and LFs", many + "x\rC.P.: 1\r\r\n\n\r"},
      {"header lines next to each other and to the blocks",
       kTitle + "\n" + kRule + "\n" + kTitle + "\n" + Block("0001", "A", "\n") + kRule + "\n" +
           kRule + "\n" + Block("0002", "B", "\n") + kTitle},
      {"a block that never finishes across many cuts", unfinished},
      {"one line", kTitle},
      {"one line of commas", std::string(300, ',')},
      {"one line of commas in and out of quotes",
       "a,\"b,c,d,e\",f,,\"g,,h\"  ,i,\"j,k,l,m,n,o,p\",q,\"r\"s,t\"u,v\",w" +
           std::string(20, ',')},
      {"one quoted line that never closes", "\"" + kTitle + "\n" + Block("0001", "A", "\n")},
      {"line ends only", std::string(200, '\n')},
      {"spaces after the last line end", kTitle + "\n" + Block("1", "A", "\n") + "   "},
      {"labelled lines before any header",
       Block("0001", "A", "\n") + kTitle + "\n" + Block("0002", "B", "\n")},
      {"UTF-8 with characters outside the code page",
       "\xEF\xBB\xBF" + kTitle +
           "\n0001           \xC5\x90rs\xC3\xA9g Kft\nC.P.: 1  \xE2\x82\xAC\n" + kRule +
           "\n0002           Gy\xC5\x91r\n\"C.P.: \xC5\x90,\n2\"\n"},
      {"empty", ""},
  };
}

// The list as text: every entry, and which are kept as UTF-16.
inline std::string Dump(const LineList& lines) {
  std::string out;
  for (std::int32_t i = 1; i <= lines.Count(); ++i) {
    out += (lines.StoredItem(i).wide ? "{" : "[") + codepage::ToUtf8(lines.Item(i)) + "]";
  }
  return out;
}

}  // namespace brumo01::test_reports

#endif  // BRUMO01_IMPORT_TEST_REPORTS_H_

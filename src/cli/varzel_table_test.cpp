// varzel table as a person runs it: the built binary, real reports, the files it
// writes read back (the workbook by python3-openpyxl).
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/run_command.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

// Both paths come from macros that must expand to string literals: kSample joins its macro to the
// text beside it at compile time, which works only between literals.
const std::string kVarzel = BRUMO01_VARZEL_PATH;
const std::string kSample = BRUMO01_SOURCE_DIR "/examples/relatorio_empresas.txt";
// Debian's Python, where python3-openpyxl is installed.
const std::string kPython = "/usr/bin/python3";

// The loader's message for a report that is not there, with why in words.
const std::string kNotFound = "Erro ao abrir o arquivo! Erro: 53 \u2014 arquivo não encontrado\n";

// The 20 column names without a byte-order mark, because the mark belongs to the UTF-8 table
// alone. Tests put "\xEF\xBB\xBF" in front for UTF-8 and compare with kHeader as it is for cp1252.
const std::string kHeader =
    "codigo,razao_social,endereco,bairro,cidade,uf,cnpj,inscricao_estadual,telefone,"
    "tipo_empresa,atividade,porte,regime,opcao,situacao,responsavel,cpf,cep,email,problemas\r\n";

// A report line with each text starting at its 1-based column.
std::string Cols(std::initializer_list<std::pair<std::size_t, std::string_view>> parts) {
  // Columns are counted in bytes, so a multi-byte UTF-8 text would shift whatever follows it on
  // the same line. Code page text has one byte a character and keeps its columns.
  std::string line;
  for (const auto& [column, text] : parts) {
    // Pads only a line that is still too short. For {1, "0001"} and {16, "ACME"} the line is 4
    // bytes long after the first part, grows to 15 with spaces, and "ACME" then starts at byte 15,
    // which is column 16. A column of 0 would wrap around in the subtraction, so columns start at
    // 1.
    if (line.size() < column - 1) line.resize(column - 1, ' ');
    // Overwrites rather than inserts, so a part that begins inside an earlier one replaces its
    // bytes. At the very end of the line it simply appends.
    line.replace(column - 1, text.size(), text);
  }
  return line + "\r\n";
}

CommandResult Table(std::vector<std::string> args,
                    const std::map<std::string, std::string>& env = {}) {
  // args is the function's own copy, so the program and its subcommand can go in front without
  // changing the caller's list. Callers pass only what follows "table".
  args.insert(args.begin(), {kVarzel, "table"});
  return RunCommand(args, env);
}

TEST(VarzelTableTest, SampleGivesOneCompanyPerRow) {
  const CommandResult r = Table({kSample});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      kHeader +
          "000.001-7,PADARIA SÃO JOÃO LTDA,RUA DAS ACÁCIAS,,SÃO PAULO,SP,12.345.678/0001-90,"
          "110.042.490.114,(11) 3333-1234,MATRIZ,COMÉRCIO VAREJISTA,ME,SIMPLES NACIONAL,01/2018,"
          "ATIVA,JOÃO CARLOS ARAÚJO,123.456.789-09,01234-000,contato@padariasj.com.br,"
          "linha 6 dividida por vírgula fora de aspas em 2 partes\r\n"
          "000.002-5,CONFECÇÕES IRMÃS GONÇALVES EIRELI,AV. BRASIL- 2.300- SALA 4,JARDIM AMÉRICA,"
          "BELO HORIZONTE,MG,23.456.789/0001-01,062.114.857.0099,(31) 3222-4455,FILIAL,"
          "INDÚSTRIA TÊXTIL,EPP,LUCRO PRESUMIDO,03/2015,ATIVA,MARIA DAS GRAÇAS GONÇALVES,"
          "987.654.321-00,30140-071,financeiro@irmasgoncalves.com.br,\r\n"
          "000.003-3,OFICINA MECÂNICA JOSÉ & FILHOS,TRAVESSA DO OUVIDOR 12,SÉ,SALVADOR,BA,"
          "34.567.890/0001-12,ISENTO,(71) 3555-9876,MATRIZ,SERVIÇOS,ME,,,,JOSÉ ANTÔNIO BATISTA,"
          "321.654.987-11,40020-000,oficina.jose@email.com,\"falta: \"\"REGIME\"\"\"\r\n"
          "000.004-1,LIVRARIA ÁGUA-MARINHA S/A,PRAÇA DA LIBERDADE 77,FUNCIONÁRIOS,CURITIBA,PR,"
          "45.678.901/0001-23,901.223.445-11,(41) 3012-7788,MATRIZ,COMÉRCIO DE LIVROS,DEMAIS,"
          "LUCRO REAL,01/2010,ATIVA,ÂNGELA MÜLLER CORRÊA,456.789.123-44,80010-000,"
          "sac@aguamarinha.com.br,\"repetida: \"\"RESP.\"\" 2 vezes\"\r\n"
          "000.006-8,TRANSPORTES CÉU AZUL LTDA,RODOVIA BR-101 KM 12,DISTRITO INDUSTRIAL,"
          "FLORIANÓPOLIS,SC,56.789.012/0001-34,255.123.999,(48) 3344-0000,MATRIZ,"
          "TRANSPORTE DE CARGAS,EPP,SIMPLES NACIONAL,05/2019,ATIVA,CÉSAR AUGUSTO PEÇANHA,"
          "654.321.987-22,88010-100,logistica@ceuazul.com.br,\r\n");
}

// A cell holding a double quote or a line end (a field in double quotes that
// ran over lines) goes in quotes; the code page's own bytes with --encoding
// cp1252, and a character outside it as "?".
TEST(VarzelTableTest, CsvQuotingAndEncodings) {
  ScopedTempDir dir;
  const std::string report = dir.WriteFile(
      "quotes.txt",
      "RELATORIO CADASTRO DE EMPRESAS\r\n" + Cols({{1, "0001"}, {16, "ACME \"Super\" Ltda"}}) +
          "\"END.:RUA A\r\nSALA 2\"\r\n" + Cols({{1, "CIDADE"}, {16, "S\xC3O PAULO"}}) +
          Cols({{1, "C.P.:"}, {8, "01234-000"}}));
  // A report with a UTF-8 mark is read as UTF-8, so it can hold any character.
  const std::string wide =
      dir.WriteFile("wide.txt", "\xEF\xBB\xBFRELATORIO CADASTRO DE EMPRESAS\r\n" +
                                    Cols({{1, "0002"}, {16, "\xC5\x90rs\xC3\xA9g \"Kft\""}}) +
                                    Cols({{1, "C.P.:"}, {8, "9000"}}));
  const std::string missing_utf8 =
      "\"faltam: \"\"C.N.P.\"\", \"\"TIPO EMPRESA:\"\", \"\"REGIME\"\", \"\"RESP.\"\"\"";
  const std::string missing_all =
      "\"faltam: \"\"END.:\"\", \"\"CIDADE\"\", \"\"C.N.P.\"\", \"\"TIPO EMPRESA:\"\", "
      "\"\"REGIME\"\", \"\"RESP.\"\"\"";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--bom", report, wide},
       "\xEF\xBB\xBF" + kHeader +
           "0001,\"ACME \"\"Super\"\" Ltda\",\"RUA A\r\nSALA 2\",,S\xC3\x83O PAULO,,,,,,,,,,,,," +
           "01234-000,," + missing_utf8 + "\r\n" +
           "0002,\"\xC5\x90rs\xC3\xA9g \"\"Kft\"\"\",,,,,,,,,,,,,,,,9000,," + missing_all + "\r\n"},
      {{"--encoding", "cp1252", report, wide},
       kHeader + "0001,\"ACME \"\"Super\"\" Ltda\",\"RUA A\r\nSALA 2\",,S\xC3O PAULO,,,,,,,,,,,,," +
           "01234-000,," + missing_utf8 + "\r\n" +
           "0002,\"?rs\xE9g \"\"Kft\"\"\",,,,,,,,,,,,,,,,9000,," + missing_all + "\r\n"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Table(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

// Thousands of rows are made in pieces side by side and written in order, in
// both encodings.
TEST(VarzelTableTest, ManyRowsComeInOrder) {
  ScopedTempDir dir;
  std::string report;
  std::string utf8;
  std::string cp1252;
  for (int i = 0; i < 3000; ++i) {
    const std::string code = std::to_string(100000 + i);
    const bool quoted = i % 7 == 0;
    report += std::string(70, '-') + "\r\n" +
              Cols({{1, code}, {16, quoted ? "CAF\xC9 \"BOM\"" : "A\xC7O LTDA"}}) +
              Cols({{1, "C.P.:"}, {8, std::to_string(i)}});
    const std::string tail =
        "," + std::to_string(i) + ",,\"faltam: \"\"END.:\"\", \"\"CIDADE\"\", " +
        "\"\"C.N.P.\"\", \"\"TIPO EMPRESA:\"\", \"\"REGIME\"\", \"\"RESP.\"\"\"\r\n";
    const std::string empty(15, ',');
    utf8 += code + (quoted ? ",\"CAF\xC3\x89 \"\"BOM\"\"\"" : ",A\xC3\x87O LTDA") + empty + tail;
    cp1252 += code + (quoted ? ",\"CAF\xC9 \"\"BOM\"\"\"" : ",A\xC7O LTDA") + empty + tail;
  }
  const std::string file = dir.WriteFile("many.txt", report);
  EXPECT_EQ(Table({file}).out, kHeader + utf8);
  EXPECT_EQ(Table({"--encoding", "cp1252", file}).out, kHeader + cp1252);
  EXPECT_EQ(Table({file}, {{"BRUMO01_THREADS", "1"}}).out, kHeader + utf8);
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> rows;
  std::size_t at = 0;
  // Relies on every line ending in '\n', the last one included, because the next start is taken
  // from the newline found. For "{}\n{}\n" the starts are 0 and 3, and 6 ends the loop. Empty text
  // gives no rows, and an empty line makes parse throw.
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    rows.push_back(nlohmann::json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return rows;
}

TEST(VarzelTableTest, JsonLinesHaveTheColumnsAsKeys) {
  const CommandResult r = Table({"--format", "jsonl", kSample});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<nlohmann::json> rows = JsonLines(r.out);
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> keys;
  const nlohmann::ordered_json first =
      nlohmann::ordered_json::parse(r.out.substr(0, r.out.find('\n')));
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"codigo",   "razao_social", "endereco",  "bairro",
                                      "cidade",   "uf",           "cnpj",      "inscricao_estadual",
                                      "telefone", "tipo_empresa", "atividade", "porte",
                                      "regime",   "opcao",        "situacao",  "responsavel",
                                      "cpf",      "cep",          "email",     "problemas"}));
  EXPECT_EQ(rows[0]["razao_social"], "PADARIA SÃO JOÃO LTDA");
  EXPECT_EQ(rows[0]["problemas"], "linha 6 dividida por vírgula fora de aspas em 2 partes");
  EXPECT_EQ(rows[1]["bairro"], "JARDIM AMÉRICA");
  EXPECT_EQ(rows[2]["regime"], "");
  EXPECT_EQ(rows[2]["problemas"], "falta: \"REGIME\"");
  EXPECT_EQ(rows[3]["responsavel"], "ÂNGELA MÜLLER CORRÊA");
  EXPECT_EQ(rows[3]["problemas"], "repetida: \"RESP.\" 2 vezes");
  EXPECT_EQ(rows[4]["email"], "logistica@ceuazul.com.br");
}

// The workbook read back cell by cell: the same values as the JSON lines, every
// one a text cell, the header row bold and frozen.
// Each line is the JSON library's own dump of the row as an object, at every
// thread count: cells the library escapes (quotes, backslashes, control
// characters, the code page's high characters, a UTF-8 report's) among thousands
// that it writes as they are, and a generated report.
TEST(VarzelTableTest, JsonLinesAreTheLibrarysDumpAtEveryThreadCount) {
  ScopedTempDir dir;
  std::string cp1252;
  std::string utf8 = "\xEF\xBB\xBF";
  for (int i = 0; i < 4000; ++i) {
    const std::string code = std::to_string(100000 + i);
    const char* const names[] = {"A\xC7O LTDA",      "CAF\xC9 \"BOM\"", "BARRA \\ TAB\tFIM",
                                 "SINO\x01\x1F\x7F", "PLANA LTDA",      "\x80\x81\x9F\xFF"};
    const std::string name = names[i % 6];
    cp1252 += std::string(70, '-') + "\r\n" + Cols({{1, code}, {16, name}}) +
              Cols({{1, "C.P.:"}, {8, std::to_string(i)}});
    const char* const wide[] = {"A\xC3\x87O \xF0\x9F\x98\x80", "ASPAS \"X\"", "MEIO \xFF BYTE",
                                "PLANA"};
    utf8 += std::string(70, '-') + "\r\n" + Cols({{1, code}, {16, wide[i % 4]}}) +
            Cols({{1, "C.P.:"}, {8, std::to_string(i)}});
  }
  const std::string generated = dir.Join("gerado.txt");
  ASSERT_EQ(
      RunCommand({BRUMO01_GENERATE_REPORT_PATH, "--size", "3M", "--seed", "9", "-o", generated})
          .status,
      0);
  for (const std::string& file :
       {dir.WriteFile("cp1252.txt", cp1252), dir.WriteFile("utf8.txt", utf8), generated}) {
    SCOPED_TRACE(file);
    std::string one_thread;
    for (const char* threads : {"1", "2", "16"}) {
      SCOPED_TRACE(std::string("threads ") + threads);
      const CommandResult r = Table({"--format", "jsonl", file}, {{"BRUMO01_THREADS", threads}});
      ASSERT_EQ(r.status, 0) << r.err;
      std::size_t lines = 0;
      for (std::size_t at = 0; at < r.out.size(); ++lines) {
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = r.out.substr(at, end - at);
        ASSERT_EQ(nlohmann::ordered_json::parse(line).dump(), line) << "line " << lines;
        at = end + 1;
      }
      EXPECT_GT(lines, 3000u);
      if (one_thread.empty()) one_thread = r.out;
      EXPECT_EQ(r.out, one_thread);
    }
  }
}

// The workbook read back cell by cell at one, two and every thread, the same
// bytes at each: a sheet of a few rows and one of many, whose deflated blocks
// join into one stream.
TEST(VarzelTableTest, XlsxReadBackCellByCell) {
  ScopedTempDir dir;
  const std::string report = dir.WriteFile(
      "zeros.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n" +
                       Cols({{1, "00123"}, {16, "ZERO _x0041_ \x01 & <B> LTDA"}}) +
                       Cols({{1, "C.N.P.J.:"}, {10, "01234567000189"}, {55, "007"}}) +
                       "\"END.:RUA A\r\nSALA 2\"\r\n" + Cols({{1, "C.P.:"}, {8, "01234000"}}));
  std::string many = "RELATORIO CADASTRO DE EMPRESAS\r\n";
  for (int i = 0; i < 12000; ++i) {
    many += Cols({{1, std::to_string(100000 + i)},
                  {16, "EMPRESA " + std::to_string(i * 7919 % 100003) + " & FILHOS LTDA"}});
    many += Cols({{1, "C.N.P.J.:"}, {10, std::to_string(10000000000000 + i * 37)}});
    many += Cols({{1, "C.P.:"}, {8, "0" + std::to_string(i)}});
  }
  const std::string big = dir.WriteFile("many.txt", many);
  const std::string script = dir.WriteFile("read.py", R"(
import json, re, sys, zipfile, openpyxl
assert zipfile.ZipFile(sys.argv[1]).testzip() is None
# An escaped character (_xHHHH_) as a spreadsheet reads it back: the writer
# escapes a text that looks like one, so every cell reads back as it was.
def text(value):
    if value is None:
        return None
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets
assert len(sheet) == 1
ws = sheet[0]
rows = []
for row in ws.iter_rows():
    rows.append([text(c.value) for c in row])
    for c in row:
        assert c.value is None or c.data_type == 's', (c.coordinate, c.data_type)
widths = [ws.column_dimensions[openpyxl.utils.get_column_letter(c + 1)].width for c in range(20)]
print(json.dumps({"rows": rows, "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
                  "widths": widths,
                  "bold": [c.font.b for c in ws[1]], "body_bold": any(c.font.b for c in ws[2])}))
)");
  const CommandResult lines = Table({"--format", "jsonl", kSample, report, big});
  const std::vector<nlohmann::json> expected = JsonLines(lines.out);
  ASSERT_EQ(expected.size(), 5u + 1 + 12000);
  const char* const names[] = {"codigo",   "razao_social", "endereco",  "bairro",
                               "cidade",   "uf",           "cnpj",      "inscricao_estadual",
                               "telefone", "tipo_empresa", "atividade", "porte",
                               "regime",   "opcao",        "situacao",  "responsavel",
                               "cpf",      "cep",          "email",     "problemas"};
  const char* const labels[] = {"Código",    "Razão social",
                                "Endereço",  "Bairro",
                                "Cidade",    "UF",
                                "CNPJ",      "Inscrição estadual",
                                "Telefone",  "Tipo de empresa",
                                "Atividade", "Porte",
                                "Regime",    "Opção",
                                "Situação",  "Responsável",
                                "CPF",       "CEP",
                                "E-mail",    "Problemas"};
  const std::string workbook = dir.Join("t.xlsx");
  std::string first;  // the workbook at one thread
  for (const std::string threads : {"1", "2", ""}) {
    std::map<std::string, std::string> env = {{"SOURCE_DATE_EPOCH", "1700000000"}};
    if (!threads.empty()) env["BRUMO01_THREADS"] = threads;
    const CommandResult r = Table({"--format", "xlsx", "-o", workbook, kSample, report, big}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    if (first.empty()) first = ReadFile(workbook);
    EXPECT_TRUE(ReadFile(workbook) == first) << "threads " << threads;
    const CommandResult read = RunCommand({kPython, script, workbook});
    ASSERT_EQ(read.status, 0) << read.err;
    const nlohmann::json sheet = nlohmann::json::parse(read.out);
    EXPECT_EQ(sheet["freeze"], "A2");
    // Columns as wide as their longest line: the names wider than the states.
    EXPECT_GT(sheet["widths"][1].get<double>(), sheet["widths"][5].get<double>() + 10);
    EXPECT_EQ(sheet["bold"], std::vector<bool>(20, true));
    EXPECT_EQ(sheet["body_bold"], false);
    const nlohmann::json& rows = sheet["rows"];
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (std::size_t c = 0; c < 20; ++c) EXPECT_EQ(rows[0][c], labels[c]);
    EXPECT_EQ(sheet["filter"], "A1:T" + std::to_string(rows.size()));
    int wrong = 0;  // cells shown at most a few
    for (std::size_t i = 0; i < expected.size() && wrong < 5; ++i) {
      for (std::size_t c = 0; c < 20; ++c) {
        // A line end in a cell is the line break a spreadsheet stores.
        const std::string value =
            std::regex_replace(expected[i][names[c]].get<std::string>(), std::regex("\r\n?"), "\n");
        const nlohmann::json cell = value.empty() ? nlohmann::json() : nlohmann::json(value);
        if (rows[i + 1][c] != cell) {
          ++wrong;
          ADD_FAILURE() << "record " << i << " " << names[c] << ": " << rows[i + 1][c] << " for "
                        << cell;
        }
      }
    }
    // Codes and CNPJs keep their leading zeros; a line end stays in its cell, and
    // a control character and XML's own are read back as they were.
    EXPECT_EQ(rows[6][0], "00123");
    EXPECT_EQ(rows[6][6], "01234567000189");
    EXPECT_EQ(rows[6][7], "007");
    EXPECT_EQ(rows[6][2], "RUA A\nSALA 2");
    EXPECT_EQ(rows[6][1], "ZERO _x0041_ \x01 & <B> LTDA");
    EXPECT_EQ(rows.back()[17], "011999");
  }
  // With --header names, the names.
  const CommandResult named =
      Table({"--format", "xlsx", "--header", "names", "-o", workbook, kSample});
  ASSERT_EQ(named.status, 0) << named.err;
  const CommandResult reread = RunCommand({kPython, script, workbook});
  ASSERT_EQ(reread.status, 0) << reread.err;
  const nlohmann::json named_rows = nlohmann::json::parse(reread.out)["rows"];
  for (std::size_t c = 0; c < 20; ++c) EXPECT_EQ(named_rows[0][c], names[c]);
}

// The same reports give the same workbook, standard output or a file, once the
// moment it records is fixed.
TEST(VarzelTableTest, XlsxBytesDependOnlyOnTheReportsAndTheMoment) {
  ScopedTempDir dir;
  const std::string file = dir.Join("a.xlsx");
  // Both runs need the same moment. Without it the time recorded in each workbook could differ and
  // the byte comparison would fail from one run to the next.
  const std::map<std::string, std::string> env = {{"SOURCE_DATE_EPOCH", "1700000000"}};
  ASSERT_EQ(Table({"--format", "xlsx", "-o", file, kSample}, env).status, 0);
  const CommandResult piped = Table({"--format", "xlsx", kSample}, env);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(file));
  // An .xlsx file is a ZIP archive, and those begin with "PK".
  EXPECT_TRUE(piped.out.starts_with("PK"));
}

// What the workbook cannot hold fails the command, saying what and where,
// rather than cut a cell short.
TEST(VarzelTableTest, XlsxLimitsFailTheCommand) {
  ScopedTempDir dir;
  const std::string report =
      dir.WriteFile("long.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n" +
                                    Cols({{1, "0001"}, {16, std::string(40000, 'A')}}) +
                                    Cols({{1, "C.P.:"}, {8, "1"}}));
  const CommandResult r = Table({"--format", "xlsx", "-o", dir.Join("t.xlsx"), report});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("varzel: the table cannot be written to " + dir.Join("t.xlsx") +
                       ": record 1, column razao_social: "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Join("t.xlsx")));
  // Nor is a workbook cut short where its temporary folder takes no more (the
  // sheet, or the whole): the command fails, and no temporary file is left.
  const std::string temp = dir.Join("tmp");
  std::filesystem::create_directory(temp);
  for (const char* limit : {"1", "5"}) {
    const CommandResult full =
        RunCommand({"/bin/sh", "-c", std::string("ulimit -f ") + limit + " && exec \"$@\"", "sh",
                    kVarzel, "table", "--format", "xlsx", "-o", dir.Join("t.xlsx"), kSample},
                   {{"TMPDIR", temp}});
    EXPECT_EQ(full.status, 3) << limit;
    EXPECT_EQ(full.err, "varzel: the table cannot be written to " + dir.Join("t.xlsx") +
                            ": the workbook cannot be built in " + temp + ": File too large\n");
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_FALSE(std::filesystem::exists(dir.Join("t.xlsx")));
  }
  // CSV holds it whole.
  const CommandResult csv = Table({report});
  EXPECT_EQ(csv.status, 0);
  EXPECT_NE(csv.out.find("0001," + std::string(40000, 'A') + ","), std::string::npos);
}

// The loader's messages and the import's statuses; the rows of the reports
// imported still come out.
TEST(VarzelTableTest, StatusesAndMessagesAsImport) {
  ScopedTempDir dir;
  const std::string good =
      dir.WriteFile("a.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const std::string row =
      "1,Um,,,,,,,,,,,,,,,,1,,\"faltam: \"\"END.:\"\", \"\"CIDADE\"\", \"\"C.N.P.\"\", "
      "\"\"TIPO EMPRESA:\"\", \"\"REGIME\"\", \"\"RESP.\"\"\"\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;
  } cases[] = {
      {{"--encoding", "cp1252", dir.Join("missing.txt"), good},
       1,
       "varzel: " + dir.Join("missing.txt") + ": " + kNotFound,
       kHeader + row},
      {{"--encoding", "cp1252", "/no/such/folder/x.txt"},
       1,
       "varzel: /no/such/folder/x.txt: Arquivo inválido!\n",
       ""},
      {{"--format", "jsonl", "--encoding", "cp1252", good},
       2,
       "varzel: --encoding is for --format csv: jsonl is always UTF-8 (see varzel --help)\n",
       ""},
      {{"--format", "ods", good},
       2,
       "varzel: --format: ods not in {csv,jsonl,xlsx} (see varzel --help)\n",
       ""},
      {{"--delimiter", "|", good},
       2,
       "varzel: --delimiter: | not in {, ; tab} (see varzel --help)\n",
       ""},
      {{"-o", "/no/such/folder/t.csv", good},
       3,
       "varzel: writing the table to /no/such/folder/t.csv failed with error 76 \u2014 pasta não "
       "encontrada\n",
       ""},
  };
  for (const Case& c : cases) {
    const CommandResult r = Table(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out) << c.err;
  }
  const CommandResult full =
      RunCommand({"/bin/sh", "-c", "exec \"$0\" table \"$1\" >/dev/full", kVarzel, good});
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err,
            "varzel: the table cannot be written to standard output: No space left on device\n");
}

// -o replaces a file whole once the table is done: even the report it is read from.
TEST(VarzelTableTest, OutputFileReplacedWhenDone) {
  ScopedTempDir dir;
  const std::string report =
      dir.WriteFile("a.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const CommandResult r = Table({"--format", "jsonl", "-o", report, report});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<nlohmann::json> rows = JsonLines(ReadFile(report));
  // The one row can only come from the report as it was before the table took its place.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["razao_social"], "Um");
  // A default directory iterator is the end, so this counts the entries: one means that no
  // temporary file was left beside the output.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A failed table replaces nothing: the file named by -o keeps its bytes, and no
// temporary file is left beside it, whatever failed.
TEST(VarzelTableTest, OutputFileKeptOnFailure) {
  ScopedTempDir dir;
  const std::string good =
      dir.WriteFile("a.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const std::string png = dir.WriteFile("p.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  const std::string empty = dir.WriteFile("e.txt", "");
  const std::string keep = dir.WriteFile("keep.csv", "the old table\n");
  struct Case {
    std::vector<std::string> args;
    std::string limit;  // a shell limit to run under
    int status;
    std::string err;
  } cases[] = {
      {{dir.Join("missing.txt"), good},
       "",
       1,
       "varzel: " + dir.Join("missing.txt") + ": " + kNotFound},
      {{good, dir.Join("missing.txt")},
       "",
       1,
       "varzel: " + dir.Join("missing.txt") + ": " + kNotFound},
      {{png}, "", 5, "varzel: " + png + ": no company record in it\n"},
      {{good, empty}, "", 5, "varzel: " + empty + ": no company record in it\n"},
      {{"--format", "xlsx", empty}, "", 5, "varzel: " + empty + ": no company record in it\n"},
      {{kSample},
       "-f 1",
       3,
       "varzel: the table cannot be written to " + keep +
           ": error 61 \u2014 disco cheio ou arquivo grande demais\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {
        "/bin/sh",
        "-c",
        "ulimit " + (c.limit.empty() ? "-f unlimited" : c.limit) + " && exec \"$@\"",
        "sh",
        kVarzel,
        "table",
        "-o",
        keep};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(keep), "the old table\n") << c.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4) << c.err;
  }
  // On standard output, a table of no record is not written at all.
  const CommandResult r = Table({empty});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
}

// Tools read the table back cell for cell: Python's csv in every form
// (delimiter, mark, escaping), its DictReader through a pipe keyed by the first
// column's name, and pandas as the README's recipe says; standard input and
// -o - are the pipe's ends.
TEST(VarzelTableTest, ToolsReadTheTableAsItIs) {
  ScopedTempDir dir;
  const std::string report =
      dir.WriteFile("tricky.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n" +
                                      Cols({{1, "037968"}, {16, "=HYPERLINK(1); \"A\", B"}}) +
                                      Cols({{1, "END.:"}, {6, "-RUA\tA"}}) +
                                      Cols({{1, "CIDADE:"}, {16, "@SÃO PAULO"}}) +
                                      Cols({{1, "C.P.:"}, {8, "1E5"}}));
  const std::string sample = ReadFile(kSample);
  const std::vector<nlohmann::json> cells =
      JsonLines(Table({"--format", "jsonl", kSample, report}).out);
  const std::string script = dir.WriteFile("read.py", R"(
import csv, json, sys
delimiter, escaped = sys.argv[2], sys.argv[3] == "1"
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = list(csv.reader(f, delimiter="\t" if delimiter == "tab" else delimiter))
if escaped:
    rows = [[c[1:] if c[:2] in ("'=", "'+", "'-", "'@", "'\t", "'\r") else c for c in r] for r in rows]
print(json.dumps(rows))
)");
  struct Form {
    std::vector<std::string> args;
    std::string delimiter;
    bool escaped;
  } forms[] = {
      {{}, ",", false},
      {{"--delimiter", ";", "--bom"}, ";", false},
      {{"--delimiter", "tab", "--escape-formulas"}, "tab", true},
      {{"--delimiter", ";", "--bom", "--escape-formulas", "--header", "words"}, ";", true},
  };
  // The columns in order, from the header.
  std::vector<std::string> names;
  for (std::size_t at = 0, comma; at < kHeader.size() - 2; at = comma + 1) {
    comma = std::min(kHeader.find(',', at), kHeader.size() - 2);
    names.push_back(kHeader.substr(at, comma - at));
  }
  ASSERT_EQ(names.size(), 20u);
  for (const Form& form : forms) {
    std::vector<std::string> args = form.args;
    args.insert(args.end(), {"-o", dir.Join("t.csv"), kSample, report});
    ASSERT_EQ(Table(args).status, 0);
    const CommandResult read =
        RunCommand({kPython, script, dir.Join("t.csv"), form.delimiter, form.escaped ? "1" : "0"});
    ASSERT_EQ(read.status, 0) << read.err;
    const nlohmann::json rows = nlohmann::json::parse(read.out);
    ASSERT_EQ(rows.size(), cells.size() + 1) << form.delimiter;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      for (std::size_t c = 0; c < names.size(); ++c) {
        EXPECT_EQ(rows[i + 1][c], cells[i][names[c]]) << form.delimiter << " " << i << " " << c;
      }
    }
  }
  // Escaped, the formula's cell is text with its mark.
  EXPECT_NE(Table({"--escape-formulas", report}).out.find(",\"'=HYPERLINK(1); \"\"A\"\"\","),
            std::string::npos);

  // Standard input to standard output: the same table as from the file.
  const CommandResult piped = RunCommand({kVarzel, "table", "-o", "-"}, {}, sample);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, Table({kSample}).out);

  const std::string pipe =
      "\"$0\" table < \"$1\" | \"$2\" -c 'import csv, sys; "
      "print(next(csv.DictReader(sys.stdin))[\"codigo\"])'";
  const CommandResult keyed = RunCommand({"/bin/sh", "-c", pipe, kVarzel, kSample, kPython});
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(keyed.out, "000.001-7\n");

  // The README's recipe: every cell as text, exactly.
  ASSERT_EQ(Table({"-o", dir.Join("t.csv"), kSample, report}).status, 0);
  const CommandResult frame =
      RunCommand({kPython, "-c",
                  "import json, sys, pandas\n"
                  "t = pandas.read_csv(sys.argv[1], dtype=str, keep_default_na=False)\n"
                  "print(json.dumps(t.values.tolist()))",
                  dir.Join("t.csv")});
  ASSERT_EQ(frame.status, 0) << frame.err;
  const nlohmann::json values = nlohmann::json::parse(frame.out);
  ASSERT_EQ(values.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (std::size_t c = 0; c < names.size(); ++c) EXPECT_EQ(values[i][c], cells[i][names[c]]) << i;
  }
}

// The table's problems and the check's findings on records say the same of the
// same blocks: the same blocks, in order, naming the same lines.
TEST(VarzelTableTest, ProblemsAgreeWithCheck) {
  ScopedTempDir dir;
  std::string text = "RELATORIO CADASTRO DE EMPRESAS\r\n";
  // One line for each label whose absence or repetition is reported; the loop below picks them by
  // index. C.P. is kept apart because it closes each block exactly once.
  const std::string lines[] = {
      Cols({{1, "END.:"}, {6, "RUA"}}),       Cols({{1, "CIDADE"}, {16, "RIO"}}),
      Cols({{1, "C.N.P.J.:"}, {10, "1"}}),    Cols({{1, "TIPO EMPRESA:"}, {14, "MATRIZ"}}),
      Cols({{1, "REGIME:"}, {9, "SIMPLES"}}), Cols({{1, "RESP.:"}, {7, "ANA"}}),
  };
  const std::string cp = Cols({{1, "C.P.:"}, {8, "1"}});
  for (int block = 0; block < 40; ++block) {
    // Blocks 8, 17, 26 and 35 get neither the dashes nor the first line, so they begin without a
    // header.
    if (block % 9 != 8)
      text += std::string(70, '-') + "\r\n" + Cols({{1, std::to_string(block)}, {16, "X"}});
    for (int i = 0; i < 6; ++i) {
      const int k = block % 2 == 0 ? i : 5 - i;  // every other block in reverse
      // Absence is tested first and wins over repetition. Block 0 drops k = 0, END. (0 % 7 is 0).
      // Block 1 drops nothing, as that would take k = 6, but doubles k = 4, REGIME, because 7 + 4
      // is 11.
      const int times = (block + k) % 7 == 0 ? 0 : (block * 7 + k) % 11 == 0 ? 2 : 1;
      for (int t = 0; t < times; ++t) text += lines[k];
    }
    text += cp;
  }
  const std::string report = dir.WriteFile("mixed.txt", text);
  const CommandResult table = Table({"--format", "jsonl", report});
  ASSERT_EQ(table.status, 0) << table.err;
  const CommandResult check = RunCommand({kVarzel, "check", "--json", report});
  // The same report gives status 0 from table and 4 from check, so the two commands cannot be held
  // to one status.
  ASSERT_EQ(check.status, 4) << check.err;
  std::vector<std::string> problems;
  for (const nlohmann::json& row : JsonLines(table.out)) {
    if (row["problemas"] != "") problems.push_back(row["problemas"]);
  }
  std::vector<std::string> findings;
  const nlohmann::json account = nlohmann::json::parse(check.out);
  for (const nlohmann::json& f : account["reports"][0]["findings"]) {
    // Other kinds of finding have no counterpart in the problemas column and would upset the
    // pairing by position.
    if (f["kind"] == "short_record" || f["kind"] == "long_record") findings.push_back(f["detail"]);
  }
  // The loop below pairs the two lists by index, so their lengths must agree first.
  ASSERT_EQ(problems.size(), findings.size());
  ASSERT_GT(problems.size(), 10u);
  // Needs at least one record without a problem. The pattern leaves only block 29 whole: it has
  // its header, and both dropping a line (29 + k divisible by 7) and doubling one (203 + k
  // divisible by 11) would take k = 6, past the last index.
  ASSERT_LT(problems.size(), 40u);
  // The lines each names, and whether it says the block began without a header.
  const auto named = [](const std::string& said) {
    // A multiset ignores the order in which a message names its lines but still counts a label
    // named twice.
    std::multiset<std::string> names;
    // The count may be followed by the table's "vezes" or the check's "times". A label "RESP."
    // with 2 vezes becomes "RESP. x2", and one without a count stays bare, so a missing line never
    // equals a repeated one.
    const std::regex quoted("\"([^\"]+)\"(?: ([0-9]+) (?:vezes|times))?");
    for (auto it = std::sregex_iterator(said.begin(), said.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      names.insert((*it)[1].str() + ((*it)[2].matched ? " x" + (*it)[2].str() : ""));
    }
    return names;
  };
  for (std::size_t i = 0; i < problems.size(); ++i) {
    EXPECT_EQ(named(problems[i]), named(findings[i])) << problems[i] << " | " << findings[i];
    // Compares two yes-or-no answers: both messages must mention the absent header, each in its
    // own language, or neither may.
    EXPECT_EQ(problems[i].find("sem cabeçalho") != std::string::npos,
              findings[i].find("first line after a header") != std::string::npos)
        << problems[i] << " | " << findings[i];
  }
}

// A block's lines split by commas are among its row's problems, as the check
// finds them (a split line outside every block is in no row), at any threads.
TEST(VarzelTableTest, SplitLinesOfABlockAreItsProblems) {
  ScopedTempDir dir;
  const std::string report = dir.WriteFile("split.txt",
                                           "JUNTA, COMERCIAL\r\n"
                                           "RELATORIO CADASTRO DE EMPRESAS\r\n"
                                           "0001           ALFA\r\n"
                                           "END.: RUA A, 12, FUNDOS\r\n"
                                           "\"CIDADE X, Y\"\r\n"
                                           "C.P.: 1, 2\r\n" +
                                               std::string(60, '-') +
                                               "\r\n"
                                               "0002           BETA\r\n"
                                               "C.P.: 2\r\n");
  const CommandResult check = RunCommand({kVarzel, "check", "--json", report});
  ASSERT_EQ(check.status, 4) << check.err;
  std::vector<std::string> splits;
  const nlohmann::json account = nlohmann::json::parse(check.out);
  for (const nlohmann::json& f : account["reports"][0]["findings"]) {
    if (f["kind"] == "split_line") {
      const std::string detail = f["detail"];
      splits.push_back(std::to_string(f["line"].get<int>()) + " " +
                       detail.substr(detail.find("into ") + 5, 1));
    }
  }
  EXPECT_EQ(splits, (std::vector<std::string>{"1 2", "4 3", "6 2"}));
  for (const char* threads : {"1", "4"}) {
    const CommandResult table =
        Table({"--format", "jsonl", report}, {{"BRUMO01_THREADS", threads}});
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<nlohmann::json> rows = JsonLines(table.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["problemas"],
              "faltam: \"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"; linha 4 dividida por "
              "vírgula fora de aspas em 3 partes; linha 6 dividida por vírgula fora de aspas em 2 "
              "partes")
        << threads;
    EXPECT_EQ(rows[1]["problemas"],
              "faltam: \"END.:\", \"CIDADE\", \"C.N.P.\", \"TIPO EMPRESA:\", \"REGIME\", "
              "\"RESP.\"")
        << threads;
  }
}

// --source puts first the report each row came from, as the command line names
// it, and the line its block begins on (where its code is; a block without a
// header in front begins on its first labelled line), in every format: the
// lines check names for the same blocks, the rest of each row the table's own.
TEST(VarzelTableTest, SourceNamesEachRowsReportAndLine) {
  ScopedTempDir dir;
  // Lines 1-2 are one quoted field; 4 holds the first code; 6 begins a block
  // without a header.
  const std::string text =
      "\"JUNTA\r\nCOMERCIAL\"\r\nRELATORIO CADASTRO DE EMPRESAS\r\n0001           ALFA\r\n"
      "C.P.: 1\r\nCIDADE         RIO\r\nC.P.: 2\r\n";
  const std::string small = dir.WriteFile("small.txt", text);
  const std::vector<std::pair<std::string, int>> sample_rows = {
      {kSample, 5}, {kSample, 15}, {kSample, 25}, {kSample, 37}, {kSample, 54}};
  struct Case {
    std::string second;  // the second report's argument
    std::string input;   // standard input
    std::string named;   // the name its rows carry
  } cases[] = {
      {small, "", small},
      {"-", text, "standard input"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, int>> expected = sample_rows;
    expected.insert(expected.end(), {{c.named, 4}, {c.named, 6}});
    const std::vector<std::string> reports = {kSample, c.second};

    // CSV: each row the table's own after the two cells.
    std::vector<std::string> args = {kVarzel, "table", "--source"};
    args.insert(args.end(), reports.begin(), reports.end());
    const CommandResult csv = RunCommand(args, {}, c.input);
    ASSERT_EQ(csv.status, 0) << csv.err;
    const std::string plain = RunCommand({kVarzel, "table", kSample, c.second}, {}, c.input).out;
    std::string want = "arquivo,linha," + kHeader;
    std::size_t at = kHeader.size();
    for (const auto& [report, line] : expected) {
      const std::size_t end = plain.find("\r\n", at) + 2;
      want += report + "," + std::to_string(line) + "," + plain.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(at, plain.size());
    EXPECT_EQ(csv.out, want) << c.named;

    // JSON lines: the name a string and the line a number, first; the lines of
    // the blocks check finds short or long are the same.
    args[2] = "--format=jsonl";
    args.insert(args.begin() + 3, "--source");
    const CommandResult jsonl = RunCommand(args, {}, c.input);
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    const std::vector<nlohmann::json> rows = JsonLines(jsonl.out);
    ASSERT_EQ(rows.size(), expected.size());
    std::vector<int> problem_lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["arquivo"], expected[i].first);
      EXPECT_EQ(rows[i]["linha"], expected[i].second);
      const std::string problems = rows[i]["problemas"];
      if (problems.find("falt") != std::string::npos ||
          problems.find("repetid") != std::string::npos) {
        problem_lines.push_back(rows[i]["linha"]);
      }
    }
    const std::string first_row = jsonl.out.substr(0, jsonl.out.find('\n'));
    EXPECT_TRUE(first_row.starts_with("{\"arquivo\":\"" + kSample + "\",\"linha\":5,\"codigo\":"))
        << first_row;
    const CommandResult check =
        RunCommand({kVarzel, "check", "--json", kSample, c.second}, {}, c.input);
    std::vector<int> check_lines;
    const nlohmann::json account = nlohmann::json::parse(check.out);
    for (const nlohmann::json& report : account["reports"]) {
      for (const nlohmann::json& f : report["findings"]) {
        if (f["kind"] == "short_record" || f["kind"] == "long_record") {
          check_lines.push_back(f["line"]);
        }
      }
    }
    EXPECT_EQ(problem_lines, (std::vector<int>{25, 37, 4, 6}));
    EXPECT_EQ(problem_lines, check_lines);
  }

  // XLSX: the two columns labelled, the line a number, the filter over them too.
  const std::string workbook = dir.Join("t.xlsx");
  const CommandResult xlsx =
      Table({"--format", "xlsx", "--source", "-o", workbook, kSample, small});
  ASSERT_EQ(xlsx.status, 0) << xlsx.err;
  const CommandResult read = RunCommand({kPython, "-c", R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({"rows": [[c.value for c in row][:3] for row in ws.iter_rows()],
                  "filter": ws.auto_filter.ref}))
)",
                                         workbook});
  ASSERT_EQ(read.status, 0) << read.err;
  const nlohmann::json sheet = nlohmann::json::parse(read.out);
  EXPECT_EQ(sheet["filter"], "A1:V8");
  EXPECT_EQ(sheet["rows"], nlohmann::json::parse(R"([["Arquivo", "Linha", "Código"],
      [")" + kSample + R"(", 5, "000.001-7"], [")" +
                                                 kSample + R"(", 15, "000.002-5"],
      [")" + kSample + R"(", 25, "000.003-3"], [")" +
                                                 kSample + R"(", 37, "000.004-1"],
      [")" + kSample + R"(", 54, "000.006-8"], [")" +
                                                 small + R"(", 4, "0001"],
      [")" + small + R"(", 6, null]])"));

  // The schema says them too; the header in words and --no-header as ever.
  const nlohmann::json schema = nlohmann::json::parse(Table({"--schema", "--source"}).out);
  ASSERT_EQ(schema["fields"].size(), 22u);
  EXPECT_EQ(schema["fields"][0],
            nlohmann::json({{"name", "arquivo"}, {"title", "Arquivo"}, {"type", "string"}}));
  EXPECT_EQ(schema["fields"][1],
            nlohmann::json({{"name", "linha"}, {"title", "Linha"}, {"type", "integer"}}));
  EXPECT_EQ(schema["fields"][2]["name"], "codigo");
  EXPECT_TRUE(Table({"--source", "--header", "words", "--delimiter", ";", small})
                  .out.starts_with("Arquivo;Linha;Código;"));
  EXPECT_EQ(Table({"--source", "--no-header", small}).out.substr(0, small.size() + 8),
            small + ",4,0001,");
  // A name holding the delimiter or a quote is a cell in quotes as any other.
  const std::string odd = dir.WriteFile("a, \"b\".txt", text);
  EXPECT_TRUE(Table({"--source", "--no-header", odd})
                  .out.starts_with("\"" + dir.Join("a, \"\"b\"\".txt") + "\",4,0001,"));
}

// The lines of a report read and walked in pieces on several threads are the
// report's own, counted with every kind of line end, quoted fields over lines
// and lines split by commas; the table is the same at any threads.
TEST(VarzelTableTest, SourceLinesHoldAtAnyThreads) {
  ScopedTempDir dir;
  std::string text = "RELATORIO CADASTRO DE EMPRESAS\r\n";
  int line = 2;                                       // the next line's number
  std::vector<std::pair<std::string, int>> expected;  // code, line
  for (int i = 0; i < 6000; ++i) {
    const std::string code = std::to_string(100000 + i);
    const std::string end = i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n";
    text += std::string(70, '-') + end;
    ++line;
    expected.emplace_back(code, line);
    text += code + "         NOME" + end;
    ++line;
    if (i % 4 == 0) {
      text += "\"END.:RUA A\r\nSALA 2\"" + end;
      line += 2;
    }
    if (i % 7 == 0) {
      text += "OUTRA, LINHA" + end;
      ++line;
    }
    text += "C.P.: " + std::to_string(i) + end;
    ++line;
    if (i % 50 == 49) {
      expected.emplace_back("", line);
      text += "CIDADE         RIO" + end + "C.P.: 0" + end;
      line += 2;
    }
  }
  const std::string report = dir.WriteFile("many.txt", text);
  std::string first;
  for (const char* threads : {"1", "2", ""}) {
    const std::map<std::string, std::string> env =
        *threads == '\0' ? std::map<std::string, std::string>{}
                         : std::map<std::string, std::string>{{"BRUMO01_THREADS", threads}};
    const CommandResult r = Table({"--format", "jsonl", "--source", report}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first) << threads;
  }
  const std::vector<nlohmann::json> rows = JsonLines(first);
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i]["codigo"], expected[i].first) << i;
    ASSERT_EQ(rows[i]["linha"], expected[i].second) << expected[i].first;
    ASSERT_EQ(rows[i]["arquivo"], report);
  }
}

}  // namespace
}  // namespace brumo01::testing

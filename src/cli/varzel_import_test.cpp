// The varzel command as a person runs it: the built binary, real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/run_command.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

const std::string kVarzel = BRUMO01_VARZEL_PATH;
const std::string kExamples = BRUMO01_SOURCE_DIR "/examples/";

TEST(VarzelImportTest, SampleGivesItsExpectedRecords) {
  const CommandResult r = RunCommand({kVarzel, "import", kExamples + "relatorio_empresas.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ReadFile(kExamples + "relatorio_empresas.expected"));
}

TEST(VarzelImportTest, ReportsAccumulateInOrder) {
  ScopedTempDir dir;
  const std::string a =
      dir.WriteFile("a.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  const std::string b = dir.WriteFile(
      "b.txt", "RELATORIO CADASTRO DE EMPRESAS\n2              Dois \xC7\nC.P.:  2\n");
  const CommandResult r = RunCommand({kVarzel, "import", a, b});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1,Um,1,<br>2,Dois \xC7,2,<br>");
}

// Records far more than a pipe holds are still being written while the command's
// session ends and gives its report back: every one of them comes out, in order.
TEST(VarzelImportTest, ManyRecordsComeOutWholeThroughAPipe) {
  ScopedTempDir dir;
  const std::string sample = ReadFile(kExamples + "relatorio_empresas.txt");
  const std::string sample_records = ReadFile(kExamples + "relatorio_empresas.expected");
  std::string report;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    report += sample;
    expected += sample_records;
  }
  const std::string path = dir.WriteFile("many.txt", report);
  // On two threads the chunks' records are many enough to go out as the pieces the
  // text area holds them in; on all, as the records of the machine's chunks go.
  for (const auto& env : {std::map<std::string, std::string>{},
                          std::map<std::string, std::string>{{"BRUMO01_THREADS", "2"}}}) {
    const CommandResult r = RunCommand({kVarzel, "import", path, path}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), 2 * expected.size());
    EXPECT_TRUE(r.out == expected + expected);
  }
}

TEST(VarzelImportTest, MessagesGoToStandardErrorWithStatusOne) {
  ScopedTempDir dir;
  const std::string good =
      dir.WriteFile("a.txt", "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n");
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  // Each message names its report, and says why after the component's words.
  const std::string kNotFound = "Erro ao abrir o arquivo! Erro: 53 \u2014 arquivo não encontrado\n";
  struct Case {
    std::vector<std::string> reports;
    std::string err;
    std::string out;
  } cases[] = {
      {{"/no/such/folder/x.txt"}, "varzel: /no/such/folder/x.txt: Arquivo inválido!\n", ""},
      {{dir.Join("missing.txt")}, "varzel: " + dir.Join("missing.txt") + ": " + kNotFound, ""},
      {{""}, "varzel: Caminho inválido!\n", ""},
      // A link that leads round in a circle is a name that cannot be resolved.
      {{dir.Join("loop")},
       "varzel: " + dir.Join("loop") +
           ": Erro ao abrir o arquivo! Erro: 52 \u2014 nome de arquivo inválido\n",
       ""},
      // The good report's records still come out after a bad one.
      {{dir.Join("missing.txt"), good},
       "varzel: " + dir.Join("missing.txt") + ": " + kNotFound,
       "1,Um,1,<br>"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kVarzel, "import"};
    argv.insert(argv.end(), c.reports.begin(), c.reports.end());
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 1) << c.reports[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

// "-" names standard input, as for every filter, once per command.
TEST(VarzelImportTest, DashIsStandardInput) {
  ScopedTempDir dir;
  const std::string one = "RELATORIO CADASTRO DE EMPRESAS\r\n1              Um\r\nC.P.:  1\r\n";
  const std::string two = "RELATORIO CADASTRO DE EMPRESAS\n2              Dois\nC.P.:  2\n";
  const std::string file = dir.WriteFile("two.txt", two);
  const std::string sample = ReadFile(kExamples + "relatorio_empresas.txt");
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  } kCases[] = {
      {{"import", "-"}, sample, 0, ReadFile(kExamples + "relatorio_empresas.expected"), ""},
      // In the order given, among files.
      {{"import", file, "-"}, one, 0, "2,Dois,2,<br>1,Um,1,<br>", ""},
      {{"import", "-", file}, one, 0, "1,Um,1,<br>2,Dois,2,<br>", ""},
      // An empty standard input is an empty report.
      {{"import", "-"}, "", 0, "", ""},
      {{"check", "-"},
       one,
       4,
       "-: 3 lines, 3 items, 1 header lines, 1 records, 1 finding\n"
       "  line 2: record of 4 fields, not 19; missing: \"END.:\", \"CIDADE\", \"C.N.P.\", "
       "\"TIPO EMPRESA:\", \"REGIME\", \"RESP.\"\n"
       "    1              Um\n",
       ""},
      {{"import", "-", "-"},
       one,
       2,
       "",
       "varzel: - (standard input) can be given only once (see varzel --help)\n"},
      {{"check", "-", file, "-"},
       one,
       2,
       "",
       "varzel: - (standard input) can be given only once (see varzel --help)\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {kVarzel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv, {}, c.input);
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, c.err) << line;
  }
}

// One line in the command's own form, exit 2, nothing on standard output.
TEST(VarzelImportTest, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "varzel: no command given (see varzel --help)\n"},
      {{"nonsense"}, "varzel: unknown command 'nonsense' (see varzel --help)\n"},
      {{"import", "-", "-"},
       "varzel: - (standard input) can be given only once (see varzel --help)\n"},
      {{"import", "--bogus", "x"}, "varzel: unexpected argument '--bogus' (see varzel --help)\n"},
      {{"convert", "a.txt", "--name"}, "varzel: --name needs a value (see varzel --help)\n"},
      {{"save", "--name", "a", "/no/such/file"},
       "varzel: no such file: /no/such/file (see varzel --help)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kVarzel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  const CommandResult help = RunCommand({kVarzel, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("import"), std::string::npos);
}

// With no report named, a command reads its standard input; a terminal there
// is a usage error with the usage line (the terminal is script(1)'s).
TEST(VarzelImportTest, NoReportNamedReadsStandardInput) {
  const std::string sample = BRUMO01_SOURCE_DIR "/examples/relatorio_empresas.txt";
  const CommandResult named = RunCommand({kVarzel, "import", sample});
  std::ifstream in(sample, std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), {});
  const CommandResult piped = RunCommand({kVarzel, "import"}, {}, report);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, named.out);
  for (const std::string command : {"import", "check", "table"}) {
    const CommandResult r =
        RunCommand({"/usr/bin/script", "-qec", kVarzel + " " + command, "/dev/null"});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_NE(r.out.find("varzel: no REPORT named, and standard input is a terminal\r\nUsage: "
                         "varzel " +
                         command + " [OPTIONS] [REPORT...]"),
              std::string::npos)
        << r.out;
  }
}

// What a command writes to standard output must go out: to a full disk every
// command fails with a message, --help included.
TEST(VarzelImportTest, AFailedStandardOutputFailsEveryCommand) {
  const std::string sample = BRUMO01_SOURCE_DIR "/examples/relatorio_empresas.txt";
  const std::vector<std::string> commands[] = {
      {"--help"},        {"table", "--help"},
      {"--version"},     {"import", sample},
      {"check", sample}, {"check", "--json", sample},
      {"table", sample}, {"table", "-o", "-", sample},
  };
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", kVarzel};
    argv.insert(argv.end(), command.begin(), command.end());
    const CommandResult r = RunCommand(argv);
    const std::string shown = command[0] + (command.size() > 1 ? " " + command[1] : "");
    EXPECT_EQ(r.status, 3) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("standard output"), std::string::npos) << shown << ": " << r.err;
  }
}

// Two lines: the command's version, and the library's as its version resource
// spells it, with the library's path; the resource's strings are typelib's.
TEST(VarzelImportTest, VersionIsOneLineForTheCommandAndOneForTheLibrary) {
  const std::string library =
      std::filesystem::canonical(std::filesystem::path(kVarzel).parent_path() / "brumo01.so");
  const CommandResult r = RunCommand({kVarzel, "--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "varzel 2.00.0003\nbrumo01.so 2.00.0003 (" + library + ")\n");
  const CommandResult typelib = RunCommand({kVarzel, "typelib"});
  EXPECT_EQ(typelib.status, 0) << typelib.err;
  EXPECT_NE(typelib.out.find("FileVersion \"2.00.0003\""), std::string::npos) << typelib.out;
}

TEST(VarzelImportTest, FullStandardOutputIsReported) {
  const CommandResult r = RunCommand({"/bin/sh", "-c", "exec \"$0\" import \"$1\" >/dev/full",
                                      kVarzel, kExamples + "relatorio_empresas.txt"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot write the records to standard output"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brumo01::testing

// varzel check as a person runs it: the built binary, real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/run_command.h"
#include "testing/temp_dir.h"

namespace brumo01::testing {
namespace {

const std::string kVarzel = BRUMO01_VARZEL_PATH;
const std::string kSample = BRUMO01_SOURCE_DIR "/examples/relatorio_empresas.txt";

TEST(VarzelCheckTest, FindingsUnreadableReportsAndCleanOnesSetTheStatus) {
  ScopedTempDir dir;
  const std::string clean = dir.WriteFile(
      "limpo.txt",
      "RELATORIO CADASTRO DE EMPRESAS\r\n0001           Alfa\r\nEND.: A\r\nCIDADE B\r\n"
      "C.N.P.J. 1\r\nTIPO EMPRESA: X\r\nREGIME X\r\nRESP. X\r\nC.P.: 1\r\n");
  const CommandResult ok = RunCommand({kVarzel, "check", clean});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, clean + ": 9 lines, 9 items, 1 header lines, 1 records, 0 findings\n");

  const CommandResult sample = RunCommand({kVarzel, "check", kSample});
  EXPECT_EQ(sample.status, 4) << sample.err;
  EXPECT_EQ(sample.err, "");
  EXPECT_TRUE(sample.out.starts_with(
      kSample + ": 65 lines, 66 items, 8 header lines, 5 records, 4 findings\n"))
      << sample.out;
  EXPECT_NE(sample.out.find("  line 25: record of 16 fields, not 19; missing: \"REGIME\"\n"
                            "    000.003-3      OFICINA MECÂNICA JOSÉ & FILHOS\n"),
            std::string::npos)
      << sample.out;

  // An unreadable report says so in the loader's words; the others are still told.
  const CommandResult mixed = RunCommand({kVarzel, "check", dir.Join("falta.txt"), clean});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err, "varzel: " + dir.Join("falta.txt") +
                           ": Erro ao abrir o arquivo! Erro: 53 \u2014 arquivo não encontrado\n");
  EXPECT_EQ(mixed.out, ok.out);
}

// A report's text reaches the terminal escaped as the server's log escapes it:
// no control sequence retitles or clears the terminal, no line break of a quoted
// field breaks the layout. The JSON document has the text itself.
TEST(VarzelCheckTest, ExcerptsShowControlCharactersEscaped) {
  ScopedTempDir dir;
  const std::string report = dir.WriteFile(
      "hostil.txt",
      "CIDADE \x1b]0;pwned\x07\x1b[2J\r\n\"C.P.: 1\r\nX\"\r\nRELATORIO CADASTRO DE EMPRESAS\r\n"
      "0001           Alfa\r\nEND.: A\r\nCIDADE B\r\nC.N.P.J. 1\r\nTIPO EMPRESA: X\r\n"
      "REGIME X\r\nRESP. X\r\nC.P.: 1\r\n");
  const CommandResult check = RunCommand({kVarzel, "check", report});
  EXPECT_EQ(check.status, 4) << check.err;
  EXPECT_NE(check.out.find("\n    CIDADE \\x1b]0;pwned\\x07\\x1b[2J\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\n    C.P.: 1\\x0d\\x0aX\n"), std::string::npos) << check.out;
  for (const char c : check.out) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  const CommandResult json = RunCommand({kVarzel, "check", "--json", report});
  EXPECT_NE(json.out.find(R"(CIDADE \u001b]0;pwned\u0007\u001b[2J)"), std::string::npos)
      << json.out;
}

// The JSON document, and the records it counts are those the import writes.
TEST(VarzelCheckTest, JsonCountsTheRecordsTheImportWrites) {
  ScopedTempDir dir;
  const std::string report = dir.Join("gerado.txt");
  ASSERT_EQ(RunCommand({BRUMO01_GENERATE_REPORT_PATH, "--size", "2M", "--seed", "5", "-o", report})
                .status,
            0);
  const CommandResult check = RunCommand({kVarzel, "check", "--json", report, kSample});
  ASSERT_EQ(check.status, 4) << check.err;
  const nlohmann::json json = nlohmann::json::parse(check.out);
  ASSERT_EQ(json["reports"].size(), 2u);
  const CommandResult import = RunCommand({kVarzel, "import", report});
  ASSERT_EQ(import.status, 0);
  std::size_t records = 0;
  for (std::size_t at = import.out.find("<br>"); at != std::string::npos;
       at = import.out.find("<br>", at + 4)) {
    ++records;
  }
  EXPECT_GT(records, 100u);
  EXPECT_EQ(json["reports"][0]["records"], records);
  EXPECT_EQ(json["reports"][0]["report"], report);
  const nlohmann::json& sample = json["reports"][1];
  EXPECT_EQ(sample["records"], 5);
  ASSERT_EQ(sample["findings"].size(), 4u);
  EXPECT_EQ(sample["findings"][1]["kind"], "short_record");
  EXPECT_EQ(sample["findings"][1]["line"], 25);
}

// The document is the JSON library's own dump of it as a tree, at every thread
// count: findings by the thousand, a report without findings, one that cannot be
// read, text the library escapes, and a report's name that is not UTF-8.
TEST(VarzelCheckTest, JsonIsTheLibrarysDumpAtEveryThreadCount) {
  ScopedTempDir dir;
  const std::string generated = dir.Join("gerado.txt");
  ASSERT_EQ(
      RunCommand({BRUMO01_GENERATE_REPORT_PATH, "--size", "3M", "--seed", "7", "-o", generated})
          .status,
      0);
  const std::string clean = dir.WriteFile(
      "limpo.txt",
      "RELATORIO CADASTRO DE EMPRESAS\r\n0001           Alfa\r\nEND.: A\r\nCIDADE B\r\n"
      "C.N.P.J. 1\r\nTIPO EMPRESA: X\r\nREGIME X\r\nRESP. X\r\nC.P.: 1\r\n");
  const std::string hostile = dir.WriteFile("hostil\xFF.txt",
                                            "CIDADE \"\\\" \x1b]0;\x7F\xC9\x01\r\nRELATORIO "
                                            "CADASTRO DE EMPRESAS\r\n0001           Alfa\r\n"
                                            "C.P.: 1\r\n");
  const std::vector<std::string> reports = {generated, clean, dir.Join("falta.txt"), hostile,
                                            kSample};
  std::string one_thread;
  for (const char* threads : {"1", "2", "16"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    std::vector<std::string> args = {kVarzel, "check", "--json"};
    args.insert(args.end(), reports.begin(), reports.end());
    const CommandResult check = RunCommand(args, {{"BRUMO01_THREADS", threads}});
    ASSERT_EQ(check.status, 1) << check.err;
    const nlohmann::json tree = nlohmann::json::parse(check.out);
    ASSERT_EQ(tree["reports"].size(), reports.size());
    EXPECT_GT(tree["reports"][0]["findings"].size(), 1000u);
    EXPECT_EQ(tree["reports"][1]["findings"].size(), 0u);
    EXPECT_EQ(tree["reports"][2]["error"]["code"], 53);
    EXPECT_EQ(tree["reports"][3]["report"], dir.Join("hostil\xEF\xBF\xBD.txt"));
    ASSERT_EQ(check.out, tree.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    if (one_thread.empty()) one_thread = check.out;
    EXPECT_EQ(check.out, one_thread);
  }
}

// Findings by the ten thousand cross from the library to the command in batches,
// made and taken in side by side from the chunks of the walk: at every thread
// count each arrives once, in the order of its line, with its own kind and
// excerpt, on both sides of every batch's and chunk's edge, and the text told is
// the same.
TEST(VarzelCheckTest, ManyFindingsArriveEachOnceInOrder) {
  struct Expected {
    std::string kind;
    int line;
    std::string excerpt;
  };
  std::vector<Expected> expected;
  std::string report;
  int line = 0;
  const auto add = [&](const std::string& text) {
    report += text + "\r\n";
    ++line;
  };
  for (int i = 0; i < 20000; ++i) {
    add("RELATORIO CADASTRO DE EMPRESAS");
    char first[64];
    std::snprintf(first, sizeof first, "%05d          EMPRESA %05d", i, i);
    add(first);
    const int first_line = line;
    add("END.: A");
    add("CIDADE B");
    add("C.N.P.J. 1");
    add("TIPO EMPRESA: X");
    if (i % 2 == 0) add("REGIME X");
    add("RESP. X");
    if (i % 4 == 0) add("RESP. Y");
    add("C.P.: 1");
    if (i % 2 == 1) expected.push_back({"short_record", first_line, first});
    if (i % 4 == 0) expected.push_back({"long_record", first_line, first});
  }
  ScopedTempDir dir;
  const std::string path = dir.WriteFile("m.txt", report);
  std::string one_thread_text;
  for (const char* threads : {"1", "2", "7", "16"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const CommandResult check =
        RunCommand({kVarzel, "check", "--json", path}, {{"BRUMO01_THREADS", threads}});
    ASSERT_EQ(check.status, 4) << check.err;
    const nlohmann::json findings = nlohmann::json::parse(check.out)["reports"][0]["findings"];
    ASSERT_EQ(findings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(findings[i]["kind"], expected[i].kind) << "finding " << i;
      ASSERT_EQ(findings[i]["line"], expected[i].line) << "finding " << i;
      ASSERT_EQ(findings[i]["excerpt"], expected[i].excerpt) << "finding " << i;
    }
    const CommandResult text = RunCommand({kVarzel, "check", path}, {{"BRUMO01_THREADS", threads}});
    ASSERT_EQ(text.status, 4) << text.err;
    if (one_thread_text.empty()) one_thread_text = text.out;
    EXPECT_EQ(text.out, one_thread_text);
  }
}

}  // namespace
}  // namespace brumo01::testing

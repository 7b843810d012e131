/*
 * Checks the three builders of page results against exact texts and JSON. The failure and account
 * tests work on values in memory, while the saved-file test needs a real file in a temporary
 * folder and a drive mapping in the environment, which it sets before the first call and removes
 * at the end.
 */
#include "web/results.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/failure/failure.h"
#include "testing/kept_bytes.h"
#include "testing/temp_dir.h"

namespace brumo01::web {
namespace {

TEST(FailureTextTest, EveryCodeOfTheTableIsExplained) {
  namespace fc = failure_code;
  // Listed by hand: a code added to the failure table is checked here only once it is added to
  // this list too.
  const int codes[] = {fc::kBadCall,      fc::kOutOfMemory,    fc::kSubscriptOutOfRange,
                       fc::kTypeMismatch, fc::kPageGone,       fc::kBadFileName,
                       fc::kFileNotFound, fc::kIoError,        fc::kDiskFull,
                       fc::kAccessDenied, fc::kNotAFile,       fc::kPathNotFound,
                       fc::kNotBound,     fc::kAutomationError};
  const std::string unknown = FailureText(12345);
  for (const int code : codes) {
    const std::string text = FailureText(code);
    const std::string head = "Falha no evento: erro " + std::to_string(code) + "\n";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("\nO que fazer: "), std::string::npos) << text;
    // Each code has words of its own, not the text of a code nobody knows.
    EXPECT_NE(text.substr(head.size()), unknown.substr(unknown.find('\n') + 1)) << code;
  }
  EXPECT_EQ(FailureText(76, u"C:\\Pelvar\\C:\\fakepath\\r.txt"),
            "Falha no evento: erro 76\nUma pasta ou unidade do caminho não existe.\nO que fazer: "
            "Verifique a pasta; em Nome do arquivo, digite só o nome do arquivo de exportação, sem "
            "pastas, por exemplo empresas.txt.\nCaminho tentado: C:\\Pelvar\\C:\\fakepath\\r.txt");
  // An empty name makes the folder itself the path tried: the name is what to fix.
  const struct {
    int code;
    std::u16string tried;
    bool names_the_empty_name;
  } cases[] = {
      {fc::kNotAFile, u"C:\\saida\\", true},       {fc::kNotAFile, u"C:/saida/", true},
      {fc::kNotAFile, u"C:\\saida\\pasta", false}, {fc::kNotAFile, u"", false},
      {fc::kPathNotFound, u"C:\\nada\\", false},
  };
  // The special text needs both kNotAFile and a trailing separator of either kind; the last three
  // rows each lack one of them.
  for (const auto& c : cases) {
    const std::string text = FailureText(c.code, c.tried);
    EXPECT_EQ(text.find("\nNome do arquivo está vazio") != std::string::npos,
              c.names_the_empty_name)
        << text;
  }
}

TEST(SavedFileTest, NamesTheFileAsToldAndAsItIsOnDisk) {
  testing::ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "Pelvar");
  dir.WriteFile("Pelvar/e.csv", "a,b<br>\r\n");
  const std::string drive = "C=" + dir.path().string();
  ::setenv("BRUMO01_DRIVES", drive.c_str(), 1);
  // The file written above is 9 bytes long, but the number in the result is the one passed here.
  const auto saved = SavedFile(u"C:\\Pelvar\\e.csv", 9);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["file"], "C:\\Pelvar\\e.csv");
  // The temporary folder may itself be reached through a symbolic link, so the expected path is
  // resolved as well.
  EXPECT_EQ((*saved)["path"], std::filesystem::canonical(dir.path() / "Pelvar" / "e.csv").string());
  EXPECT_EQ((*saved)["bytes"], 9);
  // Two ways to get nothing: a mapped drive without the file, then a drive the variable does not
  // map.
  EXPECT_FALSE(SavedFile(u"C:\\Pelvar\\nada.csv", 9).has_value());
  EXPECT_FALSE(SavedFile(u"Q:\\e.csv", 9).has_value());
  ::unsetenv("BRUMO01_DRIVES");
}

TEST(AccountJsonTest, CountsEveryKindAndShowsTheFirstFindingsEscaped) {
  ReportAccount account;
  account.lines = 40;
  account.items = 41;
  account.header_lines = 2;
  account.records = 3;
  // The limit of 2 used below cuts off the third finding, yet split_line must still count 2. The
  // control characters in the first excerpt exercise the escaping.
  account.findings = {
      {kFindingSplitLine, 6, u"END.:RUA A,1\t\x1B[2J", u"d"},
      {kFindingShortRecord, 25, u"0003 OFICINA", u"d"},
      {kFindingSplitLine, 30, u"C.P.: 1,2", u"d"},
  };
  const nlohmann::json json = AccountJson(account, 3, 8, 2);
  EXPECT_EQ(AccountJson(account, 3, std::nullopt, 2)["total"], nullptr);
  // The JSON library keeps object keys sorted, so the whole text can be compared. `\\x09` is
  // JSON's escape of a backslash: the page reads the four characters \x09, not a tab.
  EXPECT_EQ(json.dump(),
            R"({"added":3,"finding_count":3,"findings":[{"excerpt":"END.:RUA A,1\\x09\\x1b[2J",)"
            R"("kind":"split_line","line":6},{"excerpt":"0003 OFICINA","kind":"short_record",)"
            R"("line":25}],"header_lines":2,"items":41,"kinds":{"short_record":1,"split_line":2},)"
            R"("lines":40,"records":3,"total":8})");
}

}  // namespace
}  // namespace brumo01::web

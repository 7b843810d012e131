#include "web/export_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/memory_host.h"
#include "host/notices.h"
#include "hosting/page_session.h"
#include "platform/codepage/utf8.h"
#include "testing/temp_dir.h"

namespace brumo01::web {
namespace {

struct Saving : HostNotices {
  void OnSettingsNotWritten(std::u16string_view) noexcept override {}
  void OnSaving(std::u16string_view file) noexcept override { files.emplace_back(file); }
  std::vector<std::u16string> files;
};

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BRUMO01_REGISTRY", dir_.Join("registry").c_str(), 1);
    ::setenv("BRUMO01_DRIVES", ("C=" + dir_.Join("c")).c_str(), 1);
    std::filesystem::create_directories(dir_.path() / "c" / "out");
  }
  void TearDown() override {
    ::unsetenv("BRUMO01_REGISTRY");
    ::unsetenv("BRUMO01_DRIVES");
  }

  testing::ScopedTempDir dir_;
};

// The host asks before the save about the very file the save then says it is
// writing, for every form a folder answer may take.
TEST_F(ExportFileTest, TheFileAskedAboutIsTheFileTheComponentWrites) {
  const std::u16string posix = codepage::FromUtf8(dir_.Join("c/out"));
  const std::u16string folders[] = {u"C:\\out",    u"C:\\out\\", u"C:/out", u"C:\\out\\\\",
                                    u"c:out",      u"C:\\out/",  posix,     posix + u"\\",
                                    u"C:\\out\\ ", u" C:\\out\\"};
  MemoryHost host;
  host.component_folder = codepage::FromUtf8(dir_.path().string());
  Saving notices;
  std::unique_ptr<hosting::PageSession> session =
      hosting::PageSession::Open(host, BRUMO01_LIBRARY_PATH, nullptr, nullptr, &notices);
  // A folder named by a blank, so that an answer that ends in one is found.
  std::filesystem::create_directories(dir_.path() / "c" / "out" / " ");
  int told = 0;
  for (const std::u16string& folder : folders) {
    SCOPED_TRACE(codepage::ToUtf8(folder));
    notices.files.clear();
    host.set_value(Element::kTxtNomearq, u"e.csv");
    host.answers.assign({folder});
    session->Fire(EventSource::kBtnSalvar, kDispidClick);
    // Answers the files layer does not find end in "Pasta não encontrada!", then a cancel.
    if (notices.files.empty()) continue;
    ++told;
    EXPECT_EQ(notices.files, std::vector<std::u16string>{ExportFileFor(folder, u"e.csv")});
  }
  EXPECT_EQ(told, 9);
  // And those the component never reaches, as its save joins them.
  EXPECT_EQ(ExportFileFor(u"  C:\\out  ", u"e.csv"), u"C:\\out\\e.csv");
  EXPECT_EQ(ExportFileFor(u" C:\\out\\ ", u"e.csv"), u" C:\\out\\ e.csv");
  EXPECT_EQ(ExportFileFor(u"   ", u"e.csv"), u"\\e.csv");
}

TEST_F(ExportFileTest, AnExistingFileIsFoundWithItsSize) {
  dir_.WriteFile("c/out/e.csv", "a,b<br>\r\n");
  const std::optional<ExistingFile> found = FindExistingFile(u"C:\\out\\e.csv");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->bytes, 9u);
  EXPECT_GT(found->modified_ms, 0);
  for (const char16_t* none : {u"C:\\out\\f.csv", u"C:\\out", u"Q:\\e.csv"}) {
    EXPECT_FALSE(FindExistingFile(none).has_value()) << codepage::ToUtf8(none);
  }
}

// Folders are made only under a mapped drive's root, never above it or elsewhere.
TEST_F(ExportFileTest, FoldersAreMadeOnlyUnderAMappedDrive) {
  const struct {
    std::u16string folder;
    bool made;
    std::string where;  // under the test's folder, when made
  } cases[] = {
      {u"C:\\novo\\sub", true, "c/novo/sub"},
      {u"C:\\out", true, "c/out"},
      {u"C:/barra/", true, "c/barra"},
      {u"C:\\..\\fora", false, "fora"},
      {u"C:\\a\\..\\..\\fora", false, "fora"},
      {u"Q:\\novo", false, ""},
      {codepage::FromUtf8(dir_.Join("posix")), false, "posix"},
      {u"relativa", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(codepage::ToUtf8(c.folder));
    EXPECT_EQ(MakeFolderUnderDrive(c.folder), c.made);
    if (!c.where.empty()) {
      EXPECT_EQ(std::filesystem::is_directory(dir_.path() / c.where), c.made);
    }
  }
  EXPECT_FALSE(std::filesystem::exists("relativa"));
  dir_.WriteFile("c/arquivo", "x");
  EXPECT_FALSE(MakeFolderUnderDrive(u"C:\\arquivo"));
}

}  // namespace
}  // namespace brumo01::web

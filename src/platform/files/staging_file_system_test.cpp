#include "platform/files/staged_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "platform/files/input_file.h"
#include "platform/files/path.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

TEST(StagedNamesTest, AStagedNameMapsBeforeTheDriveTable) {
  ::setenv("BRUMO01_DRIVES", "C=/home/ana", 1);
  StagedNames staged;
  staged.Set(u"C:\\fakepath\\rel.txt", "/tmp/stage/upload-1");
  struct Case {
    std::u16string_view path;
    std::optional<std::string> posix;
  } cases[] = {
      {u"C:\\fakepath\\rel.txt", "/tmp/stage/upload-1"},
      // Only the exact name: any other spelling maps as before.
      {u"c:\\fakepath\\rel.txt", "/home/ana/fakepath/rel.txt"},
      {u"C:/fakepath/rel.txt", "/home/ana/fakepath/rel.txt"},
      {u"C:\\fakepath\\rel.txt ", "/home/ana/fakepath/rel.txt "},
      {u"C:\\fakepath\\outro.txt", "/home/ana/fakepath/outro.txt"},
      {u"Q:\\fakepath\\rel.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MapPath(c.path), c.posix) << ToUtf8(c.path);
  staged.Set(u"C:\\fakepath\\rel.txt", "/tmp/stage/upload-2");
  EXPECT_EQ(MapPath(u"C:\\fakepath\\rel.txt"), "/tmp/stage/upload-2");
  staged.Clear();
  EXPECT_EQ(MapPath(u"C:\\fakepath\\rel.txt"), "/home/ana/fakepath/rel.txt");
  ::unsetenv("BRUMO01_DRIVES");
}

TEST(StagedNamesTest, TablesNestAndBelongToTheirThread) {
  EXPECT_EQ(StagedNames::Current(), nullptr);
  {
    StagedNames outer;
    outer.Set(u"a", "/staged/outer");
    {
      StagedNames inner;
      inner.Set(u"b", "/staged/inner");
      EXPECT_EQ(MapPath(u"a"), "a");
      EXPECT_EQ(MapPath(u"b"), "/staged/inner");
    }
    EXPECT_EQ(StagedNames::Current(), &outer);
    EXPECT_EQ(MapPath(u"a"), "/staged/outer");
    EXPECT_EQ(MapPath(u"b"), "b");
    std::optional<std::string> elsewhere;
    std::thread([&] { elsewhere = MapPath(u"a"); }).join();
    EXPECT_EQ(elsewhere, "a");
  }
  EXPECT_EQ(StagedNames::Current(), nullptr);
}

TEST(StagedNamesTest, TheFileOpenedIsTheStagedCopy) {
  testing::ScopedTempDir dir;
  const std::string copy = dir.WriteFile("upload-1", "staged bytes");
  StagedNames staged;
  staged.Set(u"C:\\fakepath\\x.txt", copy);
  InputFile file = InputFile::Open(u"C:\\fakepath\\x.txt");
  char buffer[64];
  const std::size_t n = file.Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "staged bytes");
}

}  // namespace
}  // namespace brumo01::files

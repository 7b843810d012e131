#include "platform/files/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/failure/failure.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

class DrivesEnv {
 public:
  explicit DrivesEnv(const char* table) {
    if (const char* old = std::getenv("BRUMO01_DRIVES")) old_ = old;
    if (table) {
      ::setenv("BRUMO01_DRIVES", table, 1);
    } else {
      ::unsetenv("BRUMO01_DRIVES");
    }
  }
  ~DrivesEnv() {
    if (old_) {
      ::setenv("BRUMO01_DRIVES", old_->c_str(), 1);
    } else {
      ::unsetenv("BRUMO01_DRIVES");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(MapPathTest, DrivesAndSeparators) {
  DrivesEnv drives("C=/home/ana;d=/mnt/dados/");
  struct Case {
    std::u16string_view path;
    std::optional<std::string> posix;
  } cases[] = {
      {u"C:\\Pelvar", "/home/ana/Pelvar"},
      {u"c:/Pelvar\\sub/", "/home/ana/Pelvar/sub/"},
      {u"C:", "/home/ana/"},
      {u"C:x.txt", "/home/ana/x.txt"},
      {u"D:\\Exportacao\\", "/mnt/dados/Exportacao/"},
      {u"E:\\nada", std::nullopt},
      {u"/tmp/a\\b", "/tmp/a/b"},
      {u"relativo\\x.txt", "relativo/x.txt"},
      {u"   ", "   "},
      {u"", ""},
      {u"/tmp/C:\\x", "/tmp/C:/x"},  // a drive letter inside a path is a plain folder name
      {u"/tmp/ação", "/tmp/a\xC3\xA7\xC3\xA3o"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapPath(c.path), c.posix) << ToUtf8(c.path);
  }
}

TEST(MapPathTest, DefaultDriveIsHome) {
  DrivesEnv drives(nullptr);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(MapPath(u"C:\\Pelvar"), std::string(home) + "/Pelvar");
  EXPECT_EQ(MapPath(u"D:\\x"), std::nullopt);
}

TEST(FolderOfTest, TheFolderHoldingTheLastName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c.txt", "/a/b"}, {"/a/b/", "/a"}, {"/c.txt", "/"}, {"c.txt", "."},
      {"a/c.txt", "a"},       {"/", "/"},      {"", "."},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

TEST(FailureCodeTest, OpenFailuresMapToTheTable) {
  testing::ScopedTempDir dir;
  dir.WriteFile("plain.txt", "x");
  // A name that leads round in a circle cannot be resolved: a bad name, wherever it stands.
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir.Join("missing.txt"), failure_code::kFileNotFound},
      {dir.Join("nofolder/x.txt"), failure_code::kPathNotFound},
      {dir.Join("nofolder/deeper/x.txt"), failure_code::kPathNotFound},
      {dir.Join("plain.txt/x.txt"), failure_code::kPathNotFound},
      {dir.Join(std::string(300, 'n')), failure_code::kBadFileName},
      {dir.Join("loop"), failure_code::kBadFileName},
      {dir.Join("loop/x.txt"), failure_code::kBadFileName},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = ::open(c.path.c_str(), O_RDONLY);
    ASSERT_LT(fd, 0) << c.path;
    EXPECT_EQ(FailureCodeFor(errno, c.path), c.code) << c.path;
  }
}

TEST(IsFolderTest, FoldersOnly) {
  testing::ScopedTempDir dir;
  const std::string file = dir.WriteFile("f.txt", "x");
  EXPECT_TRUE(IsFolder(FromUtf8(dir.path().string())));
  EXPECT_TRUE(IsFolder(FromUtf8(dir.path().string() + "\\")));
  EXPECT_TRUE(IsFolder(FromUtf8(dir.path().string() + "/")));
  EXPECT_FALSE(IsFolder(FromUtf8(file)));
  EXPECT_FALSE(IsFolder(FromUtf8(dir.Join("none"))));
  EXPECT_FALSE(IsFolder(u"   "));
  EXPECT_FALSE(IsFolder(u""));
}

// Every byte string is a name some file may have: it must come back as itself.
TEST(Utf8Test, EveryNameComesBackAsItsOwnBytes) {
  const std::u16string text = u"Ação €\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(text), "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC\xF0\x9F\x98\x80");

  // The bytes where UTF-8 goes wrong, and some where it goes right, in every order.
  const std::string interesting = {'\x00', 'a',    '\x7F', '\x80', '\x8F', '\x9F',
                                   '\xA0', '\xBF', '\xC0', '\xC2', '\xDF', '\xE0',
                                   '\xED', '\xEF', '\xF0', '\xF4', '\xF5', '\xFF'};
  std::set<std::u16string> texts;
  std::size_t names = 0;
  const auto check = [&](const std::string& bytes) {
    const std::u16string name = FromUtf8(bytes);
    ASSERT_EQ(ToUtf8(name), bytes) << ::testing::PrintToString(bytes);
    texts.insert(name);
    ++names;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  for (char a : interesting) {
    for (char b : interesting) {
      for (char c : interesting) {
        for (char d : interesting) check({a, b, c, d});
      }
    }
  }
  EXPECT_EQ(texts.size(), names) << "two names became one text";

  // A name's undecodable bytes stand for themselves, each on its own; the rest decodes.
  EXPECT_EQ(FromUtf8("r\xE9.csv"), u"r\xDCE9.csv");
  EXPECT_NE(FromUtf8("r\xE9.csv"), FromUtf8("r\xE8.csv"));
  EXPECT_EQ(FromUtf8("\xC3\xA7\xE2\x82"), u"ç\xDCE2\xDC82");
  EXPECT_EQ(MapPath(FromUtf8("/tmp/lat\xE9.txt")), "/tmp/lat\xE9.txt");
  // Other lone surrogates have no bytes of their own.
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(Utf8Test, TextReplacesBrokenSequences) {
  EXPECT_EQ(FromUtf8Text("Ação"), u"Ação");
  EXPECT_EQ(FromUtf8Text("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(FromUtf8Text("\xFF"
                         "b"),
            u"\uFFFDb");
  EXPECT_EQ(FromUtf8Text("\xE2\x82"
                         "c"),
            u"\uFFFDc");
  EXPECT_EQ(FromUtf8Text("\xC0\x80"), u"\uFFFD");  // overlong
}

}  // namespace
}  // namespace brumo01::files

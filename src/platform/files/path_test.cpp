/*
 * Checks the path functions against a controlled drive table and a temporary folder. The mapping
 * tests set BRUMO01_DRIVES through DrivesEnv, which puts the earlier value back at the end of the
 * test. The failure-code test provokes real errors with open and passes on the errno it left, so
 * it checks the system's behaviour along with the mapping.
 */
#include "platform/files/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

// Sets the drive table for one scope, or unsets it when given null. The environment belongs to the
// whole process, so the destructor must restore it before another test reads it.
class DrivesEnv {
 public:
  explicit DrivesEnv(const char* table) {
    // The old value is copied before setenv or unsetenv can invalidate getenv's pointer. An unset
    // variable leaves old_ empty, so it is unset again rather than set to "".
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
  // The lower-case "d" must still match D:, and the slash that ends its folder must not be doubled
  // in the joined path.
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
      {u"/tmp/lat\xDCE9.txt", "/tmp/lat\xE9.txt"},  // a name's undecodable byte, as it was
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapPath(c.path), c.posix) << codepage::ToUtf8(c.path);
  }
}

TEST(MapPathTest, DefaultDriveIsHome) {
  DrivesEnv drives(nullptr);
  const char* home = std::getenv("HOME");
  // Stops the test here, since a std::string cannot be built from a null pointer below.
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
  // The 300-letter name is over the usual limit of 255 bytes for one name, so open gives
  // ENAMETOOLONG; "plain.txt/x.txt" goes through a file and gives ENOTDIR.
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
    // An open that succeeded would leave no errno worth mapping, so the test ends there.
    ASSERT_LT(fd, 0) << c.path;
    EXPECT_EQ(FailureCodeFor(errno, c.path), c.code) << c.path;
  }
}

TEST(IsFolderTest, FoldersOnly) {
  testing::ScopedTempDir dir;
  const std::string file = dir.WriteFile("f.txt", "x");
  EXPECT_TRUE(IsFolder(codepage::FromUtf8(dir.path().string())));
  EXPECT_TRUE(IsFolder(codepage::FromUtf8(dir.path().string() + "\\")));
  EXPECT_TRUE(IsFolder(codepage::FromUtf8(dir.path().string() + "/")));
  EXPECT_FALSE(IsFolder(codepage::FromUtf8(file)));
  EXPECT_FALSE(IsFolder(codepage::FromUtf8(dir.Join("none"))));
  // Blanks are not trimmed: this is a relative name of three spaces, looked up in the working
  // folder.
  EXPECT_FALSE(IsFolder(u"   "));
  EXPECT_FALSE(IsFolder(u""));
}

}  // namespace
}  // namespace brumo01::files

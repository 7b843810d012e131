// The staging file system: a staged name is its copy, exactly that name, for every
// call; every other path is the real file system's, drive table and all.
#include "platform/files/staging_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

// What reading `path` through `files` gives: its bytes, or "failure N".
std::string ReadThrough(FileSystem& files, std::u16string_view path) {
  try {
    std::unique_ptr<ByteSource> source = files.OpenForReading(path);
    std::string bytes;
    char buffer[64];
    while (const std::size_t n = source->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
    return bytes;
  } catch (const Failure& failure) {
    return "failure " + std::to_string(failure.code());
  }
}

class StagingFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Join("c/fakepath"));
    dir_.WriteFile("c/fakepath/rel.txt", "drive bytes");
    copy_ = dir_.WriteFile("upload-1", "staged bytes");
    ::setenv("BRUMO01_DRIVES", ("C=" + dir_.Join("c")).c_str(), 1);
  }
  void TearDown() override { ::unsetenv("BRUMO01_DRIVES"); }

  testing::ScopedTempDir dir_;
  std::string copy_;
  StagedNames staged_;
  StagingFileSystem files_{staged_};
};

TEST_F(StagingFileSystemTest, OnlyTheExactNameOpensTheStagedCopy) {
  staged_.Set(u"C:\\fakepath\\rel.txt", copy_);
  const std::string not_found = "failure " + std::to_string(failure_code::kFileNotFound);
  struct Case {
    std::u16string_view path;
    std::string read;
  } cases[] = {
      {u"C:\\fakepath\\rel.txt", "staged bytes"},
      // Any other spelling is an ordinary path of drive C:.
      {u"c:\\fakepath\\rel.txt", "drive bytes"},
      {u"C:/fakepath/rel.txt", "drive bytes"},
      {u"C:\\fakepath\\rel.txt ", not_found},
      {u"C:\\fakepath\\outro.txt", not_found},
      {u"Q:\\fakepath\\rel.txt", "failure " + std::to_string(failure_code::kPathNotFound)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadThrough(files_, c.path), c.read) << codepage::ToUtf8(c.path);

  dir_.WriteFile("upload-2", "second copy");
  staged_.Set(u"C:\\fakepath\\rel.txt", dir_.Join("upload-2"));
  EXPECT_EQ(ReadThrough(files_, u"C:\\fakepath\\rel.txt"), "second copy");
  staged_.Clear();
  EXPECT_EQ(ReadThrough(files_, u"C:\\fakepath\\rel.txt"), "drive bytes");
}

// The copy's path is a POSIX path as it stands: a "\" in a folder's name is no
// separator, and a leading "X:" no drive.
TEST_F(StagingFileSystemTest, TheCopysPathIsTakenAsItStands) {
  std::filesystem::create_directories(dir_.Join("a\\b"));
  std::filesystem::create_directories(dir_.Join("Q:"));
  staged_.Set(u"C:\\fakepath\\x.txt", dir_.WriteFile("a\\b/upload-1", "backslash folder"));
  dir_.WriteFile("Q:/upload-1", "drive-like folder");
  EXPECT_EQ(ReadThrough(files_, u"C:\\fakepath\\x.txt"), "backslash folder");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  staged_.Set(u"C:\\fakepath\\y.txt", "Q:/upload-1");
  EXPECT_EQ(ReadThrough(files_, u"C:\\fakepath\\y.txt"), "drive-like folder");
  std::filesystem::current_path(before);
}

TEST_F(StagingFileSystemTest, WritesAndFolderQuestionsGoToTheCopyToo) {
  staged_.Set(u"C:\\fakepath\\rel.txt", copy_);
  staged_.Set(u"C:\\fakepath\\pasta", dir_.Join("c"));
  std::unique_ptr<ByteSink> sink = files_.CreateOrReplace(u"C:\\fakepath\\rel.txt");
  sink->Write("written");
  sink->Commit();
  EXPECT_EQ(testing::ReadFile(copy_), "written");
  EXPECT_EQ(testing::ReadFile(dir_.Join("c/fakepath/rel.txt")), "drive bytes");

  EXPECT_FALSE(files_.IsFolder(u"C:\\fakepath\\rel.txt"));
  EXPECT_TRUE(files_.IsFolder(u"C:\\fakepath\\pasta"));
  EXPECT_TRUE(files_.IsFolder(u"C:\\fakepath"));
  EXPECT_FALSE(files_.IsFolder(u"C:\\fakepath\\outra"));
}

// A source that cannot answer fails the call with its own failure.
TEST(StagingFileSystem, ASourcesFailureIsTheCallsFailure) {
  struct Failing final : StagedNameSource {
    std::optional<std::string> FindStaged(std::u16string_view) override {
      throw Failure(failure_code::kAutomationError);
    }
  } source;
  StagingFileSystem files(source);
  EXPECT_EQ(ReadThrough(files, u"C:\\fakepath\\rel.txt"),
            "failure " + std::to_string(failure_code::kAutomationError));
}

}  // namespace
}  // namespace brumo01::files

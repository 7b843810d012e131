#include "platform/files/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

int OpenFailure(const std::string& path) {
  try {
    InputFile::Open(FromUtf8(path));
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

TEST(InputFileTest, OpenFailures) {
  testing::ScopedTempDir dir;
  dir.WriteFile("plain.txt", "x");
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  ::setenv("BRUMO01_DRIVES", "C=/tmp", 1);
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {dir.Join("plain.txt"), 0},
      {dir.Join("missing.txt"), failure_code::kFileNotFound},
      {dir.Join("no/such/x.txt"), failure_code::kPathNotFound},
      {dir.path().string(), failure_code::kNotAFile},
      {"Q:\\x.txt", failure_code::kPathNotFound},  // a drive that does not exist
      {"", failure_code::kBadFileName},
      {dir.Join("loop"), failure_code::kBadFileName},  // a link that leads round in a circle
      {dir.Join("loop/x.txt"), failure_code::kBadFileName},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenFailure(c.path), c.code) << c.path;
  ::unsetenv("BRUMO01_DRIVES");
}

// Root reads every file, so the refusal is seen from a child that has given up root.
TEST(InputFileTest, NoReadPermissionIsAccessDenied) {
  testing::ScopedTempDir dir;
  const std::string file = dir.WriteFile("secret.txt", "x");
  testing::OpenToAll(dir.path());
  ::chmod(file.c_str(), 0200);
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return OpenFailure(file); }),
            failure_code::kAccessDenied);
}

TEST(InputFileTest, ReadsToTheEndThenZero) {
  testing::ScopedTempDir dir;
  InputFile file = InputFile::Open(FromUtf8(dir.WriteFile("a.txt", "abc")));
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
}

// The start of this process's memory is never mapped: a real medium error.
TEST(InputFileTest, MediumErrorIsRaised) {
  InputFile file = InputFile::Open(u"/proc/self/mem");
  char buffer[8];
  try {
    file.Read(buffer, sizeof buffer);
    FAIL() << "read succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), failure_code::kIoError);
  }
}

}  // namespace
}  // namespace brumo01::files

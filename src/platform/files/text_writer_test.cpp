#include "platform/files/text_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The code of the failure that writing `bytes` to `path` raised, 0 for none.
int Save(const std::string& path, const std::string& bytes) {
  try {
    TextWriter writer = TextWriter::Create(FromUtf8(path));
    writer.Write(bytes);
    writer.Close();
    return 0;
  } catch (const Failure& failure) {
    return failure.code();
  }
}

TEST(TextWriterTest, CreatesAndReplacesLeavingNothingElse) {
  ScopedTempDir dir;
  const std::string file = dir.Join("out.csv");
  ASSERT_EQ(Save(file, "first\r\n"), 0);
  EXPECT_EQ(ReadFile(file), "first\r\n");

  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(Save(file, "2"), 0);
  EXPECT_EQ(ReadFile(file), "2");
  EXPECT_EQ(ModeOf(file), 0640u) << "the replaced file's permissions stay";
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"});

  // Backslashes separate folders, as the page writes them.
  std::filesystem::create_directory(dir.path() / "sub");
  ASSERT_EQ(Save(dir.path().string() + "\\sub\\in.txt", ""), 0);
  EXPECT_EQ(ReadFile(dir.Join("sub/in.txt")), "");
}

TEST(TextWriterTest, OpenFailuresCarryTheirCodeAndLeaveNoFile) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  dir.WriteFile("plain.txt", "plain");
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  const std::string base = dir.path().string();
  ::setenv("BRUMO01_DRIVES", ("C=" + base).c_str(), 1);
  static const struct {
    std::string path;
    int code;
  } kCases[] = {
      {base + "/missing/out.txt", failure_code::kPathNotFound},
      {"Q:\\out.txt", failure_code::kPathNotFound},   // a drive the table lacks
      {base + "/folder\\", failure_code::kNotAFile},  // the folder alone, as with no file name
      {base + "/folder", failure_code::kNotAFile},
      {base + "/plain.txt/out.txt", failure_code::kPathNotFound},
      {"", failure_code::kBadFileName},
      {base + "/" + std::string(300, 'n'), failure_code::kBadFileName},
      {base + "/loop", failure_code::kBadFileName},  // a link that leads round in a circle
      {base + "/loop/out.txt", failure_code::kBadFileName},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Save(c.path, "x"), c.code) << c.path;
  }
  ::unsetenv("BRUMO01_DRIVES");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"folder", "loop", "plain.txt"}));
  EXPECT_EQ(ReadFile(dir.Join("plain.txt")), "plain");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

TEST(TextWriterTest, PermissionsRefuseAsTheyWouldInPlace) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::string read_only = dir.WriteFile("read_only.txt", "kept");
  ::chmod(read_only.c_str(), 0444);
  const std::filesystem::path locked = dir.path() / "locked";
  std::filesystem::create_directory(locked);
  const std::string writable = dir.WriteFile("locked/writable.txt", "old");
  ::chmod(writable.c_str(), 0666);
  ::chmod(locked.c_str(), 0555);

  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(read_only, "new"); }),
            failure_code::kAccessDenied);
  EXPECT_EQ(ReadFile(read_only), "kept");
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save((locked / "new.txt").string(), "n"); }),
            failure_code::kAccessDenied);
  // The folder takes no temporary file, but the file itself may be written: in place.
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(writable, "replaced"); }), 0);
  EXPECT_EQ(ReadFile(writable), "replaced");
  EXPECT_EQ(Names(locked), std::set<std::string>{"writable.txt"});
  ::chmod(locked.c_str(), 0755);
}

TEST(TextWriterTest, WriteFailingHalfWayKeepsTheEarlierFile) {
  ScopedTempDir dir;
  const std::string file = dir.WriteFile("out.csv", "earlier export\r\n");
  const int code = testing::InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return Save(file, std::string(100000, 'x'));
  });
  EXPECT_EQ(code, failure_code::kDiskFull);
  EXPECT_EQ(ReadFile(file), "earlier export\r\n");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"}) << "no temporary file left";

  // A writer dropped before Close changes nothing either.
  {
    TextWriter writer = TextWriter::Create(FromUtf8(file));
    writer.Write("abandoned");
  }
  EXPECT_EQ(ReadFile(file), "earlier export\r\n");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"});
}

TEST(TextWriterTest, DevicesAndPipesAreWrittenInPlaceNeverReplaced) {
  EXPECT_EQ(Save("/dev/full", "x"), failure_code::kDiskFull);
  EXPECT_EQ(Save("/dev/null", "discarded"), 0);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  ScopedTempDir dir;
  const std::string pipe = dir.Join("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Nobody reads it: a failure at once rather than a page held waiting.
  EXPECT_EQ(Save(pipe, "x"), failure_code::kIoError);
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"pipe"});
}

TEST(TextWriterTest, ALinkStaysALinkToTheReplacedFile) {
  ScopedTempDir dir;
  const std::string real = dir.WriteFile("real.txt", "old");
  const std::string link = dir.Join("link.txt");
  std::filesystem::create_symlink(real, link);
  ASSERT_EQ(Save(link, "new"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"link.txt", "real.txt"}));
}

}  // namespace
}  // namespace brumo01::files

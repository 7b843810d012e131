#include "platform/files/text_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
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
    TextWriter writer = TextWriter::Create(codepage::FromUtf8(path));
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
  const testing::ScopedStateFolder state(dir.path() / "state");

  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(read_only, "new"); }),
            failure_code::kAccessDenied);
  EXPECT_EQ(ReadFile(read_only), "kept");
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save((locked / "new.txt").string(), "n"); }),
            failure_code::kAccessDenied);
  // The folder takes no temporary file, but the file itself may be written: in place.
  EXPECT_EQ(testing::AsOrdinaryUser([&] { return Save(writable, "replaced"); }), 0);
  EXPECT_EQ(ReadFile(writable), "replaced");
  EXPECT_EQ(Names(locked), std::set<std::string>{"writable.txt"});
  // What it held first is kept in the writer's state folder.
  EXPECT_EQ(ReadFile(dir.Join("state/brumo01/in-place") + writable), "old");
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
    TextWriter writer = TextWriter::Create(codepage::FromUtf8(file));
    writer.Write("abandoned");
  }
  EXPECT_EQ(ReadFile(file), "earlier export\r\n");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"out.csv"});
}

// A large file goes to the disk in aligned pieces past the page cache and its
// last piece through it: the bytes are the same whatever the pieces that come,
// and a size limit that falls anywhere, a piece's edge or inside one, fails the
// write as ever and keeps the earlier file.
TEST(TextWriterTest, LargeFilesComeOutWholeOrNotAtAll) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  ScopedTempDir dir;
  const std::string file = dir.Join("big.csv");
  for (const std::size_t size : {8 * kMiB, 8 * kMiB + 1, 20 * kMiB + 4097}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    {
      TextWriter writer = TextWriter::Create(codepage::FromUtf8(file));
      for (std::size_t at = 0; at < size; at += 1000003) {
        writer.Write(std::string_view(bytes).substr(at, 1000003));
      }
      writer.Close();
    }
    EXPECT_TRUE(ReadFile(file) == bytes);
  }
  dir.WriteFile("big.csv", "earlier export\r\n");
  for (const rlim_t limit :
       {rlim_t{4096}, rlim_t{8 * kMiB}, rlim_t{8 * kMiB + 100}, rlim_t{16 * kMiB + 4096}}) {
    SCOPED_TRACE(limit);
    const int code = testing::InChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit bound{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &bound);
      return Save(file, std::string(20 * kMiB, 'x'));
    });
    EXPECT_EQ(code, failure_code::kDiskFull);
    EXPECT_EQ(ReadFile(file), "earlier export\r\n");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"big.csv"}) << "no temporary file left";
  }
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

// In a folder everyone writes to and that keeps names their owners' (sticky), a
// link is followed only when it is the writer's own or the folder owner's: the
// kernel's rule for links, whether or not the kernel is set to keep it. Every
// kind of file a link may lead to stays as it was. Needs another user to plant
// the link, so runs as root only.
TEST(TextWriterTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user as well";
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::string shared = dir.Join("shared");
  const std::string open_folder = dir.Join("open");  // everyone writes, not sticky
  for (const std::string& folder : {shared, open_folder}) {
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), folder == shared ? 01777 : 0777);
  }
  const std::string victim = dir.WriteFile("victim.txt", "do dono");
  const std::string nobody_folder = dir.Join("nobody");  // a sticky folder of that user
  const auto plant = [&](const std::string& link) {
    return testing::AsOrdinaryUser([&] {
      if (link.starts_with(nobody_folder) &&
          (::mkdir(nobody_folder.c_str(), 01777) != 0 || ::chmod(nobody_folder.c_str(), 01777))) {
        return 2;
      }
      return ::symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 1;
    });
  };
  ASSERT_EQ(plant(shared + "/planted.txt"), 0);
  ASSERT_EQ(plant(shared + "/dangling.txt"), 0);
  std::filesystem::remove(victim);
  EXPECT_EQ(Save(shared + "/dangling.txt", "x"), failure_code::kForeignLink);
  EXPECT_FALSE(std::filesystem::exists(victim));
  dir.WriteFile("victim.txt", "do dono");
  EXPECT_EQ(Save(shared + "/planted.txt", "x"), failure_code::kForeignLink);
  EXPECT_EQ(ReadFile(victim), "do dono");
  EXPECT_TRUE(std::filesystem::is_symlink(shared + "/planted.txt"));

  // The writer's own link, in the same folder, is followed.
  std::filesystem::create_symlink(victim, shared + "/own.txt");
  EXPECT_EQ(Save(shared + "/own.txt", "own"), 0);
  EXPECT_EQ(ReadFile(victim), "own");
  // Another user's link where the folder is not sticky, or is that user's own: followed.
  ASSERT_EQ(plant(open_folder + "/open.txt"), 0);
  EXPECT_EQ(Save(open_folder + "/open.txt", "open"), 0);
  EXPECT_EQ(ReadFile(victim), "open");
  ASSERT_EQ(plant(nobody_folder + "/theirs.txt"), 0);
  EXPECT_EQ(Save(nobody_folder + "/theirs.txt", "theirs"), 0);
  EXPECT_EQ(ReadFile(victim), "theirs");
  EXPECT_EQ(Names(shared), (std::set<std::string>{"dangling.txt", "own.txt", "planted.txt"}));
}

// Where the folder takes no new file, the existing file is written in place; even
// then a full disk or a size limit must fail before the old content is touched.
TEST(TextWriterTest, InPlaceFailsBeforeTouchingTheOldContent) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::filesystem::path locked = dir.path() / "locked";
  std::filesystem::create_directory(locked);
  // Within the limit below, so that the copy kept of it can be made.
  const std::string old(60000, 'o');
  const std::string file = dir.WriteFile("locked/a.csv", old);
  ::chmod(file.c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  const testing::ScopedStateFolder state(dir.path() / "state");
  const auto limited = [&](std::size_t bytes) {
    return testing::AsOrdinaryUser([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100 << 10, 100 << 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      return Save(file, std::string(bytes, 'n'));
    });
  };
  EXPECT_EQ(limited(3 << 20), failure_code::kDiskFull);
  EXPECT_EQ(ReadFile(file), old);
  // Within the limit, shorter than before: exactly the new bytes.
  EXPECT_EQ(limited(1000), 0);
  EXPECT_EQ(ReadFile(file), std::string(1000, 'n'));
  // A writer dropped before Close leaves the file as it was, in place too.
  EXPECT_EQ(testing::AsOrdinaryUser([&] {
              TextWriter writer = TextWriter::Create(codepage::FromUtf8(file));
              writer.Write("abandoned");
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFile(file), std::string(1000, 'n'));
  EXPECT_EQ(Names(locked), std::set<std::string>{"a.csv"});
  ::chmod(locked.c_str(), 0755);
}

// Several processes writing the same file in place at once: one of them wins whole.
TEST(TextWriterTest, ConcurrentInPlaceWritesNeverInterleave) {
  ScopedTempDir dir;
  testing::OpenToAll(dir.path());
  const std::filesystem::path locked = dir.path() / "locked";
  std::filesystem::create_directory(locked);
  const std::string file = dir.WriteFile("locked/a.csv", "old");
  ::chmod(file.c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  const testing::ScopedStateFolder state(dir.path() / "state");
  constexpr int kWriters = 8;
  const auto content = [](int writer) {
    return std::string((static_cast<std::size_t>(writer) + 1) * 100000,
                       static_cast<char>('a' + writer));
  };
  for (int round = 0; round < 5; ++round) {
    // All start together, and write in pieces, as a save of a large text does.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(254);
        ::close(start[1]);
        char go;
        if (::read(start[0], &go, 1) != 0) ::_exit(253);
        try {
          TextWriter writer = TextWriter::Create(codepage::FromUtf8(file));
          const std::string bytes = content(w);
          for (std::size_t at = 0; at < bytes.size(); at += 4096) {
            writer.Write(std::string_view(bytes).substr(at, 4096));
          }
          writer.Close();
        } catch (const Failure& failure) {
          ::_exit(failure.code());
        }
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string now = ReadFile(file);
    bool whole = false;
    for (int w = 0; w < kWriters; ++w) whole = whole || now == content(w);
    EXPECT_TRUE(whole) << "round " << round << ": " << now.size() << " bytes, a mix of writers";
  }
  EXPECT_EQ(Names(locked), std::set<std::string>{"a.csv"});
  ::chmod(locked.c_str(), 0755);
}

// Writes `bytes` to `path`, then dies before closing, as a killed save does.
void DieWhileWriting(const std::string& path, const std::string& bytes) {
  testing::InChild([&] {
    TextWriter writer = TextWriter::Create(codepage::FromUtf8(path));
    writer.Write(bytes);
    ::raise(SIGKILL);
    return 0;
  });
}

TEST(TextWriterTest, AKilledWriterLeavesNoTemporaryFile) {
  ScopedTempDir dir;
  const std::string file = dir.WriteFile("a.csv", "old");
  DieWhileWriting(file, std::string(1 << 20, 'n'));
  DieWhileWriting(dir.Join("new.csv"), std::string(1 << 20, 'n'));
  EXPECT_EQ(ReadFile(file), "old");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.csv"});
}

// Where the file system has no unnamed temporary files, a killed writer leaves a
// named one, and the next write of the same file removes it; a live writer's stays.
TEST(TextWriterTest, TheNextWriteRemovesWhatAKilledWriterLeft) {
  ScopedTempDir dir;
  SetUnnamedTemporaryFilesForTesting(false);
  const std::string file = dir.WriteFile("a.csv", "old");
  DieWhileWriting(file, std::string(1 << 20, 'n'));
  const std::set<std::string> first = Names(dir.path());
  EXPECT_EQ(first.size(), 2u) << "a temporary file left";
  DieWhileWriting(file, std::string(1 << 20, 'n'));
  const std::set<std::string> second = Names(dir.path());
  EXPECT_EQ(second.size(), 2u) << "the first went, the second's is left";
  EXPECT_NE(second, first);

  TextWriter live = TextWriter::Create(codepage::FromUtf8(file));
  live.Write("live");
  EXPECT_EQ(Names(dir.path()).size(), 2u) << "the stale ones went, the live one stayed";
  EXPECT_EQ(Save(file, "other"), 0);
  EXPECT_EQ(Names(dir.path()).size(), 2u);
  live.Close();
  EXPECT_EQ(ReadFile(file), "live");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"a.csv"});
  SetUnnamedTemporaryFilesForTesting(true);
}

}  // namespace
}  // namespace brumo01::files

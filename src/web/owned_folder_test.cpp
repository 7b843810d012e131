// Private folders of running servers, and the sweep of those whose server has
// ended, on real folders in a temporary one.
#include "web/owned_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01::web {
namespace {

namespace fs = std::filesystem;

TEST(OwnedFolderTest, IsPrivateHoldsItsOwnersPidAndGoesWithIt) {
  brumo01::testing::ScopedTempDir dir;
  std::string path;
  {
    OwnedFolder folder(dir.path().string(), "varzel-");
    path = folder.path();
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    EXPECT_EQ(fs::path(path).filename().string().rfind("varzel-", 0), 0u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream lock(path + "/.owner");
    std::string pid;
    std::getline(lock, pid);
    EXPECT_EQ(pid, std::to_string(::getpid()));
    std::ofstream(path + "/upload-1") << "staged";
  }
  EXPECT_FALSE(fs::exists(path));
}

// Only a folder of this user, named as the server names them, that is a folder
// and not a link, whose lock file is a file holding a pid and that no process
// holds, goes; everything else stays as it is.
TEST(OwnedFolderTest, TheSweepRemovesOnlyFoldersWhoseOwnerHasEnded) {
  brumo01::testing::ScopedTempDir dir;
  brumo01::testing::ScopedTempDir elsewhere;
  const auto folder = [&](const std::string& name, const char* lock) {
    fs::create_directories(dir.path() / name / "page-abcdef");
    std::ofstream(dir.path() / name / "page-abcdef" / "upload-1") << "the person's report";
    if (lock != nullptr) std::ofstream(dir.path() / name / ".owner") << lock;
  };
  folder("varzel-stale1", "4242\n");
  folder("varzel-stale2", "1\n");
  folder("varzel-empty1", "");       // its owner has not locked it yet
  folder("varzel-nolock", nullptr);  // no owner to tell
  folder("varzel-toolong1", "4242\n");
  folder("other-stale1", "4242\n");
  // A link to a folder that looks stale, and a lock file that is a link.
  fs::create_directories(elsewhere.path() / "target");
  std::ofstream(elsewhere.path() / "target" / ".owner") << "4242\n";
  fs::create_directory_symlink(elsewhere.path() / "target", dir.path() / "varzel-link01");
  fs::create_directories(dir.path() / "varzel-lnklck");
  fs::create_symlink(elsewhere.path() / "target" / ".owner",
                     dir.path() / "varzel-lnklck" / ".owner");
  std::ofstream(dir.path() / "varzel-file01") << "a file";
  const OwnedFolder live(dir.path().string(), "varzel-");

  EXPECT_EQ(SweepStaleFolders(dir.path().string(), "varzel-"), 2u);
  EXPECT_FALSE(fs::exists(dir.path() / "varzel-stale1"));
  EXPECT_FALSE(fs::exists(dir.path() / "varzel-stale2"));
  for (const char* kept : {"varzel-empty1", "varzel-nolock", "varzel-toolong1", "other-stale1",
                           "varzel-link01", "varzel-lnklck", "varzel-file01"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir.path() / kept))) << kept;
  }
  EXPECT_TRUE(fs::exists(live.path()));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "target" / ".owner"));
  // A folder of another prefix is another sweep's.
  EXPECT_EQ(SweepStaleFolders(dir.path().string(), "other-"), 1u);
  EXPECT_EQ(SweepStaleFolders(dir.path().string() + "/missing", "varzel-"), 0u);
}

// What a sweep meets that no server of ours made, or one that was killed half
// way through making its folder. A named pipe (or a device) as the lock file
// must not hold the sweep: it runs in a child with an alarm, so that a sweep
// that waits fails here instead of hanging the tests.
TEST(OwnedFolderTest, TheSweepNeverWaitsAndTakesHalfMadeFoldersOfTheDead) {
  brumo01::testing::ScopedTempDir dir;
  const auto made = [&](const std::string& name) {
    fs::create_directories(dir.path() / name);
    return (dir.path() / name).string();
  };
  ASSERT_EQ(::mkfifo((made("varzel-fifo01") + "/.owner").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((made("varzel-fifo02") + "/.owner.new").c_str(), 0600), 0);
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  std::ofstream(made("varzel-killed") + "/.owner.new") << dead << "\n";
  std::ofstream(made("varzel-alive1") + "/.owner.new") << ::getpid() << "\n";
  { const std::ofstream empty(made("varzel-empty2") + "/.owner.new"); }
  std::ofstream(made("varzel-extra1") + "/.owner.new") << dead << "\n";
  std::ofstream(dir.path() / "varzel-extra1" / "upload-1") << "a report";
  // Being made right now: its maker holds the lock and has not written yet.
  const std::string making = made("varzel-making") + "/.owner.new";
  const int held = ::open(making.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_EQ(::write(held, "1\n", 2), 2);  // even with a pid of a live process in

  const int swept = brumo01::testing::InChild([&] {
    ::alarm(20);
    return static_cast<int>(SweepStaleFolders(dir.path().string(), "varzel-"));
  });
  ::close(held);
  EXPECT_EQ(swept, 1) << "the sweep waited, or took what it must not";
  EXPECT_FALSE(fs::exists(dir.path() / "varzel-killed"));
  for (const char* kept : {"varzel-fifo01", "varzel-fifo02", "varzel-alive1", "varzel-empty2",
                           "varzel-extra1", "varzel-making"}) {
    EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
  }
}

}  // namespace
}  // namespace brumo01::web

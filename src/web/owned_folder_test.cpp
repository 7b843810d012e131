// Private folders of running servers, and the sweep of those whose server has
// ended, on real folders in a temporary one.
#include "web/owned_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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

}  // namespace
}  // namespace brumo01::web

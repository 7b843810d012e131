// The files interface: the real one keeps the contracts of the writer it wraps,
// and the stand-ins fail where a test says, as the real one would.
#include "platform/files/file_system.h"

#include <gtest/gtest.h>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

using Operation = FailingFileSystem::Operation;

int CodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

// A write that fails half way, or a commit that fails, leaves the earlier file whole.
TEST(FileSystemTest, AFailedWriteThroughTheInterfaceKeepsTheEarlierFile) {
  testing::ScopedTempDir dir;
  const std::string target = dir.WriteFile("out.csv", "OLD\r\n");
  for (Operation operation : {Operation::kWrite, Operation::kCommit}) {
    FailingFileSystem failing(RealFileSystem());
    failing.Fail(operation, operation == Operation::kWrite ? 2 : 1, failure_code::kDiskFull);
    EXPECT_EQ(CodeOf([&] {
                auto sink = failing.CreateOrReplace(codepage::FromUtf8(target));
                sink->Write("NEW ");
                sink->Write("TEXT");
                sink->Commit();
              }),
              failure_code::kDiskFull);
    EXPECT_EQ(testing::ReadFile(target), "OLD\r\n");
  }
  auto sink = RealFileSystem().CreateOrReplace(codepage::FromUtf8(target));
  sink->Write("NEW\r\n");
  sink->Commit();
  EXPECT_EQ(testing::ReadFile(target), "NEW\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left";
}

TEST(FileSystemTest, MemoryFilesAndTheirFailures) {
  MemoryFileSystem memory;
  memory.AddFolder(u"C:\\Saida");
  memory.AddFile(u"C:\\Saida\\r.txt", "abcdef", 4);
  EXPECT_TRUE(memory.IsFolder(u"C:\\Saida\\"));
  EXPECT_FALSE(memory.IsFolder(u"C:\\Saida\\r.txt"));
  EXPECT_EQ(CodeOf([&] { memory.OpenForReading(u"C:\\Saida\\falta.txt"); }),
            failure_code::kFileNotFound);
  EXPECT_EQ(CodeOf([&] { memory.OpenForReading(u"C:\\Saida"); }), failure_code::kNotAFile);
  EXPECT_EQ(CodeOf([&] { memory.CreateOrReplace(u"C:\\Nada\\x.txt"); }),
            failure_code::kPathNotFound);
  // Reads come in the chunks the file was given.
  auto source = memory.OpenForReading(u"C:\\Saida\\r.txt");
  char buffer[16];
  EXPECT_EQ(source->Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(source->Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(source->Read(buffer, sizeof buffer), 0u);
  // Written whole at the commit, not before.
  auto sink = memory.CreateOrReplace(u"C:\\Saida\\r.txt");
  sink->Write("new");
  EXPECT_EQ(memory.Contents(u"C:\\Saida\\r.txt"), "abcdef");
  sink->Commit();
  EXPECT_EQ(memory.Contents(u"C:\\Saida\\r.txt"), "new");
  // The nth call fails, once; the paths asked for are recorded.
  FailingFileSystem failing(memory);
  failing.Fail(Operation::kOpen, 2, failure_code::kAccessDenied);
  EXPECT_EQ(CodeOf([&] { failing.OpenForReading(u"C:\\Saida\\r.txt"); }), 0);
  EXPECT_EQ(CodeOf([&] { failing.OpenForReading(u"C:\\Saida\\r.txt"); }),
            failure_code::kAccessDenied);
  EXPECT_EQ(CodeOf([&] { failing.OpenForReading(u"C:\\Saida\\r.txt"); }), 0);
  EXPECT_EQ(failing.opened.size(), 3u);
}

}  // namespace
}  // namespace brumo01::files

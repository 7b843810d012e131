#include "platform/files/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "testing/as_ordinary_user.h"
#include "testing/temp_dir.h"

namespace brumo01::files {
namespace {

int OpenFailure(const std::string& path) {
  try {
    InputFile::Open(codepage::FromUtf8(path));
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
  InputFile file = InputFile::Open(codepage::FromUtf8(dir.WriteFile("a.txt", "abc")));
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

// Reads `file` to its end in small pieces; the code of the failure met, 0 for none,
// and the bytes read before it.
std::pair<int, std::size_t> ReadAll(InputFile& file,
                                    const std::function<void()>& after_first = {}) {
  std::size_t total = 0;
  char buffer[4096];
  try {
    while (const std::size_t n = file.Read(buffer, sizeof buffer)) {
      if (total == 0 && after_first) after_first();
      total += n;
    }
  } catch (const Failure& failure) {
    return {failure.code(), total};
  }
  return {0, total};
}

// A regular file cut short while it is read did not deliver the report it held.
TEST(InputFileTest, AFileCutWhileReadIsAReadFailure) {
  testing::ScopedTempDir dir;
  const std::string path = dir.WriteFile("r.txt", std::string(100000, 'x'));
  InputFile file = InputFile::Open(codepage::FromUtf8(path));
  const auto [code, read] = ReadAll(file, [&] { ::truncate(path.c_str(), 10000); });
  EXPECT_EQ(code, failure_code::kIoError);
  EXPECT_EQ(read, 10000u);

  // A file that grows meanwhile is read on to its new end.
  const std::string growing = dir.WriteFile("g.txt", std::string(10000, 'x'));
  InputFile more = InputFile::Open(codepage::FromUtf8(growing));
  EXPECT_EQ(ReadAll(more, [&] { ::truncate(growing.c_str(), 20000); }),
            std::pair(0, std::size_t{20000}));
}

// What is not a regular file may never end; it is read up to the limit.
TEST(InputFileTest, StreamsAreReadUpToTheLimit) {
  constexpr std::uint64_t kLimit = 64 << 10;
  InputFile zeros = InputFile::Open(u"/dev/zero", kLimit);
  const auto [code, read] = ReadAll(zeros);
  EXPECT_EQ(code, failure_code::kOutOfMemory);
  EXPECT_LE(read, kLimit);

  testing::ScopedTempDir dir;
  // The writer meets a closed pipe once the reader has given up.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::size_t size : {std::size_t{kLimit}, std::size_t{kLimit + 1}}) {
    InputFile pipe = InputFile::Open(codepage::FromUtf8(fifo), kLimit);
    // The writer opens once the reader has (a pipe that never had a writer reads as
    // ended), and says so before the reader starts.
    std::promise<void> opened;
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ::fcntl(fd, F_SETFL, 0);
      opened.set_value();
      const std::string bytes(size, 'p');
      for (std::size_t done = 0; fd >= 0 && done < size;) {
        const ssize_t n = ::write(fd, bytes.data() + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    opened.get_future().wait();
    const std::pair<int, std::size_t> result = ReadAll(pipe);
    pipe.Close();
    writer.join();
    if (size == kLimit) {
      EXPECT_EQ(result, std::pair(0, size));
    } else {
      EXPECT_EQ(result.first, failure_code::kOutOfMemory);
    }
  }

  // A regular file is read whole, whatever its size.
  InputFile plain = InputFile::Open(
      codepage::FromUtf8(dir.WriteFile("big.txt", std::string(kLimit * 2, 'x'))), kLimit);
  EXPECT_EQ(ReadAll(plain), std::pair(0, std::size_t{kLimit * 2}));
}

}  // namespace
}  // namespace brumo01::files

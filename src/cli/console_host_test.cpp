// The console host's way out for the records: the pieces a text area holds,
// gathered into writes, through a pipe that takes a little at a time.
#include "cli/console_host.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "testing/kept_bytes.h"

namespace brumo01::cli {
namespace {

using testing::KeptBytes;

// What `text` comes out as through a pipe, read on a thread of its own.
std::string ThroughAPipe(const Text& text, bool& written) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  std::string out;
  std::thread reader([&] {
    char buffer[1000];  // less than a pipe holds: the writer is taken a little at a time
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  });
  std::FILE* file = ::fdopen(ends[1], "w");
  std::fputs("before,", file);  // what the stream holds goes first
  written = WriteAnsi(text, file);
  std::fclose(file);
  reader.join();
  ::close(ends[0]);
  return out;
}

TEST(WriteAnsiTest, PiecesComeOutInOrderWhateverTheirNumber) {
  const std::size_t counts[] = {1, IOV_MAX - 1, IOV_MAX, IOV_MAX + 1, 3 * IOV_MAX + 7};
  for (const std::size_t count : counts) {
    SCOPED_TRACE(count);
    // Pieces of one owner, apart from each other, so that none joins the one before.
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += std::to_string(i) + "<br>" + "|";
    KeptBytes kept;
    Text text = Text::FromAnsi("x");
    std::string expected = "before,x";
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t end = bytes.find('|', at);
      text.AppendAnsiKept(std::string_view(bytes).substr(at, end - at), &kept);
      expected += bytes.substr(at, end - at);
      at = end + 1;
    }
    ASSERT_EQ(text.AnsiPieces().size(), count + 1);
    bool written = false;
    EXPECT_TRUE(ThroughAPipe(text, written) == expected);
    EXPECT_TRUE(written);
  }
  bool written = false;
  EXPECT_EQ(ThroughAPipe(Text(u"\u20AC<br>\u0109"), written), "before,\x80<br>?");
  EXPECT_TRUE(written);
}

TEST(WriteAnsiTest, AFullDeviceIsAFailure) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  KeptBytes kept;
  Text text;
  text.AppendAnsiKept("0001,ALFA,<br>", &kept);
  errno = 0;
  EXPECT_FALSE(WriteAnsi(text, full));
  EXPECT_EQ(errno, ENOSPC);
  std::fclose(full);
}

}  // namespace
}  // namespace brumo01::cli

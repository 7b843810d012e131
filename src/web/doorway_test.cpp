// The doorway over socket pairs: what it hands on, and how much it reads of a
// head that never ends.
#include "web/doorway.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace brumo01::web {
namespace {

constexpr std::size_t kBound = 1024;

// One connection given to a doorway: the client's end, and what the doorway did
// with the server's end (handed on with its bytes, or closed).
class DoorwayTest : public ::testing::Test {
 protected:
  DoorwayTest()
      : doorway_(
            DoorwayLimits{kBound, std::chrono::minutes(5), 16},
            [this](int sock, std::string bytes, std::chrono::steady_clock::time_point) {
              std::lock_guard<std::mutex> lock(mutex_);
              handed_ = std::move(bytes);
              ::close(sock);
              changed_.notify_all();
            },
            "HTTP/1.1 500 Internal Server Error\r\n\r\n") {}
  ~DoorwayTest() override {
    doorway_.Stop();
    if (client_ >= 0) ::close(client_);
  }

  // Sends `bytes` and ends the client's side, then gives what the doorway handed
  // on, or nothing once it closed the connection without handing it on. Either
  // comes without waiting on the clock: the doorway reads to the end it was sent.
  std::optional<std::string> SendAndEnd(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    client_ = ends[0];
    // Unread bytes sit in the socket's buffer: the doorway may take them as slowly
    // as it likes.
    int size = 1 << 20;
    ::setsockopt(client_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    EXPECT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ::shutdown(client_, SHUT_WR);
    doorway_.Add(ends[1]);
    // Handed on, or closed: then the client's end reads its end of file.
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return handed_.has_value(); })) {
          return handed_;
        }
      }
      pollfd p{client_, POLLIN, 0};
      char byte;
      if (::poll(&p, 1, 0) == 1 && ::recv(client_, &byte, 1, MSG_DONTWAIT) == 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        return handed_;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> handed_;
  int client_ = -1;
  Doorway doorway_;
};

std::string Head(std::size_t bytes) {
  const std::string start = "GET / HTTP/1.1\r\nX-Filler: ";
  return start + std::string(bytes - start.size() - 4, 'x') + "\r\n\r\n";
}

TEST_F(DoorwayTest, AWholeHeadGoesOnAsItCame) {
  const std::string head = Head(kBound);
  EXPECT_EQ(SendAndEnd(head), head);
}

// Without the bound the doorway would read on for as long as the client sends
// (then close the connection at its end, handing nothing on): it stops one byte
// past the bound, for the worker to refuse.
TEST_F(DoorwayTest, AHeadThatNeverEndsIsReadOneBytePastItsBound) {
  const std::optional<std::string> handed =
      SendAndEnd("GET / HTTP/1.1\r\n" + std::string(8 * kBound, 'x'));
  ASSERT_TRUE(handed.has_value()) << "the connection was closed, not handed on";
  EXPECT_EQ(handed->size(), kBound + 1);
}

TEST_F(DoorwayTest, AClientThatLeavesBeforeItsHeadIsClosed) {
  EXPECT_EQ(SendAndEnd("GET / HTTP/1.1\r\nHost: x\r\n"), std::nullopt);
}

TEST(HeadScannerTest, FindsTheEmptyLineAndCountsTheHeadOnly) {
  const struct {
    const char* bytes;
    bool ended;
    std::size_t counted;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\nbody", true, 18},
      {"GET / HTTP/1.1\n\nbody", true, 16},
      {"GET / HTTP/1.1\r\nA: b\r\n", false, 22},
      {"GET / HTTP/1.1\r\n\r", false, 17},
  };
  for (const auto& c : cases) {
    HeadScanner scanner;
    const std::string bytes = c.bytes;
    // Fed a byte at a time and at once, alike.
    HeadScanner whole;
    for (const char byte : bytes) scanner.Feed(&byte, 1);
    whole.Feed(bytes.data(), bytes.size());
    EXPECT_EQ(scanner.ended(), c.ended) << c.bytes;
    EXPECT_EQ(scanner.bytes(), c.counted) << c.bytes;
    EXPECT_EQ(whole.ended(), c.ended) << c.bytes;
    EXPECT_EQ(whole.bytes(), c.counted) << c.bytes;
  }
}

}  // namespace
}  // namespace brumo01::web

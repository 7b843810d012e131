#include "web/doorway.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>

namespace brumo01::web {

bool HeadScanner::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && !ended_; ++i) {
    ++bytes_;
    const char c = data[i];
    if (c == '\n') {
      if (at_line_start_) ended_ = true;
      at_line_start_ = true;
    } else if (c != '\r') {
      at_line_start_ = false;
    }
  }
  return ended_;
}

Doorway::Doorway(const DoorwayLimits& limits, Ready ready)
    : limits_(limits), ready_(std::move(ready)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { Run(); });
}

Doorway::~Doorway() {
  Stop();
  ::close(wake_);
}

void Doorway::Add(int sock) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) {
    ::close(sock);
    return;
  }
  incoming_.push_back(sock);
  Wake();
}

void Doorway::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    Wake();
  }
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

void Doorway::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void Doorway::Run() {
  std::deque<Waiting> waiting;  // the oldest first
  std::vector<pollfd> fds;
  char block[16 * 1024];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        for (const int sock : incoming_) ::close(sock);
        incoming_.clear();
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      for (const int sock : incoming_) waiting.push_back({sock, now, {}, {}});
      incoming_.clear();
    }
    while (waiting.size() > limits_.max_heads) {
      ::close(waiting.front().sock);
      waiting.pop_front();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting, [&](const Waiting& w) {
      if (now - w.accepted < limits_.head_deadline) return false;
      ::close(w.sock);
      return true;
    });
    waiting_count_ = waiting.size();
    auto next = now + std::chrono::seconds(1);
    for (const Waiting& w : waiting) next = std::min(next, w.accepted + limits_.head_deadline);
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    for (const Waiting& w : waiting) fds.push_back(pollfd{w.sock, POLLIN, 0});
    const auto timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) <= 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
    // fds[i + 1] is waiting[i]; the ones that end are taken out after.
    std::vector<bool> gone(waiting.size(), false);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (fds[i + 1].revents == 0) continue;
      Waiting& w = waiting[i];
      const std::size_t room =
          limits_.max_header_bytes + 1 - std::min(w.bytes.size(), limits_.max_header_bytes);
      const ssize_t n = ::recv(w.sock, block, std::min(sizeof block, room), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      gone[i] = true;
      if (n <= 0) {
        ::close(w.sock);
        continue;
      }
      w.bytes.append(block, static_cast<std::size_t>(n));
      if (w.head.Feed(block, static_cast<std::size_t>(n)) ||
          w.bytes.size() > limits_.max_header_bytes) {
        ready_(w.sock, std::move(w.bytes), w.accepted);
      } else {
        gone[i] = false;
      }
    }
    std::size_t k = 0;
    std::erase_if(waiting, [&](const Waiting&) { return gone[k++]; });
  }
  for (const Waiting& w : waiting) ::close(w.sock);
  waiting_count_ = 0;
}

}  // namespace brumo01::web

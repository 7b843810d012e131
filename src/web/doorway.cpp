#include "web/doorway.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "web/served_connections.h"

namespace brumo01::web {

namespace {

// How long a connection that has sent nothing is not yet idle: long enough for
// a client's head to follow its connection on a loaded machine.
constexpr std::chrono::milliseconds kGrace{100};
// Silent connections within their grace hold no memory: up to this many for
// each head that may wait.
constexpr std::size_t kSilentPerHead = 4;

}  // namespace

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

Doorway::Doorway(const DoorwayLimits& limits, Ready ready, std::string out_of_memory)
    : limits_(limits),
      ready_(std::move(ready)),
      out_of_memory_(std::move(out_of_memory)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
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
  try {
    incoming_.push_back(sock);
  } catch (const std::bad_alloc&) {
    Refuse(sock, out_of_memory_);
    return;
  }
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
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        for (const int sock : incoming_) ::close(sock);
        incoming_.clear();
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      for (const int sock : incoming_) {
        try {
          waiting.push_back({sock, now, {}, {}});
        } catch (const std::bad_alloc&) {
          Refuse(sock, out_of_memory_);
        }
      }
      incoming_.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting, [&](const Waiting& w) {
      if (now - w.accepted < limits_.head_deadline) return false;
      ::close(w.sock);
      return true;
    });
    waiting_count_ = waiting.size();
    auto next = now + std::chrono::seconds(1);
    for (const Waiting& w : waiting) {
      next = std::min(next, w.accepted + limits_.head_deadline);
      // A young one becomes closable once its grace ends, maybe before then.
      if (waiting.size() > limits_.max_heads && now - w.accepted < kGrace) {
        next = std::min(next, w.accepted + kGrace);
      }
    }
    try {
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      for (const Waiting& w : waiting) fds.push_back(pollfd{w.sock, POLLIN, 0});
    } catch (const std::bad_alloc&) {
      // No room to ask after them: each is answered rather than left waiting.
      for (const Waiting& w : waiting) Refuse(w.sock, out_of_memory_);
      waiting.clear();
      continue;
    }
    const auto timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(timeout)) > 0) {
      if (fds[0].revents != 0) {
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
      }
      // fds[i + 1] is waiting[i].
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (fds[i + 1].revents != 0) Read(waiting[i]);
      }
      std::erase_if(waiting, [](const Waiting& w) { return w.gone; });
    }
    Evict(waiting);
  }
  for (const Waiting& w : waiting) ::close(w.sock);
  waiting_count_ = 0;
}

void Doorway::Read(Waiting& w) {
  char block[16 * 1024];
  const std::size_t room =
      limits_.max_header_bytes + 1 - std::min(w.bytes.size(), limits_.max_header_bytes);
  const ssize_t n = ::recv(w.sock, block, std::min(sizeof block, room), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  w.gone = true;
  if (n <= 0) {
    ::close(w.sock);
    return;
  }
  try {
    w.bytes.append(block, static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    Refuse(w.sock, out_of_memory_);
    return;
  }
  if (w.head.Feed(block, static_cast<std::size_t>(n)) ||
      w.bytes.size() > limits_.max_header_bytes) {
    ready_(w.sock, std::move(w.bytes), w.accepted);
  } else {
    w.gone = false;
  }
}

void Doorway::Evict(std::deque<Waiting>& waiting) {
  if (waiting.size() <= limits_.max_heads) return;
  const auto now = std::chrono::steady_clock::now();
  std::size_t count = waiting.size();
  // The idle first (silent past the grace), then those that began a head (past
  // it too), both the oldest first. One within its grace may be the person's,
  // its bytes still on their way: it goes only past the last bounds, silent ones
  // (which hold no memory) past four times `max_heads`, the oldest first.
  const auto close = [&](auto which, std::size_t bound, std::size_t& counted) {
    for (Waiting& w : waiting) {
      if (counted <= bound) return;
      if (w.gone || !which(w)) continue;
      ::close(w.sock);
      w.gone = true;
      --counted;
      if (&counted != &count) --count;
    }
  };
  const auto young = [&](const Waiting& w) { return now - w.accepted < kGrace; };
  close([&](const Waiting& w) { return w.bytes.empty() && !young(w); }, limits_.max_heads, count);
  close([&](const Waiting& w) { return !w.bytes.empty() && !young(w); }, limits_.max_heads, count);
  close([&](const Waiting& w) { return w.bytes.empty(); }, kSilentPerHead * limits_.max_heads,
        count);
  // What the heads hold stays within `max_heads` of them, however young.
  std::size_t holding = 0;
  for (const Waiting& w : waiting) holding += !w.gone && !w.bytes.empty();
  close([&](const Waiting& w) { return !w.bytes.empty(); }, limits_.max_heads, holding);
  std::erase_if(waiting, [](const Waiting& w) { return w.gone; });
}

}  // namespace brumo01::web

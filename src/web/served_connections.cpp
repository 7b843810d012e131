/*
 * Keeps a mutex-guarded table of live connections, so that one can be ended from outside the
 * thread serving it, and adds a few helpers for raw sockets. Add gives the id that Hold, Admit and
 * Remove take, and pending_ always equals the number of entries flagged pending. The table only
 * shuts sockets down; closing them stays with their workers.
 */
#include "web/served_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace brumo01::web {

std::uint64_t ServedConnections::Add(int sock) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids only grow, so the map's order is the order of arrival, which Hold relies on to find the
  // oldest.
  const std::uint64_t id = ++last_id_;
  entries_[id] = Entry{sock, false};
  if (stopping_) ::shutdown(sock, SHUT_RDWR);
  return id;
}

void ServedConnections::Hold(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto held = entries_.find(id);
  if (held == entries_.end() || held->second.pending) return;
  held->second.pending = true;
  ++pending_;
  // The oldest pending first.
  for (auto it = entries_.begin(); pending_ > max_pending_ && it != entries_.end(); ++it) {
    if (!it->second.pending) continue;
    ::shutdown(it->second.sock, SHUT_RDWR);
    // Clearing the flag keeps a later Admit or Remove of this id from lowering the count twice.
    // With a limit of 8, the ninth hold shuts down one connection and the count returns to 8.
    it->second.pending = false;
    --pending_;
  }
}

void ServedConnections::Admit(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end() && it->second.pending) {
    it->second.pending = false;
    --pending_;
  }
}

void ServedConnections::Remove(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  if (it->second.pending) --pending_;
  entries_.erase(it);
}

void ServedConnections::ShutDownAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  for (const auto& [id, entry] : entries_) ::shutdown(entry.sock, SHUT_RDWR);
}

std::size_t ServedConnections::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_;
}

void EndAnswer(int sock) {
  ::shutdown(sock, SHUT_WR);
  char discard[16 * 1024];
  std::size_t drained = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (drained < (1u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{sock, POLLIN, 0};
    // Each wait is 50 ms at most, so a client silent that long ends the drain early; with 20 ms
    // left, it waits only 20.
    if (left.count() <= 0 || ::poll(&p, 1, std::min(50, static_cast<int>(left.count()))) <= 0) {
      break;
    }
    const ssize_t n = ::recv(sock, discard, sizeof discard, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

bool AwaitSocket(int sock, short events, int timeout_ms) {
  pollfd p{sock, events, 0};
  int n;
  do {
    n = ::poll(&p, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  // poll reports POLLHUP unasked; an error alone, or a descriptor that is not open, gives false.
  return n > 0 && (p.revents & (events | POLLHUP)) != 0 && (p.revents & POLLNVAL) == 0;
}

void SocketAddress(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  auto* any = reinterpret_cast<sockaddr*>(&addr);
  // On failure `ip` and `port` keep the caller's values.
  if ((peer ? ::getpeername(sock, any, &length) : ::getsockname(sock, any, &length)) != 0) return;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) != nullptr) ip = text;
  port = ntohs(addr.sin_port);
}

void Refuse(int sock, std::string_view answer) noexcept {
  [[maybe_unused]] const ssize_t n =
      ::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(sock);
}

}  // namespace brumo01::web

// Test helpers: a raw HTTP exchange over a loopback socket, for the requests a
// well-behaved client library will not send (no length, a body cut off, headers
// without their body), and hostile clients that hold connections. Every read is
// bounded: it gives up after `timeout`.
#ifndef BRUMO01_WEB_RAW_HTTP_TEST_UTIL_H_
#define BRUMO01_WEB_RAW_HTTP_TEST_UTIL_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace brumo01::web::testing {

// 127.0.0.1:`port`, as connect and bind take it.
inline sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // True once the server has sent something (or closed), within `timeout`.
  bool Readable(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  }
  // What the server sends until it closes, or until nothing came for `timeout`.
  std::string Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Hostile clients on the machine, on a thread of their own: `count` connections,
// half of them sending nothing, half sending a request head a byte a second that
// never ends; each one the server closes is opened again at once. They stop by
// themselves after `lifetime`, or when they go.
class HostileClients {
 public:
  HostileClients(int port, int count, std::chrono::seconds lifetime)
      : port_(port), count_(count), end_(std::chrono::steady_clock::now() + lifetime) {
    thread_ = std::thread([this] { Run(); });
  }
  ~HostileClients() {
    stop_ = true;
    thread_.join();
  }
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;

  // How many of their connections the server has closed so far.
  std::uint64_t closed() const { return closed_; }

 private:
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in addr = Loopback(port_);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return fd;
  }
  void Run() {
    static constexpr char kHead[] = "GET / HTTP/1.1\r\nX-Slow: ";
    std::vector<pollfd> fds(static_cast<std::size_t>(count_));
    std::vector<std::size_t> sent(fds.size());
    for (pollfd& p : fds) p = {Connect(), POLLIN, 0};
    auto next_byte = std::chrono::steady_clock::now();
    while (!stop_ && std::chrono::steady_clock::now() < end_) {
      ::poll(fds.data(), fds.size(), 100);
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        if (::recv(fds[i].fd, buffer, sizeof buffer, 0) > 0) continue;
        ::close(fds[i].fd);
        ++closed_;
        fds[i] = {Connect(), POLLIN, 0};
        sent[i] = 0;
      }
      if (std::chrono::steady_clock::now() < next_byte) continue;
      next_byte += std::chrono::seconds(1);
      for (std::size_t i = 1; i < fds.size(); i += 2) {
        const char byte = sent[i] < sizeof kHead - 1 ? kHead[sent[i]] : 'x';
        if (::send(fds[i].fd, &byte, 1, MSG_NOSIGNAL) == 1) ++sent[i];
      }
    }
    for (const pollfd& p : fds) ::close(p.fd);
  }

  const int port_;
  const int count_;
  const std::chrono::steady_clock::time_point end_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> closed_{0};
  std::thread thread_;
};

// The status of a raw response ("HTTP/1.1 411 ..."), or 0.
inline int StatusOf(const std::string& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}

}  // namespace brumo01::web::testing

#endif  // BRUMO01_WEB_RAW_HTTP_TEST_UTIL_H_

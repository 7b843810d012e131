// The doorway: connections whose request head has not come whole yet, awaited on
// a thread of its own so that they hold no worker of the server. Each is read as
// its bytes come, closed once its head's deadline passes or its client ends it,
// and the oldest is closed first while more than `max_heads` wait. A head that
// has come whole, or that passed `max_header_bytes` (for the worker to refuse;
// the doorway never reads more than one byte past the bound), goes on to `ready`
// with the bytes read, on the doorway's thread.
//
// While more than `max_heads` wait, what has come is read first, and only then
// is any closed: the idle ones (that have sent nothing for a moment) oldest
// first, then those that began a head, oldest first; one that has just come and
// sent nothing yet goes only when silent ones pass four times `max_heads`. A
// connection whose head has arrived is never closed for another.
// A connection there is no memory to hold is answered with the answer given
// (made ahead) and closed; the doorway itself goes on.
//
// It knows sockets only (file descriptors it owns once added: it closes them or
// hands them on), not the HTTP library; httplib_server.h hands it the library's
// connections. Thread-safe.
#ifndef BRUMO01_WEB_DOORWAY_H_
#define BRUMO01_WEB_DOORWAY_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brumo01::web {

// Finds the end of a request's head, its empty line (CR LF, or LF alone), in
// bytes fed in their order, and counts the head's bytes (up to its end).
class HeadScanner {
 public:
  // Feeds `size` bytes; true once the head has ended (within them or before).
  bool Feed(const char* data, std::size_t size);
  bool ended() const { return ended_; }
  std::size_t bytes() const { return bytes_; }

 private:
  bool ended_ = false;
  bool at_line_start_ = false;
  std::size_t bytes_ = 0;
};

struct DoorwayLimits {
  // The request line and every header line together.
  std::size_t max_header_bytes = 64 * 1024;
  std::chrono::milliseconds head_deadline{5000};
  std::size_t max_heads = 256;
};

class Doorway {
 public:
  // A connection's head has come (or passed its bound): the socket, the bytes
  // read from it, and when it was added. It takes the socket whatever happens,
  // and raises nothing.
  using Ready = std::function<void(int, std::string, std::chrono::steady_clock::time_point)>;

  // `out_of_memory`: the bytes that answer a connection there is no memory to hold.
  Doorway(const DoorwayLimits& limits, Ready ready, std::string out_of_memory);
  ~Doorway();
  Doorway(const Doorway&) = delete;
  Doorway& operator=(const Doorway&) = delete;

  void Add(int sock);
  // Closes every connection waiting, and any that comes later.
  void Stop();
  // Connections awaiting their head now.
  std::size_t waiting() const { return waiting_count_; }

 private:
  struct Waiting {
    int sock;
    std::chrono::steady_clock::time_point accepted;
    std::string bytes;
    HeadScanner head;
    bool gone = false;  // closed or handed on: taken out once the round ends
  };

  void Wake();
  void Run();
  // Reads what came on `w`, handing its head on once whole; marks it gone when
  // it has ended.
  void Read(Waiting& w);
  // Closes connections past `max_heads`, as the class comment says.
  void Evict(std::deque<Waiting>& waiting);

  const DoorwayLimits limits_;
  const Ready ready_;
  const std::string out_of_memory_;
  const int wake_;
  std::mutex mutex_;
  std::vector<int> incoming_;
  bool stopping_ = false;
  std::atomic<std::size_t> waiting_count_{0};
  std::mutex join_mutex_;
  std::thread thread_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_DOORWAY_H_

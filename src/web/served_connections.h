// Every connection a worker of the server serves, by the order they came in:
// those whose request is not admitted yet are pending, and past `max_pending`
// the oldest pending is shut down. A socket is shut down here only while its
// worker has it registered, so never after that worker has closed it (and its
// number could belong to another file). It knows sockets only. Thread-safe.
#ifndef BRUMO01_WEB_SERVED_CONNECTIONS_H_
#define BRUMO01_WEB_SERVED_CONNECTIONS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace brumo01::web {

class ServedConnections {
 public:
  explicit ServedConnections(std::size_t max_pending) : max_pending_(max_pending) {}

  // Registers `sock`, shut down at once when every connection is ending.
  std::uint64_t Add(int sock);
  // The guard let the request through without admitting it: its body may come
  // as slowly as its client likes, within the head's deadline. Only such
  // requests count as pending. One whose head the library refuses, or that the
  // guard answers, is over once answered, and one about to meet the guard has
  // its head whole already: counting those too would close them (a page's own
  // requests among them) under a burst before their answers went.
  void Hold(std::uint64_t id);
  void Admit(std::uint64_t id);
  void Remove(std::uint64_t id);
  // Shuts down every connection, and any registered later.
  void ShutDownAll();
  std::size_t pending() const;

 private:
  struct Entry {
    int sock;
    bool pending;
  };
  const std::size_t max_pending_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t last_id_ = 0;
  std::size_t pending_ = 0;
  bool stopping_ = false;
};

// Ends the answer sent on `sock` and reads away what its client still sends (up
// to a megabyte, while it keeps coming, for half a second at most), without
// closing it: a request refused before its body was read leaves bytes unread,
// and closing over them resets the connection, which can take the answer with it.
void EndAnswer(int sock);

// Waits up to `timeout_ms` for `events` on `sock` (a hang-up counts): whether
// they came.
bool AwaitSocket(int sock, short events, int timeout_ms);
// The address and port of `sock`'s peer (`peer`), or its own.
void SocketAddress(int sock, bool peer, std::string& ip, int& port);

// Sends `answer` (bytes made ahead) on `sock` as far as the socket takes them at
// once, and closes it: for a connection there is no memory to serve, so nothing
// here allocates.
void Refuse(int sock, std::string_view answer) noexcept;

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_SERVED_CONNECTIONS_H_

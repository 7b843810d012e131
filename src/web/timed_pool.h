// TimedPool: the server's pool of workers (the library's public ThreadPool), with
// how long each connection waited for a worker told, and a word before it shuts
// down (the doorway stops handing it connections). A connection the listener
// accepted when there is no memory to queue it is handed on on the listener's
// thread (enqueue); one the doorway hands on is answered instead (TryEnqueue).
// Thread-safe.
#ifndef BRUMO01_WEB_TIMED_POOL_H_
#define BRUMO01_WEB_TIMED_POOL_H_

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace brumo01::web {

class TimedPool final : public httplib::TaskQueue {
 public:
  TimedPool(std::size_t threads, std::function<void(std::chrono::steady_clock::duration)> waited,
            std::function<void()> before_shutdown)
      : pool_(threads), waited_(std::move(waited)), before_shutdown_(std::move(before_shutdown)) {}

  void enqueue(std::function<void()> fn) override {
    if (!TryEnqueue(fn)) fn();
  }
  // False when there is no memory to queue `fn`, which then is as it was (when
  // it can be assigned).
  template <typename Fn>
  bool TryEnqueue(Fn& fn) noexcept {
    std::shared_ptr<Fn> held;
    try {
      held = std::make_shared<Fn>(std::move(fn));
      const auto queued = std::chrono::steady_clock::now();
      pool_.enqueue([this, queued, held] {
        waited_(std::chrono::steady_clock::now() - queued);
        (*held)();
      });
      return true;
    } catch (const std::bad_alloc&) {
      if constexpr (std::is_move_assignable_v<Fn>) {
        if (held) fn = std::move(*held);
      }
      return false;
    }
  }
  void shutdown() override {
    before_shutdown_();
    pool_.shutdown();
  }

 private:
  httplib::ThreadPool pool_;
  const std::function<void(std::chrono::steady_clock::duration)> waited_;
  const std::function<void()> before_shutdown_;
};

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_TIMED_POOL_H_

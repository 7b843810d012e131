#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "cli/commands.h"
#include "cli/output.h"
#include "hosting/page_session.h"
#include "web/browser.h"
#include "web/server.h"

namespace brumo01::cli {

namespace {

// The signals that end the server (Ctrl+C, kill, the terminal closing, Ctrl+\),
// blocked on every thread and taken by a thread of their own from the first
// moment. Until the server is up, one ends the command at once, as the signal
// would: what the start had made is then a killed server's, which the next
// start sweeps. Afterwards it asks for the orderly end (Wait returns), which
// removes the staged uploads and the redirect file.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&set_, signal_number);
    }
    // Before any other thread starts, so that every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    watcher_ = std::jthread([this](const std::stop_token& stop) { Watch(stop); });
  }
  ~StopSignals() {
    watcher_.request_stop();
    watcher_.join();
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The server is up: a signal from now on asks for its orderly end.
  void Serving() {
    std::lock_guard<std::mutex> lock(mutex_);
    serving_ = true;
  }
  // Until a signal came (true) or `timeout` passed (false).
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return asked_.wait_for(lock, timeout, [this] { return stop_; });
  }

 private:
  void Watch(const std::stop_token& stop) {
    // A short tick, so that the end of the command need not wait for a signal.
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      const int signal_number = sigtimedwait(&set_, nullptr, &tick);
      if (signal_number <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (!serving_) EndNow(signal_number);
      stop_ = true;
      asked_.notify_all();
      return;
    }
  }
  // Ends the process as the signal does when nobody takes it.
  [[noreturn]] static void EndNow(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    ::kill(::getpid(), signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::_Exit(128 + signal_number);
  }

  sigset_t set_;
  std::mutex mutex_;
  std::condition_variable asked_;
  bool serving_ = false;
  bool stop_ = false;
  std::jthread watcher_;
};

int RunServe(int port, bool open_browser, int idle_seconds) {
  StopSignals stop_signals;
  // A browser that goes mid-answer must not end the server.
  ::signal(SIGPIPE, SIG_IGN);

  web::ServerOptions options;
  options.port = port;
  options.fallback_library = hosting::InstalledLibrary();
  std::unique_ptr<web::WebServer> server;
  try {
    server = std::make_unique<web::WebServer>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varzel: %s\n", e.what());
    return kExitCallFailed;
  }
  server->Start();
  stop_signals.Serving();
  // Said at once when it cannot go out: a script waits for this line. The server
  // still serves the browser it opens, and ends with the failing status.
  WriteOut(server->Url() + "\n");
  const int status = FinishOutput(kExitOk);
  std::optional<web::RedirectFile> redirect;
  if (open_browser) {
    try {
      redirect.emplace(server->Url());
      if (!web::OpenBrowser(redirect->path())) {
        std::fprintf(stderr, "varzel: no browser could be opened; open the address above\n");
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varzel: %s; open the address above\n", e.what());
    }
  }
  if (idle_seconds == 0) {
    std::fprintf(stderr, "varzel: serving the page until interrupted (Ctrl+C)\n");
    while (!stop_signals.Wait(std::chrono::hours(24))) {
    }
  } else {
    std::fprintf(stderr,
                 "varzel: serving the page until interrupted (Ctrl+C) or until no page has been "
                 "open for %d s\n",
                 idle_seconds);
    const std::chrono::seconds idle(idle_seconds);
    while (!stop_signals.Wait(std::chrono::milliseconds(250))) {
      if (server->UnusedFor(idle)) {
        std::fprintf(stderr, "varzel: no page has been open for %d s; the server ends\n",
                     idle_seconds);
        break;
      }
    }
  }
  server->Stop();
  return status;
}

}  // namespace

void AddServeCommand(CLI::App& app, int& status) {
  auto port = std::make_shared<int>(0);
  auto no_open = std::make_shared<bool>(false);
  auto idle_seconds = std::make_shared<int>(0);
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Serve the page on 127.0.0.1 for a browser; its address goes alone on the first line of "
      "standard output");
  serve->add_option("--port", *port, "the port to listen on (0: a free one)")
      ->check(CLI::Range(0, 65535));
  serve->add_flag("--no-open", *no_open, "do not open the browser");
  serve
      ->add_option("--idle-timeout", *idle_seconds,
                   "end once no page has been open for this many seconds (0: never)")
      ->check(CLI::Range(0, 86400));
  serve->callback([port, no_open, idle_seconds, &status] {
    status = RunServe(*port, !*no_open, *idle_seconds);
  });
}

}  // namespace brumo01::cli

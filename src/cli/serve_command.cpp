/*
 * Runs the page's web server inside the command while the calling thread waits for a reason to
 * end. The stop signals are blocked first, then the server is built and started, its address is
 * printed and, unless declined, a browser is opened on a redirect file. The wait ends on a stop
 * signal or, with an idle limit, once the server has gone unused that long; both lead to the same
 * Stop and a successful status.
 */
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "hosting/page_session.h"
#include "web/browser.h"
#include "web/server.h"

namespace brumo01::cli {

namespace {

int RunServe(int port, bool open_browser, int idle_seconds) {
  // The signals that end the server are taken by sigwait below, on this thread:
  // blocked before any thread starts, so every thread inherits the mask. Each of
  // them (Ctrl+C, kill, the terminal closing, Ctrl+\) ends it the same way, its
  // staged uploads and the redirect file removed.
  sigset_t stop_signals;
  // The set must be emptied before signals are added. It serves both the mask and the waits below,
  // since sigwait and sigtimedwait need their signals blocked: otherwise the default action would
  // end the process before any cleanup.
  sigemptyset(&stop_signals);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&stop_signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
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
  std::printf("%s\n", server->Url().c_str());
  // Standard output is fully buffered when it is a pipe, so without the flush a program waiting
  // for the address would see nothing while the server runs.
  std::fflush(stdout);
  // Declared outside the branch so that the file outlives the OpenBrowser call and is still there
  // when the browser gets round to reading it.
  std::optional<web::RedirectFile> redirect;
  if (open_browser) {
    // Failing to open a browser is not fatal: the address is already printed and the server keeps
    // running.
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
    int signal_number = 0;
    // sigwait returns 0 once it has taken a signal and an error number otherwise, in which case
    // the wait is repeated.
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
  } else {
    std::fprintf(stderr,
                 "varzel: serving the page until interrupted (Ctrl+C) or until no page has been "
                 "open for %d s\n",
                 idle_seconds);
    const std::chrono::seconds idle(idle_seconds);
    const timespec tick{0, 250'000'000};
    // Returns the signal's number, which ends the loop, or -1 when the quarter-second tick runs
    // out. Idleness is thus checked about four times a second, and a limit of 60 s is noticed at
    // most about 0.25 s late.
    while (sigtimedwait(&stop_signals, nullptr, &tick) < 0) {
      if (server->UnusedFor(idle)) {
        std::fprintf(stderr, "varzel: no page has been open for %d s; the server ends\n",
                     idle_seconds);
        break;
      }
    }
  }
  server->Stop();
  return kExitOk;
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

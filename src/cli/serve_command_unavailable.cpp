// serve where the page host is not built (the Windows build: no HTTP server
// library there): the subcommand is known, says so and ends with the usage status.
#include <cstdio>

#include "cli/commands.h"

namespace brumo01::cli {

void AddServeCommand(CLI::App& app, int& status) {
  CLI::App* serve = app.add_subcommand("serve", "Serve the page (not in this build)");
  serve->allow_extras();
  serve->callback([&status] {
    std::fputs("varzel: serve is not in this build of varzel\n", stderr);
    status = kExitUsage;
  });
}

}  // namespace brumo01::cli

// The export subcommands of varzel: convert (import, then the save button) and
// save (the published method, called as a client other than the page).
#ifndef BRUMO01_CLI_SAVE_COMMANDS_H_
#define BRUMO01_CLI_SAVE_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace brumo01::cli {

// Adds "convert" and "save" to `app`; the chosen one leaves its exit status in `status`.
void AddSaveCommands(CLI::App& app, int& status);

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_SAVE_COMMANDS_H_

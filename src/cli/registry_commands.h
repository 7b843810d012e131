// The library subcommands of varzel: register and unregister call the library's
// own entry points; typelib prints what the library declares, read from its file
// without loading it.
#ifndef BRUMO01_CLI_REGISTRY_COMMANDS_H_
#define BRUMO01_CLI_REGISTRY_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <string>

namespace brumo01::cli {

// Adds "register", "unregister" and "typelib"; each takes an optional LIBRARY
// (brumo01.so beside the executable without it) and leaves its exit status in
// `status`: 0, or 3 with one line on standard error saying what went wrong.
void AddRegistryCommands(CLI::App& app, int& status);

// What `varzel --version` prints, two lines: this command's version, then the
// component library's as its version resource spells it, with the library's path
// (the library the page object would come from).
std::string VersionText();

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_REGISTRY_COMMANDS_H_

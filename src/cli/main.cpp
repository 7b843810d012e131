// varzel: the brumo01 component behind a console host.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/registry_commands.h"
#include "cli/save_commands.h"
#include "hosting/page_session.h"
#include "platform/failure/failure.h"

namespace {

// A usage error in the command's own words, one line, as every other message is.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error) {
  std::string text = error.what();
  const bool no_command = app.get_subcommands().empty();
  if (no_command && !app.remaining().empty()) {
    return "unknown command '" + app.remaining().front() + "'";
  }
  if (no_command) return "no command given";
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::string::size_type colon = text.find(": ");
    const std::string extras = colon == std::string::npos ? text : text.substr(colon + 2);
    return "unexpected argument '" + extras.substr(0, extras.find(' ')) + "'";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    return text.substr(0, text.find(':')) + " needs a value";
  }
  if (const std::string::size_type at = text.find("File does not exist: ");
      at != std::string::npos) {
    return "no such file: " + text.substr(at + 21);
  }
  return text;
}

// What the command wrote to standard output must have gone out: a full disk or
// a pipe closed early (SIGPIPE ignored) fails the command, --help included,
// unless it failed already.
int AfterOutput(int status) {
  errno = 0;
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed || status == brumo01::cli::kExitCallFailed) return status;
  std::fprintf(stderr, "varzel: cannot write to standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return brumo01::cli::kExitCallFailed;
}

int Run(int argc, char** argv) {
  using namespace brumo01::cli;
  brumo01::hosting::StartHostProcess();
  CLI::App app{"varzel: company registry reports to company records"};
  app.require_subcommand(1);
  app.set_version_flag(
      "--version", [] { return VersionText(); },
      "Print the version of varzel and of the component library");
  int status = kExitOk;

  AddImportCommands(app, status);
  AddCheckCommand(app, status);
  AddTableCommand(app, status);
  AddSaveCommands(app, status);
  AddRegistryCommands(app, status);
  AddServeCommand(app, status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return FinishOutput(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return FinishOutput(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    // The text already ends its lines.
    WriteOut(e.what());
    return FinishOutput(kExitOk);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "varzel: %s (see varzel --help)\n", UsageMessage(app, e).c_str());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Wherever memory ran out outside the page object, it is the command's failure.
    ReportFailure("the command", brumo01::failure_code::kOutOfMemory);
    return kExitCallFailed;
  }
  return FinishOutput(status);
}

}  // namespace

int main(int argc, char** argv) { return AfterOutput(Run(argc, argv)); }

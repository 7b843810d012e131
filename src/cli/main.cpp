// varzel: the brumo01 component behind a console host.
#include <CLI/CLI.hpp>
#include <new>

#include "cli/commands.h"
#include "cli/registry_commands.h"
#include "cli/save_commands.h"
#include "hosting/host_process.h"
#include "platform/failure/failure.h"

int main(int argc, char** argv) {
  using namespace brumo01::cli;
  brumo01::hosting::StartHostProcess();
  CLI::App app{"varzel: company registry reports to company records"};
  app.require_subcommand(1);
  int status = kExitOk;

  AddImportCommands(app, status);
  AddSaveCommands(app, status);
  AddRegistryCommands(app, status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Wherever memory ran out outside the page object, it is the command's failure.
    ReportFailure("the command", brumo01::failure_code::kOutOfMemory);
    return kExitCallFailed;
  }
  return status;
}

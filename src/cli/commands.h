// The subcommands of varzel. Each Add*Command adds its subcommands to `app`; the
// chosen one runs from its callback and leaves its exit status in `status`.
#ifndef BRUMO01_CLI_COMMANDS_H_
#define BRUMO01_CLI_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/console_host.h"
#include "hosting/page_session.h"

namespace brumo01::cli {

// Exit statuses of the varzel command.
inline constexpr int kExitOk = 0;          // no box was shown
inline constexpr int kExitMessage = 1;     // a message box was shown
inline constexpr int kExitUsage = 2;       // the command line was wrong
inline constexpr int kExitCallFailed = 3;  // an event call or the method failed
inline constexpr int kExitFindings = 4;    // check: a report has findings
inline constexpr int kExitNoRecords = 5;   // table: a report gave no record

// The argument that names standard input.
inline constexpr char kStandardInput[] = "-";

// What the REPORT arguments of import and convert take.
inline constexpr char kReportsOrInputHelp[] =
    "report files, imported in order; - or none is standard input; one that is not a regular "
    "file (a named pipe) is read as its writer delivers it, waiting while the writer keeps it "
    "open, up to 1 GiB";
inline constexpr char kReportHelp[] =
    "report files, imported in order; - is standard input; one that is not a regular file (a "
    "named pipe) is read as its writer delivers it, waiting while the writer keeps it open, up "
    "to 1 GiB";

// The file a REPORT or FILE argument names: "-" is standard input, as for every filter.
std::string ArgumentPath(const std::string& argument);

// True when "-" stands at most once among `arguments`; otherwise false, once the
// usage error has been printed (standard input can be read only once).
bool StandardInputAtMostOnce(const std::vector<std::string>& arguments);
// No report named: standard input, unless it is a terminal (a usage error,
// told with the usage line of `command`). False when the command cannot go on;
// also when - is named more than once.
bool ReportsOrStandardInput(std::vector<std::string>& reports, const std::string& command);

void AddImportCommands(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddTableCommand(CLI::App& app, int& status);
void AddServeCommand(CLI::App& app, int& status);

// Creates the page object behind `host` and tells the host where its library is;
// nullptr once the reason it cannot be had has been printed.
std::unique_ptr<hosting::PageSession> OpenSession(ConsoleHost& host);

// Each report in turn becomes the value of FUpld_varzel and its change event.
// Returns 0, or the code of the first failed event call (already reported on
// standard error); the reports after it are not imported.
int ImportReports(hosting::PageSession& session, ConsoleHost& host,
                  const std::vector<std::string>& reports);

// The status for a run that ended normally: whether a box was shown.
int StatusAfter(const ConsoleHost& host);

// Reports a failed call on standard error: "varzel: WHAT failed with error CODE",
// and for a refused link what it was.
void ReportFailure(const std::string& what, int code);

}  // namespace brumo01::cli

#endif  // BRUMO01_CLI_COMMANDS_H_

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>

#include "cli/commands.h"
#include "cli/output.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"

namespace brumo01::cli {

std::string ArgumentPath(const std::string& argument) {
  return argument == kStandardInput ? "/dev/stdin" : argument;
}

bool StandardInputAtMostOnce(const std::vector<std::string>& arguments) {
  if (std::count(arguments.begin(), arguments.end(), kStandardInput) <= 1) return true;
  std::fprintf(stderr, "varzel: - (standard input) can be given only once (see varzel --help)\n");
  return false;
}

bool ReportsOrStandardInput(std::vector<std::string>& reports, const std::string& command) {
  if (!reports.empty()) return StandardInputAtMostOnce(reports);
  if (::isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "varzel: no REPORT named, and standard input is a terminal\n"
                 "Usage: varzel %s [OPTIONS] [REPORT...] (see varzel %s --help)\n",
                 command.c_str(), command.c_str());
    return false;
  }
  reports.push_back(kStandardInput);
  return true;
}

int StatusAfter(const ConsoleHost& host) {
  return host.messages_shown() > 0 ? kExitMessage : kExitOk;
}

void ReportFailure(const std::string& what, int code) {
  // The code alone would read as any refusal; this one the person must understand.
  const char* why = code == failure_code::kForeignLink
                        ? ": the file's name is a symbolic link that another user put in a "
                          "shared folder, which is never followed"
                        : "";
  const std::string told = what + " failed with error " + std::to_string(code) + why;
  std::fprintf(stderr, "varzel: %s\n", (*why != '\0' ? told : WithReason(told, code)).c_str());
}

std::unique_ptr<hosting::PageSession> OpenSession(ConsoleHost& host) {
  try {
    std::unique_ptr<hosting::PageSession> session =
        hosting::PageSession::Open(host, hosting::InstalledLibrary(), &host, nullptr, &host);
    host.set_component_folder(session->LibraryFolder());
    return session;
  } catch (const hosting::SessionError& error) {
    std::fprintf(stderr, "varzel: %s\n", error.what());
    return nullptr;
  }
}

int ImportReports(hosting::PageSession& session, ConsoleHost& host,
                  const std::vector<std::string>& reports) {
  for (const std::string& report : reports) {
    host.WriteValue(Element::kFUpldVarzel, Text(codepage::FromUtf8(ArgumentPath(report))));
    host.set_report(report == kStandardInput ? "standard input" : report);
    const int code = session.Fire(EventSource::kFUpldVarzel, kDispidChange);
    host.set_report("");
    if (code != 0) {
      host.EndProgress();
      ReportFailure("the import of " + report, code);
      return code;
    }
  }
  return 0;
}

namespace {

int RunImport(std::vector<std::string> reports) {
  if (!ReportsOrStandardInput(reports, "import")) return kExitUsage;
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host);
  if (!session) return kExitCallFailed;
  const int failed = ImportReports(*session, host, reports);
  host.EndProgress();
  const int status = failed != 0 ? kExitCallFailed : StatusAfter(host);
  // What was imported before a failure still goes out: nothing is lost. The records
  // go out on a thread of their own while this one ends the session, whose page
  // object gives the report's bytes and lines back to the system: freeing hundreds
  // of megabytes page by page then costs no time after the last record. The writer
  // only reads the records' bytes, which nothing changes once the session is done
  // calling the host, and this thread keeps the value that holds them.
  // Without a thread to spare, they go out on this one first.
  const Text records = host.ReadValue(Element::kTxtBuffer);
  const auto write = [&records] {
    return WriteAnsi(records, stdout) ? 0 : (errno != 0 ? errno : EIO);
  };
  std::future<int> written;
  try {
    written = std::async(std::launch::async, write);
  } catch (const std::system_error&) {
    written = std::async(std::launch::deferred, write);
    written.wait();
  }
  session.reset();
  if (const int error = written.get(); error != 0) {
    TellOutputFailure(std::string("cannot write the records to standard output: ") +
                      std::strerror(error));
    return kExitCallFailed;
  }
  return status;
}

}  // namespace

void AddImportCommands(CLI::App& app, int& status) {
  auto reports = std::make_shared<std::vector<std::string>>();
  CLI::App* command = app.add_subcommand(
      "import",
      "Import company registry reports and print their company records (Windows-1252, "
      "each record followed by <br>) on standard output");
  command->add_option("REPORT", *reports, kReportsOrInputHelp);
  command->callback([reports, &status] { status = RunImport(*reports); });
}

}  // namespace brumo01::cli

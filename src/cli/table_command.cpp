// varzel table: the records of each report's import as one table for other tools.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "hosting/table_writers.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/text_writer.h"

namespace brumo01::cli {

namespace {

// Standard output, written as the bytes come.
class StandardOutput final : public files::ByteSink {
 public:
  void Write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Fail();
  }
  void Commit() override {
    if (std::fflush(stdout) != 0) Fail();
  }
  const std::string& error() const { return error_; }

 private:
  [[noreturn]] void Fail() {
    error_ = std::strerror(errno);
    throw Failure(files::FailureCodeFor(errno, ""));
  }
  std::string error_;
};

struct TableRequest {
  std::vector<std::string> reports;
  std::string format = "csv";
  std::string encoding = "utf-8";
  bool encoding_given = false;
  std::string output;
};

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "varzel: %s (see varzel --help)\n", message.c_str());
  return kExitUsage;
}

int RunTable(const TableRequest& request) {
  const hosting::TableFormat format = request.format == "xlsx"    ? hosting::TableFormat::kXlsx
                                      : request.format == "jsonl" ? hosting::TableFormat::kJsonLines
                                                                  : hosting::TableFormat::kCsv;
  if (request.encoding_given && format != hosting::TableFormat::kCsv) {
    return Usage("--encoding is for --format csv: " + request.format + " is always UTF-8");
  }
  if (format == hosting::TableFormat::kXlsx && !hosting::kXlsxInThisBuild) {
    return Usage("--format xlsx is not in this build of varzel");
  }
  if (format == hosting::TableFormat::kXlsx && request.output.empty() && ::isatty(STDOUT_FILENO)) {
    return Usage("--format xlsx needs -o FILE, or a standard output that is not a terminal");
  }
  const std::string where = request.output.empty() ? "standard output" : request.output;
  StandardOutput standard_output;
  std::optional<files::TextWriter> file;
  if (!request.output.empty()) {
    try {
      file.emplace(files::TextWriter::Create(codepage::FromUtf8(request.output)));
    } catch (const Failure& failure) {
      ReportFailure("writing the table to " + where, failure.code());
      return kExitCallFailed;
    }
  }
  files::ByteSink& sink = file ? static_cast<files::ByteSink&>(*file) : standard_output;
  const std::unique_ptr<hosting::TableWriter> writer =
      hosting::MakeTableWriter(format,
                               request.encoding == "cp1252" ? hosting::TableEncoding::kCp1252
                                                            : hosting::TableEncoding::kUtf8,
                               sink, TempFolder());

  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host);
  if (!session) return kExitCallFailed;
  if (const int code = session->SetTableSink(writer.get()); code != 0) {
    ReportFailure("the table of the records", code);
    return kExitCallFailed;
  }
  const int failed = ImportReports(*session, host, request.reports);
  host.EndProgress();
  session.reset();
  // What was imported before a failure still goes out: nothing is lost.
  if (const std::optional<hosting::TableError> error = writer->Finish()) {
    std::string what = error->what;
    if (what.empty() && !standard_output.error().empty()) what = standard_output.error();
    if (what.empty()) what = "error " + std::to_string(error->code);
    TellOutputFailure("the table cannot be written to " + where + ": " + what);
    return kExitCallFailed;
  }
  if (file && !file->KeptCopy().empty()) {
    TellWrittenInPlace(request.output, file->KeptCopy(), "writing");
  }
  return failed != 0 ? kExitCallFailed : StatusAfter(host);
}

}  // namespace

void AddTableCommand(CLI::App& app, int& status) {
  auto request = std::make_shared<TableRequest>();
  CLI::App* table = app.add_subcommand(
      "table",
      "Import company registry reports, as import does, and write their records as one table: "
      "a row per record, a column per field of the record layout, and a last column "
      "(problemas) saying which labelled lines a block lacked or repeated");
  table->add_option("REPORT", request->reports, kReportHelp)->required();
  table->add_option("--format", request->format, "csv (the default), jsonl or xlsx")
      ->check(CLI::IsMember({"csv", "jsonl", "xlsx"}));
  CLI::Option* encoding =
      table
          ->add_option("--encoding", request->encoding,
                       "csv in utf-8 (the default, after a byte-order mark) or in cp1252 "
                       "(Windows-1252, no mark)")
          ->check(CLI::IsMember({"utf-8", "cp1252"}));
  table->add_option("-o,--output", request->output,
                    "the file to write (replaced whole when done); standard output by default");
  table->callback([request, encoding, &status] {
    request->encoding_given = encoding->count() > 0;
    status = RunTable(*request);
  });
}

}  // namespace brumo01::cli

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
  // A report that gives no record (not a report, an empty file) fails the table
  // as one that cannot be read does, in words of the command's own: the component
  // says nothing of it.
  int failed = 0;
  std::vector<std::string> empty;
  for (const std::string& report : request.reports) {
    const std::uint64_t rows = writer->rows();
    const int shown = host.messages_shown();
    failed = ImportReports(*session, host, {report});
    if (failed != 0) break;
    if (writer->rows() == rows && host.messages_shown() == shown) empty.push_back(report);
  }
  host.EndProgress();
  session.reset();
  for (const std::string& report : empty) {
    std::fprintf(stderr, "varzel: %s: no company record in it\n",
                 report == "-" ? "standard input" : report.c_str());
  }
  const int status = failed != 0             ? kExitCallFailed
                     : host.messages_shown() ? StatusAfter(host)
                     : !empty.empty()        ? kExitNoRecords
                                             : kExitOk;
  // A file is replaced only by a whole table, so a failed run leaves it as it
  // was; standard output still gets what was imported before a failure, unless
  // that is no record at all.
  if ((file && status != kExitOk) || writer->rows() == 0) return status;
  if (const std::optional<hosting::TableError> error = writer->Finish()) {
    std::string what = error->what;
    if (what.empty() && !standard_output.error().empty()) what = standard_output.error();
    if (what.empty()) what = "error " + std::to_string(error->code);
    std::fprintf(stderr, "varzel: the table cannot be written to %s: %s\n", where.c_str(),
                 what.c_str());
    return kExitCallFailed;
  }
  return status;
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

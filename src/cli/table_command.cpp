// varzel table: the records of each report's import as one table for other tools.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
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
#include "platform/memory/growable.h"

namespace brumo01::cli {

namespace {

// Standard output, written as the bytes come.
class StandardOutput final : public files::ByteSink {
 public:
  void Write(std::string_view bytes) override {
    // A short count means failure, and Fail is called at once, while errno still belongs to
    // fwrite.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Fail();
  }
  void Commit() override {
    // fwrite may only have filled the buffer, so an error such as a full disk can first show here.
    if (std::fflush(stdout) != 0) Fail();
  }
  const std::string& error() const { return error_; }

 private:
  // Keeps the system's wording beside the thrown code, for RunTable to print when the writer's own
  // error has no text.
  [[noreturn]] void Fail() {
    error_ = std::strerror(errno);
    throw Failure(files::FailureCodeFor(errno, ""));
  }
  std::string error_;
};

// Tells each row which report it came from, then hands it on.
class FromReport final : public TableSink {
 public:
  explicit FromReport(TableSink& next) : next_(next) {}
  // The rows from now on are `report`'s, as the command line names it.
  void set_report(const std::string& report) {
    name_ = report == kStandardInput ? "standard input"
                                     : codepage::ToUtf8Text(codepage::FromUtf8Text(report));
  }
  void OnRows(const TableRows& rows) override {
    TableRows named = rows;
    named.source = name_;
    next_.OnRows(named);
  }

 private:
  TableSink& next_;
  std::string name_;  // valid UTF-8, as the rows' source must be
};

struct TableRequest {
  std::vector<std::string> reports;
  std::string format = "csv";
  std::string encoding = "utf-8";
  std::string delimiter = ",";
  std::string header;  // words or names; by default words in XLSX, names elsewhere
  bool no_header = false;
  bool bom = false;
  bool escape_formulas = false;
  bool schema = false;
  bool source = false;
  std::string output;
  // Which options were given, for those that only one format takes.
  bool encoding_given = false;
  bool delimiter_given = false;
};

// An empty TMPDIR counts as unset.
std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "varzel: %s (see varzel --help)\n", message.c_str());
  return kExitUsage;
}

// The columns as a Table Schema: every cell of a record a string, and an empty
// cell a value of its own (not a missing one), so that a tool reading by it keeps
// each cell; with the source, the report's name and its line, a number, first.
std::string Schema(bool source) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  if (source) {
    fields.push_back({{"name", hosting::kSourceColumns[0]},
                      {"title", hosting::kSourceLabels[0]},
                      {"type", "string"}});
    fields.push_back({{"name", hosting::kSourceColumns[1]},
                      {"title", hosting::kSourceLabels[1]},
                      {"type", "integer"}});
  }
  for (std::size_t c = 0; c < kTableColumnCount; ++c) {
    fields.push_back({{"name", kTableColumns[c]}, {"title", kTableLabels[c]}, {"type", "string"}});
  }
  const nlohmann::ordered_json schema = {{"fields", fields},
                                         {"missingValues", nlohmann::ordered_json::array()}};
  return schema.dump(2) + "\n";
}

int RunTable(const TableRequest& request) {
  if (request.schema) {
    const std::string schema = Schema(request.source);
    std::fwrite(schema.data(), 1, schema.size(), stdout);
    return kExitOk;
  }
  const hosting::TableFormat format = request.format == "xlsx"    ? hosting::TableFormat::kXlsx
                                      : request.format == "jsonl" ? hosting::TableFormat::kJsonLines
                                                                  : hosting::TableFormat::kCsv;
  const bool csv = format == hosting::TableFormat::kCsv;
  if (request.encoding_given && !csv) {
    return Usage("--encoding is for --format csv: " + request.format + " is always UTF-8");
  }
  if (!csv && (request.delimiter_given || request.bom || request.escape_formulas)) {
    return Usage("--delimiter, --bom and --escape-formulas are for --format csv");
  }
  if (format == hosting::TableFormat::kJsonLines &&
      (request.no_header || !request.header.empty())) {
    return Usage("--header and --no-header are for --format csv and xlsx: jsonl names every cell");
  }
  if (request.bom && request.encoding == "cp1252") {
    return Usage("--bom is for --encoding utf-8: cp1252 has no byte-order mark");
  }
  if (format == hosting::TableFormat::kXlsx && !hosting::XlsxInThisBuild()) {
    return Usage("--format xlsx is not in this build of varzel");
  }
  const bool to_standard_output = request.output.empty() || request.output == kStandardInput;
  if (format == hosting::TableFormat::kXlsx && to_standard_output && ::isatty(STDOUT_FILENO)) {
    return Usage("--format xlsx needs -o FILE, or a standard output that is not a terminal");
  }
  std::vector<std::string> reports = request.reports;
  if (!ReportsOrStandardInput(reports, "table")) return kExitUsage;
  hosting::TableOptions options;
  options.encoding = request.encoding == "cp1252" ? hosting::TableEncoding::kCp1252
                                                  : hosting::TableEncoding::kUtf8;
  options.delimiter = request.delimiter == "tab" ? '\t' : request.delimiter[0];
  options.byte_order_mark = request.bom;
  options.escape_formulas = request.escape_formulas;
  options.header = !request.no_header;
  options.header_labels =
      request.header.empty() ? format == hosting::TableFormat::kXlsx : request.header == "words";
  options.source = request.source;

  const std::string where = to_standard_output ? "standard output" : request.output;
  StandardOutput standard_output;
  std::optional<files::TextWriter> file;
  if (!to_standard_output) {
    try {
      file.emplace(files::TextWriter::Create(codepage::FromUtf8(request.output)));
    } catch (const Failure& failure) {
      ReportFailure("writing the table to " + where, failure.code());
      return kExitCallFailed;
    }
  }
  files::ByteSink& sink = file ? static_cast<files::ByteSink&>(*file) : standard_output;
  const std::unique_ptr<hosting::TableWriter> writer =
      hosting::MakeTableWriter(format, options, sink, TempFolder());

  // The rows of each walked chunk are large passing blocks, made and freed on
  // many threads.
  memory::GiveLargeBlocksBack();
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host);
  if (!session) return kExitCallFailed;
  FromReport named(*writer);
  if (const int code = session->SetTableSink(&named); code != 0) {
    ReportFailure("the table of the records", code);
    return kExitCallFailed;
  }
  // A report that gives no record (not a report, an empty file) fails the table
  // as one that cannot be read does, in words of the command's own: the component
  // says nothing of it.
  int failed = 0;
  std::vector<std::string> empty;
  for (const std::string& report : reports) {
    const std::uint64_t rows = writer->rows();
    const int shown = host.messages_shown();
    named.set_report(report);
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
    if (what.empty()) what = WithReason("error " + std::to_string(error->code), error->code);
    TellOutputFailure("the table cannot be written to " + where + ": " + what);
    return kExitCallFailed;
  }
  if (file && !file->KeptCopy().empty()) {
    TellWrittenInPlace(request.output, file->KeptCopy(), "writing");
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
      "(problemas) saying which labelled lines a block lacked or repeated and which of its "
      "lines commas split");
  table->add_option("REPORT", request->reports, kReportsOrInputHelp);
  table->add_option("--format", request->format, "csv (the default), jsonl or xlsx")
      ->check(CLI::IsMember({"csv", "jsonl", "xlsx"}));
  CLI::Option* encoding = table
                              ->add_option("--encoding", request->encoding,
                                           "csv in utf-8 (the default) or in cp1252 (Windows-1252)")
                              ->check(CLI::IsMember({"utf-8", "cp1252"}));
  CLI::Option* delimiter =
      table
          ->add_option("--delimiter", request->delimiter,
                       "csv: the cells parted by , (the default), ; (as a pt-BR spreadsheet "
                       "reads) or tab")
          // A set of commas parted by commas ({,,;,tab}) cannot be read: the
          // choices are parted by spaces here, in the help as in the error.
          ->check(CLI::Validator(
              [](const std::string& value) {
                return value == "," || value == ";" || value == "tab" ? std::string()
                                                                      : value + " not in {, ; tab}";
              },
              "{, ; tab}"));
  table->add_flag("--bom", request->bom,
                  "csv in utf-8: a byte-order mark first, which tells a spreadsheet the bytes "
                  "are UTF-8 (tools that read a pipe want none)");
  table->add_flag("--escape-formulas", request->escape_formulas,
                  "csv: a ' before a cell that begins with =, +, -, @, a tab or a CR, so that a "
                  "spreadsheet never takes it for a formula (the cell then differs from the "
                  "report's text)");
  table
      ->add_option("--header", request->header,
                   "the first row in words (Código, Razão social, ...; the default for xlsx) or "
                   "names (codigo, razao_social, ...; the default for csv)")
      ->check(CLI::IsMember({"words", "names"}));
  table->add_flag("--no-header", request->no_header, "no first row of column names");
  table->add_flag("--schema", request->schema,
                  "print the columns as a Table Schema (JSON, every column of the record a "
                  "string) and import nothing");
  table->add_flag("--source", request->source,
                  "two columns first: arquivo, the report the row came from (as named here; "
                  "standard input for -), and linha, the report's line its block begins on "
                  "(where its code is, numbered as check numbers lines)");
  table->add_option("-o,--output", request->output,
                    "the file to write, replaced only once the whole table is written; - or "
                    "none: standard output");
  table->callback([request, encoding, delimiter, &status] {
    request->encoding_given = encoding->count() > 0;
    request->delimiter_given = delimiter->count() > 0;
    status = RunTable(*request);
  });
}

}  // namespace brumo01::cli

#include "cli/save_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/input_file.h"
#include "platform/files/path.h"

namespace brumo01::cli {

namespace {

// Filled by both commands: name and folders are common to them, reports is set by convert alone
// and content_file by save alone.
struct SaveOptions {
  std::vector<std::string> reports;
  std::string name;
  std::vector<std::string> folders;
  std::string content_file;  // empty or "-": standard input
};

// The host with the folder answers prepared, or nullptr after the failure was reported.
std::unique_ptr<hosting::PageSession> OpenSession(ConsoleHost& host, const SaveOptions& options) {
  // Answers go in by command-line order: with --folder A --folder B, the first folder box gets A
  // and the second B.
  for (const std::string& folder : options.folders) host.AddAnswer(codepage::FromUtf8(folder));
  // Qualified because the two-argument function of this unnamed namespace hides the enclosing
  // namespace's OpenSession from ordinary lookup.
  return cli::OpenSession(host);
}

int RunConvert(const SaveOptions& options) {
  if (!StandardInputAtMostOnce(options.reports)) return kExitUsage;
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host, options);
  if (!session) return kExitCallFailed;
  if (ImportReports(*session, host, options.reports) != 0) return kExitCallFailed;
  host.EndProgress();
  // The loader shows a box only when a report could not be imported: saving then
  // would replace the earlier export with what little (or nothing) came in.
  if (host.messages_shown() > 0) {
    std::fprintf(stderr,
                 "varzel: nothing was saved, as an import failed: an earlier export stays as it "
                 "was\n");
    return StatusAfter(host);
  }
  // After the import, which leaves the report's path in the file-name field.
  host.WriteValue(Element::kTxtNomearq, Text(codepage::FromUtf8(options.name)));
  if (const int code = session->Fire(EventSource::kBtnSalvar, kDispidClick); code != 0) {
    ReportFailure("the save", code);
    return kExitCallFailed;
  }
  return StatusAfter(host);
}

// Standard input to its end; a pipe or a terminal only up to files::kStreamLimit
// bytes (Failure(kOutOfMemory) beyond, as for a FILE that is no regular file).
std::string ReadStandardInput() {
  struct stat st;
  // If fstat fails, the input counts as not regular and the limit applies.
  const bool regular = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(files::FailureCodeFor(errno, "/dev/stdin"));
    if (n == 0) return bytes;
    // Tested before appending, so the string never grows past the limit: input of exactly
    // kStreamLimit bytes is accepted, and one byte more throws. The cast is sound because n is
    // positive here.
    if (!regular && bytes.size() + static_cast<std::size_t>(n) > files::kStreamLimit) {
      throw Failure(failure_code::kOutOfMemory);
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// Appends chunk after chunk until Read returns 0. An empty file therefore gives an empty string,
// which ReadContent returns as an empty text and not as nullopt.
std::string ReadFileBytes(const std::string& content_file) {
  files::InputFile file = files::InputFile::Open(codepage::FromUtf8(content_file));
  std::string bytes;
  char chunk[65536];
  while (const std::size_t n = file.Read(chunk, sizeof chunk)) bytes.append(chunk, n);
  return bytes;
}

// The bytes to save, read as ANSI code page text, so that they go out unchanged;
// nullopt once a read failure (running out of memory included) has been reported.
std::optional<std::u16string> ReadContent(const std::string& content_file) {
  const bool from_input = content_file.empty() || content_file == kStandardInput;
  const std::string what = from_input ? "standard input" : content_file;
  try {
    return codepage::Decode(from_input ? ReadStandardInput() : ReadFileBytes(content_file));
  } catch (const Failure& failure) {
    ReportFailure("reading " + what, failure.code());
  } catch (const std::bad_alloc&) {
    ReportFailure("reading " + what, failure_code::kOutOfMemory);
  }
  return std::nullopt;
}

// The text is read in full before the host and session exist, so an unreadable FILE ends the
// command without any call to the component.
int RunSave(const SaveOptions& options) {
  const std::optional<std::u16string> content = ReadContent(options.content_file);
  // Tests whether there is a text at all, not whether it has characters: an empty one is still
  // saved.
  if (!content) return kExitCallFailed;
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host, options);
  if (!session) return kExitCallFailed;
  const int code = session->CallGravaArquivo(codepage::FromUtf8(options.name), *content);
  if (code != 0) {
    ReportFailure("Grava_Arquivo", code);
    return kExitCallFailed;
  }
  return StatusAfter(host);
}

void AddFolderAndName(CLI::App& command, SaveOptions& options) {
  command.add_option("--name", options.name, "the export file's name (the file-name field)")
      ->required();
  command
      .add_option("--folder", options.folders,
                  "answers the folder box, once per box in turn; with none left the box asks "
                  "on the terminal (an empty line takes the offered folder), or is cancelled")
      ->allow_extra_args(false);  // one folder per --folder, so that FILE after it stays FILE
}

}  // namespace

void AddSaveCommands(CLI::App& app, int& status) {
  // The callback holds a copy of the shared pointer, which keeps the options alive after this
  // function returns; CLI11 writes the parsed values into these same fields.
  auto convert = std::make_shared<SaveOptions>();
  CLI::App* convert_command = app.add_subcommand(
      "convert",
      "Import company registry reports, then save the company records as the save button "
      "does: into the chosen folder under NAME, remembering the folder beside the library");
  convert_command->add_option("REPORT", convert->reports, kReportHelp)->required();
  AddFolderAndName(*convert_command, *convert);
  convert_command->callback([convert, &status] { status = RunConvert(*convert); });

  auto save = std::make_shared<SaveOptions>();
  CLI::App* save_command = app.add_subcommand(
      "save",
      "Save the text of FILE (or standard input), Windows-1252 bytes, through the component's "
      "published method Grava_Arquivo, as any client of the page may");
  AddFolderAndName(*save_command, *save);
  // A CLI11 validator accepts by returning an empty string and rejects by returning a message. So
  // "-" passes without a file of that name being looked for, and ReadContent later takes it as
  // standard input.
  save_command
      ->add_option("FILE", save->content_file, "the text to save; standard input without, or -")
      ->check(CLI::Validator(
          [](std::string& file) {
            return file == kStandardInput ? std::string() : CLI::ExistingFile(file);
          },
          "FILE"));
  save_command->callback([save, &status] { status = RunSave(*save); });
}

}  // namespace brumo01::cli

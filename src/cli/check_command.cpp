// varzel check: what an import of each report would convert and lose, and why.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "host/report_messages.h"
#include "hosting/json_values.h"
#include "platform/codepage/printable.h"
#include "platform/codepage/utf8.h"
#include "platform/parallel/parallel.h"

namespace brumo01::cli {

namespace {

using hosting::JsonValues;

// The loader's own words for a report it cannot read.
std::string LoaderMessage(int code) { return codepage::ToUtf8(UnreadableReportMessage(code)); }

// Findings per piece of the text, which is made side by side.
constexpr std::size_t kFindingsPerPiece = 4096;

// Appends a report's text as codepage::Printable shows it, so that it cannot move
// the cursor, retitle or clear the terminal, or break the layout. Most of it is
// printable, which shows as it is.
void AppendShown(std::u16string_view text, std::string& out) {
  const auto control = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
  if (!codepage::AppendUtf8Unless(text, out, control)) {
    out += codepage::Printable(codepage::ToUtf8(text));
  }
}

// Writes the text of `count` items made in pieces side by side on every core,
// `format(first, last, text)` for each piece, in their order, a few pieces per
// core at a time so that little of it is held at once; false once standard
// output has refused a write. A report can have a finding on every other line.
template <typename Format>
bool WriteInPieces(std::size_t count, Format format) {
  const std::size_t cores = static_cast<std::size_t>(parallel::Cores());
  std::vector<std::string> pieces(
      std::min(cores * 4, (count + kFindingsPerPiece - 1) / kFindingsPerPiece));
  std::vector<std::exception_ptr> failures(pieces.size());
  for (std::size_t first = 0; first < count; first += pieces.size() * kFindingsPerPiece) {
    const std::size_t round =
        std::min(pieces.size(), (count - first + kFindingsPerPiece - 1) / kFindingsPerPiece);
    parallel::ForEachIndex(round, static_cast<int>(cores), [&](std::size_t k) {
      try {
        const std::size_t from = first + k * kFindingsPerPiece;
        pieces[k].clear();
        format(from, std::min(count, from + kFindingsPerPiece), pieces[k]);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    for (std::size_t k = 0; k < round; ++k) {
      if (!WriteOut(pieces[k])) return false;
    }
  }
  return true;
}

// False once standard output has refused a write.
bool PrintAccount(const std::string& report, const ReportAccount& account) {
  const std::size_t findings = account.findings.size();
  if (!WriteOut(report + ": " + std::to_string(account.lines) + " lines, " +
                std::to_string(account.items) + " items, " + std::to_string(account.header_lines) +
                " header lines, " + std::to_string(account.records) + " records, " +
                std::to_string(findings) + (findings == 1 ? " finding\n" : " findings\n"))) {
    return false;
  }
  return WriteInPieces(findings, [&](std::size_t first, std::size_t last, std::string& text) {
    for (std::size_t i = first; i < last; ++i) {
      const ReportFinding& finding = account.findings[i];
      text += "  line ";
      text += std::to_string(finding.line);
      text += ": ";
      AppendShown(finding.detail, text);
      text += "\n    ";
      AppendShown(finding.excerpt, text);
      text += '\n';
    }
  });
}

// The accounts as one JSON document {"reports": [...]}, written as each report's
// account comes: the bytes the JSON library's dump(2) of the whole tree has (its
// keys in their sorted order, bytes that are not UTF-8 as U+FFFD), each value
// as the library writes it (JsonValues), the findings in pieces on every core. Building, printing
// and freeing that tree on one thread took longer than the import.
class JsonAccounts {
 public:
  // Each false once standard output has refused a write.
  bool Account(const std::string& report, const ReportAccount& account) {
    std::string text = Open();
    const std::size_t findings = account.findings.size();
    text += findings == 0 ? "      \"findings\": [],\n" : "      \"findings\": [\n";
    if (!WriteOut(text)) return false;
    const bool written =
        WriteInPieces(findings, [&](std::size_t first, std::size_t last, std::string& piece) {
          JsonValues values(piece, kOnInvalid);
          for (std::size_t i = first; i < last; ++i) {
            const ReportFinding& f = account.findings[i];
            piece += i == 0 ? "        {\n          \"detail\": "
                            : ",\n        {\n          \"detail\": ";
            values.String(f.detail);
            piece += ",\n          \"excerpt\": ";
            values.String(f.excerpt);
            piece += ",\n          \"kind\": ";
            values.String(f.kind);
            piece += ",\n          \"line\": ";
            values.Number(f.line);
            piece += "\n        }";
          }
        });
    if (!written) return false;
    text = findings == 0 ? "" : "\n      ],\n";
    JsonValues values(text, kOnInvalid);
    for (const auto& [key, n] :
         {std::pair<const char*, std::uint64_t>{"header_lines", account.header_lines},
          {"items", account.items},
          {"lines", account.lines},
          {"records", account.records}}) {
      text += "      \"";
      text += key;
      text += "\": ";
      values.Number(n);
      text += ",\n";
    }
    return Close(report, text);
  }

  bool Unreadable(const std::string& report, int code) {
    std::string text = Open();
    JsonValues values(text, kOnInvalid);
    text += "      \"error\": {\n        \"code\": ";
    values.Number(code);
    text += ",\n        \"message\": ";
    values.String(LoaderMessage(code));
    text += "\n      },\n";
    return Close(report, text);
  }

  // After the last report (there is at least one).
  bool End() { return WriteOut("\n  ]\n}\n"); }

 private:
  static constexpr nlohmann::json::error_handler_t kOnInvalid =
      nlohmann::json::error_handler_t::replace;

  std::string Open() {
    const bool first = first_;
    first_ = false;
    return first ? "{\n  \"reports\": [\n    {\n" : ",\n    {\n";
  }

  static bool Close(const std::string& report, std::string& text) {
    text += "      \"report\": ";
    JsonValues(text, kOnInvalid).String(report);
    text += "\n    }";
    return WriteOut(text);
  }

  bool first_ = true;
};

int RunCheck(std::vector<std::string> reports, bool as_json) {
  if (!ReportsOrStandardInput(reports, "check")) return kExitUsage;
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host);
  if (!session) return kExitCallFailed;
  bool unreadable = false;
  bool found = false;
  JsonAccounts json;
  bool written = true;
  for (const std::string& report : reports) {
    ReportAccount account;
    if (const int code = session->CheckReport(codepage::FromUtf8(ArgumentPath(report)), &account);
        code != 0) {
      unreadable = true;
      std::fprintf(stderr, "varzel: %s: %s\n", report.c_str(),
                   WithReason(LoaderMessage(code), code).c_str());
      written = !as_json || json.Unreadable(report, code);
    } else {
      found = found || !account.findings.empty();
      written = as_json ? json.Account(report, account) : PrintAccount(report, account);
    }
    if (!written) break;  // the rest would be lost as well
  }
  if (as_json && written) json.End();
  return FinishOutput(unreadable ? kExitMessage : found ? kExitFindings : kExitOk);
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& status) {
  auto reports = std::make_shared<std::vector<std::string>>();
  auto as_json = std::make_shared<bool>(false);
  CLI::App* check = app.add_subcommand(
      "check",
      "Tell, per report, what an import would convert and what it would lose and why: blocks "
      "dropped, records of other than 19 fields, lines split by commas, labelled lines before "
      "the first header, labels in a block's first line");
  check->add_option("REPORT", *reports, "report files; - or none is standard input");
  check->add_flag("--json", *as_json, "print the accounts as one JSON document");
  check->callback([reports, as_json, &status] { status = RunCheck(*reports, *as_json); });
}

}  // namespace brumo01::cli

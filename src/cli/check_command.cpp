// varzel check: what an import of each report would convert and lose, and why.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "host/report_messages.h"
#include "platform/codepage/printable.h"
#include "platform/codepage/utf8.h"
#include "platform/parallel/parallel.h"

namespace brumo01::cli {

namespace {

// The loader's own words for a report it cannot read.
std::string LoaderMessage(int code) { return codepage::ToUtf8(UnreadableReportMessage(code)); }

// Findings per piece of the text, which is made side by side.
constexpr std::size_t kFindingsPerPiece = 4096;

// Appends a report's text as codepage::Printable shows it, so that it cannot move
// the cursor, retitle or clear the terminal, or break the layout. Most of it is
// printable ASCII, which shows as it is.
void AppendShown(std::u16string_view text, std::string& out) {
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; })) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char16_t c) { return static_cast<char>(c); });
    return;
  }
  out += codepage::Printable(codepage::ToUtf8(text));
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
  // A report can have a finding on every other line: its text is made in pieces,
  // on every core, and written in their order.
  std::vector<std::string> pieces((findings + kFindingsPerPiece - 1) / kFindingsPerPiece);
  std::vector<std::exception_ptr> failures(pieces.size());
  parallel::ForEachIndex(pieces.size(), parallel::Cores(), [&](std::size_t k) {
    try {
      std::string& text = pieces[k];
      const std::size_t last = std::min(findings, (k + 1) * kFindingsPerPiece);
      // Room for the piece as it mostly turns out: its texts, its line numbers and
      // the layout around them.
      std::size_t room = 0;
      for (std::size_t i = k * kFindingsPerPiece; i < last; ++i) {
        room += account.findings[i].detail.size() + account.findings[i].excerpt.size() + 32;
      }
      text.reserve(room);
      for (std::size_t i = k * kFindingsPerPiece; i < last; ++i) {
        const ReportFinding& finding = account.findings[i];
        text += "  line ";
        text += std::to_string(finding.line);
        text += ": ";
        AppendShown(finding.detail, text);
        text += "\n    ";
        AppendShown(finding.excerpt, text);
        text += '\n';
      }
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (const std::string& text : pieces) {
    if (!WriteOut(text)) return false;
  }
  return true;
}

nlohmann::json AccountJson(const ReportAccount& account) {
  nlohmann::json json = {{"lines", account.lines},
                         {"items", account.items},
                         {"header_lines", account.header_lines},
                         {"records", account.records},
                         {"findings", nlohmann::json::array()}};
  for (const ReportFinding& f : account.findings) {
    json["findings"].push_back({{"kind", f.kind},
                                {"line", f.line},
                                {"excerpt", codepage::ToUtf8(f.excerpt)},
                                {"detail", codepage::ToUtf8(f.detail)}});
  }
  return json;
}

int RunCheck(std::vector<std::string> reports, bool as_json) {
  if (!ReportsOrStandardInput(reports, "check")) return kExitUsage;
  ConsoleHost host;
  std::unique_ptr<hosting::PageSession> session = OpenSession(host);
  if (!session) return kExitCallFailed;
  bool unreadable = false;
  bool found = false;
  nlohmann::json all = {{"reports", nlohmann::json::array()}};
  for (const std::string& report : reports) {
    ReportAccount account;
    nlohmann::json entry;
    if (const int code = session->CheckReport(codepage::FromUtf8(ArgumentPath(report)), &account);
        code != 0) {
      unreadable = true;
      std::fprintf(stderr, "varzel: %s: %s\n", report.c_str(),
                   WithReason(LoaderMessage(code), code).c_str());
      if (as_json) entry = {{"error", {{"code", code}, {"message", LoaderMessage(code)}}}};
    } else {
      found = found || !account.findings.empty();
      if (as_json) {
        entry = AccountJson(account);
      } else if (!PrintAccount(report, account)) {
        break;  // the rest would be lost as well
      }
    }
    if (as_json) {
      entry["report"] = report;
      all["reports"].push_back(std::move(entry));
    }
  }
  if (as_json) {
    const std::string text =
        all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    WriteOut(text);
  }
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

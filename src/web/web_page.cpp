#include "web/web_page.h"

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/progress.h"
#include "hosting/page_session.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/staged_names.h"
#include "web/export_file.h"
#include "web/json_string.h"
#include "web/results.h"
#include "web/table_files.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

// The findings an import's account shows; varzel check tells them all.
constexpr std::size_t kShownFindings = 1000;
// How long an import whose records are to be streamed waits for their reader.
constexpr std::chrono::milliseconds kReaderWait{2000};

}  // namespace

void WebPage::OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept {
  events_.Reading(bytes_read, fields);
}

void WebPage::OnConverting(std::uint64_t walked, std::uint64_t count,
                           std::uint64_t records) noexcept {
  events_.Converting(walked, count, records);
}

WebPage::Reply WebPage::Event(EventSource source, std::int32_t dispid,
                              std::vector<std::pair<Element, std::u16string>> values, bool stream) {
  std::shared_ptr<RecordStream> records = stream ? streams_.Make() : nullptr;
  // Its reader is asked for with the event, on another connection: just before
  // it, or just after.
  if (records) records->AwaitClaim(kReaderWait);
  Reply reply = events_.Event(source, dispid, std::move(values), records);
  // Refused: no handler will write to it.
  if (records && reply.outcome == PageOutcome::kOutOfTurn) records->Cut();
  return reply;
}

std::u16string WebPage::OpenBox(PageHost& host, json box) {
  return events_.ShowBox(std::move(box), host.TakeChanged(options_.inline_value_chars));
}

WebPage::WebPage(Options options)
    : options_(std::move(options)),
      events_(options_.wait_slice, options_.folder),
      table_(std::make_unique<hosting::TableStore>(options_.folder)) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lock(open_mutex_);
  // Bounded by the opening itself: loading the library and creating one object.
  open_changed_.wait(lock, [&] { return opened_ != 0; });
  if (opened_ < 0) {
    const std::string error = open_error_;
    lock.unlock();
    thread_.join();
    std::error_code ignored;
    std::filesystem::remove_all(options_.folder, ignored);
    throw std::runtime_error(error);
  }
}

WebPage::~WebPage() {
  Close();
  if (thread_.joinable()) thread_.join();
  try {
    std::error_code ignored;
    std::filesystem::remove_all(options_.folder, ignored);
  } catch (const std::bad_alloc&) {
    // Left for the sweep of the server's folder.
  }
}

void WebPage::Run() {
  files::StagedNames staged;
  PageHost host(*this);
  std::unique_ptr<hosting::PageSession> session;
  try {
    session = hosting::PageSession::Open(host, options_.fallback_library, this, &staged, &host);
    host.set_component_folder(session->LibraryFolder());
    // Without it the page imports all the same; its table then stays empty.
    session->SetTableSink(table_.get());
    // Without them the report view has the findings alone to tell.
    session->SetLineMarking(true);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(open_mutex_);
    opened_ = -1;
    try {
      open_error_ = e.what();
    } catch (const std::bad_alloc&) {
      // Refused all the same, without its words.
    }
    open_changed_.notify_all();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(open_mutex_);
    opened_ = 1;
    open_changed_.notify_all();
  }
  // The text area's records as the component told them; unknown once the page
  // has sent a text area of its own that is not empty, or an import failed
  // without telling. Only imports write the text area.
  std::uint64_t records = 0;
  bool counted = true;
  for (;;) {
    try {
      std::optional<PageEvents::Task> next = events_.NextTask(staged);
      if (!next) break;
      PageEvents::Task& task = *next;
      const bool import = task.source == EventSource::kFUpldVarzel;
      for (const auto& [element, value] : task.values) {
        if (element != Element::kTxtBuffer) continue;
        counted = value.empty();
        records = 0;
      }
      host.SetFromPage(task.values);
      host.StreamTo(std::move(task.stream));
      const std::uint64_t rows_before = table_->shape().rows;
      int code = 0;
      {
        // Until it ends, a download would take only part of its rows.
        struct Importing {
          hosting::TableStore* table;
          ~Importing() {
            if (table != nullptr) table->ImportEnds();
          }
        } importing{import ? table_.get() : nullptr};
        if (import) table_->ImportBegins();
        code = session->Fire(task.source, task.dispid);
      }
      if (events_.gone()) break;
      const Told told = host.TakeTold();
      // What an import that failed freed goes back to the system, not to this
      // thread's heap alone: the server's other threads may need it, and under a
      // limit of the address space could not map more.
      if (import && !told.added) ::malloc_trim(0);
      if (told.added) {
        records += told.added->count;
      } else if (import && code != 0) {
        counted = false;
      }
      // The account reads the report the import read, by the same name.
      const bool account = import && code == 0 && told.added.has_value();
      const auto failure = [](int failed, std::u16string_view tried) {
        return json{{"code", failed}, {"text", FailureText(failed, tried)}};
      };
      std::string body;
      try {
        json parts = json::object();
        if (code != 0) {
          parts["failure"] = failure(code, told.saving ? told.saving->file : u"");
        } else if (told.saved) {
          if (std::optional<json> saved = SavedFile(told.saved->file, told.saved->count)) {
            // The save writes the text area: the records it holds, when they are known.
            if (counted) (*saved)["records"] = records;
            const std::u16string& file = told.saved->file;
            std::lock_guard<std::mutex> lock(saved_mutex_);
            saved_folder_ = file.substr(0, file.find_last_of(u"\\/") + 1);
            parts["saved"] = std::move(*saved);
          }
        }
        if (std::vector<std::string> notices = host.TakeNotices(); !notices.empty()) {
          parts["notices"] = std::move(notices);
        }
        if (account) parts["account_pending"] = true;
        body = events_.StateReply("done", parts, host.TakeChanged(options_.inline_value_chars));
      } catch (const std::bad_alloc&) {
        body = events_.StateReply(
            "done", json{{"failure", failure(failure_code::kOutOfMemory, u"")}}, {"{}", {}, {}});
      }
      events_.Finish(std::move(body), account);
      if (!account) continue;
      ReportAccount read;
      json reply =
          AccountJsonOf(*session, told.added->file, told.added->count,
                        counted ? std::optional<std::uint64_t>(records) : std::nullopt, &read);
      if (events_.gone()) break;
      // Before the account goes: a finding of it opens its line in this report.
      std::shared_ptr<hosting::ReportLines> marked = session->TakeReportLines();
      if (!reply.contains("error"))
        KeepReport(told.added->file, rows_before, read, std::move(marked));
      events_.Account(reply);
    } catch (const std::bad_alloc&) {
      // An event that finds no memory outside the component's own calls ends as
      // a call that failed for it; the page goes on.
      counted = false;
      host.EndStream();
      events_.FinishOutOfMemory();
    }
  }
  // Released on its own thread, as it was created.
  session.reset();
}

json WebPage::AccountJsonOf(hosting::PageSession& session, std::u16string_view path,
                            std::uint64_t added, std::optional<std::uint64_t> total,
                            ReportAccount* read) {
  json account;
  try {
    if (const int code = session.CheckReport(path, read); code != 0) {
      account = {{"error", code}};
    } else {
      account = AccountJson(*read, added, total, kShownFindings);
    }
  } catch (const std::bad_alloc&) {
    account = {{"error", failure_code::kOutOfMemory}};
  }
  return account;
}

void WebPage::KeepReport(std::u16string_view file, std::uint64_t rows_before,
                         const ReportAccount& account,
                         std::shared_ptr<hosting::ReportLines> marked) {
  std::optional<std::pair<std::string, std::uint64_t>> copy = events_.KeepStaged(file);
  if (!copy) return;
  // The name as the person picked it, after the browser's made-up folder.
  const std::u16string_view name = file.substr(file.find_last_of(u"\\/") + 1);
  const std::uint64_t rows = table_->shape().rows;
  reports_.Add(std::move(copy->first),
               {codepage::ToUtf8Text(name), copy->second, rows_before, rows - rows_before,
                account.findings.size()},
               account, std::move(marked));
}

PageOutcome WebPage::Table(hosting::TableFormat format, std::string* bytes, std::string* why) {
  if (!events_.Touch()) return PageOutcome::kGone;
  return TableBytes(*table_, format, bytes, why);
}

void WebPage::ClearTable() {
  events_.Touch();
  table_->Clear();
  // The reports go with their records.
  reports_.Clear();
}

PageOutcome WebPage::SaveTable(hosting::TableFormat format, std::u16string_view name, bool replace,
                               std::string* reply) {
  if (!events_.Touch()) return PageOutcome::kGone;
  std::u16string folder;
  {
    std::lock_guard<std::mutex> lock(saved_mutex_);
    folder = saved_folder_;
  }
  if (folder.empty()) return PageOutcome::kNoSuchThing;
  return SaveTableIn(*table_, format, ExportFileFor(folder, name), replace, reply);
}

}  // namespace brumo01::web

#include "web/web_page.h"

#include <unistd.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/element_values.h"
#include "host/host.h"
#include "host/notices.h"
#include "host/progress.h"
#include "hosting/page_session.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/staged_names.h"
#include "web/json_string.h"
#include "web/results.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

// The browser's name for a picked file, as its file input reports it.
constexpr char16_t kFakePath[] = u"C:\\fakepath\\";

// The findings an import's account shows; varzel check tells them all.
constexpr std::size_t kShownFindings = 1000;

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::u16string FromAscii(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

// The host the page object sees: the host's copy of the values, the boxes of the
// page, the import's progress. Lives on the user-interface thread.
class WebPage::PageHost final : public brumo01::Host, public ProgressObserver, public HostNotices {
 public:
  explicit PageHost(WebPage& page) : page_(page) {}

  Text ReadValue(Element element) override { return values_.Get(element); }
  void WriteValue(Element element, Text value) override {
    // A page that went needs no more values: this ends a long import at once.
    if (page_.gone_.load(std::memory_order_relaxed)) throw Failure(failure_code::kPageGone);
    values_.Set(element, std::move(value));
  }
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override {
    page_.OpenBox(*this, json{{"kind", "message"},
                              {"title", codepage::ToUtf8Text(title)},
                              {"text", codepage::ToUtf8Text(text)},
                              {"style", style}});
  }
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override {
    asked_ = page_.OpenBox(*this, json{{"kind", "input"},
                                       {"title", codepage::ToUtf8Text(title)},
                                       {"prompt", codepage::ToUtf8Text(prompt)},
                                       {"text", codepage::ToUtf8Text(default_text)}});
    accepted_.reset();
    return asked_;
  }
  std::u16string ComponentFolder() override { return component_folder_; }
  bool FolderExists(std::u16string_view path) override {
    const bool exists = files::IsFolder(path);
    if (exists && path == asked_) accepted_ = asked_;
    return exists;
  }

  // The file a save is writing: the folder the person answered, once it was
  // found to exist, joined with the file-name field.
  std::optional<std::u16string> SaveTarget() {
    if (!accepted_) return std::nullopt;
    return SavedFileName(*accepted_, values_.Get(Element::kTxtNomearq).view());
  }
  void BeginEvent() {
    asked_.clear();
    accepted_.reset();
  }

  void OnReading(std::uint64_t bytes_read, std::uint64_t fields) noexcept override {
    std::lock_guard<std::mutex> lock(page_.mutex_);
    page_.progress_.phase = "reading";
    page_.progress_.bytes = bytes_read;
    page_.progress_.fields = fields;
  }
  void OnConverting(std::uint64_t walked, std::uint64_t count,
                    std::uint64_t records) noexcept override {
    std::lock_guard<std::mutex> lock(page_.mutex_);
    page_.progress_.phase = "converting";
    page_.progress_.walked = walked;
    page_.progress_.count = count;
    page_.progress_.records = records;
  }

  void OnSettingsNotWritten(std::u16string_view file) noexcept override {
    try {
      const std::optional<std::string> path = files::MapPath(file);
      notices_.push_back("A pasta de exportação não ficou lembrada: o arquivo de configurações " +
                         (path ? *path : codepage::ToUtf8Text(file)) + " não pôde ser gravado.");
    } catch (const std::bad_alloc&) {
      // A notice without memory for its words is a notice not given.
    }
  }
  // The notices since the last call.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

  // The values the page sent: the page has them already.
  void SetFromPage(std::vector<std::pair<Element, std::u16string>> values) {
    for (auto& [element, value] : values) values_.Set(element, Text(value));
    values_.TakeChanged();
  }
  // The values written since the last call: those of up to `inline_chars`
  // characters as a JSON object by element name, the others in their own bytes.
  Changes TakeChanged(std::size_t inline_chars) {
    Changes changes;
    changes.values = "{";
    for (const Element element : values_.TakeChanged()) {
      const Text value = values_.Get(element);
      if (value.size() > inline_chars) {
        // Windows-1252 as a browser decodes it, its five undefined bytes included.
        LargeValue large{element, "windows-1252", {}};
        if (value.narrow()) {
          // Held one byte a character (the text area of an import): those bytes,
          // from the pieces they lie in.
          large.bytes.reserve(value.size());
          for (const std::string_view piece : value.AnsiPieces()) large.bytes += piece;
        } else if (!codepage::AppendEncodedExactly(value.view(), large.bytes)) {
          large.encoding = "utf-8";
          large.bytes = codepage::ToUtf8Text(value.view());
        }
        changes.large.push_back(std::move(large));
        continue;
      }
      if (changes.values.size() > 1) changes.values += ',';
      AppendJsonString(FromAscii(WireName(element)), changes.values);
      changes.values += ':';
      AppendJsonString(value.view(), changes.values);
    }
    changes.values += '}';
    return changes;
  }
  void set_component_folder(std::u16string folder) { component_folder_ = std::move(folder); }

 private:
  WebPage& page_;
  ElementValues values_;
  std::u16string component_folder_;
  std::u16string asked_;                    // the folder box's last answer
  std::optional<std::u16string> accepted_;  // that answer, once it named a folder
  std::vector<std::string> notices_;
};

WebPage::WebPage(Options options)
    : options_(std::move(options)),
      last_seen_(std::chrono::steady_clock::now()),
      table_(std::make_unique<hosting::TableStore>(options_.folder)) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // Bounded by the opening itself: loading the library and creating one object.
  changed_.wait(lock, [&] { return opened_ != 0; });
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
  std::error_code ignored;
  std::filesystem::remove_all(options_.folder, ignored);
}

void WebPage::Run() {
  files::StagedNames staged;
  PageHost host(*this);
  std::unique_ptr<hosting::PageSession> session;
  try {
    session = hosting::PageSession::Open(host, options_.fallback_library, &host, &staged, &host);
    host.set_component_folder(session->LibraryFolder());
    // Without it the page imports all the same; its table then stays empty.
    session->SetTableSink(table_.get());
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_ = -1;
    open_error_ = e.what();
    changed_.notify_all();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_ = 1;
    changed_.notify_all();
  }
  // The text area's records as the host last counted them; unknown once the
  // page has sent a text area of its own or an import has failed. Only imports
  // write the text area.
  std::uint64_t records = 0;
  bool counted = true;
  for (;;) {
    Task task;
    std::string staged_copy;  // the staged file the upload field names, if it names one
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Idle until the next event; Close always wakes it.
      changed_.wait(lock, [&] { return closing_ || task_.has_value(); });
      if (closing_) break;
      task = std::move(*task_);
      task_.reset();
      if (staged_changed_) {
        staged.Clear();
        if (!staged_path_.empty()) staged.Set(staged_name_, staged_path_);
        staged_changed_ = false;
      }
      for (const auto& [element, value] : task.values) {
        if (element == Element::kFUpldVarzel && value == staged_name_) {
          progress_.total = staged_size_;
          staged_copy = staged_path_;
        }
      }
    }
    const bool import = task.source == EventSource::kFUpldVarzel;
    for (const auto& [element, value] : task.values) {
      if (element == Element::kTxtBuffer) counted = false;
    }
    host.SetFromPage(std::move(task.values));
    host.BeginEvent();
    const std::uint64_t before =
        import && !counted ? CountRecords(host.ReadValue(Element::kTxtBuffer)) : records;
    const std::uint64_t rows_before = table_->shape().rows;
    const int code = session->Fire(task.source, task.dispid);
    if (gone_.load()) break;
    // The account reads the bytes the import read: the staged copy by its own path.
    const std::u16string path = staged_copy.empty() ? host.ReadValue(Element::kFUpldVarzel).str()
                                                    : codepage::FromUtf8(staged_copy);
    const bool account = import && code == 0 && !path.empty();
    if (import && !account) counted = false;
    const auto failure = [](int failed, std::u16string_view tried) {
      return json{{"code", failed}, {"text", FailureText(failed, tried)}};
    };
    std::string body;
    try {
      json parts = json::object();
      const std::optional<std::u16string> target =
          task.source == EventSource::kBtnSalvar ? host.SaveTarget() : std::nullopt;
      if (code != 0) {
        parts["failure"] = failure(code, target.value_or(u""));
      } else if (target) {
        if (std::optional<json> saved = SavedFile(*target)) parts["saved"] = std::move(*saved);
      }
      if (std::vector<std::string> notices = host.TakeNotices(); !notices.empty()) {
        parts["notices"] = std::move(notices);
      }
      if (account) parts["account_pending"] = true;
      body = StateReply("done", parts, host.TakeChanged(options_.inline_value_chars));
    } catch (const std::bad_alloc&) {
      body = StateReply("done", json{{"failure", failure(failure_code::kOutOfMemory, u"")}},
                        Changes{"{}", {}});
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outcome_ = std::move(body);
      // The import's event ends with its account.
      phase_ = account ? Phase::kRunning : Phase::kIdle;
      if (account) progress_.phase = "checking";
      changed_.notify_all();
    }
    if (!account) continue;
    records = CountRecords(host.ReadValue(Element::kTxtBuffer));
    counted = true;
    ReportAccount read;
    std::string reply =
        AccountReply(*session, path, records >= before ? records - before : 0, records, &read);
    if (!staged_copy.empty()) KeepReport(staged_copy, rows_before, read);
    if (gone_.load()) break;
    std::lock_guard<std::mutex> lock(mutex_);
    account_ = std::move(reply);
    changed_.notify_all();
  }
  // Released on its own thread, as it was created.
  session.reset();
}

std::string WebPage::AccountReply(hosting::PageSession& session, std::u16string_view path,
                                  std::uint64_t added, std::uint64_t total, ReportAccount* read) {
  json account;
  try {
    if (const int code = session.CheckReport(path, read); code != 0) {
      *read = ReportAccount();
      account = {{"error", code}};
    } else {
      account = AccountJson(*read, added, total, kShownFindings);
    }
  } catch (const std::bad_alloc&) {
    account = {{"error", failure_code::kOutOfMemory}};
  }
  return Dump(json{{"state", "account"}, {"account", std::move(account)}});
}

void WebPage::KeepReport(const std::string& copy, std::uint64_t rows_before,
                         const ReportAccount& account) {
  std::u16string name;
  std::uint64_t bytes = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (copy != staged_path_) return;
    name = staged_name_.substr(std::char_traits<char16_t>::length(kFakePath));
    bytes = staged_size_;
  }
  const std::uint64_t rows = table_->shape().rows;
  reports_.Add(
      copy,
      {codepage::ToUtf8Text(name), bytes, rows_before, rows - rows_before, account.findings.size()},
      account);
}

std::string WebPage::StateReply(const char* state, const json& parts, Changes changes) {
  std::string reply = R"({"state":")" + std::string(state) + '"';
  for (const auto& [key, value] : parts.items()) {
    reply += ",";
    AppendJsonString(FromAscii(key), reply);
    reply += ":" + Dump(value);
  }
  reply += ",\"values\":" + changes.values;
  if (!changes.large.empty()) {
    json large = json::object();
    for (const LargeValue& v : changes.large) {
      large[std::string(WireName(v.element))] = {{"encoding", v.encoding},
                                                 {"bytes", v.bytes.size()}};
    }
    reply += ",\"large\":" + Dump(large);
  }
  reply += '}';
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the last reply's large values wait for the browser.
  large_ = std::move(changes.large);
  return reply;
}

std::u16string WebPage::OpenBox(PageHost& host, json box) {
  // Only this thread numbers the boxes, so the id is known before the lock.
  const std::uint64_t id = box_id_ + 1;
  box["id"] = id;
  std::string reply = StateReply("box", json{{"box", std::move(box)}},
                                 host.TakeChanged(options_.inline_value_chars));
  std::unique_lock<std::mutex> lock(mutex_);
  if (closing_) throw Failure(failure_code::kPageGone);
  box_id_ = id;
  box_reply_ = std::move(reply);
  answer_.reset();
  phase_ = Phase::kBox;
  changed_.notify_all();
  // The person takes their time; the wait ends with the answer or with Close (the
  // page's unload, its missed heartbeats, or the server's end).
  changed_.wait(lock, [&] { return closing_ || answer_.has_value(); });
  if (closing_) throw Failure(failure_code::kPageGone);
  std::u16string answer = std::move(*answer_);
  answer_.reset();
  return answer;
}

WebPage::Reply WebPage::Event(EventSource source, std::int32_t dispid,
                              std::vector<std::pair<Element, std::u16string>> values) {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  if (waiting_ || upload_ || phase_ != Phase::kIdle) {
    return {PageOutcome::kOutOfTurn, phase_ == Phase::kBox ? "a box is open"
                                     : upload_             ? "an upload is under way"
                                                           : "an event is under way"};
  }
  task_ = Task{source, dispid, std::move(values)};
  phase_ = Phase::kRunning;
  outcome_.reset();
  account_.reset();
  large_.clear();
  progress_ = Progress();
  changed_.notify_all();
  return AwaitNext(lock);
}

WebPage::Reply WebPage::Answer(std::uint64_t box, std::u16string text) {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  if (waiting_ || phase_ != Phase::kBox || box != box_id_) {
    return {PageOutcome::kOutOfTurn, "that box is not open"};
  }
  answer_ = std::move(text);
  phase_ = Phase::kRunning;
  changed_.notify_all();
  return AwaitNext(lock);
}

WebPage::Reply WebPage::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  if (waiting_) return {PageOutcome::kOutOfTurn, "a request is waiting already"};
  if (phase_ == Phase::kIdle && !outcome_) {
    return {PageOutcome::kOutOfTurn, "no event is under way"};
  }
  return AwaitNext(lock);
}

WebPage::Reply WebPage::AwaitNext(std::unique_lock<std::mutex>& lock) {
  waiting_ = true;
  changed_.wait_for(lock, options_.wait_slice, [&] {
    return closing_ || outcome_.has_value() || account_.has_value() || phase_ == Phase::kBox;
  });
  waiting_ = false;
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  if (outcome_) {
    Reply reply{PageOutcome::kDone, std::move(*outcome_)};
    outcome_.reset();
    return reply;
  }
  if (account_) {
    Reply reply{PageOutcome::kDone, std::move(*account_)};
    account_.reset();
    phase_ = Phase::kIdle;
    return reply;
  }
  if (phase_ == Phase::kBox) return {PageOutcome::kDone, box_reply_};
  return {PageOutcome::kDone, RunningReply()};
}

std::string WebPage::RunningReply() const {
  const Progress& p = progress_;
  json progress{{"phase", p.phase}};
  if (p.phase == std::string_view("reading")) {
    progress["bytes"] = p.bytes;
    progress["total"] = p.total;
    progress["fields"] = p.fields;
  } else if (p.phase == std::string_view("converting")) {
    progress["walked"] = p.walked;
    progress["count"] = p.count;
    progress["records"] = p.records;
  }
  return Dump(json{{"state", "running"}, {"progress", std::move(progress)}});
}

namespace {

// A table's bytes, gathered for one reply.
class StringSink final : public files::ByteSink {
 public:
  explicit StringSink(std::string& bytes) : bytes_(bytes) {}
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  void Commit() override {}

 private:
  std::string& bytes_;
};

}  // namespace

PageOutcome WebPage::Table(hosting::TableFormat format, std::string* bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_seen_ = std::chrono::steady_clock::now();
    if (closing_) return PageOutcome::kGone;
  }
  bytes->clear();
  StringSink sink(*bytes);
  if (table_->Write(format, sink)) return PageOutcome::kCannotStage;
  return PageOutcome::kDone;
}

void WebPage::ClearTable() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_seen_ = std::chrono::steady_clock::now();
  }
  table_->Clear();
  // The reports go with their records.
  reports_.Clear();
}

std::optional<WebPage::LargeValue> WebPage::TakeLargeValue(Element element) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  for (auto it = large_.begin(); it != large_.end(); ++it) {
    if (it->element != element) continue;
    LargeValue value = std::move(*it);
    large_.erase(it);
    return value;
  }
  return std::nullopt;
}

PageOutcome WebPage::BeginUpload(const UploadRequest& request,
                                 std::shared_ptr<StagedUpload>* upload) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return PageOutcome::kGone;
  if (waiting_ || phase_ != Phase::kIdle) return PageOutcome::kOutOfTurn;
  // The page's script declares a new upload only once its last one has ended; one
  // left behind (its slices lost or never sent) gives way.
  if (upload_) upload_->Abort();
  upload_.reset();
  try {
    const std::uint64_t id = ++upload_seq_;
    *upload = std::make_shared<StagedUpload>(id, options_.folder + "/upload-" + std::to_string(id),
                                             request.size, request.slices);
  } catch (const std::exception&) {
    return PageOutcome::kCannotStage;
  }
  upload_name_ = kFakePath + request.name;
  upload_ = *upload;
  if (upload_->state() == StagedUpload::State::kComplete) CommitLocked(upload_);
  return PageOutcome::kDone;
}

PageOutcome WebPage::ClaimSlice(const SliceRequest& request, std::uint64_t length,
                                std::shared_ptr<StagedUpload>* upload) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return PageOutcome::kGone;
  if (!upload_ || upload_->id() != request.upload) return PageOutcome::kNoSuchThing;
  const PageOutcome outcome = upload_->Claim(request.index, length);
  if (outcome == PageOutcome::kDone) *upload = upload_;
  return outcome;
}

StagedUpload::State WebPage::EndSlice(const std::shared_ptr<StagedUpload>& upload,
                                      std::uint32_t index, bool whole) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  // Under the page's lock, so that no other upload can take its place between.
  const StagedUpload::State state = upload->Finish(index, whole);
  if (upload_ != upload) return state;
  if (state == StagedUpload::State::kComplete) {
    CommitLocked(upload);
  } else if (state == StagedUpload::State::kFailed) {
    upload_.reset();
  }
  return state;
}

void WebPage::CommitLocked(const std::shared_ptr<StagedUpload>& upload) {
  // No event runs during an upload, so no event has the replaced copy open.
  // An imported copy stays for the report view until the records are cleared.
  if (!staged_path_.empty() && !reports_.Keeps(staged_path_)) ::unlink(staged_path_.c_str());
  staged_path_ = upload->path();
  staged_name_ = std::move(upload_name_);
  staged_size_ = upload->size();
  staged_changed_ = true;
  upload_.reset();
}

void WebPage::ExpireUpload(std::chrono::steady_clock::duration idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (upload_ && upload_->IdleFor(idle)) {
    upload_->Abort();
    upload_.reset();
  }
}

void WebPage::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  gone_.store(true);
  if (upload_) upload_->Abort();
  changed_.notify_all();
}

bool WebPage::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}

bool WebPage::QuietFor(std::chrono::steady_clock::duration quiet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !waiting_ && (!upload_ || upload_->IdleFor(quiet)) &&
         std::chrono::steady_clock::now() - last_seen_ > quiet;
}

void WebPage::Touch() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
}

}  // namespace brumo01::web

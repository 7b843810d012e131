#include "web/web_page.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include "host/host.h"
#include "host/progress.h"
#include "hosting/page_session.h"
#include "platform/codepage/codepage.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/files/staged_names.h"
#include "web/wire.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

constexpr std::pair<std::string_view, Element> kValueElements[] = {
    {"txt_buffer", Element::kTxtBuffer},
    {"txt_nomearq", Element::kTxtNomearq},
    {"FUpld_varzel", Element::kFUpldVarzel},
};

constexpr std::pair<std::string_view, EventSource> kSources[] = {
    {"test", EventSource::kTest},
    {"btn_salvar", EventSource::kBtnSalvar},
    {"txt_buffer", EventSource::kTxtBuffer},
    {"txt_nomearq", EventSource::kTxtNomearq},
    {"FUpld_varzel", EventSource::kFUpldVarzel},
};

std::string_view NameOf(Element element) {
  for (const auto& [name, e] : kValueElements) {
    if (e == element) return name;
  }
  return "?";
}

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ErrorBody(const std::string& text) { return Dump(json{{"error", text}}); }

std::u16string FromAscii(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// {"state":STATE, PART:..., "values":VALUES}, the values already JSON.
std::string StateReply(const char* state, const char* part, const json& value, std::string values) {
  std::string reply = R"({"state":")" + std::string(state) + '"';
  if (part != nullptr) reply += ",\"" + std::string(part) + "\":" + Dump(value);
  return reply + ",\"values\":" + values + "}";
}

}  // namespace

std::optional<Element> ElementNamed(std::string_view name) {
  for (const auto& [n, e] : kValueElements) {
    if (n == name) return e;
  }
  return std::nullopt;
}

std::optional<EventSource> SourceNamed(std::string_view name) {
  for (const auto& [n, s] : kSources) {
    if (n == name) return s;
  }
  return std::nullopt;
}

std::optional<std::int32_t> DispidNamed(std::string_view event) {
  if (event == "click") return kDispidClick;
  if (event == "change") return kDispidChange;
  return std::nullopt;
}

// The host the page object sees: the host's copy of the values, the boxes of the
// page, the import's progress. Lives on the user-interface thread.
class WebPage::Host final : public brumo01::Host, public ProgressObserver {
 public:
  explicit Host(WebPage& page) : page_(page) {}

  Text ReadValue(Element element) override {
    auto it = values_.find(element);
    return it == values_.end() ? Text() : it->second;
  }
  void WriteValue(Element element, Text value) override {
    // A page that went needs no more values: this ends a long import at once.
    if (page_.gone_.load(std::memory_order_relaxed)) throw Failure(failure_code::kPageGone);
    values_[element] = std::move(value);
    changed_.insert(element);
  }
  void ShowMessage(std::u16string_view text, int style, std::u16string_view title) override {
    page_.OpenBox(*this, json{{"kind", "message"},
                              {"title", Utf8FromText(title)},
                              {"text", Utf8FromText(text)},
                              {"style", style}});
  }
  std::u16string AskText(std::u16string_view prompt, std::u16string_view title,
                         std::u16string_view default_text) override {
    return page_.OpenBox(*this, json{{"kind", "input"},
                                     {"title", Utf8FromText(title)},
                                     {"prompt", Utf8FromText(prompt)},
                                     {"text", Utf8FromText(default_text)}});
  }
  std::u16string ComponentFolder() override { return component_folder_; }
  bool FolderExists(std::u16string_view path) override { return files::IsFolder(path); }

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

  // A value the page sent: the page has it already.
  void Set(Element element, std::u16string value) { values_[element] = Text(value); }
  // The values written since the last call, as a JSON object by element name.
  std::string TakeChanged() {
    std::string values = "{";
    for (const Element element : changed_) {
      if (values.size() > 1) values += ',';
      AppendJsonString(FromAscii(NameOf(element)), values);
      values += ':';
      const Text& value = values_[element];
      if (!value.narrow()) {
        AppendJsonString(value.view(), values);
        continue;
      }
      // Held one byte a character (the text area of an import): decoded a piece at
      // a time, so that it is never held whole in UTF-16 as well.
      constexpr std::size_t kPiece = std::size_t{1} << 16;
      const std::string_view bytes = value.ansi();
      std::u16string piece;
      std::string quoted;
      values += '"';
      for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        piece.clear();
        codepage::AppendDecoded(bytes.substr(at, kPiece), piece);
        quoted.clear();
        AppendJsonString(piece, quoted);
        values.append(quoted, 1, quoted.size() - 2);
      }
      values += '"';
    }
    changed_.clear();
    return values + "}";
  }
  void set_component_folder(std::u16string folder) { component_folder_ = std::move(folder); }

 private:
  WebPage& page_;
  std::map<Element, Text> values_;
  std::set<Element> changed_;
  std::u16string component_folder_;
};

WebPage::WebPage(Options options)
    : options_(std::move(options)), last_seen_(std::chrono::steady_clock::now()) {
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
  Host host(*this);
  std::unique_ptr<hosting::PageSession> session;
  try {
    session = hosting::PageSession::Open(host, options_.fallback_library, &host);
    host.set_component_folder(session->LibraryFolder());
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
  for (;;) {
    Task task;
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
        }
      }
    }
    for (auto& [element, value] : task.values) host.Set(element, std::move(value));
    const int code = session->Fire(task.source, task.dispid);
    if (gone_.load()) break;
    std::string body;
    const auto failure = [](int failed) {
      return json{{"code", failed}, {"text", "Falha no evento: erro " + std::to_string(failed)}};
    };
    try {
      body = StateReply("done", code != 0 ? "failure" : nullptr, code != 0 ? failure(code) : json(),
                        host.TakeChanged());
    } catch (const std::bad_alloc&) {
      body = StateReply("done", "failure", failure(failure_code::kOutOfMemory), "{}");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(body);
    phase_ = Phase::kIdle;
    changed_.notify_all();
  }
  // Released on its own thread, as it was created.
  session.reset();
}

std::u16string WebPage::OpenBox(Host& host, json box) {
  // Only this thread numbers the boxes, so the id is known before the lock.
  const std::uint64_t id = box_id_ + 1;
  box["id"] = id;
  std::string reply = StateReply("box", "box", box, host.TakeChanged());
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
  if (closing_) return {410, ErrorBody("the page has gone")};
  if (waiting_ || uploading_ || phase_ != Phase::kIdle) {
    return {409, ErrorBody(phase_ == Phase::kBox ? "a box is open" : "an event is under way")};
  }
  task_ = Task{source, dispid, std::move(values)};
  phase_ = Phase::kRunning;
  outcome_.reset();
  progress_ = Progress();
  changed_.notify_all();
  return AwaitNext(lock);
}

WebPage::Reply WebPage::Answer(std::uint64_t box, std::u16string text) {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {410, ErrorBody("the page has gone")};
  if (waiting_ || phase_ != Phase::kBox || box != box_id_) {
    return {409, ErrorBody("that box is not open")};
  }
  answer_ = std::move(text);
  phase_ = Phase::kRunning;
  changed_.notify_all();
  return AwaitNext(lock);
}

WebPage::Reply WebPage::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {410, ErrorBody("the page has gone")};
  if (waiting_) return {409, ErrorBody("a request is waiting already")};
  if (phase_ == Phase::kIdle && !outcome_) return {409, ErrorBody("no event is under way")};
  return AwaitNext(lock);
}

WebPage::Reply WebPage::AwaitNext(std::unique_lock<std::mutex>& lock) {
  waiting_ = true;
  changed_.wait_for(lock, options_.wait_slice,
                    [&] { return closing_ || outcome_.has_value() || phase_ == Phase::kBox; });
  waiting_ = false;
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {410, ErrorBody("the page has gone")};
  if (outcome_) {
    Reply reply{200, std::move(*outcome_)};
    outcome_.reset();
    return reply;
  }
  if (phase_ == Phase::kBox) return {200, box_reply_};
  return {200, RunningReply()};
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

int WebPage::BeginUpload(std::string* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return 410;
  if (uploading_ || phase_ != Phase::kIdle) return 409;
  uploading_ = true;
  *path = options_.folder + "/upload-" + std::to_string(++upload_seq_);
  return 200;
}

void WebPage::EndUpload(const std::string& path, bool complete, std::u16string name,
                        std::uint64_t size) {
  std::string replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uploading_ = false;
    last_seen_ = std::chrono::steady_clock::now();
    complete = complete && !closing_;
    if (complete) {
      replaced = std::exchange(staged_path_, path);
      staged_name_ = std::move(name);
      staged_size_ = size;
      staged_changed_ = true;
    }
  }
  // No event runs during an upload, so no event has the replaced copy open.
  if (!complete) ::unlink(path.c_str());
  if (!replaced.empty()) ::unlink(replaced.c_str());
}

void WebPage::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  gone_.store(true);
  changed_.notify_all();
}

bool WebPage::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}

bool WebPage::QuietFor(std::chrono::steady_clock::duration quiet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !waiting_ && !uploading_ && std::chrono::steady_clock::now() - last_seen_ > quiet;
}

void WebPage::Touch() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
}

}  // namespace brumo01::web

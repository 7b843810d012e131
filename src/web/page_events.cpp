/*
 * Passes one event at a time from the requests of a browser page to the thread that runs it, and
 * carries the replies back. Event queues a task that NextTask takes; ShowBox, Finish and Account
 * post what comes of it, and AwaitNext hands that to the request waiting, or a progress reply once
 * its time slice is over, after which Wait asks again. Uploads share the same turn, so an event
 * and an upload keep each other out. The shared state is guarded by mutex_, and changed_ wakes
 * both sides, hence notify_all.
 */
#include "web/page_events.h"

#include "platform/failure/failure.h"
#include "web/json_string.h"
#include "web/results.h"

namespace brumo01::web {

namespace {

using nlohmann::json;

// Bytes that are not valid UTF-8 become replacement characters; with nlohmann's default handler
// they would throw and the reply would be lost.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The quiet time counts from construction, so a page whose browser has not called yet is not taken
// for an abandoned one at once.
PageEvents::PageEvents(std::chrono::milliseconds wait_slice, std::string folder)
    : wait_slice_(wait_slice),
      uploads_(std::move(folder)),
      last_seen_(std::chrono::steady_clock::now()) {}

PageReply PageEvents::Event(EventSource source, std::int32_t dispid,
                            std::vector<std::pair<Element, std::u16string>> values,
                            std::shared_ptr<RecordStream> stream) {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  // The phase stays kRunning after a done reply that promises an account, so a new event is
  // refused until that account is collected.
  if (waiting_ || uploads_.under_way() || phase_ != Phase::kIdle) {
    return {PageOutcome::kOutOfTurn, phase_ == Phase::kBox  ? "a box is open"
                                     : uploads_.under_way() ? "an upload is under way"
                                                            : "an event is under way"};
  }
  task_ = Task{source, dispid, std::move(values), std::move(stream)};
  phase_ = Phase::kRunning;
  // What the last event left uncollected is dropped here; otherwise AwaitNext would return it at
  // once as this event's reply.
  finished_ = false;
  outcome_.reset();
  account_.reset();
  large_.clear();
  progress_ = Progress();
  changed_.notify_all();
  return AwaitNext(lock);
}

PageReply PageEvents::Answer(std::uint64_t box, std::u16string text) {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  // A late answer to box 1 while box 2 is open is refused by its number, and a second answer to
  // the same box by the phase, which the first one moved on.
  if (waiting_ || phase_ != Phase::kBox || box != box_id_) {
    return {PageOutcome::kOutOfTurn, "that box is not open"};
  }
  answer_ = std::move(text);
  // Must leave kBox before waiting, or AwaitNext would find its condition met and send the same
  // box again.
  phase_ = Phase::kRunning;
  changed_.notify_all();
  return AwaitNext(lock);
}

PageReply PageEvents::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  if (waiting_) return {PageOutcome::kOutOfTurn, "a request is waiting already"};
  // Finish may go idle between two slices, when no request is waiting; the outcome it left can
  // still be collected here.
  if (phase_ == Phase::kIdle && !outcome_) {
    return {PageOutcome::kOutOfTurn, "no event is under way"};
  }
  return AwaitNext(lock);
}

// Needs the lock held and waiting_ false; the wait lets the lock go, so the event can proceed.
// waiting_ keeps a second request from taking this one's reply.
PageReply PageEvents::AwaitNext(std::unique_lock<std::mutex>& lock) {
  waiting_ = true;
  changed_.wait_for(lock, wait_slice_, [&] {
    return closing_ || outcome_.has_value() || account_.has_value() || phase_ == Phase::kBox;
  });
  waiting_ = false;
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return {PageOutcome::kGone, "the page has gone"};
  // The outcome goes before the account: if both are ready, this request gets the done reply and
  // the next Wait the account.
  if (outcome_) {
    PageReply reply{PageOutcome::kDone, std::move(*outcome_)};
    outcome_.reset();
    return reply;
  }
  if (account_) {
    PageReply reply{PageOutcome::kDone, std::move(*account_)};
    account_.reset();
    phase_ = Phase::kIdle;
    return reply;
  }
  // The box reply is copied, not moved, so a Wait while the box is still open gets it again.
  if (phase_ == Phase::kBox) return {PageOutcome::kDone, box_reply_};
  return {PageOutcome::kDone, RunningReply()};
}

// Takes no lock, as AwaitNext already holds it. With a staged size of 2000, Reading(500, 3) gives
// bytes 500, total 2000 and fields 3; a phase such as "checking" sends its name alone.
std::string PageEvents::RunningReply() const {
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

// Moves the value out, so a second request for the same element gets nothing.
std::optional<LargeValue> PageEvents::TakeLargeValue(Element element) {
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

PageOutcome PageEvents::BeginUpload(const UploadRequest& request,
                                    std::shared_ptr<StagedUpload>* upload) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return PageOutcome::kGone;
  if (waiting_ || phase_ != Phase::kIdle) return PageOutcome::kOutOfTurn;
  return uploads_.Begin(request, upload);
}

PageOutcome PageEvents::ClaimSlice(const SliceRequest& request, std::uint64_t length,
                                   std::shared_ptr<StagedUpload>* upload) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  if (closing_) return PageOutcome::kGone;
  return uploads_.Claim(request, length, upload);
}

// Does not look at closing_, so a slice claimed before Close can still be ended.
StagedUpload::State PageEvents::EndSlice(const std::shared_ptr<StagedUpload>& upload,
                                         std::uint32_t index, bool whole) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  return uploads_.End(upload, index, whole);
}

// Leaves last_seen_ alone: expiry is not a sign of life from the browser.
void PageEvents::ExpireUpload(std::chrono::steady_clock::duration idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploads_.Expire(idle);
}

std::optional<std::pair<std::string, std::uint64_t>> PageEvents::KeepStaged(
    std::u16string_view value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_.KeepStaged(value);
}

bool PageEvents::Touch() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_seen_ = std::chrono::steady_clock::now();
  return !closing_;
}

void PageEvents::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  gone_.store(true);
  uploads_.Abort();
  changed_.notify_all();
}

bool PageEvents::closing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closing_;
}

bool PageEvents::QuietFor(std::chrono::steady_clock::duration quiet) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A waiting request counts as activity, since last_seen_ is not renewed during its slice.
  return !waiting_ && uploads_.QuietFor(quiet) &&
         std::chrono::steady_clock::now() - last_seen_ > quiet;
}

std::optional<PageEvents::Task> PageEvents::NextTask(files::StagedNames& staged) {
  MakeOutOfMemoryReplies();
  std::unique_lock<std::mutex> lock(mutex_);
  // Idle until the next event; Close always wakes it.
  changed_.wait(lock, [&] { return closing_ || task_.has_value(); });
  // Closing wins over a queued task, which is then never run.
  if (closing_) return std::nullopt;
  Task task = std::move(*task_);
  task_.reset();
  uploads_.TakeStaged(staged);
  // The total is set here from the staged file's size; Reading reports only bytes and fields
  // against it.
  for (const auto& [element, value] : task.values) {
    if (element != Element::kFUpldVarzel) continue;
    if (const std::optional<std::uint64_t> size = uploads_.StagedSize(value)) {
      progress_.total = *size;
    }
  }
  return task;
}

std::u16string PageEvents::ShowBox(json box, ValueChanges changes) {
  // Only this thread numbers the boxes, so the id is known before the lock.
  const std::uint64_t id = box_id_ + 1;
  box["id"] = id;
  // Built before the lock is taken, because StateReply locks mutex_ itself and a std::mutex cannot
  // be locked twice by one thread.
  std::string reply = StateReply("box", json{{"box", std::move(box)}}, std::move(changes));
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

// finished_ records that the done reply has been made, which tells FinishOutOfMemory whether a
// done or an account is still owed.
void PageEvents::Finish(std::string reply, bool account_follows) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  outcome_ = std::move(reply);
  // The import's event ends with its account.
  phase_ = account_follows ? Phase::kRunning : Phase::kIdle;
  if (account_follows) progress_.phase = "checking";
  changed_.notify_all();
}

// Leaves the phase as it is; AwaitNext goes idle when it hands the account over.
void PageEvents::Account(const json& account) {
  std::string reply = Dump(json{{"state", "account"}, {"account", account}});
  std::lock_guard<std::mutex> lock(mutex_);
  account_ = std::move(reply);
  changed_.notify_all();
}

// Builds these replies ahead, as building them allocates. Those not used are kept for later
// events.
void PageEvents::MakeOutOfMemoryReplies() {
  try {
    if (out_of_memory_done_.empty()) {
      const int code = failure_code::kOutOfMemory;
      out_of_memory_done_ =
          Dump(json{{"state", "done"},
                    {"failure", {{"code", code}, {"text", FailureText(code, u"")}}},
                    {"values", json::object()}});
    }
    if (out_of_memory_account_.empty()) {
      out_of_memory_account_ =
          Dump(json{{"state", "account"}, {"account", {{"error", failure_code::kOutOfMemory}}}});
    }
  } catch (const std::bad_alloc&) {
    // Made at the next event; until then an event without memory ends with an
    // empty reply.
  }
}

// Only moves ready strings, so it needs no memory. If the event had finished with no account
// promised, nothing more is sent.
void PageEvents::FinishOutOfMemory() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!finished_) {
    outcome_.emplace(std::move(out_of_memory_done_));
    phase_ = Phase::kIdle;
  } else if (phase_ == Phase::kRunning) {
    // Its done has gone, and the account it promised comes in its place.
    account_.emplace(std::move(out_of_memory_account_));
  }
  // A moved-from string has no certain content; clearing makes the emptiness test in
  // MakeOutOfMemoryReplies hold, so they are built anew.
  out_of_memory_done_.clear();
  out_of_memory_account_.clear();
  finished_ = true;
  changed_.notify_all();
}

// Joins text, with changes.values put in as the JSON it already is: state "done", no parts and
// values {} give {"state":"done","values":{}}. Large values are only announced, by encoding and
// size, and fetched through TakeLargeValue.
std::string PageEvents::StateReply(const char* state, const json& parts, ValueChanges changes) {
  std::string reply = R"({"state":")" + std::string(state) + '"';
  for (const auto& [key, value] : parts.items()) {
    reply += ",";
    AppendJsonName(key, reply);
    reply += ":" + Dump(value);
  }
  reply += ",\"values\":" + changes.values;
  if (changes.streamed) {
    reply += ",\"streamed\":{\"txt_buffer\":{\"chars\":" + std::to_string(changes.streamed->chars) +
             ",\"encoding\":\"" + changes.streamed->encoding + "\"}}";
  }
  if (!changes.large.empty()) {
    json large = json::object();
    for (const LargeValue& v : changes.large) {
      large[std::string(WireName(v.element))] = {{"encoding", v.encoding},
                                                 {"bytes", v.bytes.size()}};
    }
    reply += ",\"large\":" + Dump(large);
  }
  reply += '}';
  // Stored before the caller can post the reply, so a browser that reads of a large value finds it
  // here.
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the last reply's large values wait for the browser.
  large_ = std::move(changes.large);
  return reply;
}

// Wakes nobody: progress is read when a slice runs out, and no wait depends on it.
void PageEvents::Reading(std::uint64_t bytes_read, std::uint64_t fields) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.phase = "reading";
  progress_.bytes = bytes_read;
  progress_.fields = fields;
}

void PageEvents::Converting(std::uint64_t walked, std::uint64_t count, std::uint64_t records) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_.phase = "converting";
  progress_.walked = walked;
  progress_.count = count;
  progress_.records = records;
}

}  // namespace brumo01::web

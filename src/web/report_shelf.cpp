/*
 * Serves line ranges out of staged report files through descriptors held open from Add on. The
 * first Read of a report scans the whole file for a sparse index of line starts; a Read then jumps
 * to the nearest start and walks on with a Cursor, joining findings and the walk's marks to the
 * lines. Index and Read must agree on what ends a line, or numbers and text drift apart. The
 * shelf's mutex guards the list of reports, and a second one in Kept guards that report's index.
 */
#include "web/report_shelf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::web {

namespace {

constexpr std::size_t kBlock = 1 << 20;

// The bytes of a file from an offset on, a block at a time.
class Cursor {
 public:
  Cursor(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  // The next byte, or -1 at the end (or a failure, then failed()).
  int Next() {
    // -1 stands for both the end and a failed read, so a caller checks failed() after its loop.
    // The cast keeps byte 0xFF at 255; as a signed char it would look like the end.
    if (at_ == size_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  // The next byte, left to be read again.
  int Peek() {
    // May refill the buffer, so a CR in its last byte still sees the LF that opens the next one.
    if (at_ == size_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  bool failed() const { return failed_; }

 private:
  bool Fill() {
    if (buffer_.empty()) buffer_.resize(64 * 1024);
    const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset_));
    if (got <= 0) {
      failed_ = got < 0;
      return false;
    }
    offset_ += static_cast<std::uint64_t>(got);
    size_ = static_cast<std::size_t>(got);
    at_ = 0;
    return true;
  }

  int fd_;
  std::uint64_t offset_;
  std::string buffer_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

// Held by shared_ptr: the list has one share and a running Read another, and the file is deleted
// when the last goes. The marks are views kept through names, so the two must live together.
struct ReportShelf::Kept {
  std::string path;
  Report report;
  int fd = -1;
  std::vector<std::pair<std::uint64_t, std::string_view>> marks;  // by line
  FindingTexts names;                                             // the marks' kinds
  std::shared_ptr<hosting::ReportLines> marked;

  std::mutex mutex;  // guards what follows
  bool indexed = false;
  bool utf8 = false;
  std::uint64_t total = 0;
  std::vector<std::uint64_t> starts;  // where lines 1, 1 + kStride, ... begin

  ~Kept() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }

  // With mutex held: where every kStride-th line begins, and how many lines.
  bool Index() {
    if (indexed) return true;
    struct stat status;
    if (::fstat(fd, &status) != 0) return false;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const auto begin_line = [&](std::uint64_t at) {
      // With size 0 even the first call adds nothing: an empty file has total 0 and no starts.
      if (at >= size) return;
      if (total % kStride == 0) starts.push_back(at);
      ++total;
    };
    begin_line(0);
    std::string block(kBlock, '\0');
    // Carries the last byte over to the next block, where it decides whether the first byte there
    // begins a line; -1 matches neither line end.
    int previous = -1;
    for (std::uint64_t offset = 0; offset < size;) {
      const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
      if (got <= 0) return false;
      const auto length = static_cast<std::size_t>(got);
      const char* data = block.data();
      if (offset == 0) utf8 = std::string_view(data, length).starts_with(codepage::kUtf8Bom);
      // A line begins after an LF, and after a CR that no LF follows. Most
      // reports have no lone CR: their lines are found by their LFs alone.
      if (previous != '\r' && std::memchr(data, '\r', length) == nullptr) {
        // The loop below leaves out an LF in a block's last byte, because its line begins in the
        // next block; that line is counted here.
        if (previous == '\n') begin_line(offset);
        for (const char* lf = static_cast<const char*>(std::memchr(data, '\n', length));
             lf != nullptr && lf + 1 < data + length;
             lf = static_cast<const char*>(std::memchr(lf + 1, '\n', data + length - lf - 1))) {
          begin_line(offset + (lf + 1 - data));
        }
        previous = static_cast<unsigned char>(data[length - 1]);
      } else {
        for (std::size_t i = 0; i < length; ++i) {
          const int c = static_cast<unsigned char>(data[i]);
          // In "a\rb\nc", b follows a lone CR and c an LF, so lines begin at 0, 2 and 4. In "\r\n"
          // the LF begins nothing, and the byte after it does.
          if (previous == '\n' || (previous == '\r' && c != '\n')) begin_line(offset + i);
          previous = c;
        }
      }
      offset += length;
    }
    indexed = true;
    return true;
  }
};

ReportShelf::~ReportShelf() = default;

void ReportShelf::Add(std::string path, Report report, const ReportAccount& account,
                      std::shared_ptr<hosting::ReportLines> marked) {
  auto kept = std::make_shared<Kept>();
  kept->marked = std::move(marked);
  kept->path = std::move(path);
  kept->report = std::move(report);
  // A failed open isn't reported here: the report is still listed, and Read gives nullopt for it.
  kept->fd = ::open(kept->path.c_str(), O_RDONLY | O_CLOEXEC);
  kept->marks.reserve(account.findings.size());
  for (const ReportFinding& finding : account.findings) {
    kept->marks.emplace_back(finding.line, kept->names.KeepName(finding.kind));
  }
  // In the order of their lines already; kept so whatever the account's order.
  std::stable_sort(kept->marks.begin(), kept->marks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::lock_guard<std::mutex> lock(mutex_);
  reports_.push_back(std::move(kept));
}

void ReportShelf::Clear() {
  // Declared outside the locked block, so files are closed and deleted after the mutex is released
  // and don't hold up other callers.
  std::vector<std::shared_ptr<Kept>> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(reports_);
  }
  // A read under way keeps its report until it ends.
}

std::vector<ReportShelf::Report> ReportShelf::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Report> list;
  for (const std::shared_ptr<Kept>& kept : reports_) list.push_back(kept->report);
  return list;
}

std::uint64_t ReportShelf::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t bytes = 0;
  for (const std::shared_ptr<Kept>& kept : reports_) bytes += kept->report.bytes;
  return bytes;
}

std::optional<ReportShelf::Lines> ReportShelf::Read(std::size_t index, std::uint64_t from,
                                                    std::size_t count) {
  std::shared_ptr<Kept> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= reports_.size()) return std::nullopt;
    // Taking a share lets the shelf's lock go before the file is read, so a long first scan blocks
    // just the readers of this report.
    kept = reports_[index];
  }
  std::lock_guard<std::mutex> lock(kept->mutex);
  if (kept->fd < 0 || !kept->Index()) return std::nullopt;
  Lines lines;
  lines.total = kept->total;
  from = std::max<std::uint64_t>(1, from);
  // A range past the end is an empty answer, not a failure. It must return before starts is used,
  // which has no entry for an empty report.
  if (from > kept->total) {
    lines.from = kept->total + 1;
    return lines;
  }
  lines.from = from;
  std::optional<std::vector<hosting::ReportLines::Line>> walked;
  if (kept->marked) walked = kept->marked->Read(from, static_cast<std::uint32_t>(count));
  const std::uint64_t stride = (from - 1) / kStride;
  Cursor cursor(kept->fd, kept->starts[stride]);
  std::uint64_t number = stride * kStride + 1;
  std::string bytes;
  while (number <= kept->total && lines.lines.size() < count) {
    const bool wanted = number >= from;
    bytes.clear();
    bool cut = false;
    for (int c = cursor.Next(); c >= 0; c = cursor.Next()) {
      if (c == '\n') break;
      if (c == '\r') {
        if (cursor.Peek() == '\n') cursor.Next();
        break;
      }
      if (!wanted) continue;
      // Bytes over the limit are still read, since the line's end has to be found for the next
      // line to start right.
      if (bytes.size() < kLineBytes) {
        bytes.push_back(static_cast<char>(c));
      } else {
        cut = true;
      }
    }
    // Without this a read error would pass for the end of the file and give a shortened line.
    if (cursor.failed()) return std::nullopt;
    if (wanted) {
      Line& line = lines.lines.emplace_back();
      line.number = number;
      line.cut = cut;
      std::string_view text = bytes;
      // The mark's three bytes count towards kLineBytes, so a cut first line shows up to 1997
      // bytes of text.
      if (number == 1 && kept->utf8) text.remove_prefix(codepage::kUtf8Bom.size());
      line.text = kept->utf8 ? codepage::ToUtf8Text(codepage::FromUtf8Text(text))
                             : codepage::ToUtf8Text(codepage::Decode(text));
      auto mark = std::lower_bound(
          kept->marks.begin(), kept->marks.end(), number,
          [](const auto& entry, std::uint64_t line_number) { return entry.first < line_number; });
      for (; mark != kept->marks.end() && mark->first == number; ++mark) {
        // Several findings of one kind on a line show as one mark.
        if (std::find(line.marks.begin(), line.marks.end(), mark->second) == line.marks.end()) {
          line.marks.push_back(mark->second);
        }
      }
      const std::size_t at = lines.lines.size() - 1;
      // The walk was asked for the same range, so entries pair up by position; the number check
      // leaves the walk's fields empty where they don't.
      if (walked && at < walked->size() && (*walked)[at].line == number) {
        const hosting::ReportLines::Line& marks = (*walked)[at];
        line.words = codepage::ToUtf8Text(marks.words);
        if (marks.record) line.record = kept->report.first_record + *marks.record;
        line.cuts = marks.cuts;
      }
    }
    ++number;
  }
  return lines;
}

std::optional<std::uint64_t> ReportShelf::FirstLineOf(std::size_t index, std::uint64_t record) {
  std::shared_ptr<Kept> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= reports_.size()) return std::nullopt;
    kept = reports_[index];
  }
  const Report& report = kept->report;
  // Records are numbered across the page's table: with first_record 10 and 4 records this report
  // holds 10 to 13, and record 12 is its own record 2.
  if (!kept->marked || record < report.first_record ||
      record >= report.first_record + report.records) {
    return std::nullopt;
  }
  return kept->marked->FirstLineOf(record - report.first_record);
}

}  // namespace brumo01::web

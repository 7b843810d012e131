#include "hosting/xlsx_writer.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosting/parallel_deflate.h"
#include "hosting/table_output.h"
#include "hosting/xlsx_package.h"
#include "hosting/xlsx_sheet.h"
#include "platform/parallel/parallel.h"

namespace brumo01::hosting {

namespace {

// The threads the sheet's pieces are made on: the import's walk and the deflate
// have the rest.
constexpr int kSheetPieceThreads = 4;

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

// A file in `folder` that is gone once closed (or at once, when `keep_name` is
// false); -1 when none can be made.
int TemporaryFile(const std::string& folder, bool keep_name, std::string& path) {
  std::string name = folder + "/varzel-table-XXXXXX.xlsx";
  const int fd = ::mkstemps(name.data(), 5);
  if (fd < 0) return -1;
  if (keep_name) {
    path = name;
  } else {
    ::unlink(name.c_str());
  }
  return fd;
}

// The sheet's XML as it is made, deflated into a temporary file.
class DeflatedFile final : public files::ByteSink {
 public:
  explicit DeflatedFile(int fd)
      : fd_(fd),
        deflate_(parallel::Cores(), [this](std::string_view deflated) { Put(deflated); }) {}

  void Write(std::string_view bytes) override { deflate_.Write(bytes); }
  void Commit() override {}

  // The stream's end, joinable to what follows; the errno of a write that
  // failed, or 0.
  int Finish(DeflatedSize& size) {
    size = deflate_.Finish(false);
    return error_;
  }

  std::uint64_t bytes() const { return bytes_; }

 private:
  // On the deflate's threads, one at a time.
  void Put(std::string_view deflated) {
    while (!deflated.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, deflated.data(), deflated.size());
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      deflated.remove_prefix(static_cast<std::size_t>(n));
      bytes_ += static_cast<std::uint64_t>(n);
    }
  }

  int fd_;
  int error_ = 0;
  std::uint64_t bytes_ = 0;
  ParallelDeflate deflate_;  // last: its threads stop before the rest goes
};

class XlsxWriter final : public TableWriter {
 public:
  XlsxWriter(const TableOptions& options, files::ByteSink& sink, const std::string& temp_folder)
      : out_(sink), temp_folder_(temp_folder), header_(options.header), sheet_(options) {
    std::string unused;
    body_fd_ = TemporaryFile(temp_folder, false, unused);
    workbook_fd_ = TemporaryFile(temp_folder, true, workbook_path_);
    if (body_fd_ < 0 || workbook_fd_ < 0) {
      out_.Fail({0, "no temporary file for the workbook in " + temp_folder});
      return;
    }
    body_ = std::make_unique<DeflatedFile>(body_fd_);
    text_ = std::make_unique<TableOutput>(*body_);
    sheet_.PutHeader(text_->buffer(), all_);
  }

  ~XlsxWriter() override {
    text_.reset();
    body_.reset();
    if (body_fd_ >= 0) ::close(body_fd_);
    if (workbook_fd_ >= 0) ::close(workbook_fd_);
    if (!workbook_path_.empty()) ::unlink(workbook_path_.c_str());
  }

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    // The rows past the sheet's last are not made: the table fails there.
    const std::uint64_t most = kSheetRows - (header_ ? 1 : 0);
    const std::uint64_t room = rows_ < most ? most - rows_ : 0;
    TableRows held = rows;
    held.count = static_cast<std::size_t>(std::min<std::uint64_t>(rows.count, room));
    MakeSheetRows(held);
    // The pieces' stretches in order, into the whole.
    std::sort(stretches_.begin(), stretches_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [first, stretch] : stretches_) all_.Add(stretch);
    stretches_.clear();
    if (all_.failure) {
      out_.Fail({0, *all_.failure});
    } else if (held.count < rows.count) {
      out_.Fail({0, "more rows than a sheet holds (" + std::to_string(kSheetRows - 1) +
                        " and the header)"});
    }
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override {
    if (!out_.failed()) Build();
    if (!out_.failed()) Copy();
    return out_.Commit();
  }

 private:
  // The workbook, in its temporary file.
  void Build() {
    text_->Flush();
    DeflatedSheet sheet;
    if (const int error = body_->Finish(sheet.size); error != 0) {
      out_.Fail(
          {0, "the workbook cannot be built in " + temp_folder_ + ": " + std::strerror(error)});
      return;
    }
    sheet.body_fd = body_fd_;
    sheet.body_bytes = body_->bytes();
    const std::string head = sheet_.Head(all_);
    const std::string tail = sheet_.Tail(all_, rows_);
    sheet.head = DeflateBlock(head, false);
    sheet.tail = DeflateBlock(tail, true);
    sheet.size = Joined(Joined(SizeOf(head), sheet.size), SizeOf(tail));
    WorkbookParts parts;
    parts.sheet_name = "empresas";
    // The workbook records when it was made; where the same reports must give
    // the same bytes (a reproducible build, a test), that moment is the
    // SOURCE_DATE_EPOCH of the environment.
    parts.created = SourceDateEpoch().value_or(std::time(nullptr));
    parts.filter = sheet_.Filter(rows_);
    if (const std::optional<int> error = WriteWorkbook(workbook_path_, parts, sheet)) {
      out_.Fail(
          {0, "the workbook cannot be built in " + temp_folder_ + ": " + std::strerror(*error)});
    }
  }

  // The finished workbook's bytes to the sink, a megabyte at a time as they are
  // read (the sink's buffer is for smaller writes).
  void Copy() {
    std::vector<char> piece(kFlushBytes);
    for (off_t at = 0; !out_.failed();) {
      const ssize_t n = ::pread(workbook_fd_, piece.data(), piece.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) out_.Fail({0, "the finished workbook cannot be read back"});
      if (n <= 0) return;
      out_.Write({piece.data(), static_cast<std::size_t>(n)});
      at += n;
    }
  }

  TableOutput out_;
  std::string temp_folder_;
  bool header_;
  SheetXml sheet_;
  SheetStretch all_;  // of the rows so far
  std::vector<std::pair<std::uint64_t, SheetStretch>> stretches_;
  int body_fd_ = -1;
  int workbook_fd_ = -1;
  std::string workbook_path_;
  std::unique_ptr<DeflatedFile> body_;
  std::unique_ptr<TableOutput> text_;  // the sheet's XML, into body_
  // The sheet's XML of `held` made in pieces side by side, then written in order:
  // the deflate's own threads take it from there.
  void MakeSheetRows(const TableRows& held) {
    const std::size_t pieces = (held.count + kRowsPerPiece - 1) / kRowsPerPiece;
    const std::vector<TableRows> parts = held.Split(pieces);
    if (parts.empty()) return;
    if (texts_.size() < parts.size()) texts_.resize(parts.size());
    std::vector<std::exception_ptr> failures(parts.size());
    std::mutex taken;
    const auto make = [&](std::size_t i) {
      try {
        texts_[i].clear();
        SheetStretch stretch;
        const auto first =
            static_cast<std::uint64_t>(parts[i].ends - held.ends) / kTableColumnCount;
        sheet_.PutRows(parts[i], rows_ + first, texts_[i], stretch);
        std::lock_guard lock(taken);
        stretches_.emplace_back(first, std::move(stretch));
      } catch (...) {
        failures[i] = std::current_exception();
      }
    };
    if (parts.size() > 1) {
      if (!makers_) makers_ = std::make_unique<PieceMakers>(kSheetPieceThreads - 1);
      makers_->ForEach(parts.size(), make);
    } else {
      make(0);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (failures[i]) std::rethrow_exception(failures[i]);
      text_->Write(texts_[i]);
    }
  }

  std::vector<std::string> texts_;
  std::unique_ptr<PieceMakers> makers_;  // from the first large batch on
};

}  // namespace

const bool kXlsxInThisBuild = true;

std::unique_ptr<TableWriter> MakeXlsxWriter(const TableOptions& options, files::ByteSink& sink,
                                            const std::string& temp_folder) {
  return std::make_unique<XlsxWriter>(options, sink, temp_folder);
}

}  // namespace brumo01::hosting

#include "hosting/table_writer.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"
#include "platform/parallel/parallel.h"

namespace brumo01::hosting {

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

using NarrowCells = std::array<std::string_view, kTableColumnCount>;
using WideCells = std::array<std::u16string_view, kTableColumnCount>;

// Each code page character as UTF-8.
struct Utf8Char {
  char bytes[3];
  unsigned char size;
};
const std::array<Utf8Char, 256> kUtf8 = [] {
  std::array<Utf8Char, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char16_t c = codepage::DecodeByte(static_cast<unsigned char>(byte));
    Utf8Char& u = table[byte];
    if (c < 0x80) {
      u = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      u = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else {
      u = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))},
           3};
    }
  }
  return table;
}();

void AppendUtf8(std::string_view bytes, std::string& out) {
  for (unsigned char b : bytes) out.append(kUtf8[b].bytes, kUtf8[b].size);
}

std::string Utf8(std::string_view narrow) {
  std::string out;
  out.reserve(narrow.size());
  AppendUtf8(narrow, out);
  return out;
}

// The sink's bytes, gathered and written a megabyte at a time; a failure of the
// sink is kept.
class Output {
 public:
  explicit Output(files::ByteSink& sink) : sink_(sink) {}
  std::string& buffer() { return buffer_; }
  bool failed() const { return error_.has_value(); }
  void Fail(TableError error) {
    if (!error_) error_ = std::move(error);
  }
  void FlushSometimes() {
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (failed()) return;
    try {
      sink_.Write(buffer_);
    } catch (const Failure& failure) {
      Fail({failure.code(), ""});
    }
    buffer_.clear();
  }
  // Writes `bytes` after what is gathered.
  void Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() < kFlushBytes) {
      buffer_ += bytes;
      return;
    }
    Flush();
    if (failed()) return;
    try {
      sink_.Write(bytes);
    } catch (const Failure& failure) {
      Fail({failure.code(), ""});
    }
  }
  std::optional<TableError> Commit() {
    Flush();
    if (!failed()) {
      try {
        sink_.Commit();
      } catch (const Failure& failure) {
        Fail({failure.code(), ""});
      }
    }
    return error_;
  }
  files::ByteSink& sink() { return sink_; }

 private:
  files::ByteSink& sink_;
  std::string buffer_;
  std::optional<TableError> error_;
};

// Rows per piece of text made side by side.
constexpr std::size_t kRowsPerPiece = 512;
// The threads a batch's pieces are made on: the import's own walk has the rest.
constexpr int kPieceThreads = 4;

// Makes the text of `rows` in pieces, on a few cores, `format(part, text)` for
// each, and writes the pieces in order. `texts` keeps their room from one batch
// to the next: fresh memory for each would cost more than the text.
template <typename Format>
void WriteInPieces(const TableRows& rows, Output& out, std::vector<std::string>& texts,
                   Format format) {
  const std::size_t pieces = (rows.count + kRowsPerPiece - 1) / kRowsPerPiece;
  if (pieces <= 1) {
    format(rows, out.buffer());
    out.FlushSometimes();
    return;
  }
  const std::vector<TableRows> parts = rows.Split(pieces);
  if (texts.size() < parts.size()) texts.resize(parts.size());
  for (std::string& text : texts) text.clear();
  std::vector<std::exception_ptr> failures(parts.size());
  parallel::ForEachIndex(parts.size(), std::min(parallel::Cores(), kPieceThreads),
                         [&](std::size_t i) {
                           try {
                             format(parts[i], texts[i]);
                           } catch (...) {
                             failures[i] = std::current_exception();
                           }
                         });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) out.Write(texts[i]);
}

class CsvWriter final : public TableWriter {
 public:
  CsvWriter(TableEncoding encoding, files::ByteSink& sink)
      : utf8_(encoding == TableEncoding::kUtf8), out_(sink) {
    std::string& buffer = out_.buffer();
    // The mark tells a spreadsheet that the bytes are UTF-8.
    if (utf8_) buffer += "\xEF\xBB\xBF";
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      if (c > 0) buffer += ',';
      buffer += kTableColumns[c];
    }
    buffer += "\r\n";
    out_.FlushSometimes();
  }

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    WriteInPieces(rows, out_, texts_,
                  [this](const TableRows& part, std::string& text) { Format(part, text); });
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 private:
  void Format(const TableRows& rows, std::string& buffer) const {
    // Room for the most the rows can need, taken once: a code page byte is at
    // most three of UTF-8, a UTF-16 unit as well, and a row adds at most its
    // commas, two quotes a cell and its line end.
    std::uint64_t bytes_end = rows.bytes_from;
    std::uint64_t units_end = rows.units_from;
    for (std::size_t r = 0; r < rows.count; ++r) {
      (rows.wide[r] != 0 ? units_end : bytes_end) =
          rows.ends[r * kTableColumnCount + kTableColumnCount - 1];
    }
    const std::size_t from = buffer.size();
    buffer.resize(from + 3 * (bytes_end - rows.bytes_from) + 3 * (units_end - rows.units_from) +
                  rows.count * 64);
    char* out = buffer.data() + from;
    std::string row;  // a row that goes the long way
    const auto put_row = [&] {
      std::memcpy(out, row.data(), row.size());
      out += row.size();
      row.clear();
    };
    rows.ForEach(
        [&](const NarrowCells& cells) {
          // The slots (all but the problems) hold no comma, and seldom a quote or
          // a line end: for a row whose slots hold none, none goes in quotes.
          const char* const first = cells[0].data();
          const char* const last =
              cells[kTableSlotCount - 1].data() + cells[kTableSlotCount - 1].size();
          if (!HasQuoteSpecial(first, last)) {
            for (std::size_t c = 0; c < kTableSlotCount; ++c) {
              out = utf8_ ? CopyAsUtf8(cells[c], out) : CopyBytes(cells[c], out);
              *out++ = ',';
            }
          } else {
            for (std::size_t c = 0; c < kTableSlotCount; ++c) {
              PutNarrow(cells[c], row);
              row += ',';
            }
          }
          PutNarrow(cells[kTableSlotCount], row);
          row += "\r\n";
          put_row();
        },
        [&](const WideCells& cells) {
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            if (c > 0) row += ',';
            if (utf8_) {
              PutEncoded(codepage::ToUtf8Text(cells[c]), row);
            } else {
              PutEncoded(codepage::Encode(cells[c]), row);
            }
          }
          row += "\r\n";
          put_row();
        });
    buffer.resize(static_cast<std::size_t>(out - buffer.data()));
  }

  static constexpr unsigned char kQuote = 1;      // the cell goes in double quotes
  static constexpr unsigned char kHigh = 2;       // not ASCII
  static constexpr unsigned char kQuoteChar = 4;  // a double quote, which is doubled
  static constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {'"', ',', '\r', '\n'}) classes[c] = kQuote;
    classes['"'] |= kQuoteChar;
    for (std::size_t c = 0x80; c < 256; ++c) classes[c] = kHigh;
    return classes;
  }();

  static constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Whether any of the 8 bytes of `word` is `byte`.
  static bool HasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighs) != 0;
  }
  static std::uint64_t Word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // Whether [first, last) holds a byte that puts its cell in quotes, eight at a time.
  static bool HasQuoteSpecial(const char* first, const char* last) {
    for (; last - first >= 8; first += 8) {
      const std::uint64_t w = Word(first);
      if (HasByte(w, '"') || HasByte(w, ',') || HasByte(w, '\r') || HasByte(w, '\n')) return true;
    }
    for (; first < last; ++first) {
      if (kClasses[static_cast<unsigned char>(*first)] & kQuote) return true;
    }
    return false;
  }
  static char* CopyBytes(std::string_view cell, char* out) {
    std::memcpy(out, cell.data(), cell.size());
    return out + cell.size();
  }
  // A cell with no byte that needs quotes, as UTF-8, at `out`; ASCII eight at a
  // time.
  static char* CopyAsUtf8(std::string_view cell, char* out) {
    const char* at = cell.data();
    const char* const end = at + cell.size();
    while (at < end) {
      if (end - at >= 8 && (Word(at) & kHighs) == 0) {
        std::memcpy(out, at, 8);
        out += 8;
        at += 8;
        continue;
      }
      const auto c = static_cast<unsigned char>(*at++);
      if (c < 0x80) {
        *out++ = static_cast<char>(c);
        continue;
      }
      const Utf8Char& u = kUtf8[c];
      out[0] = u.bytes[0];
      out[1] = u.bytes[1];
      out[2] = u.bytes[2];
      out += u.size;
    }
    return out;
  }

  // A cell of code page bytes.
  void PutNarrow(std::string_view cell, std::string& out) const {
    unsigned char seen = 0;
    for (unsigned char c : cell) seen |= kClasses[c];
    if (!utf8_) seen &= static_cast<unsigned char>(~kHigh);
    if (seen == 0) {
      out.append(cell.data(), cell.size());
      return;
    }
    if (seen & kQuote) out += '"';
    // Runs of bytes that go as they are, between those that do not.
    const unsigned char plain_not = utf8_ ? kQuoteChar | kHigh : kQuoteChar;
    const char* at = cell.data();
    const char* const end = at + cell.size();
    while (at < end) {
      const char* run = at;
      while (at < end && (kClasses[static_cast<unsigned char>(*at)] & plain_not) == 0) ++at;
      out.append(run, static_cast<std::size_t>(at - run));
      if (at == end) break;
      const auto c = static_cast<unsigned char>(*at++);
      if (c == '"') {
        out.append("\"\"", 2);
      } else {
        out.append(kUtf8[c].bytes, kUtf8[c].size);
      }
    }
    if (seen & kQuote) out += '"';
  }

  // A cell already in the output's bytes (its specials are all ASCII, which no
  // byte of another character's UTF-8 is).
  static void PutEncoded(std::string_view cell, std::string& out) {
    unsigned char seen = 0;
    for (unsigned char c : cell) seen |= kClasses[c];
    if ((seen & kQuote) == 0) {
      out += cell;
      return;
    }
    out += '"';
    for (char c : cell) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }

  bool utf8_;
  Output out_;
  std::vector<std::string> texts_;
};

class JsonLinesWriter final : public TableWriter {
 public:
  explicit JsonLinesWriter(files::ByteSink& sink) : out_(sink) {}

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    WriteInPieces(rows, out_, texts_, [](const TableRows& part, std::string& text) {
      part.ForEach(
          [&](const NarrowCells& cells) {
            Put([&](std::size_t c) { return Utf8(cells[c]); }, text);
          },
          [&](const WideCells& cells) {
            Put([&](std::size_t c) { return codepage::ToUtf8Text(cells[c]); }, text);
          });
    });
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 private:
  template <typename Cell>
  static void Put(Cell cell, std::string& text) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      row[std::string(kTableColumns[c])] = cell(c);
    }
    text += row.dump();
    text += '\n';
  }

  Output out_;
  std::vector<std::string> texts_;
};

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

class XlsxWriter final : public TableWriter {
 public:
  XlsxWriter(files::ByteSink& sink, const std::string& temp_folder)
      : out_(sink), temp_folder_(temp_folder) {
    std::string name = temp_folder + "/varzel-table-XXXXXX.xlsx";
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
      out_.Fail({0, "no temporary file for the workbook in " + temp_folder});
      return;
    }
    ::close(fd);
    path_ = name;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;  // a row in memory at a time
    options.tmpdir = temp_folder_.data();
    workbook_ = workbook_new_opt(path_.c_str(), &options);
    if (workbook_ != nullptr) {
      // The workbook records when it was made; where the same reports must give
      // the same bytes (a reproducible build, a test), that moment is the
      // SOURCE_DATE_EPOCH of the environment.
      if (const std::optional<std::time_t> epoch = SourceDateEpoch()) {
        lxw_doc_properties properties = {};
        properties.created = *epoch;
        workbook_set_properties(workbook_, &properties);
      }
      sheet_ = workbook_add_worksheet(workbook_, "empresas");
    }
    if (sheet_ == nullptr) {
      out_.Fail({0, "the workbook cannot be made"});
      return;
    }
    lxw_format* bold = workbook_add_format(workbook_);
    format_set_bold(bold);
    // Text, so that a cell typed in later stays text as well.
    lxw_format* text = workbook_add_format(workbook_);
    format_set_num_format(text, "@");
    worksheet_set_column(sheet_, 0, kTableColumnCount - 1, 20, text);
    worksheet_freeze_panes(sheet_, 1, 0);
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      const std::string name_of(kTableColumns[c]);
      Check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(c), name_of.c_str(), bold), c);
    }
  }

  ~XlsxWriter() override {
    if (workbook_ != nullptr) workbook_close(workbook_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  void OnRows(const TableRows& rows) override {
    rows.ForEach(
        [&](const NarrowCells& cells) { Put([&](std::size_t c) { return Utf8(cells[c]); }); },
        [&](const WideCells& cells) {
          Put([&](std::size_t c) { return codepage::ToUtf8Text(cells[c]); });
        });
  }

  std::optional<TableError> Finish() override {
    if (workbook_ != nullptr) {
      const lxw_error closed = workbook_close(workbook_);
      workbook_ = nullptr;
      if (closed != LXW_NO_ERROR) out_.Fail({0, lxw_strerror(closed)});
    }
    if (!out_.failed()) Copy();
    return out_.Commit();
  }

 private:
  template <typename Cell>
  void Put(Cell cell) {
    if (out_.failed()) return;
    const std::uint64_t row = rows_ + 1;
    if (row >= LXW_ROW_MAX) {
      out_.Fail({0, "more rows than a sheet holds (" + std::to_string(LXW_ROW_MAX - 1) +
                        " and the header)"});
      return;
    }
    for (std::size_t c = 0; c < kTableColumnCount && !out_.failed(); ++c) {
      const std::string text = cell(c);
      if (text.empty()) continue;
      if (text.find('\0') != std::string::npos) {
        out_.Fail({0, Where(c) + ": a cell holds the character U+0000, which XLSX cannot hold"});
        return;
      }
      Check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(c),
                                   text.c_str(), nullptr),
            c);
    }
    ++rows_;
  }

  std::string Where(std::size_t column) const {
    return "record " + std::to_string(rows_ + 1) + ", column " + std::string(kTableColumns[column]);
  }

  void Check(lxw_error error, std::size_t column) {
    if (error != LXW_NO_ERROR) out_.Fail({0, Where(column) + ": " + lxw_strerror(error)});
  }

  // The finished workbook's bytes to the sink.
  void Copy() {
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) {
      out_.Fail({0, "the finished workbook cannot be read back"});
      return;
    }
    std::string& buffer = out_.buffer();
    std::vector<char> piece(kFlushBytes);
    std::size_t n;
    while ((n = std::fread(piece.data(), 1, piece.size(), file)) > 0) {
      buffer.append(piece.data(), n);
      out_.FlushSometimes();
    }
    if (std::ferror(file)) out_.Fail({0, "the finished workbook cannot be read back"});
    std::fclose(file);
  }

  Output out_;
  std::string temp_folder_;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

// Hands the rows to `inner` on a thread of its own, so that the import goes on
// while they are written: each batch is copied, and at most kBatchesQueued wait,
// so the copies stay a few of the import's chunks.
class QueuedWriter final : public TableWriter {
 public:
  explicit QueuedWriter(std::unique_ptr<TableWriter> inner)
      : inner_(std::move(inner)), thread_([this] { Run(); }) {}

  ~QueuedWriter() override { Stop(); }

  void OnRows(const TableRows& rows) override {
    std::unique_ptr<Batch> batch;
    {
      // A batch written before is taken again: fresh memory for each costs more
      // than copying into it.
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        batch = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!batch) batch = std::make_unique<Batch>();
    batch->wide.assign(rows.wide, rows.wide + rows.count);
    batch->ends.assign(rows.ends, rows.ends + rows.count * kTableColumnCount);
    batch->bytes.assign(rows.bytes);
    batch->units.assign(rows.units);
    batch->rows = rows;
    batch->rows.wide = batch->wide.data();
    batch->rows.ends = batch->ends.data();
    batch->rows.bytes = batch->bytes;
    batch->rows.units = batch->units;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kBatchesQueued; });
    queue_.push_back(std::move(batch));
    rows_ += rows.count;
    ready_.notify_one();
  }

  std::optional<TableError> Finish() override {
    Stop();
    if (failure_) return TableError{failure_code::kOutOfMemory, ""};
    return inner_->Finish();
  }

 private:
  static constexpr std::size_t kBatchesQueued = 4;

  struct Batch {
    std::vector<std::uint8_t> wide;
    std::vector<std::uint64_t> ends;
    std::string bytes;
    std::u16string units;
    TableRows rows;
  };

  void Run() {
    for (;;) {
      std::unique_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
        room_.notify_one();
      }
      if (!failure_) {
        try {
          inner_->OnRows(batch->rows);
        } catch (...) {
          failure_ = std::current_exception();
        }
      }
      std::lock_guard lock(mutex_);
      if (spare_.size() < kBatchesQueued) spare_.push_back(std::move(batch));
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<TableWriter> inner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Batch>> queue_;
  std::vector<std::unique_ptr<Batch>> spare_;
  bool stopping_ = false;
  std::exception_ptr failure_;  // the writer's thread's alone until it is joined
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TableWriter> TableWriter::Create(TableFormat format, TableEncoding encoding,
                                                 files::ByteSink& sink,
                                                 const std::string& temp_folder) {
  std::unique_ptr<TableWriter> writer;
  switch (format) {
    case TableFormat::kCsv:
      writer = std::make_unique<CsvWriter>(encoding, sink);
      break;
    case TableFormat::kJsonLines:
      writer = std::make_unique<JsonLinesWriter>(sink);
      break;
    case TableFormat::kXlsx:
      writer = std::make_unique<XlsxWriter>(sink, temp_folder);
      break;
  }
  return std::make_unique<QueuedWriter>(std::move(writer));
}

}  // namespace brumo01::hosting

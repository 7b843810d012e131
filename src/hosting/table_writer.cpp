#include "hosting/table_writer.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/failure/failure.h"
#include "platform/files/path.h"

namespace brumo01::hosting {

namespace {

constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

using NarrowCells = std::array<std::string_view, kTableColumnCount>;
using WideCells = std::array<std::u16string_view, kTableColumnCount>;

// A code page character as UTF-8.
void AppendUtf8(unsigned char byte, std::string& out) {
  const char16_t c = codepage::DecodeByte(byte);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf8(std::string_view bytes, std::string& out) {
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(b, out);
    }
  }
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
    std::string& buffer = out_.buffer();
    rows.ForEach(
        [&](const NarrowCells& cells) {
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            if (c > 0) buffer += ',';
            PutNarrow(cells[c], buffer);
          }
          buffer += "\r\n";
        },
        [&](const WideCells& cells) {
          for (std::size_t c = 0; c < kTableColumnCount; ++c) {
            if (c > 0) buffer += ',';
            if (utf8_) {
              PutEncoded(files::ToUtf8Text(cells[c]), buffer);
            } else {
              PutEncoded(codepage::Encode(cells[c]), buffer);
            }
          }
          buffer += "\r\n";
        });
    rows_ += rows.count;
    out_.FlushSometimes();
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 private:
  static constexpr unsigned char kQuote = 1;  // the cell goes in double quotes
  static constexpr unsigned char kHigh = 2;   // not ASCII
  static constexpr std::array<unsigned char, 256> kClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (unsigned char c : {'"', ',', '\r', '\n'}) classes[c] = kQuote;
    for (std::size_t c = 0x80; c < 256; ++c) classes[c] = kHigh;
    return classes;
  }();

  // A cell of code page bytes.
  void PutNarrow(std::string_view cell, std::string& out) const {
    unsigned char seen = 0;
    for (unsigned char c : cell) seen |= kClasses[c];
    if (!utf8_) seen &= static_cast<unsigned char>(~kHigh);
    if (seen == 0) {
      out += cell;
      return;
    }
    if (seen & kQuote) out += '"';
    for (unsigned char c : cell) {
      if (c == '"') {
        out += "\"\"";
      } else if (c >= 0x80 && utf8_) {
        AppendUtf8(c, out);
      } else {
        out += static_cast<char>(c);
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
};

class JsonLinesWriter final : public TableWriter {
 public:
  explicit JsonLinesWriter(files::ByteSink& sink) : out_(sink) {}

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    rows.ForEach(
        [&](const NarrowCells& cells) { Put([&](std::size_t c) { return Utf8(cells[c]); }); },
        [&](const WideCells& cells) {
          Put([&](std::size_t c) { return files::ToUtf8Text(cells[c]); });
        });
    rows_ += rows.count;
    out_.FlushSometimes();
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 private:
  template <typename Cell>
  void Put(Cell cell) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    for (std::size_t c = 0; c < kTableColumnCount; ++c)
      row[std::string(kTableColumns[c])] = cell(c);
    out_.buffer() += row.dump();
    out_.buffer() += '\n';
  }

  Output out_;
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
          Put([&](std::size_t c) { return files::ToUtf8Text(cells[c]); });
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

}  // namespace

std::unique_ptr<TableWriter> TableWriter::Create(TableFormat format, TableEncoding encoding,
                                                 files::ByteSink& sink,
                                                 const std::string& temp_folder) {
  switch (format) {
    case TableFormat::kCsv:
      return std::make_unique<CsvWriter>(encoding, sink);
    case TableFormat::kJsonLines:
      return std::make_unique<JsonLinesWriter>(sink);
    case TableFormat::kXlsx:
      return std::make_unique<XlsxWriter>(sink, temp_folder);
  }
  return nullptr;
}

}  // namespace brumo01::hosting

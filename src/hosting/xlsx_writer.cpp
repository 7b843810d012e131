#include "hosting/xlsx_writer.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosting/table_output.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

namespace {

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0) return std::nullopt;
  return static_cast<std::time_t>(seconds);
}

// A cell's text as the workbook stores it: a line end (CR LF, or CR alone) as
// the LF a spreadsheet program breaks a cell's line at; and a text that reads as
// an escaped character (_x0041_, which a reader turns into "A") with its "_"
// escaped in turn, so that it reads back as it is.
std::string AsCellText(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                    text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                    [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; })) {
      out += "_x005F";
    }
    out += c;
  }
  return out;
}

class XlsxWriter final : public TableWriter {
 public:
  XlsxWriter(const TableOptions& options, files::ByteSink& sink, const std::string& temp_folder)
      : out_(sink),
        temp_folder_(temp_folder),
        header_(options.header),
        first_(options.source ? kSourceColumns.size() : 0) {
    std::string name = temp_folder + "/varzel-table-XXXXXX.xlsx";
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
      out_.Fail({0, "no temporary file for the workbook in " + temp_folder});
      return;
    }
    ::close(fd);
    path_ = name;
    lxw_workbook_options workbook = {};
    workbook.constant_memory = LXW_TRUE;  // a row in memory at a time
    workbook.tmpdir = temp_folder_.data();
    workbook_ = workbook_new_opt(path_.c_str(), &workbook);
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
    text_ = workbook_add_format(workbook_);
    format_set_num_format(text_, "@");
    if (!header_) return;
    worksheet_freeze_panes(sheet_, 1, 0);
    const auto put = [&](std::size_t column, std::string_view text) {
      const std::string label(text);
      Measure(column, label);
      Check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(column), label.c_str(), bold),
            column);
    };
    for (std::size_t c = 0; c < first_; ++c) {
      put(c, options.header_labels ? kSourceLabels[c] : kSourceColumns[c]);
    }
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      put(first_ + c, options.header_labels ? kTableLabels[c] : kTableColumns[c]);
    }
  }

  ~XlsxWriter() override {
    if (workbook_ != nullptr) workbook_close(workbook_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  void OnRows(const TableRows& rows) override {
    std::size_t r = 0;
    rows.ForEach(
        [&](const NarrowCells& cells) {
          Put(rows, r++, [&](std::size_t c) { return codepage::AsUtf8(cells[c]); });
        },
        [&](const WideCells& cells) {
          Put(rows, r++, [&](std::size_t c) { return codepage::ToUtf8Text(cells[c]); });
        });
  }

  std::optional<TableError> Finish() override {
    if (workbook_ != nullptr && !out_.failed()) {
      // Each column as wide as its longest line, within bounds a screen shows;
      // the line's a column of numbers, every other one of text.
      for (std::size_t c = 0; c < first_ + kTableColumnCount; ++c) {
        const double width = static_cast<double>(std::clamp<std::size_t>(widths_[c], 6, 60) + 2);
        worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                             c == kLineColumn && first_ > 0 ? nullptr : text_);
      }
      if (header_) {
        worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(rows_),
                             static_cast<lxw_col_t>(first_ + kTableColumnCount - 1));
      }
    }
    if (workbook_ != nullptr) {
      const lxw_error closed = workbook_close(workbook_);
      workbook_ = nullptr;
      if (closed != LXW_NO_ERROR) out_.Fail({0, lxw_strerror(closed)});
    }
    if (!out_.failed()) Copy();
    return out_.Commit();
  }

 private:
  // The row of `rows`' row `r`, with the cells `cell(c)` gives.
  template <typename Cell>
  void Put(const TableRows& rows, std::size_t r, Cell cell) {
    if (out_.failed()) return;
    const std::uint64_t row = rows_ + (header_ ? 1 : 0);
    if (row >= LXW_ROW_MAX) {
      out_.Fail({0, "more rows than a sheet holds (" + std::to_string(LXW_ROW_MAX - 1) +
                        " and the header)"});
      return;
    }
    if (first_ > 0) {
      PutText(row, 0, std::string(rows.source));
      if (const std::uint64_t line = rows.LineOf(r); line != 0) {
        widths_[kLineColumn] = std::max(widths_[kLineColumn], std::to_string(line).size());
        Check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row), kLineColumn,
                                     static_cast<double>(line), nullptr),
              kLineColumn);
      }
    }
    for (std::size_t c = 0; c < kTableColumnCount && !out_.failed(); ++c) {
      PutText(row, first_ + c, cell(c));
    }
    ++rows_;
  }

  void PutText(std::uint64_t row, std::size_t column, std::string text) {
    if (text.empty() || out_.failed()) return;
    if (text.find('\0') != std::string::npos) {
      out_.Fail({0, Where(column) + ": a cell holds the character U+0000, which XLSX cannot hold"});
      return;
    }
    text = AsCellText(std::move(text));
    Measure(column, text);
    Check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row),
                                 static_cast<lxw_col_t>(column), text.c_str(), nullptr),
          column);
  }

  // Keeps the longest line of column `c` in characters (UTF-8 lead bytes).
  void Measure(std::size_t c, std::string_view text) {
    std::size_t line = 0;
    for (const char byte : text) {
      if (byte == '\n') {
        line = 0;
      } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
        widths_[c] = std::max(widths_[c], ++line);
      }
    }
  }

  // `column` of the sheet, from 0.
  std::string Where(std::size_t column) const {
    return "record " + std::to_string(rows_ + 1) + ", column " +
           std::string(column < first_ ? kSourceColumns[column] : kTableColumns[column - first_]);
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

  // With the source, the sheet's column of the lines.
  static constexpr lxw_col_t kLineColumn = 1;

  TableOutput out_;
  std::string temp_folder_;
  bool header_;
  std::size_t first_;  // the sheet's column of the record's first cell
  std::array<std::size_t, kSourceColumns.size() + kTableColumnCount> widths_{};
  lxw_format* text_ = nullptr;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

}  // namespace

const bool kXlsxInThisBuild = true;

std::unique_ptr<TableWriter> MakeXlsxWriter(const TableOptions& options, files::ByteSink& sink,
                                            const std::string& temp_folder) {
  return std::make_unique<XlsxWriter>(options, sink, temp_folder);
}

}  // namespace brumo01::hosting

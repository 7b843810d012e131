#include "hosting/xlsx_writer.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "hosting/table_output.h"
#include "hosting/table_writers.h"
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
        [&](const NarrowCells& cells) {
          Put([&](std::size_t c) { return codepage::AsUtf8(cells[c]); });
        },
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

  TableOutput out_;
  std::string temp_folder_;
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

}  // namespace

const bool kXlsxInThisBuild = true;

std::unique_ptr<TableWriter> MakeXlsxWriter(files::ByteSink& sink, const std::string& temp_folder) {
  return std::make_unique<XlsxWriter>(sink, temp_folder);
}

}  // namespace brumo01::hosting

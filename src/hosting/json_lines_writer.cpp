#include "hosting/json_lines_writer.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosting/table_output.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::hosting {

namespace {

class JsonLinesWriter final : public TableWriter {
 public:
  JsonLinesWriter(const TableOptions& options, files::ByteSink& sink)
      : source_(options.source), out_(sink) {}

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    WriteInPieces(rows, out_, texts_, [this](const TableRows& part, std::string& text) {
      std::size_t r = 0;
      const auto start = [&] {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        if (source_) {
          row[std::string(kSourceColumns[0])] = part.source;
          const std::uint64_t line = part.LineOf(r++);
          row[std::string(kSourceColumns[1])] =
              line != 0 ? nlohmann::ordered_json(line) : nlohmann::ordered_json();
        }
        return row;
      };
      part.ForEach(
          [&](const NarrowCells& cells) {
            Put(start(), text, [&](std::size_t c) { return codepage::AsUtf8(cells[c]); });
          },
          [&](const WideCells& cells) {
            Put(start(), text, [&](std::size_t c) { return codepage::ToUtf8Text(cells[c]); });
          });
    });
    rows_ += rows.count;
  }

  std::optional<TableError> Finish() override { return out_.Commit(); }

 private:
  // `row`: the object so far, the source's keys when wanted.
  template <typename Cell>
  static void Put(nlohmann::ordered_json row, std::string& text, Cell cell) {
    for (std::size_t c = 0; c < kTableColumnCount; ++c) {
      row[std::string(kTableColumns[c])] = cell(c);
    }
    text += row.dump();
    text += '\n';
  }

  bool source_;
  TableOutput out_;
  std::vector<std::string> texts_;
};

}  // namespace

std::unique_ptr<TableWriter> MakeJsonLinesWriter(const TableOptions& options,
                                                 files::ByteSink& sink) {
  return std::make_unique<JsonLinesWriter>(options, sink);
}

}  // namespace brumo01::hosting

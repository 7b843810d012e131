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
  explicit JsonLinesWriter(files::ByteSink& sink) : out_(sink) {}

  void OnRows(const TableRows& rows) override {
    if (out_.failed()) return;
    WriteInPieces(rows, out_, texts_, [](const TableRows& part, std::string& text) {
      part.ForEach(
          [&](const NarrowCells& cells) {
            Put([&](std::size_t c) { return codepage::AsUtf8(cells[c]); }, text);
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

  TableOutput out_;
  std::vector<std::string> texts_;
};

}  // namespace

std::unique_ptr<TableWriter> MakeJsonLinesWriter(files::ByteSink& sink) {
  return std::make_unique<JsonLinesWriter>(sink);
}

}  // namespace brumo01::hosting

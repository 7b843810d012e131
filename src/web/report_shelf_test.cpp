// The page's imported reports read back by lines: the loader's line ends, the
// two encodings, ranges anywhere in a large report, the findings as marks, and
// the copies deleted with the shelf's records.
#include "web/report_shelf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace brumo01::web {
namespace {

std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps the line ends as given. The stream is a temporary, closed at the end of this
  // statement, so the bytes are in the file before the shelf opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// "N:text" for each line, "+" after a cut one, "[kinds]" after a marked one.
std::string Dump(const ReportShelf::Lines& lines) {
  std::string dump;
  for (const ReportShelf::Line& line : lines.lines) {
    if (!dump.empty()) dump += " | ";
    dump += std::to_string(line.number) + ":" + line.text + (line.cut ? "+" : "");
    for (const std::string_view mark : line.marks) dump += "[" + std::string(mark) + "]";
  }
  return dump;
}

TEST(ReportShelfTest, LinesAsTheLoaderEndsThem) {
  struct Case {
    std::string bytes;
    std::uint64_t total;
    std::string lines;
  } cases[] = {
      {"", 0, ""},
      {"a\r\nb\r\n", 2, "1:a | 2:b"},
      {"a\rb\nc", 3, "1:a | 2:b | 3:c"},
      {"a\n\n b \r\n\r", 4, "1:a | 2: | 3: b  | 4:"},
      {"a\r", 1, "1:a"},
      {"\xEF\xBB\xBF"
       "Caf\xC3\xA9\r\nb",
       2, "1:Café | 2:b"},                // UTF-8, by its mark
      {"Caf\xE9 \x80\n", 1, "1:Café €"},  // else Windows-1252
      {std::string(ReportShelf::kLineBytes + 5, 'x') + "\ny", 2,
       "1:" + std::string(ReportShelf::kLineBytes, 'x') + "+ | 2:y"},
  };
  testing::ScopedTempDir dir;
  // Declared after dir and so destroyed first: the shelf deletes its copies while their folder
  // still exists.
  ReportShelf shelf;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The reports share one shelf, so case i is report i.
    shelf.Add(WriteFile(dir.path() / std::to_string(i), cases[i].bytes), {}, ReportAccount());
    const std::optional<ReportShelf::Lines> lines = shelf.Read(i, 1, 100);
    ASSERT_TRUE(lines.has_value()) << i;
    EXPECT_EQ(lines->total, cases[i].total) << i;
    EXPECT_EQ(Dump(*lines), cases[i].lines) << i;
  }
  // The first index past the last report.
  EXPECT_FALSE(shelf.Read(std::size(cases), 1, 1).has_value());
}

TEST(ReportShelfTest, RangesAnywhereInALargeReportWithTheirMarks) {
  testing::ScopedTempDir dir;
  // Lines of every ending, over several blocks and many strides.
  std::string bytes;
  const std::uint64_t total = 250'000;
  for (std::uint64_t n = 1; n <= total; ++n) {
    bytes += "linha " + std::to_string(n) + (n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r");
  }
  ReportAccount account;
  account.findings.push_back({kFindingSplitLine, 6, {}, {}});
  account.findings.push_back({kFindingBlockDropped, 6, {}, {}});
  account.findings.push_back({kFindingShortRecord, 200'001, {}, {}});
  account.findings.push_back({kFindingShortRecord, 200'001, {}, {}});
  ReportShelf shelf;
  const std::string path = WriteFile(dir.path() / "grande.txt", bytes);
  shelf.Add(path, {"grande.txt", bytes.size(), 10, 4, 4}, account);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(shelf.Bytes(), bytes.size());

  struct Case {
    std::uint64_t from;
    std::size_t count;
    const char* lines;
  } cases[] = {
      {5, 2, "5:linha 5 | 6:linha 6[split_line][block_dropped]"},
      {256, 2, "256:linha 256 | 257:linha 257"},
      {200'000, 2, "200000:linha 200000 | 200001:linha 200001[short_record]"},
      {total - 1, 5, "249999:linha 249999 | 250000:linha 250000"},
      {total + 1, 5, ""},
      {0, 1, "1:linha 1"},
  };
  for (const Case& c : cases) {
    const std::optional<ReportShelf::Lines> lines = shelf.Read(0, c.from, c.count);
    ASSERT_TRUE(lines.has_value());
    // The total is told even when the range holds no lines.
    EXPECT_EQ(lines->total, total);
    EXPECT_EQ(Dump(*lines), c.lines) << c.from;
  }

  ASSERT_EQ(shelf.List().size(), 1u);
  EXPECT_EQ(shelf.List()[0].name, "grande.txt");
  // No read is under way, so the shelf has the last share and the file is gone when Clear returns.
  shelf.Clear();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(shelf.List().empty());
}

}  // namespace
}  // namespace brumo01::web

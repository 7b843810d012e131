// The page's table: rows kept as they come, written out as the command's writer
// writes them, and forgotten when cleared.
#include "hosting/table_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosting/table_writers.h"
#include "hosting/test_table_rows.h"
#include "testing/temp_dir.h"

namespace brumo01::hosting {
namespace {

// A batch of rows of 20 cells each, every cell "rN cC" (narrow) or the same
// with a character outside the code page (wide).
Batch MakeBatch(int first, int count, bool wide_too) {
  Batch batch;
  for (int r = first; r < first + count; ++r) {
    const bool wide = wide_too && r % 2 == 1;
    batch.wide.push_back(wide ? 1 : 0);
    for (int c = 0; c < 20; ++c) {
      const std::string cell =
          "r" + std::to_string(r) + " c" + std::to_string(c) + (c == 3 ? "\"q\"" : "");
      if (wide) {
        batch.units += std::u16string(cell.begin(), cell.end()) + u"\u0150";
        batch.ends.push_back(batch.units.size());
      } else {
        batch.bytes += cell + "\xE9";
        batch.ends.push_back(batch.bytes.size());
      }
    }
  }
  return batch;
}

std::string Direct(TableFormat format, const std::vector<Batch>& batches) {
  StringSink sink;
  const std::unique_ptr<TableWriter> writer = MakeTableWriter(format, PageTableOptions(), sink);
  for (const Batch& batch : batches) writer->OnRows(batch.View());
  EXPECT_FALSE(writer->Finish().has_value());
  return sink.text;
}

TEST(TableStoreTest, KeepsRowsAndWritesThemAsTheWriterDoes) {
  testing::ScopedTempDir dir;
  TableStore store(dir.path().string());
  const std::vector<Batch> batches = {MakeBatch(0, 3, true), MakeBatch(3, 700, true),
                                      MakeBatch(703, 1, false)};
  for (const Batch& batch : batches) store.OnRows(batch.View());
  // The rows' file has no name: the folder holds nothing.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  for (int round = 0; round < 2; ++round) {  // asked twice, the same
    StringSink csv;
    EXPECT_FALSE(store.Write(TableFormat::kCsv, csv).has_value());
    EXPECT_EQ(csv.text, Direct(TableFormat::kCsv, batches));
    EXPECT_EQ(csv.commits, 1);
  }
  // Rows after a download join those before it.
  const Batch more = MakeBatch(704, 2, true);
  store.OnRows(more.View());
  StringSink lines;
  EXPECT_FALSE(store.Write(TableFormat::kJsonLines, lines).has_value());
  EXPECT_EQ(lines.text,
            Direct(TableFormat::kJsonLines, {batches[0], batches[1], batches[2], more}));

  store.Clear();
  StringSink empty;
  EXPECT_FALSE(store.Write(TableFormat::kCsv, empty).has_value());
  EXPECT_EQ(empty.text, Direct(TableFormat::kCsv, {}));
  store.OnRows(batches[0].View());
  StringSink after;
  EXPECT_FALSE(store.Write(TableFormat::kCsv, after).has_value());
  EXPECT_EQ(after.text, Direct(TableFormat::kCsv, {batches[0]}));
}

// A download while an import adds rows would hold part of that import: none is
// made until it ends. An XLSX table of more rows than a sheet holds is refused
// before a cell of it is built, with how many rows it has and the limit; CSV
// still holds them.
TEST(TableStoreTest, NoTableDuringAnImportNorAnXlsxTablePastASheet) {
  testing::ScopedTempDir dir;
  TableStore store(dir.path().string(), 5);
  const Batch first = MakeBatch(0, 3, false);
  store.OnRows(first.View());
  store.ImportBegins();
  store.OnRows(MakeBatch(3, 1, false).View());
  StringSink during;
  const std::optional<TableError> busy = store.Write(TableFormat::kCsv, during);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->code, TableStore::kImportUnderWay);
  EXPECT_EQ(during.text, "");
  EXPECT_EQ(during.commits, 0);
  store.OnRows(MakeBatch(4, 1, false).View());
  store.ImportEnds();
  StringSink five;
  EXPECT_FALSE(store.Write(TableFormat::kXlsx, five).has_value());

  store.OnRows(MakeBatch(5, 1, false).View());
  StringSink six;
  const std::optional<TableError> past = store.Write(TableFormat::kXlsx, six);
  ASSERT_TRUE(past.has_value());
  EXPECT_EQ(past->code, 0);
  EXPECT_EQ(past->what, "the table has 6 records: more rows than a sheet holds (5 and the header)");
  EXPECT_EQ(six.text, "");
  EXPECT_EQ(six.commits, 0);
  StringSink csv;
  EXPECT_FALSE(store.Write(TableFormat::kCsv, csv).has_value());
  EXPECT_EQ(csv.text, Direct(TableFormat::kCsv, {first, MakeBatch(3, 1, false),
                                                 MakeBatch(4, 1, false), MakeBatch(5, 1, false)}));
}

}  // namespace
}  // namespace brumo01::hosting

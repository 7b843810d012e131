// The grid's rows from the page's table: ranges across batches, the search over
// every cell and the filter, as the kept rows grow and are cleared.
#include "hosting/table_query.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hosting/test_table_rows.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"
#include "testing/temp_dir.h"

namespace brumo01::hosting {
namespace {

// Rows as a batch keeps them: narrow when the code page holds every cell.
class Rows {
 public:
  // A row whose first cell is `code`, whose second is `name`, whose last is
  // `problems` and whose others are "cN".
  Rows& Add(const std::string& code, const std::string& name, const std::string& problems = "") {
    std::vector<std::u16string> cells;
    cells.push_back(codepage::FromUtf8(code));
    cells.push_back(codepage::FromUtf8(name));
    for (std::size_t c = 2; c + 1 < kTableColumnCount; ++c) {
      cells.push_back(u"c" + codepage::FromUtf8(std::to_string(c)));
    }
    cells.push_back(codepage::FromUtf8(problems));
    std::string narrow;
    bool fits = true;
    for (const std::u16string& cell : cells)
      fits = fits && codepage::AppendEncodedExactly(cell, narrow);
    batch_.wide.push_back(fits ? 0 : 1);
    for (const std::u16string& cell : cells) {
      if (fits) {
        batch_.bytes += codepage::Encode(cell);
        batch_.ends.push_back(batch_.bytes.size());
      } else {
        batch_.units += cell;
        batch_.ends.push_back(batch_.units.size());
      }
    }
    return *this;
  }
  TableRows View() const { return batch_.View(); }

 private:
  Batch batch_;
};

// "record:code" for each row of a range.
std::string Codes(const GridRange& range) {
  std::string codes;
  for (const GridRow& row : range.rows) {
    codes += (codes.empty() ? "" : " ") + std::to_string(row.record) + ":" + row.cells[0];
  }
  return codes;
}

class TableQueryTest : public ::testing::Test {
 protected:
  TableQueryTest() : store_(dir_.path().string()), query_(store_) {
    Rows first;
    first.Add("001", "ARMAZÉM ALFA").Add("002", "Beta Ltda", "sem linha REGIME");
    Rows second;
    second.Add("003", "gama armazém").Add("004", "Delta \u0150 wide", "linha 6 partida");
    second.Add("005", "EPSILON");
    store_.OnRows(first.View());
    store_.OnRows(second.View());
  }

  GridRange Ask(const std::string& text, bool only_problems, std::uint64_t from = 0,
                std::size_t count = 100, std::optional<std::uint64_t> record = std::nullopt) {
    const std::optional<GridRange> range =
        query_.Rows({codepage::FromUtf8(text), only_problems}, from, count, record);
    EXPECT_TRUE(range.has_value());
    return range.value_or(GridRange());
  }

  testing::ScopedTempDir dir_;
  TableStore store_;
  TableQuery query_;
};

TEST_F(TableQueryTest, RangesRunAcrossBatchesWithTheirCellsInUtf8) {
  const GridRange all = Ask("", false);
  EXPECT_EQ(all.records, 5u);
  EXPECT_EQ(all.matching, 5u);
  EXPECT_EQ(Codes(all), "0:001 1:002 2:003 3:004 4:005");
  EXPECT_EQ(all.rows[0].cells[1], "ARMAZÉM ALFA");
  EXPECT_EQ(all.rows[3].cells[1], "Delta \u0150 wide");
  EXPECT_EQ(all.rows[3].cells[19], "linha 6 partida");
  EXPECT_EQ(all.rows[2].cells[7], "c7");

  const GridRange middle = Ask("", false, 1, 3);
  EXPECT_EQ(middle.from, 1u);
  EXPECT_EQ(Codes(middle), "1:002 2:003 3:004");
  const GridRange past = Ask("", false, 9, 3);
  EXPECT_EQ(past.from, 5u);
  EXPECT_TRUE(past.rows.empty());
}

TEST_F(TableQueryTest, SearchAndFilter) {
  struct Case {
    const char* text;
    bool only_problems;
    const char* codes;
  } cases[] = {
      {"armazém", false, "0:001 2:003"},  // either case, accents included
      {"ARMAZÉM", false, "0:001 2:003"},
      {"\u0150 WIDE", false, "3:004"},  // a wide row, its code page letters folded
      {"c12", false, "0:001 1:002 2:003 3:004 4:005"},
      {"c2c3", false, ""},  // across two cells: no match
      {"005EPS", false, ""},
      {"", true, "1:002 3:004"},
      {"delta", true, "3:004"},
      {"partida", false, "3:004"},  // the problems are cells like the others
      {"zeta", false, ""},
      {"\u4E00", false, ""},  // outside the code page: only wide rows could hold it
  };
  for (const Case& c : cases) {
    const GridRange range = Ask(c.text, c.only_problems);
    EXPECT_EQ(Codes(range), c.codes) << c.text << " " << c.only_problems;
    EXPECT_EQ(range.records, 5u);
    EXPECT_EQ(range.matching, range.rows.size()) << c.text;
  }
}

TEST_F(TableQueryTest, ThePlaceOfARecordAmongTheMatchingRows) {
  EXPECT_EQ(Ask("", false, 0, 1, 3).place, 3u);
  EXPECT_EQ(Ask("", false, 0, 1, 5).place, std::nullopt);
  EXPECT_EQ(Ask("", true, 0, 1, 3).place, 1u);
  EXPECT_EQ(Ask("", true, 0, 1, 2).place, std::nullopt);
}

TEST_F(TableQueryTest, FollowsRowsThatComeAndRowsCleared) {
  EXPECT_EQ(Codes(Ask("", true)), "1:002 3:004");
  Rows more;
  more.Add("006", "Zeta", "sem linha RESP.");
  store_.OnRows(more.View());
  EXPECT_EQ(Codes(Ask("", true)), "1:002 3:004 5:006");
  EXPECT_EQ(Codes(Ask("", true, 2, 5)), "5:006");

  store_.Clear();
  EXPECT_EQ(Ask("", true).matching, 0u);
  EXPECT_EQ(Ask("", false).records, 0u);
  store_.OnRows(more.View());
  EXPECT_EQ(Codes(Ask("zeta", false)), "0:006");
  EXPECT_EQ(Codes(Ask("", false)), "0:006");
}

// Rows come on the import's thread while the grid asks on another: each answer
// is of the rows kept when it began, and the last sees them all.
TEST_F(TableQueryTest, AnswersWhileRowsCome) {
  Rows more;
  more.Add("100", "Mais", "sem linha CIDADE").Add("101", "Outra");
  std::thread import([&] {
    for (int i = 0; i < 200; ++i) store_.OnRows(more.View());
  });
  std::uint64_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    const std::optional<GridRange> range = query_.Rows({u"", true}, 0, 3);
    ASSERT_TRUE(range.has_value());
    EXPECT_GE(range->matching, seen);
    seen = range->matching;
    EXPECT_EQ(Codes(*range).substr(0, 11), "1:002 3:004");
  }
  import.join();
  EXPECT_EQ(Ask("", true).matching, 2u + 200u);
  EXPECT_EQ(Ask("outra", false).matching, 200u);
}

}  // namespace
}  // namespace brumo01::hosting

// The grid's and the report view's requests as the server decodes them: what
// they ask, and what is refused before a row or a line is read.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "web/grid_routes.h"
#include "web/report_routes.h"

namespace brumo01::web {
namespace {

// "refused N" or what was asked, in one line.
std::string Dump(const Decoded<RowsRequest>& decoded) {
  if (const Refusal* refusal = std::get_if<Refusal>(&decoded)) {
    return "refused " + std::to_string(refusal->status);
  }
  const RowsRequest& r = std::get<RowsRequest>(decoded);
  return std::to_string(r.from) + "+" + std::to_string(r.count) +
         " q=" + std::to_string(r.filter.text.size()) +
         (r.filter.only_problems ? " problems" : "") +
         (r.record ? " record=" + std::to_string(*r.record) : "");
}
std::string Dump(const Decoded<LinesRequest>& decoded) {
  if (const Refusal* refusal = std::get_if<Refusal>(&decoded)) {
    return "refused " + std::to_string(refusal->status);
  }
  const LinesRequest& r = std::get<LinesRequest>(decoded);
  return std::to_string(r.report) + ":" + std::to_string(r.from) + "+" + std::to_string(r.count) +
         (r.record ? " record=" + std::to_string(*r.record) : "");
}

TEST(ViewRequestsTest, RowsAndLinesAsAskedOrRefused) {
  const std::string long_search(kMaxSearchChars + 1, 'a');
  struct Case {
    QueryParams params;
    const char* rows;
    const char* lines;
  } cases[] = {
      {{{"from", "0"}, {"count", "100"}}, "0+100 q=0", "refused 400"},
      {{{"from", "7"},
        {"count", "500"},
        {"q", "armaz\xC3\xA9m"},
        {"problems", "1"},
        {"record", "9"}},
       "7+500 q=7 problems record=9",
       "refused 400"},
      {{{"report", "1"}, {"from", "3"}, {"count", "500"}, {"record", "4"}},
       "3+500 q=0 record=4",
       "1:3+500 record=4"},
      {{{"from", "0"}, {"count", "501"}, {"report", "0"}}, "refused 400", "refused 400"},
      {{{"from", "0"}, {"count", "1"}, {"q", long_search}}, "refused 400", "refused 400"},
      {{{"from", "0"}, {"from", "1"}, {"count", "1"}}, "refused 400", "refused 400"},
      {{{"from", "-1"}, {"count", "1"}, {"report", "0"}}, "refused 400", "refused 400"},
      {{{"from", "0"}, {"count", "1"}, {"problems", "yes"}}, "refused 400", "refused 400"},
      {{{"report", "0"}, {"from", "1"}, {"count", "1"}, {"record", "x"}},
       "refused 400",
       "refused 400"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(DecodeRows(c.params)), c.rows);
    EXPECT_EQ(Dump(DecodeLines(c.params)), c.lines);
  }
}

}  // namespace
}  // namespace brumo01::web

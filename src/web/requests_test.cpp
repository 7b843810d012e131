/*
 * Checks the slice arithmetic and the table-save decoder with tables of cases. The first test
 * compares each plan with numbers worked out by hand and then walks its slices to see that they
 * join up; the second looks at which alternative of the variant comes back, and at the fields of
 * one accepted request.
 */
#include "web/requests.h"

#include <gtest/gtest.h>

#include <limits>

namespace brumo01::web {
namespace {

// The partition the server and the page share: no empty slice, no gap, no overlap.
TEST(SlicesOfTest, SlicesCoverTheFileOnceWithoutEmptyOnes) {
  // For 100000038 bytes in 4, the quotient 25000009 leaves 2 over, so slices hold 25000010 and the
  // last one 25000008. The largest 64-bit size shows that rounding up does not overflow.
  struct Case {
    std::uint64_t size;
    std::uint32_t asked;
    std::uint64_t slice_bytes;
    std::uint32_t slices;
  } cases[] = {
      {0, 1, 0, 0},
      {0, 4, 0, 0},
      {1, 4, 1, 1},
      {5, 4, 2, 3},
      {8, 4, 2, 4},
      {10, 3, 4, 3},
      {100000038, 4, 25000010, 4},
      {std::numeric_limits<std::uint64_t>::max(), 4, std::uint64_t{1} << 62, 4},
  };
  for (const Case& c : cases) {
    const SlicePlan plan = SlicesOf(c.size, c.asked);
    EXPECT_EQ(plan.slice_bytes, c.slice_bytes) << c.size << "/" << c.asked;
    // Stops the test on a wrong count, since the loop below runs as many times as the plan says.
    ASSERT_EQ(plan.slices, c.slices) << c.size << "/" << c.asked;
    std::uint64_t covered = 0;
    for (std::uint32_t i = 0; i < plan.slices; ++i) {
      EXPECT_EQ(plan.Offset(i), covered);
      EXPECT_GT(plan.Length(i, c.size), 0u);
      covered += plan.Length(i, c.size);
    }
    EXPECT_EQ(covered, c.size) << c.size << "/" << c.asked;
  }
}

// A table saved beside the records takes a file name only: the folder is the
// last save's, never one a request names.
TEST(DecodeTableSaveTest, OnlyAFileNameIsTaken) {
  // In these raw strings `\\` is JSON's escape for a single backslash, so the decoder sees
  // ..\fora.xlsx.
  const struct {
    const char* body;
    bool taken;
  } cases[] = {
      {R"({"format":"xlsx","name":"r-registros.xlsx"})", true},
      {R"({"format":"csv","name":"r.csv","replace":true})", true},
      {R"({"format":"xlsx","name":"..\\fora.xlsx"})", false},
      {R"({"format":"xlsx","name":"../fora.xlsx"})", false},
      {R"({"format":"xlsx","name":"C:fora.xlsx"})", false},
      {R"({"format":"xlsx","name":".."})", false},
      {R"({"format":"xlsx","name":""})", false},
      {R"({"format":"ods","name":"r.ods"})", false},
      {R"({"format":"xlsx","name":"r.xlsx","replace":"yes"})", false},
      {R"({"name":"r.xlsx"})", false},
  };
  for (const auto& c : cases) {
    const Decoded<TableSaveRequest> decoded = DecodeTableSave(c.body);
    EXPECT_EQ(std::holds_alternative<TableSaveRequest>(decoded), c.taken) << c.body;
  }
  const auto taken = std::get<TableSaveRequest>(
      DecodeTableSave(R"({"format":"csv","name":"r.csv","replace":true})"));
  EXPECT_FALSE(taken.xlsx);
  EXPECT_EQ(taken.name, u"r.csv");
  EXPECT_TRUE(taken.replace);
}

}  // namespace
}  // namespace brumo01::web

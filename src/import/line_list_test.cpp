#include "import/line_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/failure/failure.h"

namespace brumo01 {
namespace {

int FailureOf(auto&& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

TEST(LineListTest, PositionsOneToCount) {
  LineList list;
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"um");
  list.Add(u"");
  list.Add(std::u16string(3 << 20, u'x'));  // larger than a block
  list.Add(u"quatro");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Item(1), u"um");
  EXPECT_EQ(list.Item(2), u"");
  EXPECT_EQ(list.Item(3).size(), std::size_t{3} << 20);
  EXPECT_EQ(list.Item(4), u"quatro");
  EXPECT_EQ(FailureOf([&] { list.Item(0); }), failure_code::kSubscriptOutOfRange);
  EXPECT_EQ(FailureOf([&] { list.Item(5); }), failure_code::kSubscriptOutOfRange);
}

TEST(LineListTest, EntriesAreIndependentCopies) {
  LineList list;
  std::u16string field = u"abc";
  list.Add(field);
  field[0] = u'z';
  list.Add(field);
  EXPECT_EQ(list.Item(1), u"abc");
  EXPECT_EQ(list.Item(2), u"zbc");
}

TEST(LineListTest, RemovingPositionOneShiftsTheRest) {
  LineList list;
  constexpr int kEntries = 200000;
  for (int i = 0; i < kEntries; ++i) {
    const std::string digits = std::to_string(i);
    list.Add(std::u16string(digits.begin(), digits.end()));
  }
  for (int removed = 0; removed < kEntries; ++removed) {
    ASSERT_EQ(list.Count(), kEntries - removed);
    if (removed % 9973 == 0) {
      const std::string digits = std::to_string(removed);
      ASSERT_EQ(list.Item(1), std::u16string(digits.begin(), digits.end()));
    }
    list.RemoveFirst();
  }
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(FailureOf([&] { list.RemoveFirst(); }), failure_code::kSubscriptOutOfRange);
  list.Add(u"de novo");
  EXPECT_EQ(list.Item(1), u"de novo");
}

}  // namespace
}  // namespace brumo01

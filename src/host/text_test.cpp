#include "host/text.h"

#include <gtest/gtest.h>

namespace brumo01 {
namespace {

TEST(TextTest, CopiesNeverSeeEachOthersAppends) {
  Text a(u"abc");
  Text b = a;
  b.Append(u"d");  // in place: b ends where the shared buffer ends
  Text c = a;
  c.Append(u"X");  // a's end is no longer the buffer's end: c diverges
  a.Append(u"Y");
  EXPECT_EQ(a, u"abcY");
  EXPECT_EQ(b, u"abcd");
  EXPECT_EQ(c, u"abcX");
  b.Append(b.view());
  EXPECT_EQ(b, u"abcdabcd");
}

TEST(TextTest, AppendingItselfSurvivesGrowthAndDivergence) {
  Text a(u"xyz");
  {
    Text b = a;
    b.Append(u"!");
  }  // the buffer a shares has grown past its end, and only a holds it now
  a.Append(a.view());
  EXPECT_EQ(a, u"xyzxyz");
  for (int i = 0; i < 20; ++i) a.Append(a.view());
  EXPECT_EQ(a.size(), std::size_t{6} << 20);
  EXPECT_EQ(a.view().substr(a.size() - 3), u"xyz");
}

TEST(TextTest, ReadThenWriteBackAppendsInPlace) {
  Text area;
  for (int record = 0; record < 1000; ++record) {
    Text value = area;  // what ReadValue hands out
    value.Append(u"record<br>");
    area = value;  // what WriteValue keeps
  }
  EXPECT_EQ(area.size(), 10000u);
  EXPECT_EQ(area.view().substr(0, 10), u"record<br>");
}

}  // namespace
}  // namespace brumo01

#include "host/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/codepage/utf8.h"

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

// One byte a character while every character fits; a character outside the code
// page turns the storage into UTF-16 from then on, and no value changes meanwhile.
TEST(TextTest, OneBytePerCharacterUntilACharacterDoesNotFit) {
  struct Step {
    const char16_t* append;  // UTF-16, or
    const char* ansi;        // code page bytes
    const char16_t* value;   // the value after it
    bool narrow;
  } steps[] = {
      {u"São João", nullptr, u"São João", true},
      {nullptr, "\x80 \x81", u"São João\u20AC \u0081", true},  // every byte has its character
      {u"\u2013", nullptr, u"São João\u20AC \u0081\u2013", true},
      {u"ab\u0109cd", nullptr, u"São João\u20AC \u0081\u2013ab\u0109cd", false},
      {nullptr, "\xE7\xE3o", u"São João\u20AC \u0081\u2013ab\u0109cd\u00E7\u00E3o", false},
  };
  Text text;
  EXPECT_TRUE(text.narrow());
  std::vector<Text> before;  // a copy taken before each step keeps its value
  for (const Step& step : steps) {
    before.push_back(text);
    if (step.append != nullptr) {
      text.Append(step.append);
    } else {
      text.AppendAnsi(step.ansi);
    }
    EXPECT_EQ(text, step.value);
    EXPECT_EQ(text.str(), step.value);
    EXPECT_EQ(text.view(), step.value);
    EXPECT_EQ(text.narrow(), step.narrow) << codepage::ToUtf8(step.value);
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].str(), i == 0 ? u"" : std::u16string(steps[i - 1].value)) << i;
  }
  EXPECT_EQ(Text(u"x\u0109").narrow(), false);
  EXPECT_EQ(Text::FromAnsi("\xC7").str(), u"\u00C7");
}

TEST(TextTest, NarrowValuesAppendThemselvesAndReserveKeepsTheValue) {
  Text a = Text::FromAnsi("abc");
  a.Append(a.view());      // from the decoded copy
  a.AppendAnsi(a.ansi());  // from the storage itself
  EXPECT_EQ(a, u"abcabcabcabc");
  Text b = a;
  b.Reserve(std::size_t{8} << 20);
  EXPECT_EQ(b, u"abcabcabcabc");
  b.AppendAnsi("!");
  EXPECT_EQ(b.ansi().data(), a.ansi().data()) << "reserved in place, appended in place";
  EXPECT_EQ(a, u"abcabcabcabc");
  EXPECT_EQ(b, u"abcabcabcabc!");
}

}  // namespace
}  // namespace brumo01

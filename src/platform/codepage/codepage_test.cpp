#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

namespace brumo01::codepage {
namespace {

TEST(CodepageTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::u16string text = Decode(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(Encode(text), all);
}

TEST(CodepageTest, KnownCharacters) {
  struct Case {
    unsigned char byte;
    char16_t c;
  } cases[] = {
      {'A', u'A'},      {0x00, u'\0'},    {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8D, u'\u008D'},
      {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'}, {0x93, u'\u201C'}, {0x9F, u'\u0178'},
      {0xC7, u'Ç'},     {0xE3, u'ã'},     {0xFF, u'ÿ'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeByte(c.byte), c.c) << int{c.byte};
    EXPECT_EQ(EncodeChar(c.c), c.byte) << int{c.byte};
  }
}

TEST(CodepageTest, UnrepresentableBecomesQuestionMark) {
  EXPECT_EQ(Encode(u"a\u0100b"), "a?b");
  EXPECT_EQ(Encode(u"\u0080"), "?");  // 0x80 is the euro sign, not U+0080
  EXPECT_EQ(Encode(u"x\U0001F600y"), "x?y");  // one character, one "?"
  EXPECT_EQ(Encode(u"\xD800"), "?");
}

}  // namespace
}  // namespace brumo01::codepage

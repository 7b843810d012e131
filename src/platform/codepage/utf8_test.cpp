// The two UTF-8 codecs: names come back as their own bytes; text is always valid.
#include "platform/codepage/utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brumo01::codepage {
namespace {

// Every byte string is a name some file may have: it must come back as itself.
TEST(Utf8Test, EveryNameComesBackAsItsOwnBytes) {
  const std::u16string text = u"Ação €\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(text), "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC\xF0\x9F\x98\x80");

  // The bytes where UTF-8 goes wrong, and some where it goes right, in every order.
  const std::string interesting = {'\x00', 'a',    '\x7F', '\x80', '\x8F', '\x9F',
                                   '\xA0', '\xBF', '\xC0', '\xC2', '\xDF', '\xE0',
                                   '\xED', '\xEF', '\xF0', '\xF4', '\xF5', '\xFF'};
  std::set<std::u16string> texts;
  std::size_t names = 0;
  const auto check = [&](const std::string& bytes) {
    const std::u16string name = FromUtf8(bytes);
    ASSERT_EQ(ToUtf8(name), bytes) << ::testing::PrintToString(bytes);
    texts.insert(name);
    ++names;
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
  }
  for (char a : interesting) {
    for (char b : interesting) {
      for (char c : interesting) {
        for (char d : interesting) check({a, b, c, d});
      }
    }
  }
  EXPECT_EQ(texts.size(), names) << "two names became one text";

  // A name's undecodable bytes stand for themselves, each on its own; the rest decodes.
  EXPECT_EQ(FromUtf8("r\xE9.csv"), u"r\xDCE9.csv");
  EXPECT_NE(FromUtf8("r\xE9.csv"), FromUtf8("r\xE8.csv"));
  EXPECT_EQ(FromUtf8("\xC3\xA7\xE2\x82"), u"ç\xDCE2\xDC82");
  // Other lone surrogates have no bytes of their own.
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(Utf8Test, TextReplacesBrokenSequences) {
  EXPECT_EQ(FromUtf8Text("Ação"), u"Ação");
  EXPECT_EQ(FromUtf8Text("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(FromUtf8Text("\xFF"
                         "b"),
            u"\uFFFDb");
  EXPECT_EQ(FromUtf8Text("\xE2\x82"
                         "c"),
            u"\uFFFDc");
  EXPECT_EQ(FromUtf8Text("\xC0\x80"), u"\uFFFD");  // overlong
}

}  // namespace
}  // namespace brumo01::codepage

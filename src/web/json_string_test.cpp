#include "web/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/codepage/utf8.h"

namespace brumo01::web {
namespace {

TEST(JsonStringTest, TextCrossesAsValidUtf8) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"abc<br>", "abc<br>"},
      {u"Ação €", "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\u0081\u009D", "\xC2\x81\xC2\x9D"},
      // A lone surrogate cannot be UTF-8: it becomes U+FFFD.
      {std::u16string(1, u'\xD800') + u"x", "\xEF\xBF\xBDx"},
      // Nor does the one a name keeps an undecodable byte as: the byte is never sent.
      {std::u16string(1, u'\xDCE9') + u"x", "\xEF\xBF\xBDx"},
  };
  for (const auto& [text, utf8] : cases) {
    EXPECT_EQ(codepage::ToUtf8Text(text), utf8);
    if (text.find_first_of(u"\xD800\xDCE9") == std::u16string::npos) {
      EXPECT_EQ(codepage::FromUtf8Text(utf8), text);
    }
  }
  EXPECT_EQ(codepage::FromUtf8Text("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(codepage::FromUtf8Text("\xC0\x80"), u"\uFFFD");
}

// What the JSON library reads back from our string literal is the text's UTF-8.
TEST(JsonStringTest, JsonStringsReadBackAsTheirText) {
  std::u16string every_control;
  for (char16_t c = 0; c < 0x20; ++c) every_control += c;
  const std::u16string cases[] = {
      u"",
      u"plain <br>",
      u"\"quoted\" and \\ back\\slash\\",
      every_control + u"\x7F",
      u"Ação, SÃO JOÃO; € \U0001F600 \u0081",
      std::u16string(1, u'\xDC00') + u"lone" + std::u16string(1, u'\xD800'),
      u"ending in é",
  };
  for (const std::u16string& text : cases) {
    std::string out = "x";
    AppendJsonString(text, out);
    ASSERT_EQ(out[0], 'x');
    const nlohmann::json back = nlohmann::json::parse(out.substr(1), nullptr, false);
    ASSERT_TRUE(back.is_string()) << out;
    EXPECT_EQ(back.get<std::string>(), codepage::ToUtf8Text(text)) << out;
  }
}

}  // namespace
}  // namespace brumo01::web

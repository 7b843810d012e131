#include "platform/codepage/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brumo01::codepage {
namespace {

// What may reach a terminal from outside: printable text as it is, every control
// (C1 included) and every byte that is not UTF-8 as \xNN.
TEST(PrintableTest, ControlsAndStrayBytesAreShownEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, /api/pages", "plain text, /api/pages"},
      {"Ação € \xF0\x9F\x98\x80", "Ação € \xF0\x9F\x98\x80"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"line\nX-Next\r", "line\\x0aX-Next\\x0d"},
      {"tab\tbell\x07"
       "del\x7f",
       "tab\\x09bell\\x07del\\x7f"},
      {"csi \xC2\x9B"
       "2J",
       "csi \\xc2\\x9b2J"},
      {"latin1 \xE9", "latin1 \\xe9"},
      {"cut \xE2\x82", "cut \\xe2\\x82"},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past U+10FFFF \xF4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
      {std::string("nul\0end", 7), "nul\\x00end"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(Printable(text), shown) << shown;
}

}  // namespace
}  // namespace brumo01::codepage

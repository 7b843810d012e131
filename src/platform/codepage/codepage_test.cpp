#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/codepage/utf8.h"

namespace brumo01::codepage {
namespace {

using std::literals::operator""sv;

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
      {'A', u'A'},       {0x00, u'\0'},     {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8D, u'\u008D'},
      {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'}, {0x93, u'\u201C'}, {0x9F, u'\u0178'},
      {0xC7, u'Ç'},      {0xE3, u'ã'},      {0xFF, u'ÿ'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeByte(c.byte), c.c) << int{c.byte};
    EXPECT_EQ(EncodeChar(c.c), c.byte) << int{c.byte};
  }
}

TEST(CodepageTest, CopyAsUtf8AgreesWithDecoding) {
  // ASCII words broken by a byte of each UTF-8 length (one, two, three) at every
  // position and in runs, at every alignment; each copy written into room of
  // exactly three bytes a byte, so that the address sanitizer sees a stray write.
  std::string background;
  for (int i = 0; i < 40; ++i) background += static_cast<char>('a' + i % 26);
  for (const std::string_view mark : {"\x7F"sv, "\xE9"sv, "\x80"sv, "\xFF\x81"sv, "\0"sv}) {
    for (std::size_t length = 0; length <= background.size(); ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const bool run : {false, true}) {
          std::string bytes = background.substr(0, length);
          for (std::size_t k = at; k < (run ? length : std::min(length, at + 1)); ++k) {
            bytes[k] = mark[(k - at) % mark.size()];
          }
          const std::string expected = ToUtf8Text(Decode(bytes));
          for (std::size_t offset = 0; offset < 8; ++offset) {
            const auto room = std::make_unique<char[]>(offset + 3 * bytes.size());
            char* const out = room.get() + offset;
            char* const end = CopyAsUtf8(bytes, out);
            ASSERT_EQ(std::string(out, end), expected) << length << " " << at << " " << offset;
          }
          std::string appended = "x";
          AppendAsUtf8(bytes, appended);
          ASSERT_EQ(appended, "x" + expected);
          ASSERT_EQ(AsUtf8(bytes), expected);
        }
      }
    }
  }
}

TEST(CodepageTest, UnrepresentableBecomesQuestionMark) {
  EXPECT_EQ(Encode(u"a\u0100b"), "a?b");
  EXPECT_EQ(Encode(u"\u0080"), "?");          // 0x80 is the euro sign, not U+0080
  EXPECT_EQ(Encode(u"x\U0001F600y"), "x?y");  // one character, one "?"
  EXPECT_EQ(Encode(u"\xD800"), "?");
}

// Exactly, or not at all: what the code page lacks leaves the text unwritten.
TEST(CodepageTest, ExactEncodingRefusesWhatThePageLacks) {
  const struct {
    std::u16string_view text;
    bool exact;
  } cases[] = {
      {u"", true},
      {u"abc?<br>", true},
      {u"Ação € \u0081\u008D\u008F\u0090\u009D ÿ", true},
      {u"a\u0100b", false},
      {u"\u0080", false},
      {u"x\U0001F600y", false},
      {u"\xD800", false},
      {u"a long ASCII run before the one character it lacks: \u0101", false},
  };
  for (const auto& c : cases) {
    std::string out = "kept";
    EXPECT_EQ(AppendEncodedExactly(c.text, out), c.exact) << Encode(c.text);
    EXPECT_EQ(out, c.exact ? "kept" + Encode(c.text) : "kept") << Encode(c.text);
  }
}

// One character at a time, as the code page defines it.
std::string EncodeSlowly(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(EncodeChar(text[i]));
    }
  }
  return out;
}

// Long texts go sixteen characters at a time where they can: mixed runs, with pairs
// and other characters at every offset, give what one character at a time gives.
TEST(CodepageTest, LongMixedTextsEncodeCharacterByCharacter) {
  const std::u16string_view pieces[] = {u"abcdefghijklmnopqrstuvwxyz0123456789",
                                        u"Ç",
                                        u"€",
                                        u"\U0001F600",
                                        u"\u0100",
                                        u" ",
                                        u"\xD800"};
  std::u16string text;
  unsigned seed = 7;
  for (int n = 0; n < 5000; ++n) {
    seed = seed * 1103515245 + 12345;
    const std::u16string_view piece = pieces[(seed >> 16) % std::size(pieces)];
    text += piece.size() > 2 ? piece.substr(0, (seed >> 8) % (piece.size() + 1)) : piece;
  }
  for (std::size_t offset = 0; offset < 20; ++offset) {
    const std::u16string_view part = std::u16string_view(text).substr(offset);
    const std::string fast = Encode(part);
    const std::string slow = EncodeSlowly(part);
    ASSERT_EQ(fast.size(), slow.size()) << offset;
    const auto mismatch = std::mismatch(fast.begin(), fast.end(), slow.begin());
    EXPECT_TRUE(mismatch.first == fast.end())
        << "offset " << offset << ", byte " << (mismatch.first - fast.begin());
  }
}

// Decoding goes sixteen bytes at a time through ASCII, and keeping a text as bytes
// stops at its first character outside the code page: with such bytes and
// characters at every offset, both give what one at a time gives.
TEST(CodepageTest, LongMixedTextsDecodeAndFitByteByByte) {
  std::string bytes;
  unsigned seed = 11;
  for (int n = 0; n < 3000; ++n) {
    seed = seed * 1103515245 + 12345;
    const unsigned r = (seed >> 16) % 7;
    bytes += r == 0 ? static_cast<char>(0x80 + (seed >> 8) % 128) : static_cast<char>('a' + r);
  }
  for (std::size_t offset = 0; offset < 20; ++offset) {
    const std::string_view part = std::string_view(bytes).substr(offset);
    std::u16string slow;
    for (const char b : part) slow += DecodeByte(static_cast<unsigned char>(b));
    std::u16string fast(part.size(), u'\0');
    DecodeInto(part, fast.data());
    EXPECT_EQ(fast, slow) << offset;
    std::string back(slow.size(), '\0');
    EXPECT_EQ(EncodeFitting(slow, back.data()), slow.size()) << offset;
    EXPECT_EQ(back, part) << offset;
    for (const std::size_t outside : {std::size_t{0}, offset * 37, slow.size() - 1}) {
      std::u16string with = slow;
      with[outside] = u'\u0100';
      EXPECT_EQ(EncodeFitting(with, back.data()), outside) << offset;
    }
  }
}

// The pieces of a long text, encoded side by side, are the text encoded on one
// thread, byte for byte and in order: with pairs, lone halves and characters
// outside the code page falling on every piece's edge, and a sink that stops.
TEST(CodepageTest, PiecesEncodedOnThreadsAreTheTextEncodedWhole) {
  struct Case {
    const char* name;
    std::u16string text;
  };
  std::u16string mixed;
  for (int i = 0; i < 300; ++i) {
    mixed += i % 3 == 0 ? u"\U0001F600" : i % 3 == 1 ? u"a\xD800" : u"€Ā\xDC00";
  }
  const Case cases[] = {
      {"code page only", std::u16string(1000, u'Ç') + u"abc"},
      {"pairs, lone halves and characters outside the code page", mixed},
      {"empty", u""},
  };
  for (const Case& c : cases) {
    const std::string whole = Encode(c.text);
    for (const std::size_t piece : {1, 2, 3, 7, 64, 0}) {
      for (const int threads : {1, 2, 3, 8}) {
        std::string out;
        int calls = 0;
        EXPECT_TRUE(EncodeInPieces(
            c.text,
            [&](std::string_view bytes) {
              out += bytes;
              ++calls;
              return true;
            },
            threads, piece));
        EXPECT_EQ(out, whole) << c.name << ", pieces of " << piece << ", " << threads << " threads";
        if (c.text.size() > 3 * piece && piece > 0) {
          std::string first;
          EXPECT_FALSE(EncodeInPieces(
              c.text,
              [&](std::string_view bytes) {
                first = bytes;
                return false;
              },
              threads, piece));
          EXPECT_TRUE(whole.starts_with(first)) << c.name;
          EXPECT_LE(first.size(), piece) << c.name;
        }
      }
    }
  }
}

// Decoding on threads writes each byte's character where one thread would.
TEST(CodepageTest, DecodingOnThreadsIsDecodingOnOne) {
  std::string bytes((std::size_t{9} << 20) + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  std::u16string one(bytes.size(), u'\0');
  DecodeInto(bytes, one.data());
  for (const int threads : {1, 2, 8}) {
    std::u16string many(bytes.size(), u'\0');
    DecodeInto(bytes, many.data(), threads);
    EXPECT_TRUE(many == one) << threads << " threads";
  }
}

}  // namespace
}  // namespace brumo01::codepage

#include "host/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/utf8.h"
#include "testing/kept_bytes.h"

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

std::string Joined(const std::vector<std::string_view>& pieces) {
  std::string joined;
  for (const std::string_view piece : pieces) joined += piece;
  return joined;
}

// A value built from pieces reads as the same value built by copying, across every
// kind of boundary: pieces of one owner that follow each other (one piece), of two
// owners, bytes of its own between them, a value that was there first, a copy taken
// at every step, a character outside the code page at a piece's edge.
TEST(TextTest, PiecesReadAsTheJoinedValue) {
  struct Op {
    char kind;  // 'a' owner A's bytes, 'b' owner B's, 's' its own bytes, 'u' UTF-16
    std::size_t at, n;
    const char16_t* units = nullptr;
  };
  const std::string a_bytes = "0123456789<br>abcdefghij<br>";
  const std::string b_bytes = "\xC7\xE3o<br>KLMNOP<br>";
  const struct {
    const char* name;
    const char16_t* before;
    std::vector<Op> ops;
  } layouts[] = {
      {"one owner, back to back", u"", {{'a', 0, 14}, {'a', 14, 14}}},
      {"one owner, a gap", u"", {{'a', 0, 10}, {'a', 14, 14}}},
      {"two owners in turn", u"", {{'a', 0, 14}, {'b', 0, 7}, {'a', 14, 14}, {'b', 7, 10}}},
      {"after a value", u"typed<br>", {{'a', 0, 14}, {'b', 0, 17}}},
      {"own bytes between", u"x", {{'a', 0, 3}, {'s', 0, 0, u"--"}, {'a', 3, 1}, {'a', 4, 10}}},
      {"one byte pieces", u"", {{'a', 0, 1}, {'b', 0, 1}, {'a', 1, 1}, {'s', 0, 0, u"z"}}},
      {"UTF-16 at a piece's edge", u"", {{'a', 0, 14}, {'u', 0, 0, u"\u0109"}, {'a', 14, 14}}},
      {"UTF-16 first", u"\u0109", {{'a', 0, 14}, {'b', 0, 7}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    testing::KeptBytes a(a_bytes), b(b_bytes);
    std::vector<Text> copies;
    std::vector<std::u16string> expected_copies;
    {
      Text text(layout.before);
      std::u16string expected = layout.before;
      for (const Op& op : layout.ops) {
        copies.push_back(text);
        expected_copies.push_back(expected);
        if (op.kind == 'a' || op.kind == 'b') {
          const std::string_view bytes = (op.kind == 'a' ? a : b).bytes(op.at, op.n);
          text.AppendAnsiKept(bytes, op.kind == 'a' ? &a : &b);
          expected += codepage::Decode(bytes);
        } else {
          text.Append(op.units);
          expected += op.units;
        }
        ASSERT_EQ(text.str(), expected);
        EXPECT_EQ(text, expected);
        if (text.narrow()) {
          EXPECT_EQ(text.ansi(), codepage::Encode(expected));
          EXPECT_EQ(Joined(text.AnsiPieces()), codepage::Encode(expected));
        }
      }
      // Appending to a copy taken half way leaves the value alone.
      if (copies.size() > 1) {
        Text half = copies[1];
        half.AppendAnsiKept(a.bytes(0, 3), &a);
        EXPECT_EQ(half.str(), expected_copies[1] + u"012");
        EXPECT_EQ(text.str(), expected);
      }
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
      EXPECT_EQ(copies[i].str(), expected_copies[i]) << i;
    }
    copies.clear();
    EXPECT_EQ(a.holds(), 0u);
    EXPECT_EQ(b.holds(), 0u);
  }
}

// The bytes are held, not copied: a value of pieces points at its owners' bytes,
// and holds each owner once for a run of its bytes.
TEST(TextTest, PiecesAreHeldWhereTheyLie) {
  testing::KeptBytes a("record one<br>record two<br>");
  Text area;
  for (std::size_t at = 0; at < 28; at += 14) {
    Text value = area;  // a round trip a record, as the import makes it
    EXPECT_TRUE(value.KeepsPieces());
    value.AppendAnsiKept(a.bytes(at, 14), &a);
    area = value;
  }
  const std::vector<std::string_view> pieces = area.AnsiPieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].data(), a.bytes(0, 1).data());
  EXPECT_EQ(a.holds(), 1u);
  area.Append(u"\u0109");  // UTF-16 from now on: joined once, the owner let go
  EXPECT_EQ(a.holds(), 0u);
  EXPECT_FALSE(area.KeepsPieces());
  area.AppendAnsiKept(a.bytes(0, 6), &a);
  EXPECT_EQ(a.holds(), 0u);
  EXPECT_EQ(area, u"record one<br>record two<br>\u0109record");
}

}  // namespace
}  // namespace brumo01

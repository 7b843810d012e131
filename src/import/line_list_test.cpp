/*
 * Exercises LineList through both ways in, entries appended one at a time and a whole report
 * adopted with its segments, and reads it back by position and by walking. Refused calls are
 * checked by the failure code they raise. The adopting tests fill a block from memory::Grow and
 * give it up to the list.
 */
#include "import/line_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/failure/failure.h"
#include "platform/memory/growable.h"

namespace brumo01 {
namespace {

// Gives the code of the Failure that `call` raises, or 0 when it returns normally; an exception of
// another type passes through.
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
  // 9 << 20 is 9,437,184 characters, above the 8,388,607 that 23 bits of size can hold, so this
  // entry goes through a Far while its neighbours stay inline.
  list.Add(std::u16string(9 << 20, u'x'));  // longer than an entry's own length field
  list.Add(u"quatro");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Item(1), u"um");
  EXPECT_EQ(list.Item(2), u"");
  EXPECT_EQ(list.Item(3).size(), std::size_t{9} << 20);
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
    // At 21 counts, from 0 to 199460, position 1 must hold the number of entries removed so far.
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

// A report read whole: the list takes its bytes and the segments of entries made
// from them, empty segments and entries of UTF-16 among them; entries added after
// it, and removals across segments, behave as for any list.
TEST(LineListTest, AdoptedReportAndTheEntriesAfterIt) {
  // Offsets in these 13 bytes: "um" at 0, "dois" at 3, a line end at 7, "três" at 8 with its ê as
  // the single byte EA, the last line end at 12.
  const std::string report = "um,dois\ntr\xEAs\n";
  auto* bytes = static_cast<char*>(memory::Grow(nullptr, report.size()));
  std::memcpy(bytes, report.data(), report.size());
  std::vector<LineList::Segment> segments(4);
  segments[0].AddBytes(0, 2);
  segments[0].AddBytes(3, 4);
  segments[2].AddBytes(8, 4);
  segments[2].AddUtf16(u"\u0150");
  segments[2].AddBytes(12, 0);
  // Starts inside the "dois" of segment 0: entries are only ranges of the block, so they may
  // overlap and need not follow its order.
  segments[3].AddBytes(4, 3);
  LineList list;
  list.Add(u"antes");
  list.Adopt(bytes, report.size(), report.size(), std::move(segments));
  list.AddAnsi("fim");
  list.Add(u"\u0151");
  const std::vector<std::u16string> expected = {u"um", u"dois", u"três", u"\u0150",
                                                u"",   u"ois",  u"fim",  u"\u0151"};
  // Each pass reads all that remain and removes one, so the start of the list moves from segment 0
  // over the empty segment 1 into segment 2, and on to the appended entries.
  for (std::size_t removed = 0; removed < expected.size(); ++removed) {
    ASSERT_EQ(list.Count(), static_cast<std::int32_t>(expected.size() - removed));
    for (std::size_t i = removed; i < expected.size(); ++i) {
      EXPECT_EQ(list.Item(static_cast<std::int32_t>(i - removed + 1)), expected[i]) << i;
    }
    std::vector<std::u16string> walked;
    list.ForEach(1, list.Count(), [&](std::int32_t, const LineList::Stored& item) {
      walked.push_back(item.wide ? std::u16string(item.utf16()) : codepage::Decode(item.ansi()));
      return true;
    });
    EXPECT_EQ(walked, std::vector<std::u16string>(
                          expected.begin() + static_cast<std::ptrdiff_t>(removed), expected.end()));
    list.RemoveFirst();
  }
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
// A list given back after a report, its pages first: empty, and as good as new.
TEST(LineListTest, ADiscardedListIsEmptyAndTakesEntriesAgain) {
  const std::string report(std::size_t{1} << 20, 'x');
  auto* bytes = static_cast<char*>(memory::Grow(nullptr, report.size()));
  std::memcpy(bytes, report.data(), report.size());
  std::vector<LineList::Segment> segments(2);
  // 16384 entries of 64 bytes: the segment index is 0 below offset 524288 and 1 from there on, so
  // each segment takes 8192.
  for (std::size_t at = 0; at < report.size(); at += 64)
    segments[at * 2 / report.size()].AddBytes(at, 64);
  LineList list;
  list.Adopt(bytes, report.size(), report.size(), std::move(segments));
  std::vector<std::uint64_t> more(100000, 7);
  const memory::Region region{more.data(), more.size() * sizeof(more[0])};
  list.Discard(4, {&region, 1});
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.bytes().empty());
  list.AddAnsi("fim");
  list.Add(u"\u0151");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1), u"fim");
  EXPECT_EQ(list.Item(2), u"\u0151");
}

// A report's block large enough to go back on every core goes so when the list
// takes the next report, and when it goes: the next report reads as itself.
TEST(LineListTest, ALargeReportGivesWayToTheNext) {
  const auto adopt = [](LineList& list, std::size_t size, char fill) {
    auto* bytes = static_cast<char*>(memory::Grow(nullptr, size));
    std::memset(bytes, fill, size);
    std::vector<LineList::Segment> segments(1);
    segments[0].AddBytes(0, 3);
    segments[0].AddBytes(size - 2, 2);
    list.Adopt(bytes, size, size, std::move(segments));
  };
  LineList list;
  // Exactly the threshold, which counts as large; adopting the 16-byte report next makes the list
  // let go of it.
  adopt(list, LineList::kDiscardedFrom, 'a');
  adopt(list, 16, 'b');
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1), u"bbb");
  EXPECT_EQ(list.Item(2), u"bb");
  // Still held when `list` goes out of scope, so the destructor has to release a large block too.
  adopt(list, LineList::kDiscardedFrom + 1, 'c');
  EXPECT_EQ(list.Item(2), u"cc");
}

}  // namespace brumo01

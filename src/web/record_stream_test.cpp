#include "web/record_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/codepage/utf8.h"

namespace brumo01::web {
namespace {

using namespace std::chrono_literals;

// Everything the reader takes until the stream ends, and how it ended.
std::pair<std::string, RecordStream::Next> TakeAll(RecordStream& stream) {
  std::string all;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    const RecordStream::Next next = stream.Take(&bytes, 0ms);
    if (next == RecordStream::Next::kBytes) {
      all += bytes;
      continue;
    }
    if (next != RecordStream::Next::kWaiting) return {all, next};
  }
  return {all, RecordStream::Next::kWaiting};
}

// The text area as an import writes it: the value read, a record appended,
// written back, record after record, through one storage. The pieces join into
// the whole value's code page bytes, or its UTF-8 when it does not fit them.
TEST(RecordStreamTest, ThePiecesJoinIntoTheWholeValue) {
  struct Case {
    const char* what;
    std::u16string before;    // the text area before the import
    std::u16string record;    // each record written
    std::size_t piece_units;  // where the pieces are cut
  } cases[] = {
      {"code page bytes", u"", u"ÉÇ<br>", 3},
      {"code page bytes after a text area of them", u"x", u"ab<br>", 4},
      {"UTF-16, each write ending half way through a pair", u"\u0151\xD83D", u"\xDE00<br>a\xD83D",
       2},
      {"UTF-16, a cut after a pair", u"\u0151", u"\U0001F600<br>", 3},
      {"UTF-16 ending on a lone high surrogate", u"\u0151\xD83D", u"", 1},
  };
  for (const Case& c : cases) {
    RecordStream stream(c.piece_units);
    ASSERT_TRUE(stream.Claim()) << c.what;
    Text value(c.before);
    std::string taken;
    stream.Offer(value);
    for (int i = 0; i < 7; ++i) {
      Text next = value;
      next.Append(c.record);
      value = next;
      stream.Offer(value);
      // Read as it comes, as the browser's request does.
      std::string bytes;
      while (stream.Take(&bytes, 0ms) == RecordStream::Next::kBytes) taken += bytes;
    }
    const char* const encoding = stream.Finish(value);
    ASSERT_NE(encoding, nullptr) << c.what;
    const auto [rest, end] = TakeAll(stream);
    EXPECT_EQ(end, RecordStream::Next::kEnd) << c.what;
    const bool ansi = value.narrow();
    EXPECT_STREQ(encoding, ansi ? "windows-1252" : "utf-8") << c.what;
    EXPECT_EQ(taken + rest, ansi ? std::string(value.ansi()) : codepage::ToUtf8Text(value.view()))
        << c.what;
  }
}

// The stream never passes for the value when it cannot carry it whole: the
// reply carries the value, and the reader is told so or sees the stream cut.
TEST(RecordStreamTest, WhatItCannotCarryItLeavesToTheReply) {
  const Text value(u"um<br>dois<br>");
  {
    RecordStream unclaimed(2);
    unclaimed.Offer(value);
    EXPECT_EQ(unclaimed.Finish(value), nullptr);
    EXPECT_TRUE(unclaimed.Claim());
    EXPECT_EQ(TakeAll(unclaimed), std::make_pair(std::string(), RecordStream::Next::kUnused));
  }
  // Values that cannot follow what went, made from it once it has gone.
  const struct {
    const char* what;
    Text (*next)(const Text& went);
  } unfit[] = {
      {"another storage, the same start: no append of what went",
       [](const Text&) { return Text(u"um<br>dois<br>tres<br>"); }},
      {"a character outside the code page after its bytes",
       [](const Text& went) {
         Text widened = went;
         widened.Append(u"\u0151<br>");
         return widened;
       }},
      {"a shorter value", [](const Text&) { return Text(u"um"); }},
  };
  for (const auto& c : unfit) {
    const Text went(u"um<br>dois<br>");
    RecordStream stream(2);
    ASSERT_TRUE(stream.Claim());
    stream.Offer(went);
    const Text next = c.next(went);
    stream.Offer(next);
    EXPECT_EQ(stream.Finish(next), nullptr) << c.what;
    EXPECT_EQ(TakeAll(stream).second, RecordStream::Next::kUnused) << c.what;
  }
  {
    // The reader went half way: nothing more is copied for it.
    RecordStream abandoned(2);
    ASSERT_TRUE(abandoned.Claim());
    abandoned.Offer(value);
    abandoned.Abandon();
    EXPECT_EQ(abandoned.Finish(value), nullptr);
  }
  {
    // The page went half way: what was not taken goes, and the end never comes.
    RecordStream cut(2);
    ASSERT_TRUE(cut.Claim());
    cut.Offer(value);
    cut.Cut();
    EXPECT_EQ(cut.Finish(value), nullptr);
    EXPECT_EQ(TakeAll(cut), std::make_pair(std::string(), RecordStream::Next::kCut));
  }
  {
    // An event that wrote no text area: the stream ends with nothing.
    RecordStream dropped;
    ASSERT_TRUE(dropped.Claim());
    dropped.Drop();
    EXPECT_EQ(TakeAll(dropped).second, RecordStream::Next::kUnused);
  }
}

TEST(RecordStreamsTest, TheRequestMayComeBeforeItsEvent) {
  RecordStreams streams;
  std::shared_ptr<RecordStream> claimed;
  std::thread reader([&] { claimed = streams.Claim(10s); });
  std::this_thread::sleep_for(20ms);
  const std::shared_ptr<RecordStream> made = streams.Make();
  reader.join();
  EXPECT_EQ(claimed, made);
  // Claimed once only.
  EXPECT_EQ(streams.Claim(0ms), nullptr);
  // The next event's stream takes its place; a page that goes cuts it.
  const std::shared_ptr<RecordStream> next = streams.Make();
  EXPECT_EQ(streams.Claim(0ms), next);
  streams.Close();
  EXPECT_EQ(TakeAll(*next).second, RecordStream::Next::kCut);
  EXPECT_EQ(streams.Claim(10s), nullptr);
}

}  // namespace
}  // namespace brumo01::web

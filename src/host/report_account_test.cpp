#include "host/report_account.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brumo01 {
namespace {

// Texts of every length, short ones filling blocks and long ones apart, shared
// ones among them: each view still reads its own text once the store has moved.
TEST(FindingTextsTest, EveryKeptTextStaysWhereItIsAcrossBlocksAndMoves) {
  FindingTexts texts;
  std::vector<std::u16string> kept;
  std::vector<std::u16string_view> views;
  for (int i = 0; i < 3000; ++i) {
    std::u16string text(static_cast<std::size_t>(i * 37 % 20000),
                        static_cast<char16_t>(u'a' + i % 26));
    text += static_cast<char16_t>(i);
    views.push_back(i % 3 == 0 ? texts.KeepShared(text) : texts.Keep(text));
    kept.push_back(std::move(text));
    // A detail that many findings share, between the others.
    views.push_back(texts.KeepShared(i % 2 ? u"record of 17 fields" : u"split by commas"));
    kept.emplace_back(i % 2 ? u"record of 17 fields" : u"split by commas");
  }
  EXPECT_EQ(texts.Keep(u"").size(), 0u);
  const std::string_view name = texts.KeepName("split_line");
  EXPECT_EQ(texts.KeepName(std::string("split_line")).data(), name.data());

  FindingTexts moved = std::move(texts);
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(views[i], kept[i]) << i;
  EXPECT_EQ(name, "split_line");
  // The shared one is kept once while it is the last in its slot.
  EXPECT_EQ(moved.KeepShared(u"split by commas").data(), views[views.size() - 3].data());
}

}  // namespace
}  // namespace brumo01

/*
 * Checks the shape and variety of generated tokens, and that comparison covers content and length,
 * empty strings included.
 */
#include "web/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brumo01::web {
namespace {

TEST(TokenTest, TokensAreLongRandomHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string token = RandomHex();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  // The set drops duplicates, so eight entries mean no token came twice.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(TokenTest, TokensCompareWhole) {
  EXPECT_TRUE(ConstantTimeEquals("abcd", "abcd"));
  EXPECT_FALSE(ConstantTimeEquals("abcd", "abce"));
  // A prefix must not match.
  EXPECT_FALSE(ConstantTimeEquals("abcd", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("", "a"));
  EXPECT_TRUE(ConstantTimeEquals("", ""));
}

}  // namespace
}  // namespace brumo01::web

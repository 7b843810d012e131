// The code page's table against the system's own Windows-1252 (built for Windows
// and run under Wine): every byte decodes to what MultiByteToWideChar makes of it,
// and every code unit encodes to what WideCharToMultiByte makes of it without a
// best fit, so the records' bytes are the system's.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/codepage/codepage.h"

namespace brumo01::codepage {
namespace {

constexpr UINT kWindows1252 = 1252;

TEST(CodePageWindowsTest, EveryByteDecodesAsTheSystemDecodesIt) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    ASSERT_EQ(::MultiByteToWideChar(kWindows1252, 0, &byte, 1, &wide, 1), 1) << b;
    EXPECT_EQ(static_cast<char16_t>(wide), DecodeByte(static_cast<unsigned char>(b))) << b;
  }
}

TEST(CodePageWindowsTest, EveryCodeUnitEncodesAsTheSystemEncodesIt) {
  for (unsigned c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // half a pair is no character
    const auto wide = static_cast<wchar_t>(c);
    char byte = 0;
    BOOL lost = FALSE;
    ASSERT_EQ(
        ::WideCharToMultiByte(kWindows1252, WC_NO_BEST_FIT_CHARS, &wide, 1, &byte, 1, "?", &lost),
        1)
        << c;
    EXPECT_EQ(static_cast<unsigned char>(byte), EncodeChar(static_cast<char16_t>(c))) << c;
  }
}

}  // namespace
}  // namespace brumo01::codepage

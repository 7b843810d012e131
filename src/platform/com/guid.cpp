/*
 * Turns a GUID into its braced text form and back, checking the fixed length and the separators
 * before any digit is read by position.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace brumo01::com {

std::string GuidToString(const GUID& g) {
  // 32 digits, 4 dashes, 2 braces and the terminating null.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

namespace {

// The digit's value, or -1 for any other character: 'C' gives 'C' - 'A' + 10 = 12.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when any is not a hex digit.
bool ReadHex(std::string_view text, std::size_t pos, int digits, std::uint32_t* value) {
  // The caller has made sure the digits lie inside the text. At most 8 fit in v, each moving the
  // earlier ones up: "4E" gives 4 * 16 + 14 = 78.
  std::uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigit(text[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return false;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  GUID g{};
  std::uint32_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return std::nullopt;
  g.Data1 = v;
  if (!ReadHex(text, 10, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<std::uint16_t>(v);
  // Where each byte's two digits start; the step from 22 to 25 passes over the dash at 24.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

}  // namespace brumo01::com

/*
 * Walks the input once: printable ASCII is copied, a multi-byte sequence is decoded and checked
 * before its bytes are copied whole, and whatever fails is escaped.
 */
#include "platform/codepage/printable.h"

namespace brumo01::codepage {

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t length = 0;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
    }
    for (std::size_t k = 1; k < length; ++k) {
      // Past the end this gives 0, which is no continuation byte, so a sequence cut short fails
      // like a broken one.
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 AF decodes to 0x2F, below 0x800,
    // and is refused.
    const bool well_formed = length > 0 && !(length == 3 && c < 0x800) &&
                             !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                             !(c >= 0xD800 && c <= 0xDFFF);
    if (!well_formed || (c >= 0x80 && c <= 0x9F)) {
      escape(b);
      // Steps over one byte only, so the bytes after it are judged afresh: C2 9B gives \xc2, then
      // \x9b.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace brumo01::codepage

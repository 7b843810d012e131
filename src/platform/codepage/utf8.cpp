#include "platform/codepage/utf8.h"

#include <cstddef>
#include <utility>

namespace brumo01::codepage {

namespace {

// A byte that is not part of valid UTF-8 travels in a name as the lone low
// surrogate U+DC00 + byte (only bytes 0x80-0xFF are ever undecodable), and comes
// back as that byte: lone surrogates are never text of their own, so nothing
// decodable is taken for one.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

// The code point of the valid UTF-8 sequence at `text[i]`, and its length; a
// length of 0 when none starts there.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view text, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  std::size_t need = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    need = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    need = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    need = 3, c = b & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() - i <= need) return {0, 0};
  for (std::size_t j = 1; j <= need; ++j) {
    const unsigned char cont = static_cast<unsigned char>(text[i + j]);
    if ((cont & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (cont & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, need + 1};
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

}  // namespace

namespace {

// UTF-16 -> UTF-8; `kEscapes`: whether the lone surrogates U+DC80-U+DCFF go out as
// the bytes they stand for (a name) or, as every other lone surrogate, as U+FFFD.
template <bool kEscapes>
std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most text is ASCII: a run of it goes at once.
    std::size_t run = i;
    while (run < text.size() && text[run] < 0x80) ++run;
    if (run > i) {
      const std::size_t at = out.size();
      out.resize(at + (run - i));
      for (std::size_t k = i; k < run; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = run;
      if (i == text.size()) break;
    }
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (kEscapes && IsEscape(c)) {
      out += static_cast<char>(c - kEscapeBase);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) { return EncodeUtf8<true>(text); }

std::string ToUtf8Text(std::u16string_view text) { return EncodeUtf8<false>(text); }

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeAt(text, i);
    if (length == 0) {
      out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    AppendUtf16(c, out);
    i += length;
  }
  return out;
}

std::u16string FromUtf8Text(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = DecodeAt(text, i);
    if (length != 0) {
      AppendUtf16(c, out);
      i += length;
      continue;
    }
    // The broken sequence, as far as it looked like one, and nothing after it.
    out += u'\uFFFD';
    std::size_t j = 1;
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const std::size_t need = (b & 0xE0) == 0xC0   ? 1
                             : (b & 0xF0) == 0xE0 ? 2
                             : (b & 0xF8) == 0xF0 ? 3
                                                  : 0;
    while (j <= need && i + j < text.size() &&
           (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) {
      ++j;
    }
    i += j;
  }
  return out;
}

}  // namespace brumo01::codepage

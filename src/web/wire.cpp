/*
 * Converts text between UTF-16 and UTF-8, writes JSON string literals, and makes and compares hex
 * tokens. The JSON writer copies plain ASCII itself and hands each non-ASCII run to the UTF-8
 * encoder. Both converters replace malformed input with U+FFFD instead of failing, so a round trip
 * is lossless only for well-formed text. The functions share no state and can be called in any
 * order.
 */
#include "web/wire.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace brumo01::web {

std::string Utf8FromText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. The extra ++i consumes the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // The two-, three- and four-byte forms all end in this byte; U+00E9 becomes C3 A9.
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

void AppendJsonString(std::u16string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  out += '"';
  // Everything before `start` is already written; `start` to `i` is plain ASCII still waiting to
  // be copied.
  std::size_t start = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c != u'"' && c != u'\\' && c < 0x80) continue;
    if (c >= 0x80) {
      // Runs of other characters go through the UTF-8 encoder together.
      std::size_t end = i + 1;
      while (end < n && text[end] >= 0x80) ++end;
      for (std::size_t k = start; k < i; ++k) out += static_cast<char>(text[k]);
      out += Utf8FromText(text.substr(i, end - i));
      start = end;
      // The loop's ++i then lands on `end`.
      i = end - 1;
      continue;
    }
    for (std::size_t k = start; k < i; ++k) out += static_cast<char>(text[k]);
    start = i + 1;
    switch (c) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  for (std::size_t k = start; k < n; ++k) out += static_cast<char>(text[k]);
  out += '"';
}

std::u16string TextFromUtf8(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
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
      out += u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= need && i + j < n; ++j) {
      const auto cont = static_cast<unsigned char>(utf8[i + j]);
      if ((cont & 0xC0) != 0x80) break;
      c = (c << 6) | (cont & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80. `j` counts the lead byte and
    // the continuations accepted, so the byte that broke a sequence is read afresh: E2 82 41 gives
    // U+FFFD, then "A".
    if (j <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      i += j;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += need + 1;
  }
  return out;
}

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from `got` until the buffer is full.
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no random bytes for the page's token");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (const char c : raw) {
    // Without the unsigned cast, a negative char would index before kHex.
    const auto b = static_cast<unsigned char>(c);
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // OR keeps any differing bit set through the rest of the loop.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  // Keeps the compiler from ending the loop at the first difference.
  volatile unsigned char result = diff;
  return result == 0;
}

}  // namespace brumo01::web

/*
 * Escapes a UTF-16 text in one pass, leaving plain ASCII pending from `start` until an escape, a
 * non-ASCII run or the end of the text flushes it.
 */
#include "web/json_string.h"

#include "platform/codepage/utf8.h"

namespace brumo01::web {

void AppendJsonString(std::u16string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + text.size() / 8 + 2);
  out += '"';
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
      // Both halves of a surrogate pair are above 0x80, so a run never splits one.
      out += codepage::ToUtf8Text(text.substr(i, end - i));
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
  // Adds nothing when the text ends in an escape or a non-ASCII run, as `start` is then `n`.
  for (std::size_t k = start; k < n; ++k) out += static_cast<char>(text[k]);
  out += '"';
}

}  // namespace brumo01::web

// UTF-8 and UTF-16, two ways: for names, losslessly, and for text, always valid.
#ifndef BRUMO01_PLATFORM_CODEPAGE_UTF8_H_
#define BRUMO01_PLATFORM_CODEPAGE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace brumo01::codepage {

// UTF-8 <-> UTF-16 for names handed to the operating system, lossless: a byte that
// is not part of valid UTF-8 becomes the lone surrogate U+DC80-U+DCFF of its value
// and goes back as that byte, so every name opens the file it names. Any other
// lone surrogate goes out as U+FFFD. A name can thus come out as bytes that are
// not UTF-8: what shows it where UTF-8 is required must check.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// UTF-8 text that is not a name (a report's content, what a browser sends): each
// broken sequence becomes U+FFFD, so the text never holds a lone surrogate; and
// back, every lone surrogate as U+FFFD, so the bytes are always valid UTF-8 (as
// JSON and a browser need).
std::u16string FromUtf8Text(std::string_view text);
std::string ToUtf8Text(std::u16string_view text);

// Appends the UTF-8 of `text` to `out` when none of its units is a surrogate or
// one `refused(unit)` names, and says so; else appends nothing. With no surrogate
// the bytes are those of ToUtf8 and ToUtf8Text, made in place: for text that is
// mostly plain (a report's, shown or written as JSON), where another way must
// take the rest.
template <typename Refused>
bool AppendUtf8Unless(std::u16string_view text, std::string& out, Refused refused) {
  const std::size_t at = out.size();
  out.resize(at + 3 * text.size());  // a unit is at most three bytes
  char* to = out.data() + at;
  const char16_t* from = text.data();
  const char16_t* const end = from + text.size();
  const auto plain_ascii = [&](char16_t c) { return c < 0x80 && !refused(c); };
  while (from < end) {
    // Eight at a time while they are plain ASCII, as most are.
    if (end - from >= 8) {
      bool plain = true;
      for (int k = 0; k < 8; ++k) plain &= plain_ascii(from[k]);
      if (plain) {
        for (int k = 0; k < 8; ++k) to[k] = static_cast<char>(from[k]);
        to += 8;
        from += 8;
        continue;
      }
    }
    const char16_t c = *from++;
    if (refused(c) || (c >= 0xD800 && c < 0xE000)) {
      out.resize(at);
      return false;
    }
    if (c < 0x80) {
      *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *to++ = static_cast<char>(0xC0 | (c >> 6));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *to++ = static_cast<char>(0xE0 | (c >> 12));
      *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return true;
}

}  // namespace brumo01::codepage

#endif  // BRUMO01_PLATFORM_CODEPAGE_UTF8_H_

// UTF-8 and UTF-16, two ways: for names, losslessly, and for text, always valid.
#ifndef BRUMO01_PLATFORM_CODEPAGE_UTF8_H_
#define BRUMO01_PLATFORM_CODEPAGE_UTF8_H_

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

}  // namespace brumo01::codepage

#endif  // BRUMO01_PLATFORM_CODEPAGE_UTF8_H_

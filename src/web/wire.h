// What crosses the wire between the page host and the browser, below the protocol:
// text as UTF-8, the secret token, and its comparison.
#ifndef BRUMO01_WEB_WIRE_H_
#define BRUMO01_WEB_WIRE_H_

#include <string>
#include <string_view>

namespace brumo01::web {

// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD, so the result is always valid
// UTF-8 (as JSON needs), whatever the component's text holds.
std::string Utf8FromText(std::u16string_view text);
// Appends `text` to `out` as a JSON string literal (quotes included), in UTF-8 as
// Utf8FromText makes it. The text area's value may be tens of megabytes: this is
// the one value written here rather than by the JSON library, which escapes it
// several times slower; everything else goes through the library.
void AppendJsonString(std::u16string_view text, std::string& out);

// UTF-8 -> UTF-16; an invalid sequence becomes U+FFFD.
std::u16string TextFromUtf8(std::string_view utf8);

// 256 bits from the kernel's random source as 64 lowercase hex digits; raises
// std::runtime_error when there is no randomness to be had.
std::string RandomHex(std::size_t bytes = 32);

// Compares in time that depends only on the lengths, not on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_WIRE_H_

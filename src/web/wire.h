// What crosses the wire between the page host and the browser, below the protocol:
// JSON strings of text, the secret token, and its comparison (text itself crosses
// as files::ToUtf8Text and files::FromUtf8Text make it).
#ifndef BRUMO01_WEB_WIRE_H_
#define BRUMO01_WEB_WIRE_H_

#include <string>
#include <string_view>

namespace brumo01::web {

// Appends `text` to `out` as a JSON string literal (quotes included), in UTF-8 as
// files::ToUtf8Text makes it. The text area's value may be tens of megabytes: this is
// the one value written here rather than by the JSON library, which escapes it
// several times slower; everything else goes through the library.
void AppendJsonString(std::u16string_view text, std::string& out);

// 256 bits from the kernel's random source as 64 lowercase hex digits; raises
// std::runtime_error when there is no randomness to be had.
std::string RandomHex(std::size_t bytes = 32);

// Compares in time that depends only on the lengths, not on where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_WIRE_H_

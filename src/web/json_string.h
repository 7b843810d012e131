// A text as a JSON string literal, written here rather than by the JSON library
// (text itself crosses as codepage::ToUtf8Text and codepage::FromUtf8Text make it).
#ifndef BRUMO01_WEB_JSON_STRING_H_
#define BRUMO01_WEB_JSON_STRING_H_

#include <string>
#include <string_view>

namespace brumo01::web {

// Appends `text` to `out` as a JSON string literal (quotes included), in UTF-8 as
// codepage::ToUtf8Text makes it. The text area's value may be tens of megabytes: this is
// the one value written here rather than by the JSON library, which escapes it
// several times slower; everything else goes through the library.
void AppendJsonString(std::u16string_view text, std::string& out);

// The same for a name of ASCII characters (an element's, a reply's member's).
inline void AppendJsonName(std::string_view ascii, std::string& out) {
  AppendJsonString(std::u16string(ascii.begin(), ascii.end()), out);
}

}  // namespace brumo01::web

#endif  // BRUMO01_WEB_JSON_STRING_H_

// Text from outside (a request's path, a report's excerpt) fit to be shown on a
// person's terminal or in the server's log.
#ifndef BRUMO01_PLATFORM_CODEPAGE_PRINTABLE_H_
#define BRUMO01_PLATFORM_CODEPAGE_PRINTABLE_H_

#include <string>
#include <string_view>

namespace brumo01::codepage {

// `text` (UTF-8, or bytes that claim to be) with every control character, C1
// controls included, and every byte that is not part of well-formed UTF-8 shown
// as \xNN, so that nothing it carries can move a terminal's cursor, retitle or
// clear it, or end a line. Printable characters stay as they are.
std::string Printable(std::string_view text);

}  // namespace brumo01::codepage

#endif  // BRUMO01_PLATFORM_CODEPAGE_PRINTABLE_H_

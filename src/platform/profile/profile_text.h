// The settings file's text in memory: what the two profile functions find in a
// file's bytes and what a write makes of them, without the file (profile.h gives
// the format), in a code-page file and in a UTF-16 one. The functions of
// profile.h read and edit a file's bytes with exactly these; tests and the fuzzer
// drive the format through them alone.
#ifndef BRUMO01_PLATFORM_PROFILE_PROFILE_TEXT_H_
#define BRUMO01_PLATFORM_PROFILE_PROFILE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace brumo01::profile::text {

// The value of `key` in `section` of a file's bytes, in the code page; nullopt
// when there is none.
std::optional<std::string> ValueIn(std::string_view bytes, std::string_view section,
                                   std::string_view key);

// True when WritePrivateProfileStringA takes these texts (section and key without
// their blanks at the ends, as the function takes them).
bool Writable(std::string_view section, std::string_view key, std::string_view value);

// The bytes with `value` as the value of `key` in `section`, in the file's own
// encoding: what a write puts in the file's place. For texts that are Writable.
std::string WithEntryIn(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value);

// Whether two section or key names are the same name (letter case of the code page
// and blanks at the ends aside).
bool SameName(std::string_view a, std::string_view b);

}  // namespace brumo01::profile::text

#endif  // BRUMO01_PLATFORM_PROFILE_PROFILE_TEXT_H_

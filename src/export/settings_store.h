// The settings store: one value of a profile (INI) file, read and written through
// the two profile functions, every text converted to the ANSI code page on the way
// in and back. The work of the page's Le_Ini and Grava_Ini.
//
// ReadSetting gives the stored value, cut to its first 254 characters, or empty
// text when the file, the section or the key is missing or the value is empty.
// WriteSetting stores `value` as it is and returns whether it was written; a
// write that fails raises nothing (the caller goes on, and the next read gives the
// earlier value). Neither caches anything.
#ifndef BRUMO01_EXPORT_SETTINGS_STORE_H_
#define BRUMO01_EXPORT_SETTINGS_STORE_H_

#include <string>
#include <string_view>

namespace brumo01 {

std::u16string ReadSetting(std::u16string_view section, std::u16string_view key,
                           std::u16string_view file);
bool WriteSetting(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                  std::u16string_view file);

}  // namespace brumo01

#endif  // BRUMO01_EXPORT_SETTINGS_STORE_H_

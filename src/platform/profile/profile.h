// The two profile (INI) functions of the system, on files of our own.
//
// All texts are ANSI code-page bytes (codepage.h); the file name is a Windows-form
// path (platform/files/path.h). The file format, as read and as written:
//
// - A section starts with a line "[name]"; an entry is a line "key=value". Blanks
//   (space, tab) around names, around "=" and at the ends of a line are not part
//   of a name or value. A value between one pair of matching quotes (' or ")
//   loses that pair when read.
// - Section and key names match without regard to letter case (the letters of the
//   code page). The first section of a name, and the first entry of a key in it,
//   is the one read and replaced; later ones are left alone.
// - Lines starting with ";" are comments; lines before the first section, lines
//   without "=" and everything else unknown are kept and never match.
// - Lines end with CR LF, LF or CR alone; a line added to a file takes the ending
//   of the file's first line (CR LF in a new file), so no line ends in a mix.
//
// Thread-compatible: distinct files may be used from distinct threads; the same
// file from one thread at a time.
#ifndef BRUMO01_PLATFORM_PROFILE_PROFILE_H_
#define BRUMO01_PLATFORM_PROFILE_PROFILE_H_

#include <cstdint>

namespace brumo01::profile {

// Copies the value of `key` in `section` of `file_name` into `buffer`, cut to
// size - 1 bytes and NUL-terminated; when the file, the section or the key does
// not exist (or the file cannot be read), copies `default_value` instead (nullptr
// stands for empty text). Returns the number of bytes copied, without the NUL: 0
// for an empty value and for a missing one without a default. Bytes of `buffer`
// after the NUL are left as they were. Nothing is copied when size is 0. A null
// section or key reads as a missing key.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* default_value, char* buffer, std::uint32_t size,
                                       const char* file_name);

// Makes `value` the value of `key` in `section` of `file_name`, adding the
// section, the key or the file when absent; every other line of the file stays
// byte for byte. A value with blanks at its ends or a pair of matching quotes
// around it is written between double quotes, so that it reads back as it was
// written. The file is replaced as a whole (files::TextWriter): a failed
// write leaves the earlier file as it was. Returns false, and changes nothing,
// when the file cannot be read or replaced, when an argument is null, and when a
// text would not read back as itself: a CR or LF anywhere (it would add lines),
// "]" in the section, "=" in the key, or a key starting with "[" or ";".
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name);

}  // namespace brumo01::profile

#endif  // BRUMO01_PLATFORM_PROFILE_PROFILE_H_

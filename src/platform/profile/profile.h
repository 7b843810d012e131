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
// - A file that starts with the UTF-16LE byte-order mark holds UTF-16: its names
//   and values are read in the code page ("?" for a character it lacks), and a
//   write keeps the file UTF-16. Any other file, and a new one, holds code-page
//   bytes.
// - A settings file is a regular file of at most 1 MiB. Anything else (a pipe, a
//   device, a folder, a larger or an unreadable file) reads as a missing file, and
//   a write to it fails.
//
// - A settings file that this user cannot write, in a folder this user cannot
//   write (an installed component's), is kept as a per-user copy, as the
//   platform keeps a legacy program's writes under a protected folder: a write goes to
//   $XDG_STATE_HOME/brumo01/ (~/.local/state/brumo01/ without it) followed by
//   the file's absolute path, starting from the file's own content; a read takes
//   that copy once it exists, and the file itself until then.
//
// Deliberately unlike the platform, so that a write never damages a file and a
// value written reads back as itself:
// - a write fails when a text holds CR or LF, the section holds "]", or the key
//   holds "=" or starts with "[" or ";" (each would read back as something else);
// - a value with blanks at its ends or a pair of matching quotes around it is
//   written between double quotes (the platform writes it bare, and it then reads
//   back without them);
// - a write into a file of CR-only lines keeps that line end (the platform
//   rewrites the file with CR LF);
// - the 1 MiB bound above.
//
// The text of a file, as read and as edited, is profile_text.h's; here are the
// file itself, its lock, its replace and the per-user copy.
//
// Thread-safe: a write holds a lock on the file from its read to its replace, so
// writers in other threads and processes never lose each other's updates; a read
// takes no lock and sees a whole file, the earlier one or the new one.
#ifndef BRUMO01_PLATFORM_PROFILE_PROFILE_H_
#define BRUMO01_PLATFORM_PROFILE_PROFILE_H_

#include <cstdint>

namespace brumo01::profile {

// Copies the value of `key` in `section` of `file_name` into `buffer`, cut to
// size - 1 bytes and NUL-terminated; when the file, the section or the key does
// not exist (or the file is not a settings file), copies `default_value` instead
// (nullptr stands for empty text). Returns the number of bytes copied, without the
// NUL: 0 for an empty value and for a missing one without a default. Bytes of
// `buffer` after the NUL are left as they were. Nothing is copied when size is 0.
// A null section or key reads as a missing key.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* default_value, char* buffer, std::uint32_t size,
                                       const char* file_name);

// Makes `value` the value of `key` in `section` of `file_name`, adding the
// section, the key or the file when absent; every other line of the file stays
// byte for byte. The file is replaced as a whole (files::TextWriter): a failed
// write leaves the earlier file as it was, or no file where there was none.
// Returns false, and changes nothing, when an argument is null, when a text is
// one refused above, when the file is not a settings file or would grow past
// 1 MiB, and when it cannot be read, locked or replaced.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name);

}  // namespace brumo01::profile

#endif  // BRUMO01_PLATFORM_PROFILE_PROFILE_H_
